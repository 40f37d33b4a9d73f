// The plain rules of the central records: central-records.txt, CSV rows, and the outbox's
// lines written and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/CentralRecordsText.h"
#include "records/CsvRows.h"
#include "records/OutboxRecord.h"
#include "records/ServerAnswers.h"

namespace {

TEST(CentralRecordsTextTest, OneConnectionStringBetweenCommentsAndBlanks) {
  const struct {
    const char* name;
    std::string text;
    CentralRecordsState state;
    std::wstring connection;
  } cases[] = {
      {"Plain", "Driver={PostgreSQL Unicode};Server=db;", CentralRecordsState::kConnection,
       L"Driver={PostgreSQL Unicode};Server=db;"},
      {"CommentsBlanksAndCrLf", "# department database\r\n\r\n  \t\r\n  DSN=records;Pwd=a#b  \r\n# old: DSN=x\r\n",
       CentralRecordsState::kConnection, L"DSN=records;Pwd=a#b"},
      {"ByteOrderMarkAndUtf8", "\xEF\xBB\xBF" "DSN=Ger\xC3\xA4te", CentralRecordsState::kConnection, L"DSN=Ger\u00E4te"},
      {"Empty", "", CentralRecordsState::kNoConnection, L""},
      {"CommentsOnly", "# DSN=records\n\n", CentralRecordsState::kNoConnection, L""},
      {"Two", "DSN=a\nDSN=b\n", CentralRecordsState::kNoConnection, L""},
  };
  for (const auto& c : cases) {
    const CentralRecordsSetting setting = ParseCentralRecordsText(c.text);
    EXPECT_EQ(setting.state, c.state) << c.name;
    EXPECT_EQ(setting.connectionString, c.connection) << c.name;
    EXPECT_EQ(setting.problem.empty(), c.state == CentralRecordsState::kConnection) << c.name;
  }
}

TEST(CsvRowsTest, QuotedFieldsLineEndsAndDamage) {
  const std::vector<CsvRow> rows =
      ReadCsvRows("a,\"b,\"\"c\"\"\r\nd\",\r\nx\ny,z\r\n\"open,\r\nnever closed,\r\n");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"a", "b,\"c\"\r\nd", ""}));
  EXPECT_TRUE(rows[0].terminated && rows[0].wellFormed);
  EXPECT_EQ(rows[0].raw, "a,\"b,\"\"c\"\"\r\nd\",\r\n");
  EXPECT_EQ(rows[1].fields, (std::vector<std::string>{"x"}));
  EXPECT_EQ(rows[2].fields, (std::vector<std::string>{"y", "z"}));
  // An open quote runs to the end of the text: the rest is one damaged, unended row.
  EXPECT_FALSE(rows[3].wellFormed);
  EXPECT_FALSE(rows[3].terminated);
  EXPECT_EQ(rows[3].raw, "\"open,\r\nnever closed,\r\n");

  const std::vector<CsvRow> stray = ReadCsvRows("a\"b,c\r\n\"d\"e\r\n");
  ASSERT_EQ(stray.size(), 2u);
  EXPECT_FALSE(stray[0].wellFormed);
  EXPECT_FALSE(stray[1].wellFormed);
}

OutboxRecord Sample() {
  OutboxRecord record;
  HistoryRecord& h = record.history;
  h.startedUtc = L"2026-12-10T15:04:05Z";
  h.entry = L"Device 0: Ger\u00E4t \"A\"; DROP TABLE x";
  h.package = L"C:\\packages\\=update,1.kn";
  h.deviceType = L"TW 3xx";
  h.deviceTypeCheck = 4294967295u;
  h.programCheck = 1;
  h.mediaCheck = 22;
  h.dataCheck = 333;
  h.withBootloader = true;
  h.bootloaderCheck = 0;
  h.result = L"Error Device disconnected (-12)\r\nreported";
  h.durationMs = 18250;
  h.signer = L"Maker \u03A9";
  h.serial = L"TW3-000123";
  h.outcome = RecordOutcome::kFailed;
  record.recordId = L"3f2504e0-4f89-11d3-9a0c-0305e82c3301";
  record.workstation = L"BENCH-7";
  record.windowsUser = L"j\u00FCrgen";
  return record;
}

