#include "records/UpdateRecordKeeping.h"

#include "history/UpdateHistory.h"
#include "records/CentralRecords.h"

KeptRecord KeepUpdateRecord(const HistoryRecord& record) {
  BegunUpdate none;
  return KeepUpdateRecord(record, none);
}

KeptRecord KeepUpdateRecord(const HistoryRecord& record, BegunUpdate& begun) {
  KeptRecord kept;
  kept.inHistory = AppendHistoryRecord(HistoryFilePath(), record);
  // Into the outbox even when the history failed: the department's copy must not depend on it.
  kept.inOutbox = KeepFinishedRecord(record, begun.RecordId()) != KeepResult::kNotKept;
  // Gone even when the record could not be kept: the user has been told how the update ended,
  // and it must not turn into an interrupted one.
  begun.Remove();
  return kept;
}

BegunUpdate KeepBegunUpdate(const HistoryRecord& record) { return BegunUpdate::Keep(record, HistoryFilePath()); }

std::size_t RecordInterruptedUpdatesLeftBehind() {
  return RecordInterruptedUpdates(HistoryFilePath(), CentralRecordsSettingPath(), OutboxPath());
}
