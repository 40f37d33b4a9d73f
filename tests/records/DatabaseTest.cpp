// The records' way into a real PostgreSQL server over ODBC, as a department's database takes
// them: every field intact, none lost when the server is away or refuses, none stored twice.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <thread>
#include <vector>

#include "records/CentralRecords.h"
#include "records/FirmwareUpdatesTable.h"
#include "records/Outbox.h"
#include "records/RecordIdentity.h"
#include "records/RefusedRecords.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFiles.h"

namespace {

using Rows = std::vector<std::vector<std::wstring>>;

HistoryRecord History(const std::wstring& entry) {
  HistoryRecord record;
  record.startedUtc = L"2026-12-10T15:04:05Z";
  record.entry = entry;
  record.package = L"C:\\packages\\tw.kn";
  record.deviceType = L"TW 3xx";
  record.deviceTypeCheck = 11;
  record.programCheck = 22;
  record.mediaCheck = 33;
  record.dataCheck = 44;
  record.result = L"Updated successfully!";
  record.outcome = RecordOutcome::kSucceeded;
  record.durationMs = 18250;
  record.serial = L"TW3-000123";
  return record;
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testdb::ClusterConnectionString().empty()) << "runs with the test database fixture only";
    ASSERT_TRUE(m_schema.Ready()) << m_schema.failure();
    UseConnection(m_schema.ConnectionString());
  }

  void UseConnection(const std::wstring& connectionString) {
    ASSERT_TRUE(testing_support::WriteFileBytes(m_setting, "# the test's database\r\n" + ToUtf8(connectionString) + "\r\n"));
  }

  OutboxRecord Keep(const HistoryRecord& history) {
    const OutboxRecord record = MakeOutboxRecord(history);
    EXPECT_TRUE(Outbox(m_outbox).Append(record));
    return record;
  }

  OutboxSendResult Send() { return SendWaitingRecords(m_setting, m_outbox); }

  // The shipped SQL file for PostgreSQL, in the schema given.
  static void RunShippedSql(testdb::TestSchema& schema) {
    ASSERT_TRUE(schema.RunFile(testing_support::CommandLineOption(L"views-sql"))) << ToUtf8(schema.failure());
  }

  // A schema made for one case of a table, the table in it, and a setting and an outbox of
  // that case's own.
  void UseCaseOfItsOwn(testdb::TestSchema& schema) {
    ASSERT_TRUE(schema.Ready()) << schema.failure();
    ASSERT_TRUE(schema.Run(FirmwareUpdatesTableDefinition(L"PostgreSQL")));
    UseFolderOfItsOwn();
  }

  // A setting and an outbox (with its refused records) of their own, for a case of a table.
  void UseFolderOfItsOwn() {
    m_cases.emplace_back();
    m_setting = m_cases.back() / L"central-records.txt";
    m_outbox = m_cases.back() / L"outbox.csv";
  }

  int RowsOf(const std::wstring& recordId) {
    const Rows rows = m_schema.Rows(L"SELECT COUNT(*) FROM firmware_updates WHERE record_id = '" + recordId + L"'");
    return rows.size() == 1 ? std::stoi(rows[0][0]) : -1;
  }

  std::vector<std::wstring> WaitingIds() {
    std::vector<OutboxEntry> entries;
    EXPECT_TRUE(Outbox(m_outbox).Read(entries));
    std::vector<std::wstring> ids;
    for (const OutboxEntry& entry : entries) ids.push_back(entry.record.recordId);
    return ids;
  }

  testdb::TestSchema m_schema;
  testing_support::ScratchDirectory m_scratch;
  std::wstring m_setting = m_scratch / L"central-records.txt";
  std::wstring m_outbox = m_scratch / L"outbox.csv";
  std::list<testing_support::ScratchDirectory> m_cases;
};

