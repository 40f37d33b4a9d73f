#include "records/FirmwareUpdatesTable.h"

#include "records/OdbcStatement.h"
#include "records/ServerAnswers.h"

namespace {

struct ColumnTypes {
  const wchar_t* key;        // record_id
  const wchar_t* time;       // started_utc
  const wchar_t* text;       // every other text
  const wchar_t* check;      // check values: 32 bits without sign
  const wchar_t* seconds;    // duration_s
  const wchar_t* outcome;    // a name of RecordOutcome
};

constexpr ColumnTypes kPostgreSql = {L"varchar(36)", L"timestamp(0)", L"text", L"bigint", L"numeric(15,3)",
                                     L"varchar(20)"};
constexpr ColumnTypes kSqlServer = {L"varchar(36)", L"datetime2(0)", L"nvarchar(max)", L"bigint", L"decimal(15,3)",
                                    L"varchar(20)"};
constexpr ColumnTypes kPlainSql = {L"varchar(36)", L"timestamp", L"varchar(4000)", L"bigint", L"decimal(15,3)",
                                   L"varchar(20)"};

const ColumnTypes& TypesFor(const std::wstring& dbmsName) {
  if (dbmsName.find(L"PostgreSQL") != std::wstring::npos) return kPostgreSql;
  if (dbmsName.find(L"SQL Server") != std::wstring::npos) return kSqlServer;
  return kPlainSql;
}

// The table's columns in the order the statements name them; outcome last, as a table made
// from an earlier definition gains it.
constexpr wchar_t kInsertColumns[] =
    L"INSERT INTO firmware_updates (started_utc, device, package, device_type, device_type_check, program_check, "
    L"media_check, data_check, bootloader_check, result, duration_s, signer, serial, record_id, workstation, "
    L"windows_user";

std::wstring InsertStatement(const FirmwareUpdatesColumns& columns) {
  return std::wstring(kInsertColumns) + (columns.outcome ? L", outcome" : L"") +
         L") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?" + (columns.outcome ? L", ?" : L"") + L")";
}

constexpr wchar_t kCountId[] = L"SELECT COUNT(*) FROM firmware_updates WHERE record_id = ?";
constexpr wchar_t kProbe[] = L"SELECT record_id FROM firmware_updates WHERE 1 = 0";
constexpr wchar_t kProbeOutcome[] = L"SELECT outcome FROM firmware_updates WHERE 1 = 0";

// "2026-12-10T15:04:05Z" as ODBC's timestamp text "2026-12-10 15:04:05" (UTC, as the name says).
std::wstring TimestampText(const std::wstring& iso) {
  std::wstring text = iso.substr(0, 19);
  if (text.size() == 19) text[10] = L' ';
  return text;
}

std::wstring SecondsText(std::uint64_t milliseconds) {
  const std::wstring fraction = std::to_wstring(1000 + milliseconds % 1000).substr(1);
  return std::to_wstring(milliseconds / 1000) + L"." + fraction;
}

bool BindRecord(OdbcStatement& insert, const OutboxRecord& record, const FirmwareUpdatesColumns& columns) {
  const HistoryRecord& history = record.history;
  // Bound last, as the statement names it. A record of an earlier updater carries no outcome:
  // null, not a guess from its text.
  const auto bindOutcome = [&] {
    if (!columns.outcome) return true;
    return history.outcome == RecordOutcome::kNone ? insert.BindNull(SQL_WVARCHAR)
                                                   : insert.BindText(FromUtf8(OutcomeName(history.outcome)));
  };
  return insert.BindText(TimestampText(history.startedUtc), SQL_TYPE_TIMESTAMP, 19, 0) &&
         insert.BindText(history.entry) && insert.BindText(history.package) && insert.BindText(history.deviceType) &&
         insert.BindText(std::to_wstring(history.deviceTypeCheck), SQL_BIGINT) &&
         insert.BindText(std::to_wstring(history.programCheck), SQL_BIGINT) &&
         insert.BindText(std::to_wstring(history.mediaCheck), SQL_BIGINT) &&
         insert.BindText(std::to_wstring(history.dataCheck), SQL_BIGINT) &&
         (history.withBootloader ? insert.BindText(std::to_wstring(history.bootloaderCheck), SQL_BIGINT)
                                 : insert.BindNull(SQL_BIGINT)) &&
         insert.BindText(history.result) && insert.BindText(SecondsText(history.durationMs), SQL_DECIMAL, 15, 3) &&
         insert.BindText(history.signer) && insert.BindText(history.serial) && insert.BindText(record.recordId) &&
         insert.BindText(record.workstation) && insert.BindText(record.windowsUser) && bindOutcome();
}

// Whether the table holds the id; in a transaction of its own, ended here. Only a count that
// was read and is not 0 means stored.
bool HoldsRecordId(OdbcConnection& connection, const std::wstring& recordId, bool& holds) {
  OdbcStatement count(connection);
  const bool executed = count.Prepare(kCountId) && count.BindText(recordId) && count.Execute() && count.Fetch();
  const CountAnswer answer = ReadCountAnswer(executed ? count.Text(1) : std::wstring());
  holds = answer.read && answer.nonZero;
  connection.Rollback();
  return answer.read;
}

StoreResult FromRefusal(Refusal refusal) {
  switch (refusal) {
    case Refusal::kOfTheRecord: return StoreResult::kRefused;
    case Refusal::kUnclear: return StoreResult::kUnclear;
    case Refusal::kOfEveryRecord: break;
  }
  return StoreResult::kFailed;
}

// One insert of the transaction under way; how it failed, when it did, is the connection's.
StoreResult Insert(OdbcConnection& connection, const OutboxRecord& record, const FirmwareUpdatesColumns& columns) {
  OdbcStatement insert(connection);
  if (insert.Prepare(InsertStatement(columns)) && BindRecord(insert, record, columns) && insert.Execute()) {
    return StoreResult::kStored;
  }
  return FromRefusal(ReadRefusal(connection.FailureCode(), connection.DbmsName()));
}

// Commits the transaction under way; a constraint checked at the commit (one the department
// declared deferred) refuses what the transaction holds as an insert's would.
StoreResult CommitStore(OdbcConnection& connection) {
  if (connection.Commit()) return StoreResult::kStored;
  const std::wstring failure = connection.Failure();
  const ServerErrorCode code = connection.FailureCode();
  connection.Rollback();
  connection.SetFailure(failure, code);
  return FromRefusal(ReadRefusal(code, connection.DbmsName()));
}

bool ColumnIsThere(OdbcConnection& connection, const wchar_t* probeStatement) {
  OdbcStatement probe(connection);
  const bool there = probe.Run(probeStatement);
  connection.Rollback();
  return there;
}

bool TableIsThere(OdbcConnection& connection) { return ColumnIsThere(connection, kProbe); }

// Adds a column to a table made from an earlier definition; false where the account may not
// (records then go in without it), or where another updater's adding came first and failed ours
// (then the probe finds it).
bool AddColumn(OdbcConnection& connection, const wchar_t* probeStatement, const std::wstring& addStatement) {
  OdbcStatement add(connection);
  if (add.Run(addStatement) && connection.Commit()) return true;
  connection.Rollback();
  return ColumnIsThere(connection, probeStatement);
}

}  // namespace