void ExpectSame(const OutboxRecord& a, const OutboxRecord& b) {
  EXPECT_EQ(FormatOutboxLine(a), FormatOutboxLine(b));
  EXPECT_EQ(a.history.entry, b.history.entry);
  EXPECT_EQ(a.history.withBootloader, b.history.withBootloader);
  EXPECT_EQ(a.recordId, b.recordId);
}

// Every field comes back exactly as it went in: quotes, commas, line breaks, letters beyond
// ASCII, a leading '=' (no apostrophe: the outbox is no spreadsheet), the largest check value,
// a bootloader check of 0 and none at all.
TEST(OutboxRecordTest, RecordsComeBackAsWritten) {
  OutboxRecord without = Sample();
  without.history.withBootloader = false;
  without.history.serial.clear();
  without.history.signer.clear();
  without.recordId = L"00000000-0000-0000-0000-000000000001";
  const std::string text = OutboxHeaderLine() + FormatOutboxLine(Sample()) + FormatOutboxLine(without);
  EXPECT_EQ(OutboxHeaderLine(),
            "started_utc,device,package,device_type,device_type_check,program_check,media_check,data_check,"
            "bootloader_check,result,duration_s,signer,serial,outcome,record_id,workstation,windows_user\r\n");
  const std::vector<OutboxEntry> entries = ParseOutbox(text);
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_TRUE(entries[0].readable && entries[1].readable);
  ExpectSame(entries[0].record, Sample());
  ExpectSame(entries[1].record, without);
  EXPECT_EQ(entries[0].record.history.package, L"C:\\packages\\=update,1.kn");
  EXPECT_EQ(entries[1].record.history.bootloaderCheck, 0u);
}

// An outbox an older updater wrote is read by its header's names (columns it lacks are
// empty); rows that are no record are told apart, one by one, and kept as they stood.
TEST(OutboxRecordTest, OlderOutboxesAndRowsThatAreNoRecord) {
  const std::string olderHeader =
      "record_id,started_utc,device,package,device_type,device_type_check,program_check,media_check,data_check,"
      "bootloader_check,result,duration_s\r\n";
  const std::string older = "3f2504e0-4f89-11d3-9a0c-0305e82c3301,2026-12-10T15:04:05Z,Device 0: TW 3xx,p.kn,"
                            "TW 3xx,1,2,3,4,,Updated successfully!,9.000\r\n";
  std::vector<OutboxEntry> entries = ParseOutbox(olderHeader + older);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].readable);
  EXPECT_EQ(entries[0].record.history.entry, L"Device 0: TW 3xx");
  EXPECT_EQ(entries[0].record.history.durationMs, 9000u);
  EXPECT_EQ(entries[0].record.history.serial, L"");
  EXPECT_EQ(entries[0].record.history.outcome, RecordOutcome::kNone) << "none, not one read from its text";
  EXPECT_EQ(entries[0].record.workstation, L"");

  const std::string good = FormatOutboxLine(Sample());
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string line = good;
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  // How many rows each reads as: a damaged row that runs over its line's end (the good row's
  // result holds a line break) is cut at that end, and its rest is a row of its own.
  const struct {
    const char* name;
    std::string row;
    std::size_t rows;
  } bad[] = {
      {"UppercaseId", replaced("3f2504e0", "3F2504E0"), 3},
      {"NoId", replaced("3f2504e0-4f89-11d3-9a0c-0305e82c3301", ""), 3},
      {"Time", replaced("2026-12-10T15:04:05Z", "2026-12-10 15:04"), 3},
      {"CheckTooLarge", replaced("4294967295", "4294967296"), 3},
      {"CheckNotANumber", replaced(",22,", ",2x,"), 3},
      {"Duration", replaced("18.250", "18.25"), 3},
      {"OutcomeUnknown", replaced(",failed,", ",lost,"), 3},
      {"FieldMissing", replaced(",BENCH-7", ""), 4},
      {"Blank", "\r\n", 3},
      {"CutOff", good.substr(0, good.size() - 10), 4},
  };
  for (const auto& c : bad) {
    const std::string text = OutboxHeaderLine() + good + c.row + good;
    entries = ParseOutbox(text);
    // The record after it stays a record (but where the cut row runs into its line); whatever
    // lies between is kept as it stood.
    const bool cutOff = std::string(c.name) == "CutOff";
    ASSERT_EQ(entries.size(), c.rows) << c.name;
    EXPECT_TRUE(entries[0].readable) << c.name;
    EXPECT_EQ(entries.back().readable, !cutOff) << c.name;
    std::string kept;
    for (std::size_t i = 1; i + (cutOff ? 0 : 1) < entries.size(); ++i) {
      EXPECT_FALSE(entries[i].readable) << c.name;
      kept += entries[i].raw;
    }
    EXPECT_EQ(kept, cutOff ? c.row + good : c.row) << c.name;
  }
  // Without a header that names record_id nothing is a record.
  entries = ParseOutbox(good + good);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0].readable || entries[1].readable);
}