// The table is made when missing, under the history's column names, and a record lands in it
// with every field as it was: quotes, a semicolon and SQL in a text, letters beyond ASCII,
// the largest check value, no bootloader (null).
TEST_F(DatabaseTest, ARecordIsStoredWithEveryFieldIntact) {
  HistoryRecord history = History(L"Device 0: Ger\u00E4t \"A\"; DROP TABLE x");
  history.package = L"C:\\Pr\u00FCfung\\'tw'.kn";
  history.result = L"Error Device disconnected (-12) reported during downloading media file!";
  history.deviceTypeCheck = 4294967295u;
  history.signer = L"Maker \u03A9";
  history.durationMs = 7;
  const OutboxRecord kept = Keep(history);
  HistoryRecord withBootloader = History(L"Device 1: QM 5xx");
  withBootloader.withBootloader = true;
  withBootloader.bootloaderCheck = 0;
  withBootloader.serial.clear();
  const OutboxRecord second = Keep(withBootloader);

  const OutboxSendResult result = Send();
  EXPECT_EQ(result.failure, L"");
  EXPECT_EQ(result.sent, 2);
  EXPECT_EQ(result.waiting, 0);
  EXPECT_TRUE(WaitingIds().empty());

  const Rows columns = m_schema.Rows(
      L"SELECT column_name FROM information_schema.columns WHERE table_schema = '" + m_schema.Name() +
      L"' AND table_name = 'firmware_updates' ORDER BY ordinal_position");
  std::vector<std::wstring> names;
  for (const auto& row : columns) names.push_back(row[0]);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"started_utc", L"device", L"package", L"device_type",
                                              L"device_type_check", L"program_check", L"media_check", L"data_check",
                                              L"bootloader_check", L"result", L"duration_s", L"signer", L"serial",
                                              L"record_id", L"workstation", L"windows_user", L"outcome"}));

  const Rows rows = m_schema.Rows(
      L"SELECT started_utc, device, package, device_type, device_type_check, program_check, media_check, data_check, "
      L"bootloader_check, result, duration_s, signer, serial, record_id, workstation, windows_user "
      L"FROM firmware_updates ORDER BY device");
  ASSERT_EQ(rows.size(), 2u) << m_schema.failure();
  EXPECT_EQ(rows[0], (std::vector<std::wstring>{L"2026-12-10 15:04:05", history.entry, history.package, L"TW 3xx",
                                                L"4294967295", L"22", L"33", L"44", L"<null>", history.result,
                                                L"0.007", L"Maker \u03A9", L"TW3-000123", kept.recordId,
                                                kept.workstation, kept.windowsUser}));
  EXPECT_EQ(rows[1][8], L"0");
  EXPECT_EQ(rows[1][10], L"18.250");
  EXPECT_EQ(rows[1][12], L"");
  EXPECT_EQ(rows[1][13], second.recordId);
  EXPECT_EQ(m_schema.Rows(L"SELECT outcome FROM firmware_updates ORDER BY device"),
            (Rows{{L"succeeded"}, {L"succeeded"}}));
}

