// knupdate records: what waits for the department's database and why the last attempt to send
// it failed, as noted beside the outbox by whichever program tried last (nothing is sent), and
// the updates left behind whose record cannot be read;
// knupdate records send: sends it now.
// knupdate records resend-refused: puts the records the database refused back, and sends.
#include <string>

#include "records/CentralRecords.h"
#include "records/LastSendFailure.h"
#include "records/Outbox.h"
#include "records/RefusedRecords.h"
#include "tools/knupdate/ListedDevices.h"
#include "tools/knupdate/CommandTable.h"
#include "tools/knupdate/ExitCodes.h"
#include "tools/knupdate/RunRecords.h"

namespace {

constexpr wchar_t kOff[] = L"No central records: there is no central-records.txt beside the program.";
constexpr wchar_t kNotTakenBack[] =
    L"The refused records could not be put back into the outbox: outbox.csv or outbox-refused.csv cannot be "
    L"written.";

std::wstring Counted(int count, const wchar_t* one, const wchar_t* several) {
  return std::to_wstring(count) + L" " + (count == 1 ? one : several);
}

// Rows of the outbox that are no record are never sent; a technician should know of them.
void TellUnreadable(ConsoleOutput& out, int unreadable) {
  if (unreadable > 0) {
    out.Line(Counted(unreadable, L"row", L"rows") + L" of " + OutboxPath() + L" " +
             (unreadable == 1 ? L"is" : L"are") + L" no record and cannot be sent.");
  }
}

// Records the database refused for what they hold are kept apart, sent again only when asked:
// how many, and for each which update it was and the server's reason.
void TellRefused(ConsoleOutput& out) {
  const std::wstring path = RefusedRecordsBesideOutbox(OutboxPath());
  const std::vector<RefusedRecord> refused = ReadRefusedRecords(path);
  if (refused.empty()) return;
  out.Line(Counted(static_cast<int>(refused.size()), L"record was", L"records were") +
           L" refused by the central database and " + (refused.size() == 1 ? L"is" : L"are") + L" kept in " + path +
           L":");
  for (const RefusedRecord& record : refused) {
    const HistoryRecord& history = record.record.history;
    out.Line(L"  " + history.startedUtc + L" " + NamedWithSerial(history.entry, history.serial) + L" (" +
             record.record.recordId + L"): " + record.reason);
  }
  out.Line(L"Once the department has mended what refused them, knupdate records resend-refused sends them again.");
}

// The updates left behind recorded first; false (said) without central records.
bool ReadyToSend(ConsoleOutput& out) {
  RecordUpdatesLeftBehind();
  if (CentralRecordsSetUp()) return true;
  out.Line(kOff);
  return false;
}

// Sends what waits and says what became of it; exits 1 when some still wait or were refused.
int SendAndTell(ConsoleOutput& out) {
  const OutboxSendResult result = SendWaitingRecords();
  out.Line(Counted(result.sent, L"record", L"records") + L" sent to the central database.");
  TellUnreadable(out, result.unreadable);
  TellRefused(out);
  // A record refused is one the database did not take: the send did not do all it was for.
  if (result.waiting == 0 && result.failure.empty()) return result.refused == 0 ? exit_codes::kSucceeded : exit_codes::kFailed;
  out.Line(Counted(result.waiting, L"record waits", L"records wait") + L": " +
           (result.failure.empty() ? std::wstring(L"added while the send ran.") : result.failure));
  return result.waiting == 0 ? exit_codes::kSucceeded : exit_codes::kFailed;
}

}  // namespace

int RunRecordsCommand(const CommandArguments&, ConsoleOutput& out) {
  // An entry that holds no record is kept for a person to look at, and named here.
  for (const std::wstring& path : RecordUpdatesLeftBehind().unreadable) {
    out.Line(L"The record of an update left behind cannot be read; it is kept in " + path + L".");
  }
  if (!CentralRecordsSetUp()) {
    out.Line(kOff);
    return exit_codes::kSucceeded;
  }
  const OutboxSendResult waiting = WaitingRecords(OutboxPath());
  if (!waiting.failure.empty()) out.Line(waiting.failure);
  out.Line(Counted(waiting.waiting, L"record waits", L"records wait") + L" for the central database.");
  TellUnreadable(out, waiting.unreadable);
  TellRefused(out);
  const LastSendFailure last = ReadLastSendFailure(OutboxPath());
  if (!last.reason.empty()) out.Line(L"The last attempt to send them failed (" + last.whenUtc + L"): " + last.reason);
  return exit_codes::kSucceeded;
}

int RunRecordsSendCommand(const CommandArguments&, ConsoleOutput& out) {
  if (!ReadyToSend(out)) return exit_codes::kSucceeded;
  return SendAndTell(out);
}

int RunRecordsResendRefusedCommand(const CommandArguments&, ConsoleOutput& out) {
  if (!ReadyToSend(out)) return exit_codes::kSucceeded;
  const int takenBack = Outbox(OutboxPath()).TakeBackRefused();
  if (takenBack < 0) {
    out.Error(kNotTakenBack);
    return exit_codes::kFailed;
  }
  out.Line(Counted(takenBack, L"refused record", L"refused records") + L" put back into the outbox.");
  return SendAndTell(out);
}