// A damaged row never takes another with it: a quote left open ends with its own line, and the
// records after it (with quoted fields and line breaks of their own) are read as ever.
TEST(OutboxRecordTest, ADamagedRowTakesNoOtherRowWithIt) {
  OutboxRecord second = Sample(), third = Sample();
  second.recordId = L"00000000-0000-0000-0000-000000000002";
  third.recordId = L"00000000-0000-0000-0000-000000000003";
  const std::string good = FormatOutboxLine(Sample());
  for (const std::string& damaged : {std::string("\"2026-12-10T15:04:05Z,Device 0\r\n"),
                                     std::string("2026-12-10T15:04:05Z,\"Device \"0\",x\r\n"),
                                     good.substr(0, good.find("\r\n") + 2)}) {
    const std::vector<OutboxEntry> entries =
        ParseOutbox(OutboxHeaderLine() + good + damaged + FormatOutboxLine(second) + FormatOutboxLine(third));
    ASSERT_EQ(entries.size(), 4u) << damaged;
    EXPECT_TRUE(entries[0].readable);
    EXPECT_FALSE(entries[1].readable);
    EXPECT_EQ(entries[1].raw, damaged);
    ASSERT_TRUE(entries[2].readable && entries[3].readable) << damaged;
    EXPECT_EQ(entries[2].record.recordId, second.recordId);
    EXPECT_EQ(entries[3].record.recordId, third.recordId);
  }
}

