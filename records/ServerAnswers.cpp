#include "records/ServerAnswers.h"

bool RefusesTheRecord(const std::wstring& sqlState) {
  return sqlState.size() == 5 && sqlState[0] == L'2' && (sqlState[1] == L'2' || sqlState[1] == L'3');
}

CountAnswer ReadCountAnswer(const std::wstring& text) {
  CountAnswer answer;
  if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos) return answer;
  answer.read = true;
  answer.nonZero = text.find_first_not_of(L'0') != std::wstring::npos;
  return answer;
}
