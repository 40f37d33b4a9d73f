/*
 * Ties the outbox and its sender to the workstation's own paths: the setting file beside the
 * program unless a test names another, and the outbox beside the history file. Each call reads the
 * setting anew, so adding or removing central-records.txt takes effect at the next update or send.
 */
#include "records/CentralRecords.h"

#include <vector>

#include "history/UpdateHistory.h"
#include "records/LastSendFailure.h"
#include "records/Outbox.h"
#include "records/RecordIdentity.h"

namespace {

std::wstring& SettingPathForTesting() {
  static std::wstring path;
  return path;
}

}  // namespace

void SetCentralRecordsFileForTesting(const std::wstring& path) { SettingPathForTesting() = path; }

std::wstring CentralRecordsSettingPath() {
  return SettingPathForTesting().empty() ? CentralRecordsFileBesideProgram() : SettingPathForTesting();
}

std::wstring OutboxPath() { return OutboxBesideHistory(HistoryFilePath()); }

KeepResult KeepFinishedRecord(const HistoryRecord& record, const std::wstring& settingPath,
                              const std::wstring& outboxPath, const std::wstring& recordId) {
  // Checked before any id is made, so without the setting file the outbox is never opened.
  if (ReadCentralRecordsFile(settingPath).state == CentralRecordsState::kOff) return KeepResult::kOff;
  OutboxRecord kept = MakeOutboxRecord(record);
  // The begun update's id replaces the fresh one, so the finished record and any interrupted one
  // delivered later for the same update carry one id.
  if (!recordId.empty()) kept.recordId = recordId;
  // An empty id or no outbox path counts as not kept, like a failed write.
  if (kept.recordId.empty() || outboxPath.empty()) return KeepResult::kNotKept;
  return Outbox(outboxPath).Append(kept) ? KeepResult::kKept : KeepResult::kNotKept;
}

KeepResult KeepFinishedRecord(const HistoryRecord& record, const std::wstring& recordId) {
  return KeepFinishedRecord(record, CentralRecordsSettingPath(), OutboxPath(), recordId);
}

OutboxSendResult SendWaitingRecords(const std::wstring& settingPath, const std::wstring& outboxPath) {
  const CentralRecordsSetting setting = ReadCentralRecordsFile(settingPath);
  const OutboxSendResult result = SendOutbox(outboxPath, setting);
  // With the setting off, nothing is noted beside the outbox, whatever the send returned.
  if (setting.state != CentralRecordsState::kOff) NoteSendFailure(outboxPath, result.failure);
  return result;
}

bool CentralRecordsSetUp() {
  return ReadCentralRecordsFile(CentralRecordsSettingPath()).state != CentralRecordsState::kOff;
}

OutboxSendResult SendWaitingRecords() { return SendWaitingRecords(CentralRecordsSettingPath(), OutboxPath()); }

OutboxSendResult WaitingRecords(const std::wstring& outboxPath) {
  OutboxSendResult result;
  std::vector<OutboxEntry> entries;
  // An outbox that cannot be read returns before counting, with only the failure text set.
  if (!Outbox(outboxPath).Read(entries)) {
    result.failure = L"The outbox cannot be read.";
    return result;
  }
  // Each entry counts once, as waiting or as unreadable: three entries, one of them damaged, give
  // 2 waiting and 1 unreadable.
  for (const OutboxEntry& entry : entries) ++(entry.readable ? result.waiting : result.unreadable);
  return result;
}