// A refusal of what a record holds (data exceptions, integrity constraints, also at a deferred
// commit, a trigger's rule) moves it aside; a failure every record would meet (the connection,
// a time-out, a deadlock, the account, the table, the server's state) keeps the send in order;
// a state of a DBMS's own is told by the records behind it. A count means stored only when it
// was read and is not 0.
TEST(ServerAnswersTest, RefusalsAndCounts) {
  const struct {
    const wchar_t* state;
    long native;
    const wchar_t* dbms;
    Refusal refusal;
  } refusals[] = {
      {L"22008", 1, L"PostgreSQL", Refusal::kOfTheRecord},  // a day the calendar lacks
      {L"22001", 1, L"PostgreSQL", Refusal::kOfTheRecord},  // too long for the column
      {L"22021", 1, L"PostgreSQL", Refusal::kOfTheRecord},  // not in the connection's encoding
      {L"23505", 1, L"PostgreSQL", Refusal::kOfTheRecord},
      {L"23503", 1, L"PostgreSQL", Refusal::kOfTheRecord},  // a foreign key, at a deferred commit too
      {L"40002", 1, L"PostgreSQL", Refusal::kOfTheRecord},  // the standard's constraint at commit
      {L"P0001", 1, L"PostgreSQL", Refusal::kOfTheRecord},  // RAISE EXCEPTION in a trigger
      {L"27000", 1, L"PostgreSQL", Refusal::kOfTheRecord},
      {L"42000", 50000, L"Microsoft SQL Server", Refusal::kOfTheRecord},  // RAISERROR in a trigger
      {L"42000", 51234, L"Microsoft SQL Server", Refusal::kOfTheRecord},  // THROW 51234
      {L"42000", 229, L"Microsoft SQL Server", Refusal::kOfEveryRecord},  // no permission
      {L"42000", 50000, L"PostgreSQL", Refusal::kOfEveryRecord},          // a number of its own
      {L"42501", 1, L"PostgreSQL", Refusal::kOfEveryRecord},              // no right to insert
      {L"42P01", 1, L"PostgreSQL", Refusal::kOfEveryRecord},              // no table
      {L"42703", 1, L"PostgreSQL", Refusal::kOfEveryRecord},              // no column
      {L"25006", 1, L"PostgreSQL", Refusal::kOfEveryRecord},              // read-only
      {L"08001", 0, L"", Refusal::kOfEveryRecord},
      {L"08S01", 0, L"", Refusal::kOfEveryRecord},
      {L"HYT00", 0, L"", Refusal::kOfEveryRecord},  // a time-out
      {L"40001", 1, L"PostgreSQL", Refusal::kOfEveryRecord},
      {L"40P01", 1, L"PostgreSQL", Refusal::kOfEveryRecord},  // a deadlock
      {L"57P01", 1, L"PostgreSQL", Refusal::kOfEveryRecord},  // shutting down
      {L"53300", 1, L"PostgreSQL", Refusal::kOfEveryRecord},
      {L"IM002", 0, L"", Refusal::kOfEveryRecord},
      {L"", 0, L"", Refusal::kOfEveryRecord},
      {L"2", 0, L"", Refusal::kOfEveryRecord},
      {L"220", 0, L"", Refusal::kOfEveryRecord},
      {L"HY000", 0, L"SQLite", Refusal::kUnclear},  // a driver's "general error"
      {L"U0001", 1, L"PostgreSQL", Refusal::kUnclear},
      {L"45000", 1644, L"MySQL", Refusal::kUnclear},  // SIGNAL in a trigger
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(ReadRefusal({r.state, r.native}, r.dbms), r.refusal) << ToUtf8(r.state) << " " << r.native;
  }
  const struct {
    const wchar_t* text;
    bool read, nonZero;
  } counts[] = {{L"0", true, false}, {L"1", true, true}, {L"00", true, false}, {L"12", true, true},
                {L"", false, false}, {L"<null>", false, false}, {L"-1", false, false}, {L" 1", false, false}};
  for (const auto& c : counts) {
    const CountAnswer answer = ReadCountAnswer(c.text);
    EXPECT_EQ(answer.read, c.read) << ToUtf8(c.text);
    EXPECT_EQ(answer.nonZero, c.nonZero) << ToUtf8(c.text);
  }
}

TEST(OutboxRecordTest, RecordIdsInCanonicalFormOnly) {
  EXPECT_TRUE(IsCanonicalRecordId(L"3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
  for (const wchar_t* id : {L"", L"3f2504e0-4f89-11d3-9a0c-0305e82c330", L"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}",
                            L"3f2504e04f89-11d3-9a0c-0305e82c3301-", L"3f2504e0-4f89-11d3-9a0c-0305e82c330g"}) {
    EXPECT_FALSE(IsCanonicalRecordId(id)) << id;
  }
}

}  // namespace
