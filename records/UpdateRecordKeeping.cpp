#include "records/UpdateRecordKeeping.h"

#include "history/UpdateHistory.h"
#include "records/AwaitingRecovery.h"
#include "records/CentralRecords.h"

namespace {

KeepingStepReached g_stepReached = nullptr;

void Reached(KeepingStep step) {
  if (g_stepReached != nullptr) g_stepReached(step);
}

}  // namespace

void SetKeepingStepReachedForTesting(KeepingStepReached reached) { g_stepReached = reached; }

RecordKeeping KeepUpdateRecord(const HistoryRecord& record) {
  BegunUpdate none;
  return KeepUpdateRecord(record, none);
}

RecordKeeping KeepUpdateRecord(const HistoryRecord& record, BegunUpdate& begun) {
  // An entry that could not take the finished record still holds "interrupted": it must not
  // outlive this call, or the next start would deliver that where the update's end is missing.
  Reached(KeepingStep::kNothingWritten);
  const bool entryHoldsTheEnd = begun.Replace(record);
  Reached(KeepingStep::kEndInBegunEntry);
  RecordKeeping kept;
  kept.history = AppendHistoryRecord(HistoryFilePath(), record);
  // An instrument an interrupted update left in its loader is awaited no longer.
  if (record.outcome == RecordOutcome::kSucceeded) RecoveryRecorded(HistoryFilePath(), record);
  Reached(KeepingStep::kInHistory);
  // Into the outbox even when the history failed: the department's copy must not depend on it.
  kept.centralCopy = KeepFinishedRecord(record, begun.RecordId()) != KeepResult::kNotKept;
  Reached(KeepingStep::kInOutbox);
  if ((kept.history && kept.centralCopy) || !entryHoldsTheEnd) {
    begun.Remove();
    Reached(KeepingStep::kBegunEntryRemoved);
  } else {
    begun.LeaveForNextStart();
  }
  return kept;
}

BegunUpdate KeepBegunUpdate(const HistoryRecord& record) { return BegunUpdate::Keep(record, HistoryFilePath()); }

std::wstring SerialAwaitingRecoveryOfThisUser(const std::wstring& deviceType) {
  return SerialAwaitingRecovery(HistoryFilePath(), deviceType);
}

UpdatesLeftBehind DeliverUpdatesLeftBehindOfThisUser() {
  return DeliverUpdatesLeftBehind(HistoryFilePath(), CentralRecordsSettingPath(), OutboxPath());
}
