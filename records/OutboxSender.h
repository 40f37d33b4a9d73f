// Sends the outbox to the department's database: oldest record first, in batches of one
// transaction each (a batch that meets a record the database refuses, or one it holds already,
// is stored one record at a time instead), and a record leaves the outbox only once the
// database has committed it (or is found to hold it already); the outbox is rewritten once per
// batch, so a backlog costs time in proportion to its size. A record the database refuses for
// what it holds, at its insert, at the commit or by a trigger's rule, is moved aside with the
// reason (RefusedRecords.h), and the send goes on with the records behind it; one refused in a
// way of the DBMS's own is moved aside once a record behind it is stored, and waits while none
// is. A failure that every record would meet (ServerAnswers.h) ends the send and keeps the
// record it met and all behind it. Blocks for as long as the database takes (a login gives up after a few seconds): a dialog
// runs it on a thread of its own. Several senders, in one process or several, may send the same
// outbox at once: none stores a record twice.
#pragma once

#include <cstddef>
#include <string>

#include "records/CentralRecordsText.h"

// Records per transaction: a backlog of weeks goes in a few dozen of them, and a batch stays
// short enough for the outbox's lock to be let go of between them.
constexpr std::size_t kOutboxBatchRecords = 1000;

struct OutboxSendResult {
  int sent = 0;        // records the database has now (stored by this send or found stored)
  int waiting = 0;     // records left in the outbox when the send ended
  int unreadable = 0;  // rows of the outbox that are no record: never sent, kept as they are
  int refused = 0;     // records the database refused in this send, moved aside
  std::wstring refusal;  // the reason the database gave for the first of them
  // Why the send stopped before the outbox was empty (the ODBC driver's diagnostics, or what
  // is wrong with central-records.txt or the outbox); empty when nothing failed.
  std::wstring failure;
};

// With the feature off (kOff) nothing is sent and nothing counted.
OutboxSendResult SendOutbox(const std::wstring& outboxPath, const CentralRecordsSetting& setting);