// A table made from the earlier definition (no outcome column): where the updater's account
// may alter it, the column is added and every record stored with its outcome; where it may not
// (here the table is a view the department gives, which cannot be altered), records are stored
// without it. A record of an earlier updater (no outcome) is stored with a null one. The shipped
// SQL then brings such a table up to date.
TEST_F(DatabaseTest, ATableOfTheEarlierDefinitionKeepsWorking) {
  const std::wstring earlier =
      L"CREATE TABLE %s (started_utc timestamp(0), device text, package text, device_type text, "
      L"device_type_check bigint, program_check bigint, media_check bigint, data_check bigint, bootloader_check bigint, "
      L"result text, duration_s numeric(15,3), signer text, serial text, record_id varchar(36) NOT NULL PRIMARY KEY, "
      L"workstation text, windows_user text)";
  const auto definition = [&](const wchar_t* name) {
    std::wstring statement = earlier;
    statement.replace(statement.find(L"%s"), 2, name);
    return statement;
  };
  HistoryRecord notSeenBack = History(L"Device 1: TW 3xx");
  notSeenBack.result = L"Updated successfully! The instrument was not seen back in application mode after the update.";
  notSeenBack.outcome = RecordOutcome::kNotSeenBack;
  HistoryRecord ofAnEarlierUpdater = History(L"Device 2: TW 3xx");
  ofAnEarlierUpdater.outcome = RecordOutcome::kNone;

  // May alter.
  ASSERT_TRUE(m_schema.Run(definition(L"firmware_updates")));
  Keep(notSeenBack);
  Keep(ofAnEarlierUpdater);
  EXPECT_EQ(Send().sent, 2);
  EXPECT_EQ(m_schema.Rows(L"SELECT device, COALESCE(outcome, '<none>') FROM firmware_updates ORDER BY device"),
            (Rows{{L"Device 1: TW 3xx", L"not-seen-back"}, {L"Device 2: TW 3xx", L"<none>"}}));

  // May not: the view stands for the table, and stays as it is.
  testdb::TestSchema other;
  ASSERT_TRUE(other.Ready()) << other.failure();
  ASSERT_TRUE(other.Run(definition(L"updates_kept")));
  ASSERT_TRUE(other.Run(L"CREATE VIEW firmware_updates AS SELECT * FROM updates_kept"));
  UseFolderOfItsOwn();
  UseConnection(other.ConnectionString());
  Keep(notSeenBack);
  const OutboxSendResult stored = Send();
  EXPECT_EQ(stored.failure, L"");
  EXPECT_EQ(stored.sent, 1);
  EXPECT_EQ(other.Rows(L"SELECT device FROM updates_kept"), (Rows{{L"Device 1: TW 3xx"}}));
  EXPECT_TRUE(other.Rows(L"SELECT column_name FROM information_schema.columns WHERE table_schema = '" +
                         other.Name() + L"' AND column_name = 'outcome'")
                  .empty());

  // The shipped SQL: the column, and an outcome for the rows stored without one.
  ASSERT_TRUE(other.Run(L"ALTER VIEW firmware_updates RENAME TO firmware_updates_view"));
  ASSERT_TRUE(other.Run(L"ALTER TABLE updates_kept RENAME TO firmware_updates"));
  RunShippedSql(other);
  EXPECT_EQ(other.Rows(L"SELECT device, outcome FROM firmware_updates"),
            (Rows{{L"Device 1: TW 3xx", L"not-seen-back"}}));
}

// A record whose id the table already holds (a send whose commit was never heard of, another
// workstation's copy) counts as stored: it leaves the outbox, and there is still one row.
TEST_F(DatabaseTest, ARecordIdTheTableHoldsCountsAsStored) {
  const OutboxRecord record = Keep(History(L"Device 0: TW 3xx"));
  const std::string outbox = testing_support::ReadFileBytes(m_outbox);
  ASSERT_EQ(Send().sent, 1);
  ASSERT_TRUE(testing_support::WriteFileBytes(m_outbox, outbox));  // sent, and yet still there

  const OutboxSendResult again = Send();
  EXPECT_EQ(again.failure, L"");
  EXPECT_EQ(again.sent, 1);
  EXPECT_EQ(again.waiting, 0);
  EXPECT_EQ(RowsOf(record.recordId), 1);
}

// The server away: every record waits, with the driver's reason; back again, each is stored
// exactly once, and a further send has nothing to do.
TEST_F(DatabaseTest, RecordsWaitWhileTheServerIsAwayAndGoInOnceWhenItIsBack) {
  const OutboxRecord first = Keep(History(L"Device 0: TW 3xx"));
  const OutboxRecord second = Keep(History(L"Device 1: QM 5xx"));
  ASSERT_TRUE(testdb::StopCluster());
  const OutboxSendResult away = Send();
  ASSERT_TRUE(testdb::StartCluster());
  EXPECT_EQ(away.sent, 0);
  EXPECT_EQ(away.waiting, 2);
  EXPECT_NE(away.failure.find(L"127.0.0.1"), std::wstring::npos) << away.failure;
  EXPECT_EQ(WaitingIds(), (std::vector<std::wstring>{first.recordId, second.recordId}));

  const OutboxSendResult back = Send();
  EXPECT_EQ(back.failure, L"");
  EXPECT_EQ(back.sent, 2);
  EXPECT_EQ(back.waiting, 0);
  EXPECT_EQ(RowsOf(first.recordId), 1);
  EXPECT_EQ(RowsOf(second.recordId), 1);
  EXPECT_EQ(Send().sent, 0);
  EXPECT_EQ(RowsOf(first.recordId), 1);
}

