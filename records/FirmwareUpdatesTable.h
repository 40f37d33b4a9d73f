// The table firmware_updates in the department's database: one row per finished update, under
// the history's column names, keyed by the record's id. Created when missing, in the DBMS's
// own types (PostgreSQL, SQL Server, and plain SQL types for others). Records are stored in a
// transaction per batch, or one at a time; one whose id the table already holds counts as
// stored, also when another updater stores the same record at the same moment.
#pragma once

#include <string>
#include <vector>

#include "records/OdbcConnection.h"
#include "records/OutboxRecord.h"

constexpr wchar_t kFirmwareUpdatesTable[] = L"firmware_updates";

// How a store ended; the connection's Failure() says why when it was not stored.
enum class StoreResult {
  kStored,         // committed now
  kAlreadyStored,  // the table held its id already
  kRefused,        // the server refuses it for what it holds, at the insert or the commit
  kUnclear,        // refused in a way of the DBMS's own: the records behind it tell (ServerAnswers.h)
  kFailed,         // every record would meet it (the connection, the account, the table)
};

// The CREATE TABLE statement for the DBMS of this name (as SQLGetInfo's SQL_DBMS_NAME gives it).
std::wstring FirmwareUpdatesTableDefinition(const std::wstring& dbmsName);
// The statement that gives a table made from an earlier definition the outcome column.
std::wstring FirmwareUpdatesOutcomeColumn(const std::wstring& dbmsName);

// Which of the columns that came after the first definition the table has.
struct FirmwareUpdatesColumns {
  bool outcome = true;
};

// Creates the table when the database has none, and gives one made from an earlier definition
// the columns it lacks where the account may alter it; where it may not, records are stored
// without them (columns says which there are). False (with the reason) when it can neither
// find nor create the table.
bool EnsureFirmwareUpdatesTable(OdbcConnection& connection, FirmwareUpdatesColumns* columns = nullptr);

// One record in a transaction of its own.
StoreResult StoreFirmwareUpdate(OdbcConnection& connection, const OutboxRecord& record,
                                const FirmwareUpdatesColumns& columns = FirmwareUpdatesColumns());
// Records in one transaction: kStored when every one was committed. Otherwise nothing of them
// is stored (rolled back): kFailed when every record would fail so, else kRefused (one of
// them was refused, or its id is there already: store them one at a time to tell which).
StoreResult StoreFirmwareUpdates(OdbcConnection& connection, const std::vector<const OutboxRecord*>& records,
                                 const FirmwareUpdatesColumns& columns = FirmwareUpdatesColumns());
