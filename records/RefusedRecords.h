// Records the department's database refused for what they hold (a time it cannot store, a
// value longer than a column the department made, a text its encoding cannot hold): moved out
// of the outbox so that they never hold up the records behind them, into outbox-refused.csv
// beside it, each with the server's reason, for a technician to look at. The outbox's lock
// guards this file too.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "records/OutboxRecord.h"

constexpr wchar_t kRefusedRecordsFileName[] = L"outbox-refused.csv";

struct RefusedRecord {
  OutboxRecord record;
  std::wstring reason;      // the server's, as the ODBC driver gave it
  std::wstring refusedUtc;  // when, as the history writes times
};

// The file beside an outbox (empty for an empty path).
std::wstring RefusedRecordsBesideOutbox(const std::wstring& outboxPath);

// Adds the records after those already there (a new file begins with a byte-order mark and
// the outbox's header, with refused_utc and reason after it), leaving out one whose id the
// file holds already; flushed. The caller holds the outbox's lock. False when they could not
// be written.
bool AppendRefusedRecords(const std::wstring& path, const std::vector<RefusedRecord>& refused);

// The refused records, oldest first, as far as they can be read; none without the file.
std::vector<RefusedRecord> ReadRefusedRecords(const std::wstring& path);

// Takes the records of these ids out of the file, in one rewrite; every other row stays as it
// stood (one that is no record too), and the file goes once no row is left. The caller holds
// the outbox's lock. False when it could not be rewritten (it is then as it was).
bool RemoveRefusedRecords(const std::wstring& path, const std::set<std::wstring>& recordIds);