// A connection that is refused (a wrong password, a driver that is not installed, a database
// that does not exist) is told in the driver's words, and nothing leaves the outbox.
TEST_F(DatabaseTest, ARefusedConnectionIsToldAndLosesNothing) {
  Keep(History(L"Device 0: TW 3xx"));
  const std::string before = testing_support::ReadFileBytes(m_outbox);
  std::wstring noDatabase = m_schema.ConnectionString();
  noDatabase.replace(noDatabase.find(L"Database=kn_records"), 19, L"Database=kn_nothing");
  const struct {
    const char* name;
    std::wstring connection;
    const wchar_t* reason;
  } cases[] = {
      {"WrongPassword", m_schema.ConnectionStringWithPassword(L"wrong"), L"password authentication failed"},
      {"NoSuchDriver", L"Driver={No Such Driver};Server=127.0.0.1;", L"No Such Driver"},
      {"NoSuchDatabase", noDatabase, L"kn_nothing"},
  };
  for (const auto& c : cases) {
    UseConnection(c.connection);
    const OutboxSendResult result = Send();
    EXPECT_EQ(result.sent, 0) << c.name;
    EXPECT_EQ(result.waiting, 1) << c.name;
    EXPECT_NE(result.failure.find(c.reason), std::wstring::npos) << c.name << ": " << ToUtf8(result.failure);
    EXPECT_EQ(testing_support::ReadFileBytes(m_outbox), before) << c.name;
  }
}

// A record that breaks a constraint the department added to its table is refused for what it
// holds: it goes aside with the constraint's name, and the records behind it are stored in
// their order; sent again, nothing is left to send.
TEST_F(DatabaseTest, ARecordThatBreaksTheDepartmentsConstraintGoesAside) {
  ASSERT_TRUE(m_schema.Run(FirmwareUpdatesTableDefinition(L"PostgreSQL")));
  ASSERT_TRUE(m_schema.Run(L"ALTER TABLE firmware_updates ADD CONSTRAINT no_c CHECK (device <> 'Device 1: C')"));
  const OutboxRecord a = Keep(History(L"Device 0: A"));
  const OutboxRecord c = Keep(History(L"Device 1: C"));
  const OutboxRecord d = Keep(History(L"Device 2: D"));
  const OutboxSendResult result = Send();
  EXPECT_EQ(result.sent, 2);
  EXPECT_EQ(result.refused, 1);
  EXPECT_EQ(result.waiting, 0);
  EXPECT_EQ(result.failure, L"");
  EXPECT_NE(result.refusal.find(L"no_c"), std::wstring::npos) << ToUtf8(result.refusal);
  EXPECT_TRUE(WaitingIds().empty());
  EXPECT_EQ(RowsOf(a.recordId), 1);
  EXPECT_EQ(RowsOf(c.recordId), 0);
  EXPECT_EQ(RowsOf(d.recordId), 1);
  EXPECT_EQ(Send().refused, 0);
}

// Senders at once on one outbox (updaters ending together, a send at start-up): every record
// is stored once and leaves the outbox.
TEST_F(DatabaseTest, SendersAtOnceStoreEachRecordOnce) {
  std::vector<std::wstring> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(Keep(History(L"Device " + std::to_wstring(i) + L": TW 3xx")).recordId);
  OutboxSendResult results[3];
  std::vector<std::thread> senders;
  for (auto& result : results) senders.emplace_back([&] { result = Send(); });
  for (auto& sender : senders) sender.join();
  for (const auto& result : results) EXPECT_EQ(result.failure, L"");
  EXPECT_GE(results[0].sent + results[1].sent + results[2].sent, 12);
  EXPECT_TRUE(WaitingIds().empty());
  for (const std::wstring& id : ids) EXPECT_EQ(RowsOf(id), 1) << ToUtf8(id);
  EXPECT_EQ(m_schema.Rows(L"SELECT COUNT(*) FROM firmware_updates")[0][0], L"12");
}