std::wstring FirmwareUpdatesTableDefinition(const std::wstring& dbmsName) {
  const ColumnTypes& t = TypesFor(dbmsName);
  const std::wstring text = t.text, check = t.check;
  return std::wstring(L"CREATE TABLE firmware_updates (") + L"started_utc " + t.time + L", device " + text +
         L", package " + text + L", device_type " + text + L", device_type_check " + check + L", program_check " +
         check + L", media_check " + check + L", data_check " + check + L", bootloader_check " + check +
         L", result " + text + L", duration_s " + t.seconds + L", signer " + text + L", serial " + text +
         L", record_id " + t.key + L" NOT NULL PRIMARY KEY, workstation " + text + L", windows_user " + text +
         L", outcome " + t.outcome + L")";
}

std::wstring FirmwareUpdatesOutcomeColumn(const std::wstring& dbmsName) {
  // SQL Server's ALTER TABLE takes no COLUMN after ADD; the others take it with or without.
  return std::wstring(L"ALTER TABLE firmware_updates ADD outcome ") + TypesFor(dbmsName).outcome;
}

bool EnsureFirmwareUpdatesTable(OdbcConnection& connection, FirmwareUpdatesColumns* columns) {
  FirmwareUpdatesColumns there;
  if (!TableIsThere(connection)) {
    OdbcStatement create(connection);
    if (!create.Run(FirmwareUpdatesTableDefinition(connection.DbmsName())) || !connection.Commit()) {
      const std::wstring failure = connection.Failure();
      connection.Rollback();
      // Another updater may have created it meanwhile.
      if (!TableIsThere(connection)) {
        connection.SetFailure(failure);
        return false;
      }
    }
  }
  there.outcome = ColumnIsThere(connection, kProbeOutcome) || AddColumn(connection, kProbeOutcome,
                                                                       FirmwareUpdatesOutcomeColumn(connection.DbmsName()));
  if (columns != nullptr) *columns = there;
  return true;
}

StoreResult StoreFirmwareUpdate(OdbcConnection& connection, const OutboxRecord& record,
                                const FirmwareUpdatesColumns& columns) {
  StoreResult stored = Insert(connection, record, columns);
  if (stored == StoreResult::kStored) stored = CommitStore(connection);
  if (stored == StoreResult::kStored) return stored;
  const std::wstring failure = connection.Failure();
  const ServerErrorCode code = connection.FailureCode();
  connection.Rollback();
  if (code.sqlState.rfind(L"23", 0) == 0) {
    // An integrity constraint: most likely its id, stored by another updater's send (or an
    // earlier one of ours whose commit we never heard of). Found, it is stored: the insert
    // waited for that transaction to end, so it is final. Not found, the record broke another
    // of the table's constraints (one a department added).
    bool holds = false;
    if (!HoldsRecordId(connection, record.recordId, holds)) stored = StoreResult::kFailed;
    else if (holds) return StoreResult::kAlreadyStored;
  }
  connection.SetFailure(failure, code);
  return stored;
}

StoreResult StoreFirmwareUpdates(OdbcConnection& connection, const std::vector<const OutboxRecord*>& records,
                                 const FirmwareUpdatesColumns& columns) {
  StoreResult stored = StoreResult::kStored;
  for (const OutboxRecord* record : records) {
    stored = Insert(connection, *record, columns);
    if (stored != StoreResult::kStored) break;
  }
  if (stored == StoreResult::kStored) stored = CommitStore(connection);
  if (stored == StoreResult::kStored) return stored;
  const std::wstring failure = connection.Failure();
  const ServerErrorCode code = connection.FailureCode();
  connection.Rollback();
  connection.SetFailure(failure, code);
  return stored == StoreResult::kFailed ? StoreResult::kFailed : StoreResult::kRefused;
}
