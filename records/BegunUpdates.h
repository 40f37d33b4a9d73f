// Updates as begun: each is kept beside the user's history from right before its first write
// to the instrument until the record of its end replaces it, so that an update cut short by a
// killed program or a computer that lost its power still leaves a record. At the next start,
// when no update is under way on the workstation, what was left becomes a record of an
// interrupted update ("The update was interrupted. Please restart the update!").
//
// One file each beside the history, "<history name>.begun-<record id>.csv": a header and one row
// as the outbox writes them (the history's fields known when the writes began, the id the
// finished record takes in the outbox too, the workstation and the user), written whole to a
// file beside it, flushed and moved into place, so it is there whole or not at all.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryRecord.h"
#include "records/OutboxRecord.h"

//
// While its program runs, an entry is owned: a second file beside it ("...begun-<id>.lock") is
// held open, unshared, and goes when its handle closes, however the program ends. A start
// leaves an owned entry alone: its update is only waiting to be recorded (a console that let go
// of the workstation's mark waits for the instrument to come back first).
class BegunUpdate {
 public:
  BegunUpdate() = default;

  // Keeps the record beside the history at historyPath; an update that is not kept (a full
  // disk) goes on all the same, as one whose history cannot be written does.
  static BegunUpdate Keep(const HistoryRecord& record, const std::wstring& historyPath);

  bool Kept() const { return !m_path.empty(); }
  // The id its record takes in the outbox, whether it ends or is found interrupted: the
  // department's database never stores the one update twice. Empty when it was not kept.
  const std::wstring& RecordId() const { return m_recordId; }
  // Its end is known but not yet recorded (a console waits for the instrument to come back
  // first): the entry holds that record meanwhile, for the next start to record should this
  // program end before it does.
  bool Replace(const HistoryRecord& record);
  // Its end is recorded: the entry goes.
  void Remove();
  // Its end could not be recorded everywhere: the entry, holding it, stays for the next start
  // to deliver where it is missing, and this program lets go of it.
  void LeaveForNextStart();

 private:
  struct OwnerFileCloser {
    void operator()(void* handle) const;
  };

  std::wstring m_path;
  std::unique_ptr<void, OwnerFileCloser> m_owner;  // the open lock file, while there is one
  std::wstring m_recordId;
  OutboxRecord m_kept;  // what the file holds
};

// What a start found of the updates left begun.
struct UpdatesLeftBehind {
  std::size_t recorded = 0;              // delivered now: interrupted ones, and ends not yet recorded
  std::vector<std::wstring> unreadable;  // entries that hold no record: left as they are, to be said
};

// Every update begun beside the history at historyPath and left there is delivered: in the
// history (unless it has the update already: a program can end between the two), and with the
// department's database set up (settingPath), in the outbox (unless it holds the id), each as
// what the entry holds: "interrupted", or the end that could not be recorded everywhere. An
// entry goes once both hold it, and stays for the next start otherwise; with a history that
// cannot be read every entry stays, rather than risk a second line. Call it only while no update
// runs on the workstation (its mark is held). Entries still owned by a running program are
// passed over.
UpdatesLeftBehind DeliverUpdatesLeftBehind(const std::wstring& historyPath, const std::wstring& settingPath,
                                           const std::wstring& outboxPath);
