/*
 * Implements RunRecords. Add keeps each ended update's record through Keep. The exception is a
 * success that must wait for the instrument's return: it is parked in the begun update until
 * KeepSuccessAfterReturn adds the result and outcome. BeginUpdate clears the per-update state
 * before each update. Send results are drained from the background sender, and each kind of
 * failure is told once per run.
 */
#include "tools/knupdate/RunRecords.h"

#include "procedure/ProcedureTexts.h"
#include "records/UpdateRecordKeeping.h"

namespace {

// Longer than a send's login and request time-outs together.
constexpr DWORD kLastSendWaitMs = 60000;

}  // namespace

RecordKeeping RunRecords::Keep(const HistoryRecord& record) {
  const RecordKeeping kept = KeepUpdateRecord(record, m_begun);
  // Sticky: BeginUpdate does not reset it, so one lost history write marks the whole run.
  if (!kept.history) m_historyLost = true;
  return kept;
}

RecordKeeping RunRecords::Add(const HistoryRecord& record, UpdateOutcome outcome) {
  m_lastOutcome = outcome;
  m_last = record;
  // Only after KeepSuccessUntilReturn since BeginUpdate; nothing is written yet, so a default
  // RecordKeeping is returned.
  if (outcome == UpdateOutcome::kSucceeded && m_waitForReturn) {
    // Should the run end before the instrument is back, the next start records the success.
    m_begun.Replace(record);
    m_successWaits = true;
    return {};
  }
  return Keep(record);
}

void RunRecords::BeginUpdate() {
  m_lastOutcome = UpdateOutcome::kFailed;
  m_last = HistoryRecord();
  m_waitForReturn = false;
  m_successWaits = false;
}

void RunRecords::KeepSuccessAfterReturn(const std::wstring& result, RecordOutcome outcome, ConsoleOutput& out) {
  // Clearing the flag first means a second call cannot keep the same success twice.
  if (!m_successWaits) return;
  m_successWaits = false;
  m_last.result = result;
  m_last.outcome = outcome;
  const RecordKeeping kept = Keep(m_last);
  if (!kept.history) out.Line(texts::kHistoryNotWritten);
  if (!kept.centralCopy) out.Line(texts::kCentralRecordNotKept);
}

void RunRecords::TellSendFailure(ConsoleOutput& out) {
  for (const OutboxSendResult& result : m_sender.TakeResults()) {
    if (result.refused > 0 && !m_refusalTold) {
      m_refusalTold = true;
      out.Line(kRecordRefused);
    }
    if (result.failure.empty() || m_sendFailureTold) continue;
    m_sendFailureTold = true;
    out.Line(kRecordNotSent);
  }
}

void RunRecords::FinishSending(ConsoleOutput& out) {
  // Bounded by kLastSendWaitMs, so the final send's results are in before telling.
  m_sender.WaitUntilIdle(kLastSendWaitMs);
  TellSendFailure(out);
}
