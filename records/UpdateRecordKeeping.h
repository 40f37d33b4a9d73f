// Where a finished update's record goes, for every program that updates: the user's history,
// and the outbox for the department's database when central-records.txt is there. The dialog
// and knupdate both keep their records here, from their RecordUpdate.
#pragma once

#include "history/HistoryRecord.h"
#include "records/BegunUpdates.h"
#include "records/RecordKeeping.h"

// Adds the record to the history and, with the department's database set up, to the outbox;
// where it could not be kept (a full or locked disk, a program holding the outbox open), the
// procedure tells the user after the update's own final message.
RecordKeeping KeepUpdateRecord(const HistoryRecord& record);
// The same for an update kept as begun. Its entry takes the finished record first, whole, so
// that whatever stops the program from then on, the next start delivers the update as what it
// was; the entry goes once the history and the outbox hold the record, and otherwise stays for
// the next start to deliver where it is missing, once.
RecordKeeping KeepUpdateRecord(const HistoryRecord& record, BegunUpdate& begun);

// The steps of a finished update's keeping, in their order: before its first write, and after
// each. A bench build may end the program at one, as a kill or a power cut would there (tests
// prove every such point).
enum class KeepingStep { kNothingWritten = 1, kEndInBegunEntry, kInHistory, kInOutbox, kBegunEntryRemoved };
using KeepingStepReached = void (*)(KeepingStep step);
void SetKeepingStepReachedForTesting(KeepingStepReached reached);

// Right before an update's first write: the update as begun, beside the user's history.
BegunUpdate KeepBegunUpdate(const HistoryRecord& record);

// The updates left begun beside this user's history (DeliverUpdatesLeftBehind): call it only
// while holding the workstation's mark, so that no update is under way.
UpdatesLeftBehind DeliverUpdatesLeftBehindOfThisUser();

// The serial number of the one instrument of this device type that an interrupted update left
// in its loader, as this user's history knows it (AwaitingRecovery.h); empty when not one.
std::wstring SerialAwaitingRecoveryOfThisUser(const std::wstring& deviceType);

// The status box's line (the dialog) and the console's (knupdate) when a send to the
// department's database fails: once per start, never as a failed update.
constexpr wchar_t kRecordNotSent[] =
    L"The update record could not be sent to the central database; it is kept and sent later.";
// The same when the database refused a record for what it holds (it is moved aside, the records
// behind it go on): once per start.
constexpr wchar_t kRecordRefused[] =
    L"The central database refused an update record; it is kept in outbox-refused.csv beside the history.";
// The status box's line (once, at the dialog's start) when an update left behind cannot be read;
// knupdate records names each.
constexpr wchar_t kUpdateLeftBehindUnreadable[] =
    L"The record of an update left behind cannot be read; it is kept beside the history.";
