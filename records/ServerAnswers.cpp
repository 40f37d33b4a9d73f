#include "records/ServerAnswers.h"

namespace {

bool InClass(const std::wstring& state, const wchar_t* stateClass) { return state.compare(0, 2, stateClass) == 0; }

// SQLSTATE classes of a failure that every record would meet: the connection (08), the
// account (28), a statement the table does not allow (42: no right, no table, no column), the
// transaction's state (25: read only; 2D), the server's resources and state (53 to 58), a
// feature, catalog or schema missing (0A, 3D, 3F), the driver and its manager (HY, IM), and
// the server's own faults (F0, XX).
constexpr const wchar_t* kEveryRecordClasses[] = {L"08", L"28", L"42", L"25", L"2D", L"53", L"54", L"55", L"57",
                                                  L"58", L"0A", L"3D", L"3F", L"HY", L"IM", L"F0", L"XX"};

constexpr long kFirstSqlServerUserError = 50000;

}  // namespace

Refusal ReadRefusal(const ServerErrorCode& code, const std::wstring& dbmsName) {
  const std::wstring& state = code.sqlState;
  if (state.size() != 5) return Refusal::kOfEveryRecord;
  if (dbmsName.find(L"SQL Server") != std::wstring::npos && code.nativeError >= kFirstSqlServerUserError) {
    return Refusal::kOfTheRecord;
  }
  // Data exceptions, integrity constraints (also at a deferred constraint's commit, 40002), a
  // trigger's refusal (09, 27, PostgreSQL's RAISE EXCEPTION P0001), a view's check option (44).
  if (InClass(state, L"22") || InClass(state, L"23") || InClass(state, L"09") || InClass(state, L"27") ||
      InClass(state, L"44") || state == L"40002" || state == L"P0001") {
    return Refusal::kOfTheRecord;
  }
  // A transaction the server ended (a deadlock, a serialization failure, an unknown outcome).
  if (InClass(state, L"40")) return Refusal::kOfEveryRecord;
  // HY000 is a driver's "general error", which some give for whatever the server said.
  if (state == L"HY000") return Refusal::kUnclear;
  for (const wchar_t* stateClass : kEveryRecordClasses) {
    if (InClass(state, stateClass)) return Refusal::kOfEveryRecord;
  }
  return Refusal::kUnclear;
}

CountAnswer ReadCountAnswer(const std::wstring& text) {
  CountAnswer answer;
  if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos) return answer;
  answer.read = true;
  answer.nonZero = text.find_first_not_of(L'0') != std::wstring::npos;
  return answer;
}