// A record the server refuses for what it holds (a day the calendar lacks; a text longer than
// a column the department made shorter) between good ones: moved aside with the reason, the
// others stored, nothing left waiting; in a batch, whichever place it has in it.
TEST_F(DatabaseTest, ARefusedRecordNeverHoldsUpTheOthers) {
  ASSERT_TRUE(m_schema.Run(L"CREATE TABLE firmware_updates (started_utc timestamp(0), device varchar(40), package text, "
                           L"device_type text, device_type_check bigint, program_check bigint, media_check bigint, "
                           L"data_check bigint, bootloader_check bigint, result text, duration_s numeric(15,3), "
                           L"signer text, serial text, record_id varchar(36) NOT NULL PRIMARY KEY, workstation text, "
                           L"windows_user text)"))
      << m_schema.failure();
  std::vector<std::wstring> good;
  good.push_back(Keep(History(L"Device 0: A")).recordId);
  HistoryRecord badDay = History(L"Device 0: B");
  badDay.startedUtc = L"2026-02-30T10:00:00Z";
  const std::wstring refusedDay = Keep(badDay).recordId;
  good.push_back(Keep(History(L"Device 0: C")).recordId);
  const std::wstring refusedLength = Keep(History(L"Device 0: " + std::wstring(60, L'x'))).recordId;
  good.push_back(Keep(History(L"Device 0: D")).recordId);

  const OutboxSendResult result = Send();
  EXPECT_TRUE(result.failure.empty()) << ToUtf8(result.failure);
  EXPECT_EQ(result.sent, 3);
  EXPECT_EQ(result.refused, 2);
  EXPECT_EQ(result.waiting, 0);
  for (const std::wstring& id : good) EXPECT_EQ(RowsOf(id), 1);
  EXPECT_EQ(RowsOf(refusedDay), 0);
  EXPECT_TRUE(WaitingIds().empty());
  const std::vector<RefusedRecord> refused = ReadRefusedRecords(RefusedRecordsBesideOutbox(m_outbox));
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].record.recordId, refusedDay);
  EXPECT_NE(refused[0].reason.find(L"[22008]"), std::wstring::npos) << ToUtf8(refused[0].reason);
  EXPECT_EQ(refused[1].record.recordId, refusedLength);
  EXPECT_NE(refused[1].reason.find(L"[22001]"), std::wstring::npos) << ToUtf8(refused[1].reason);
  EXPECT_EQ(refused[0].refusedUtc.size(), 20u);
}

