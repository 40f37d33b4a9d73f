#include "records/OutboxSender.h"

#include <algorithm>
#include <set>
#include <vector>

#include "history/UpdateHistory.h"
#include "records/FirmwareUpdatesTable.h"
#include "records/OdbcConnection.h"
#include "records/Outbox.h"

namespace {

constexpr wchar_t kOutboxUnreadable[] = L"The outbox cannot be read.";
constexpr wchar_t kOutboxUnwritable[] =
    L"A record the database has stored (or refused) could not be taken out of the outbox.";
constexpr wchar_t kRefusedNotSetAside[] =
    L"A record the database refused could not be moved into outbox-refused.csv; it stays in the outbox.";

// Counts what the outbox holds now (other updaters may have added to it meanwhile).
void CountOutbox(const Outbox& outbox, OutboxSendResult& result) {
  std::vector<OutboxEntry> entries;
  if (!outbox.Read(entries)) {
    if (result.failure.empty()) result.failure = kOutboxUnreadable;
    return;
  }
  result.waiting = result.unreadable = 0;
  for (const OutboxEntry& entry : entries) ++(entry.readable ? result.waiting : result.unreadable);
}

// What became of one batch's records.
struct BatchOutcome {
  std::set<std::wstring> stored;
  std::vector<RefusedRecord> refused;
  bool failed = false;  // the connection's Failure() says why; the records after it were not tried
};

// Records refused in a way of the DBMS's own, in order, until a record behind them is stored
// (then they were refused for what they hold) or the send ends (then they wait in the outbox).
using UndecidedRecords = std::vector<RefusedRecord>;

void RecordStored(const OutboxRecord& record, BatchOutcome& outcome, UndecidedRecords& undecided) {
  outcome.stored.insert(record.recordId);
  outcome.refused.insert(outcome.refused.end(), undecided.begin(), undecided.end());
  undecided.clear();
}

BatchOutcome StoreBatch(OdbcConnection& connection, const FirmwareUpdatesColumns& columns,
                        const std::vector<const OutboxRecord*>& batch, UndecidedRecords& undecided) {
  BatchOutcome outcome;
  const StoreResult together = StoreFirmwareUpdates(connection, batch, columns);
  if (together == StoreResult::kStored) {
    for (const OutboxRecord* record : batch) RecordStored(*record, outcome, undecided);
    return outcome;
  }
  if (together == StoreResult::kFailed) {
    outcome.failed = true;
    return outcome;
  }
  // One of them was refused, or is there already: one at a time, to tell which.
  for (const OutboxRecord* record : batch) {
    switch (StoreFirmwareUpdate(connection, *record, columns)) {
      case StoreResult::kStored:
      case StoreResult::kAlreadyStored: RecordStored(*record, outcome, undecided); break;
      case StoreResult::kRefused: outcome.refused.push_back({*record, connection.Failure(), UtcTimestamp()}); break;
      case StoreResult::kUnclear: undecided.push_back({*record, connection.Failure(), UtcTimestamp()}); break;
      case StoreResult::kFailed: outcome.failed = true; return outcome;
    }
  }
  return outcome;
}

// Sends the records in order, batch by batch, until a failure that every record would meet.
void SendRecords(Outbox& outbox, const std::vector<OutboxEntry>& entries, const std::wstring& connectionString,
                 OutboxSendResult& result) {
  OdbcConnection connection;
  FirmwareUpdatesColumns columns;
  if (!connection.Connect(connectionString) || !EnsureFirmwareUpdatesTable(connection, &columns)) {
    result.failure = connection.Failure();
    return;
  }
  std::vector<const OutboxRecord*> records;
  for (const OutboxEntry& entry : entries) {
    if (entry.readable) records.push_back(&entry.record);
  }
  UndecidedRecords undecided;
  for (std::size_t begin = 0; begin < records.size(); begin += kOutboxBatchRecords) {
    const std::vector<const OutboxRecord*> batch(
        records.begin() + static_cast<std::ptrdiff_t>(begin),
        records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), begin + kOutboxBatchRecords)));
    const BatchOutcome outcome = StoreBatch(connection, columns, batch, undecided);
    result.sent += static_cast<int>(outcome.stored.size());
    // The database has them; should they stay in the outbox all the same, the next send finds
    // them stored and takes them out then.
    bool setAside = true;
    if ((!outcome.stored.empty() || !outcome.refused.empty()) &&
        !outbox.Settle(outcome.stored, outcome.refused, &setAside)) {
      result.failure = kOutboxUnwritable;
      return;
    }
    // Refused ones that stayed in the outbox are tried again by a later send, and said so; the
    // records behind them go on.
    if (!setAside) {
      if (result.failure.empty()) result.failure = kRefusedNotSetAside;
    } else if (!outcome.refused.empty()) {
      result.refused += static_cast<int>(outcome.refused.size());
      if (result.refusal.empty()) result.refusal = outcome.refused.front().reason;
    }
    if (outcome.failed) {
      result.failure = connection.Failure();
      return;
    }
  }
  // Refused, with no record behind them stored to tell that it was for what they hold: they
  // wait, and the server's reason is said.
  if (!undecided.empty() && result.failure.empty()) result.failure = undecided.front().reason;
}

}  // namespace

OutboxSendResult SendOutbox(const std::wstring& outboxPath, const CentralRecordsSetting& setting) {
  OutboxSendResult result;
  if (setting.state == CentralRecordsState::kOff) return result;
  Outbox outbox(outboxPath);
  std::vector<OutboxEntry> entries;
  if (!outbox.Read(entries)) {
    result.failure = kOutboxUnreadable;
  } else if (setting.state == CentralRecordsState::kNoConnection) {
    result.failure = setting.problem;
  } else {
    bool anyRecord = false;
    for (const OutboxEntry& entry : entries) anyRecord = anyRecord || entry.readable;
    // Nothing to send: the database is not even asked.
    if (anyRecord) SendRecords(outbox, entries, setting.connectionString, result);
  }
  CountOutbox(outbox, result);
  return result;
}
