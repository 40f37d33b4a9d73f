// Where a finished update's record goes, for every program that updates: the user's history,
// and the outbox for the department's database when central-records.txt is there. The dialog
// and knupdate both keep their records here, from their RecordUpdate.
#pragma once

#include "history/HistoryRecord.h"
#include "records/BegunUpdates.h"

// Where a record went: the history, and the outbox (true when none is set up).
struct KeptRecord {
  bool inHistory = false;
  bool inOutbox = false;
};

// Adds the record to the history and, with the department's database set up, to the outbox.
// Where it could not be kept (a full or locked disk, a program holding the outbox open), the
// procedure tells the user after the update's own final message.
KeptRecord KeepUpdateRecord(const HistoryRecord& record);
// The same for an update that was kept as begun: its record replaces the begun one (the outbox
// row takes its id), which is removed.
KeptRecord KeepUpdateRecord(const HistoryRecord& record, BegunUpdate& begun);

// Right before an update's first write: the update as begun, beside the user's history.
BegunUpdate KeepBegunUpdate(const HistoryRecord& record);

// At a program's start, while it holds the workstation's mark (so no update is under way): the
// updates begun and left behind become records of interrupted updates. How many.
std::size_t RecordInterruptedUpdatesLeftBehind();

// The status box's line (the dialog) and the console's (knupdate) when a send to the
// department's database fails: once per start, never as a failed update.
constexpr wchar_t kRecordNotSent[] =
    L"The update record could not be sent to the central database; it is kept and sent later.";
// The same when the database refused a record for what it holds (it is moved aside, the records
// behind it go on): once per start.
constexpr wchar_t kRecordRefused[] =
    L"The central database refused an update record; it is kept in outbox-refused.csv beside the history.";