// However the server refuses what a record holds (a foreign key the department declared
// deferred, checked only at the commit; a trigger that raises for one serial number; one that
// raises with a code of the DBMS's own), that record goes aside with the server's reason and
// the records behind it are stored. A code of the DBMS's own waits until a record behind it is
// stored: alone at the end of the outbox, it stays and its reason is said.
TEST_F(DatabaseTest, EveryKindOfRefusalGoesAsideAndHoldsUpNoOther) {
  const struct {
    const char* name;
    std::vector<std::wstring> setUp;
    const wchar_t* reason;
  } cases[] = {
      {"DeferredForeignKey",
       {L"CREATE TABLE known_serials (serial text PRIMARY KEY)",
        L"INSERT INTO known_serials VALUES ('GOOD-1'), ('GOOD-2'), ('GOOD-3')",
        L"ALTER TABLE firmware_updates ADD CONSTRAINT known_serial FOREIGN KEY (serial) "
        L"REFERENCES known_serials (serial) DEFERRABLE INITIALLY DEFERRED"},
       L"[23503]"},
      {"TriggerRaises",
       {L"CREATE FUNCTION no_bad() RETURNS trigger AS $$ BEGIN IF NEW.serial = 'BAD' THEN "
        L"RAISE EXCEPTION 'serial % is blocked', NEW.serial; END IF; RETURN NEW; END $$ LANGUAGE plpgsql",
        L"CREATE TRIGGER no_bad BEFORE INSERT ON firmware_updates FOR EACH ROW EXECUTE FUNCTION no_bad()"},
       L"serial BAD is blocked"},
      {"TriggerRaisesACodeOfItsOwn",
       {L"CREATE FUNCTION no_bad() RETURNS trigger AS $$ BEGIN IF NEW.serial = 'BAD' THEN "
        L"RAISE EXCEPTION USING ERRCODE = 'U0001', MESSAGE = 'serial blocked here'; END IF; RETURN NEW; END $$ "
        L"LANGUAGE plpgsql",
        L"CREATE TRIGGER no_bad BEFORE INSERT ON firmware_updates FOR EACH ROW EXECUTE FUNCTION no_bad()"},
       L"[U0001]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testdb::TestSchema schema;
    ASSERT_NO_FATAL_FAILURE(UseCaseOfItsOwn(schema));
    for (const std::wstring& statement : c.setUp) ASSERT_TRUE(schema.Run(statement)) << ToUtf8(schema.failure());
    UseConnection(schema.ConnectionString());
    const auto keep = [&](const wchar_t* serial) {
      HistoryRecord history = History(L"Device 0: TW 3xx");
      history.serial = serial;
      return Keep(history).recordId;
    };
    const auto storedCount = [&] { return schema.Rows(L"SELECT COUNT(*) FROM firmware_updates")[0][0]; };

    // In a batch, between good ones.
    const std::wstring good1 = keep(L"GOOD-1"), bad = keep(L"BAD"), good2 = keep(L"GOOD-2");
    const OutboxSendResult result = Send();
    EXPECT_EQ(result.failure, L"");
    EXPECT_EQ(result.sent, 2);
    EXPECT_EQ(result.refused, 1);
    EXPECT_NE(result.refusal.find(c.reason), std::wstring::npos) << ToUtf8(result.refusal);
    EXPECT_TRUE(WaitingIds().empty());
    EXPECT_EQ(storedCount(), L"2");

    // Alone, last: refused for what it holds it goes aside at once; refused with a code of the
    // DBMS's own it waits, its reason said, until a record behind it is stored.
    const std::wstring lastBad = keep(L"BAD");
    const OutboxSendResult alone = Send();
    const bool ownCode = std::string(c.name) == "TriggerRaisesACodeOfItsOwn";
    EXPECT_EQ(alone.sent, 0);
    EXPECT_EQ(alone.refused, ownCode ? 0 : 1);
    EXPECT_EQ(alone.waiting, ownCode ? 1 : 0);
    EXPECT_EQ(alone.failure.find(c.reason) != std::wstring::npos, ownCode) << ToUtf8(alone.failure);
    if (ownCode) {
      keep(L"GOOD-3");
      const OutboxSendResult behind = Send();
      EXPECT_EQ(behind.failure, L"");
      EXPECT_EQ(behind.sent, 1);
      EXPECT_EQ(behind.refused, 1);
      EXPECT_TRUE(WaitingIds().empty());
    }
    const std::vector<RefusedRecord> refused = ReadRefusedRecords(RefusedRecordsBesideOutbox(m_outbox));
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].record.recordId, bad);
    EXPECT_EQ(refused[1].record.recordId, lastBad);
    EXPECT_NE(refused[0].reason.find(c.reason), std::wstring::npos) << ToUtf8(refused[0].reason);

    // The department mends its rule: the refused records go in once each when taken back.
    ASSERT_TRUE(schema.Run(L"INSERT INTO known_serials VALUES ('BAD')") ||
                schema.Run(L"DROP TRIGGER no_bad ON firmware_updates"));
    EXPECT_EQ(Outbox(m_outbox).TakeBackRefused(), 2);
    EXPECT_EQ(Outbox(m_outbox).TakeBackRefused(), 0);
    const OutboxSendResult resent = Send();
    EXPECT_EQ(resent.failure, L"");
    EXPECT_EQ(resent.sent, 2);
    EXPECT_EQ(resent.refused, 0);
    EXPECT_TRUE(ReadRefusedRecords(RefusedRecordsBesideOutbox(m_outbox)).empty());
    EXPECT_EQ(schema.Rows(L"SELECT COUNT(*) FROM firmware_updates WHERE record_id IN ('" + bad + L"', '" + lastBad +
                          L"')")[0][0],
              L"2");
    EXPECT_EQ(storedCount(), ownCode ? L"5" : L"4");
    EXPECT_EQ(schema.Rows(L"SELECT COUNT(*) FROM firmware_updates WHERE record_id IN ('" + good1 + L"', '" + good2 +
                          L"')")[0][0],
              L"2");
  }
}

