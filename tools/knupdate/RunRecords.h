// The records of a console's updates: each is kept as it ends (the history, and the outbox
// for the department's database); the run reads the last one, and whether any could not be
// kept. What waits for the database is sent in the background, at the run's start and after
// each update, so neither an update nor a station's next instrument waits for it.
#pragma once

#include "history/HistoryRecord.h"
#include "procedure/UpdateHost.h"
#include "records/BackgroundRecordsSender.h"
#include "records/UpdateRecordKeeping.h"
#include "ui/UpdatesLeftBehind.h"
#include "tools/knupdate/ConsoleOutput.h"

class RunRecords {
 public:
  // The worker's thread, right before the first write: the update as begun (BegunUpdate).
  void Begin(const HistoryRecord& record) { m_begun = KeepBegunUpdate(record); }
  // Called where the update ends: the worker's thread, or the main thread when it ends before
  // the hand-over. Where it could not be kept.
  RecordKeeping Add(const HistoryRecord& record, UpdateOutcome outcome);
  // Main thread, before an update begins: nothing of it recorded yet.
  void BeginUpdate();
  // Main thread, for an instrument switched from application mode: a success is kept only once
  // the run has waited for it to come back there (KeepSuccessAfterReturn), with what it found;
  // meanwhile the begun update holds the success.
  void KeepSuccessUntilReturn() { m_waitForReturn = true; }
  // Main thread, after the wait: the success kept with its result (the sentence on the serial
  // number the instrument came back with, if any) and its outcome (not seen back, where it was
  // not), and where it could not be kept, told.
  void KeepSuccessAfterReturn(const std::wstring& result, RecordOutcome outcome, ConsoleOutput& out);

  // Read by the main thread once the update has ended.
  bool LastSucceeded() const { return m_lastOutcome == UpdateOutcome::kSucceeded; }
  const HistoryRecord& Last() const { return m_last; }
  // Whether a record of the run's updates could not be added to the history (of any update so
  // far): a line must not go on without its records. An outbox that could not take one does
  // not stop it: the history has the record.
  bool HistoryLost() const { return m_historyLost; }

  // Main thread. Starts a send of what waits, in the background.
  void SendWaiting() { m_sender.Send(); }
  // Says once per run, as a line, that a send has failed (never a failed update), and once that
  // the database refused a record.
  void TellSendFailure(ConsoleOutput& out);
  // At the run's end: waits for the send under way (the database's time-outs bound it), so the
  // last update's record goes too, and tells a failure.
  void FinishSending(ConsoleOutput& out);

 private:
  RecordKeeping Keep(const HistoryRecord& record);

  UpdateOutcome m_lastOutcome = UpdateOutcome::kFailed;
  HistoryRecord m_last;
  bool m_historyLost = false;
  bool m_waitForReturn = false;
  bool m_successWaits = false;  // a success kept back until the instrument is back
  BegunUpdate m_begun;  // the update under way since its first write
  BackgroundRecordsSender m_sender;
  bool m_sendFailureTold = false;
  bool m_refusalTold = false;
};