// A failure that every record would meet (the account may no longer insert; a column the
// records fill was dropped) refuses none of them: all wait in their order, the reason
// said, and go in once the department has mended it.
TEST_F(DatabaseTest, AFailureOfEveryRecordSetsNoneAside) {
  const struct {
    const char* name;
    const wchar_t* breaks;
    const wchar_t* mends;
    const wchar_t* reason;
  } cases[] = {
      {"InsertRevoked", L"REVOKE INSERT ON firmware_updates FROM CURRENT_USER",
       L"GRANT INSERT ON firmware_updates TO CURRENT_USER", L"[42501]"},
      {"ColumnDropped", L"ALTER TABLE firmware_updates DROP COLUMN signer",
       L"ALTER TABLE firmware_updates ADD COLUMN signer text", L"[42703]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testdb::TestSchema schema;
    ASSERT_NO_FATAL_FAILURE(UseCaseOfItsOwn(schema));
    ASSERT_TRUE(schema.Run(c.breaks)) << ToUtf8(schema.failure());
    UseConnection(schema.ConnectionString());
    std::vector<std::wstring> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(Keep(History(L"Device " + std::to_wstring(i) + L": TW 3xx")).recordId);
    const OutboxSendResult result = Send();
    const bool mended = schema.Run(c.mends);
    EXPECT_EQ(result.sent, 0);
    EXPECT_EQ(result.refused, 0);
    EXPECT_EQ(result.waiting, 3);
    EXPECT_NE(result.failure.find(c.reason), std::wstring::npos) << ToUtf8(result.failure);
    EXPECT_EQ(WaitingIds(), ids);
    EXPECT_TRUE(ReadRefusedRecords(RefusedRecordsBesideOutbox(m_outbox)).empty());
    ASSERT_TRUE(mended) << ToUtf8(schema.failure());
    const OutboxSendResult back = Send();
    EXPECT_EQ(back.failure, L"");
    EXPECT_EQ(back.sent, 3);
    EXPECT_TRUE(WaitingIds().empty());
  }
}

// A row damaged by hand (a quote left open) between records: every record appended after it is
// stored once, and the damaged row stays, on its own line, never sent.
TEST_F(DatabaseTest, ADamagedRowTakesNoRecordWithIt) {
  const std::wstring first = Keep(History(L"Device 0: A")).recordId;
  const std::string damaged = "\"2026-12-10T15:04:05Z,Device 9\r\n";
  ASSERT_TRUE(testing_support::WriteFileBytes(m_outbox, testing_support::ReadFileBytes(m_outbox) + damaged));
  std::vector<std::wstring> after;
  for (const wchar_t* entry : {L"Device 1: \"B\"", L"Device 2: C,\r\nD", L"Device 3: E"}) after.push_back(Keep(History(entry)).recordId);
  const OutboxSendResult result = Send();
  EXPECT_EQ(result.sent, 4) << ToUtf8(result.failure);
  EXPECT_EQ(result.unreadable, 1);
  EXPECT_EQ(RowsOf(first), 1);
  for (const std::wstring& id : after) EXPECT_EQ(RowsOf(id), 1);
  EXPECT_NE(testing_support::ReadFileBytes(m_outbox).find(damaged), std::string::npos);
  EXPECT_EQ(Send().sent, 0);
}

// The department's views, on a known set of records: which firmware each serial number has,
// the first-pass yield per day and workstation, failures by their text, interrupted attempts.
TEST_F(DatabaseTest, TheDepartmentsViewsGiveTheirRows) {
  RunShippedSql(m_schema);
  using O = RecordOutcome;
  const struct {
    const wchar_t* started;
    const wchar_t* workstation;
    const wchar_t* serial;
    const wchar_t* result;
    const wchar_t* package;
    RecordOutcome outcome;
  } records[] = {
      {L"2026-03-01T08:00:00Z", L"WS1", L"A", L"Updated successfully!", L"p1.kn", O::kSucceeded},
      {L"2026-03-01T09:00:00Z", L"WS1", L"B", L"Error Device disconnected (-12) reported during downloading data file!", L"p1.kn", O::kFailed},
      {L"2026-03-01T09:10:00Z", L"WS1", L"B", L"Updated successfully!", L"p1.kn", O::kSucceeded},
      {L"2026-03-01T10:00:00Z", L"WS1", L"C", L"The update was interrupted. Please restart the update!", L"p1.kn", O::kInterrupted},
      {L"2026-03-01T10:05:00Z", L"WS1", L"C", L"Updated successfully! The instrument came back with another serial number (C2).", L"p1.kn", O::kSucceeded},
      {L"2026-03-01T11:00:00Z", L"WS1", L"", L"Updated successfully!", L"p1.kn", O::kSucceeded},
      {L"2026-03-02T08:00:00Z", L"WS2", L"A", L"Updated successfully!", L"p2.kn", O::kSucceeded},
      {L"2026-03-02T08:30:00Z", L"WS2", L"D", L"Get device info failed!", L"p2.kn", O::kFailed},
      {L"2026-03-02T08:40:00Z", L"WS2", L"D", L"Get device info failed!", L"p2.kn", O::kFailed},
      // Written and verified, but never seen back: not A's firmware now, and no success.
      {L"2026-03-02T09:00:00Z", L"WS2", L"A", L"Updated successfully! The instrument was not seen back in application mode after the update.", L"p3.kn", O::kNotSeenBack},
  };
  for (const auto& r : records) {
    HistoryRecord history = History(L"Device 0: TW 3xx");
    history.startedUtc = r.started;
    history.serial = r.serial;
    history.result = r.result;
    history.package = r.package;
    history.outcome = r.outcome;
    OutboxRecord record = MakeOutboxRecord(history);
    record.workstation = r.workstation;
    ASSERT_TRUE(Outbox(m_outbox).Append(record));
  }
  ASSERT_EQ(Send().sent, 10);

  EXPECT_EQ(m_schema.Rows(L"SELECT serial, package, to_char(updated_utc, 'YYYY-MM-DD HH24:MI'), workstation "
                          L"FROM firmware_current ORDER BY serial"),
            (Rows{{L"A", L"p2.kn", L"2026-03-02 08:00", L"WS2"},
                  {L"B", L"p1.kn", L"2026-03-01 09:10", L"WS1"},
                  {L"C", L"p1.kn", L"2026-03-01 10:05", L"WS1"}}));
  EXPECT_EQ(m_schema.Rows(L"SELECT to_char(day, 'YYYY-MM-DD'), workstation, instruments, first_pass, after_retry, "
                          L"not_updated, retries, first_pass_yield, attempts_without_serial "
                          L"FROM firmware_first_pass_yield ORDER BY day, workstation"),
            (Rows{{L"2026-03-01", L"WS1", L"3", L"1", L"2", L"0", L"2", L"33.3", L"1"},
                  {L"2026-03-02", L"WS2", L"2", L"1", L"0", L"1", L"2", L"50.0", L"0"}}));
  EXPECT_EQ(m_schema.Rows(L"SELECT result, attempts, instruments FROM firmware_failures ORDER BY result"),
            (Rows{{L"Error Device disconnected (-12) reported during downloading data file!", L"1", L"1"},
                  {L"Get device info failed!", L"2", L"1"},
                  {L"The update was interrupted. Please restart the update!", L"1", L"1"},
                  {L"Updated successfully! The instrument was not seen back in application mode after the update.", L"1",
                   L"1"}}));
  EXPECT_EQ(m_schema.Rows(L"SELECT workstation, serial, to_char(started_utc, 'HH24:MI'), to_char(recovered_utc, 'HH24:MI') "
                          L"FROM firmware_interrupted"),
            (Rows{{L"WS1", L"C", L"10:00", L"10:05"}}));
}

}  // namespace
