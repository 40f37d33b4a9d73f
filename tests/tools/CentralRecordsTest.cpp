// knupdate and the department's database, end to end: the program runs from a copy of its
// folder with a central-records.txt beside it, against the tests' own PostgreSQL cluster, which
// the tests stop, kill and start again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "history/UpdateHistory.h"
#include "records/CentralRecordsFile.h"
#include "records/FirmwareUpdatesTable.h"
#include "records/Outbox.h"
#include "records/OutboxSender.h"
#include "records/RecordIdentity.h"
#include "records/RefusedRecords.h"
#include "records/UpdateRecordKeeping.h"
#include "tests/support/SampleRecords.h"
#include "tests/support/TestDatabase.h"
#include "tests/tools/KnupdateFixture.h"
#include "text/Utf8.h"

namespace knupdate_testing {
namespace {

using testing::HasSubstr;
using testing_support::ProgramRun;
using testing_support::RunningProgram;
using Rows = std::vector<std::vector<std::wstring>>;

const std::string kNotSent = ToUtf8(kRecordNotSent);

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class CentralRecordsTest : public KnupdateFixture {
 protected:
  void SetUp() override {
    KnupdateFixture::SetUp();
    ASSERT_FALSE(testdb::ClusterConnectionString().empty()) << "runs with the test database fixture only";
    ASSERT_TRUE(m_schema.Ready()) << m_schema.failure();
    m_setting = UseProgramCopy() + kCentralRecordsFileName;
    UseConnection(m_schema.ConnectionString());
  }

  void TearDown() override {
    testdb::StartCluster();  // for the next test, whatever this one left
    KnupdateFixture::TearDown();
  }

  void UseConnection(const std::wstring& connectionString) {
    ASSERT_TRUE(testing_support::WriteFileBytes(m_setting, "# the department's database\r\n" +
                                                               ToUtf8(connectionString) + "\r\n"));
  }

  std::wstring OutboxFile() const { return OutboxBesideHistory(HistoryFile()); }

  // A record started at that time waits in the outbox: its id. One on a day the calendar lacks
  // ("2026-02-30...") is refused by the server for what it holds (SQLSTATE 22008).
  std::wstring AppendRecordStarted(const wchar_t* started) {
    HistoryRecord history = testing_support::SampleRecord();
    history.startedUtc = started;
    history.serial = std::wstring(L"TW3-") + started;
    const OutboxRecord record = MakeOutboxRecord(history);
    EXPECT_TRUE(Outbox(OutboxFile()).Append(record));
    return record.recordId;
  }
  // The indexes of the "TW 3xx" entries that `knupdate list` shows in their DFU loader.
  std::vector<std::wstring> LoaderEntryIndexes() {
    std::vector<std::wstring> indexes;
    for (const std::string& line : Lines(Knupdate(L"list").output)) {
      if (line.find(": TW 3xx\tDFU") == std::string::npos) continue;
      indexes.push_back(FromUtf8(line.substr(7, line.find(':') - 7)));  // "Device N: ..."
    }
    return indexes;
  }
  // The one of them; empty when not one.
  std::wstring LoaderEntryIndex() {
    const std::vector<std::wstring> indexes = LoaderEntryIndexes();
    return indexes.size() == 1 ? indexes[0] : std::wstring();
  }
  // An update of "tw" ended as a kill would end it, while it writes: tw waits in its loader.
  void KillTwWhileItWrites() {
    const std::wstring tw = sim::Bench::InstrumentSection(L"tw");
    ASSERT_TRUE(bench().WriteInt(tw, L"holding", 0) && bench().WriteInt(tw, L"fault.holdAfterUnits", 3));
    {
      RunningProgram update(KnupdateCommand() + L"update " + PackageArgument() + L" --device 0 --yes");
      ASSERT_TRUE(testing_support::Eventually([&] { return bench().ReadInt(tw, L"holding", 0) == 1; }, "writing"))
          << update.Output();
      update.Kill();
    }
    ASSERT_TRUE(bench().WriteInt(tw, L"fault.holdAfterUnits", -1));
    ASSERT_EQ(Seen(L"tw"), sim::Mode::kDfu);
  }
  std::size_t RefusedCount() { return ReadRefusedRecords(RefusedRecordsBesideOutbox(OutboxFile())).size(); }

  std::vector<std::wstring> WaitingIds() {
    std::vector<OutboxEntry> entries;
    EXPECT_TRUE(Outbox(OutboxFile()).Read(entries));
    std::vector<std::wstring> ids;
    for (const OutboxEntry& entry : entries) ids.push_back(entry.record.recordId);
    return ids;
  }

  // Every record id in the table, each as often as it is there.
  std::multiset<std::wstring> StoredIds() {
    std::multiset<std::wstring> ids;
    for (const auto& row : m_schema.Rows(L"SELECT record_id FROM firmware_updates")) ids.insert(row[0]);
    return ids;
  }

  testdb::TestSchema m_schema;
  std::wstring m_setting;
};

// One update: its record lands with every field as the history has it, the package's path
// with quotes and letters beyond ASCII intact, the instrument's serial number, this
// workstation and user; the outbox is empty again.
TEST_F(CentralRecordsTest, AnUpdateStoresItsRecordWithEveryField) {
  const std::wstring folder = m_scratch / L"Kunde O'Brien \u00D6lm\u00FChle \u00DF \u03A9\\";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring package = testing_support::BuildPackage(folder, m_images);
  ASSERT_FALSE(package.empty());

  const ProgramRun run = Knupdate(L"update --package \"" + package + L"\" --device 0 --yes");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(Count(run.output, kNotSent), 0u) << run.output;
  EXPECT_TRUE(WaitingIds().empty());

  const Rows rows = m_schema.Rows(
      L"SELECT device, package, device_type, result, signer, serial, workstation, windows_user, "
      L"to_char(started_utc, 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), program_check, bootloader_check "
      L"FROM firmware_updates");
  ASSERT_EQ(rows.size(), 1u) << m_schema.failure();
  const std::vector<std::string> history = HistoryLines();
  ASSERT_EQ(history.size(), 1u);
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  GetComputerNameW(computer, &size);
  EXPECT_EQ(rows[0][0], L"Device 0: TW 3xx");
  EXPECT_EQ(rows[0][1], package);
  EXPECT_EQ(rows[0][2], L"TW 3xx");
  EXPECT_EQ(rows[0][3], L"Updated successfully!");
  EXPECT_EQ(rows[0][4], L"");
  EXPECT_EQ(rows[0][5], L"tw");  // the test bench's serial number of the "TW 3xx"
  EXPECT_EQ(rows[0][6], computer);
  EXPECT_FALSE(rows[0][7].empty());
  EXPECT_EQ(ToUtf8(rows[0][8]), Field(history[0], 0));
  EXPECT_EQ(rows[0][10], L"<null>");  // no bootloader in the package
  EXPECT_EQ(Field(history[0], kSerialField), "tw");
}

// A record the server refuses for what it holds (a day the calendar lacks, SQLSTATE 22008)
// between two good ones: it is moved aside with the server's reason, the one after it is
// stored, and the outbox holds nothing that waits for good; `knupdate records` says so.
TEST_F(CentralRecordsTest, ARefusedRecordIsMovedAsideAndTheRecordsBehindItAreStored) {
  std::vector<std::wstring> ids;
  for (const wchar_t* started : {L"2026-02-28T10:00:00Z", L"2026-02-30T10:00:00Z", L"2026-03-01T10:00:00Z"}) {
    ids.push_back(AppendRecordStarted(started));
  }
  const ProgramRun sent = Knupdate(L"records send");
  EXPECT_EQ(sent.exitCode, 1u) << "a record was not taken\n" << sent.output;
  EXPECT_THAT(sent.output, HasSubstr("2 records sent to the central database.\n"));
  EXPECT_EQ(StoredIds(), (std::multiset<std::wstring>{ids[0], ids[2]}));
  EXPECT_TRUE(WaitingIds().empty());
  const std::vector<RefusedRecord> refused = ReadRefusedRecords(RefusedRecordsBesideOutbox(OutboxFile()));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].record.recordId, ids[1]);
  EXPECT_THAT(ToUtf8(refused[0].reason), HasSubstr("[22008]"));

  const ProgramRun told = Knupdate(L"records");
  EXPECT_EQ(told.exitCode, 0u);
  EXPECT_THAT(told.output, HasSubstr("0 records wait for the central database.\n"));
  EXPECT_THAT(told.output, HasSubstr("1 record was refused by the central database and is kept in "));
  EXPECT_THAT(told.output, HasSubstr("  2026-02-30T10:00:00Z Device 0: TW 3xx (serial TW3-2026-02-30T10:00:00Z) (" +
                                     ToUtf8(ids[1]) + "): "));
  // Sent again, nothing is refused twice, and nothing waits.
  const ProgramRun again = Knupdate(L"records send");
  EXPECT_EQ(again.exitCode, 0u) << again.output;
  EXPECT_EQ(ReadRefusedRecords(RefusedRecordsBesideOutbox(OutboxFile())).size(), 1u);
}

// A record a trigger of the department refused is sent again once the trigger is mended:
// `knupdate records resend-refused` puts it back under its own id, and it is stored once. While
// another program holds the refused records open, nothing is put back and the reason is said.
TEST_F(CentralRecordsTest, RefusedRecordsAreSentAgainOnceTheCauseIsMended) {
  ASSERT_TRUE(m_schema.Run(FirmwareUpdatesTableDefinition(L"PostgreSQL")));
  ASSERT_TRUE(m_schema.Run(L"CREATE FUNCTION closed() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'closed for audit'; "
                           L"END $$ LANGUAGE plpgsql"));
  ASSERT_TRUE(m_schema.Run(L"CREATE TRIGGER closed BEFORE INSERT ON firmware_updates FOR EACH ROW EXECUTE FUNCTION "
                           L"closed()"));
  const std::wstring first = AppendRecordStarted(L"2026-03-01T10:00:00Z");
  const std::wstring second = AppendRecordStarted(L"2026-03-02T10:00:00Z");
  const ProgramRun refused = Knupdate(L"records send");
  EXPECT_EQ(refused.exitCode, 1u) << refused.output;
  EXPECT_THAT(refused.output, HasSubstr("2 records were refused by the central database"));
  EXPECT_THAT(refused.output, HasSubstr("closed for audit"));
  EXPECT_THAT(refused.output, HasSubstr("knupdate records resend-refused sends them again.\n"));
  ASSERT_EQ(RefusedCount(), 2u);

  const std::wstring refusedFile = RefusedRecordsBesideOutbox(OutboxFile());
  HANDLE held = CreateFileW(refusedFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProgramRun whileHeld = Knupdate(L"records resend-refused");
  CloseHandle(held);
  EXPECT_EQ(whileHeld.exitCode, 1u) << whileHeld.output;
  EXPECT_THAT(whileHeld.output, HasSubstr("The refused records could not be put back into the outbox"));
  EXPECT_EQ(RefusedCount(), 2u);
  EXPECT_TRUE(WaitingIds().empty());

  ASSERT_TRUE(m_schema.Run(L"DROP TRIGGER closed ON firmware_updates"));
  const ProgramRun resent = Knupdate(L"records resend-refused");
  EXPECT_EQ(resent.exitCode, 0u) << resent.output;
  EXPECT_THAT(resent.output, HasSubstr("2 refused records put back into the outbox.\n2 records sent to the central "
                                       "database.\n"));
  EXPECT_EQ(StoredIds(), (std::multiset<std::wstring>{first, second}));
  EXPECT_TRUE(WaitingIds().empty());
  EXPECT_EQ(RefusedCount(), 0u);
  EXPECT_EQ(GetFileAttributesW(refusedFile.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The file of refused records held open by another program (a spreadsheet, say): the refused
// record stays in the outbox for a later send, and the one behind it is stored all the same.
TEST_F(CentralRecordsTest, ARefusedRecordThatCannotBeSetAsideHoldsBackNoOther) {
  const std::vector<std::wstring> ids = {AppendRecordStarted(L"2026-02-28T10:00:00Z"),
                                         AppendRecordStarted(L"2026-02-30T10:00:00Z"),
                                         AppendRecordStarted(L"2026-03-01T10:00:00Z")};
  const std::wstring refusedFile = RefusedRecordsBesideOutbox(OutboxFile());
  HANDLE held = CreateFileW(refusedFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProgramRun sent = Knupdate(L"records send");
  CloseHandle(held);
  EXPECT_NE(sent.exitCode, 0u) << sent.output;
  EXPECT_THAT(sent.output, HasSubstr("1 record waits: A record the database refused could not be moved into "
                                     "outbox-refused.csv; it stays in the outbox.\n"));
  EXPECT_THAT(sent.output, testing::Not(HasSubstr("was refused by the central database and is kept")));
  EXPECT_EQ(StoredIds(), (std::multiset<std::wstring>{ids[0], ids[2]})) << sent.output;
  EXPECT_EQ(WaitingIds(), std::vector<std::wstring>{ids[1]});

  const ProgramRun again = Knupdate(L"records send");
  EXPECT_EQ(RefusedCount(), 1u) << again.output;
  EXPECT_TRUE(WaitingIds().empty());
}

// An update run tells a refusal once, whenever records are refused: here one waiting before
// it starts, and one more that arrives while it writes. Its update stands.
TEST_F(CentralRecordsTest, ARefusalIsToldOnceInARunAndTheUpdateStands) {
  AppendRecordStarted(L"2026-02-30T10:00:00Z");
  const std::wstring tw = sim::Bench::InstrumentSection(L"tw");
  ASSERT_TRUE(bench().WriteInt(tw, L"fault.holdAfterUnits", 1));
  RunningProgram update(KnupdateCommand() + L"update " + PackageArgument() + L" --device 0 --yes");
  ASSERT_TRUE(testing_support::Eventually([&] { return RefusedCount() == 1; }, "the first refusal")) << update.Output();
  ASSERT_TRUE(testing_support::Eventually([&] { return bench().ReadInt(tw, L"holding", 0) == 1; }, "the update writing"))
      << update.Output();
  AppendRecordStarted(L"2026-02-31T10:00:00Z");
  ASSERT_TRUE(bench().WriteInt(tw, L"fault.holdAfterUnits", -1));
  EXPECT_EQ(update.WaitForExit(kUpdateTimeoutMs), 0u) << update.Output();
  EXPECT_EQ(RefusedCount(), 2u) << update.Output();
  EXPECT_EQ(Count(update.Output(), ToUtf8(kRecordRefused) + "\n"), 1u) << update.Output();
  EXPECT_THAT(update.Output(), HasSubstr("Updated successfully!\n"));
  EXPECT_EQ(m_schema.Rows(L"SELECT record_id FROM firmware_updates").size(), 1u) << "the update's own record";
}

// An outbox a program holds open (a spreadsheet, say) cannot be replaced: that is told as what
// it is, after the update's own message; the history has the record, and the update stands.
TEST_F(CentralRecordsTest, AnOutboxThatCannotTakeTheRecordIsToldAndTheUpdateStands) {
  ASSERT_TRUE(testing_support::WriteFileBytes(OutboxFile(), std::string(kUtf8ByteOrderMark) + OutboxHeaderLine()));
  const HANDLE held = CreateFileW(OutboxFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProgramRun run = Knupdate(L"update " + PackageArgument() + L" --device 0 --yes");
  CloseHandle(held);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_THAT(run.output, HasSubstr("The update record could not be kept for the central database!\n")) << run.output;
  EXPECT_THAT(run.output, testing::Not(HasSubstr("The update history could not be written!")));
  EXPECT_EQ(HistoryResults(), std::vector<std::string>{"Updated successfully!"});

  // Once the outbox is let go, the next start delivers the record the outbox could not take,
  // as what it was, and the history keeps its one line.
  const ProgramRun next = Knupdate(L"records send");
  EXPECT_EQ(next.exitCode, 0u) << next.output;
  EXPECT_EQ(m_schema.Rows(L"SELECT result FROM firmware_updates"), (Rows{{L"Updated successfully!"}}));
  EXPECT_EQ(HistoryResults(), std::vector<std::string>{"Updated successfully!"});
}

// The real flow: an update killed while it writes leaves the instrument in its loader and a
// record of the interruption that names its serial number; updated again from its loader entry,
// the one of its type there, the recovery's record names the same serial number, and the
// department's view links the two. Where it cannot be told for certain (two of the type wait in
// the loader), a recovery names none.
TEST_F(CentralRecordsTest, ARecoveryFromTheLoaderNamesTheInstrumentItRecovers) {
  ASSERT_NO_FATAL_FAILURE(KillTwWhileItWrites());
  const std::wstring loader = LoaderEntryIndex();
  ASSERT_FALSE(loader.empty());
  const ProgramRun recovered = Knupdate(L"update " + PackageArgument() + L" --device " + loader + L" --yes");
  EXPECT_EQ(recovered.exitCode, 0u) << recovered.output;
  const std::vector<std::string> lines = HistoryLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Field(lines[0], kOutcomeField), "interrupted");
  EXPECT_EQ(Field(lines[0], kSerialField), "tw");
  EXPECT_EQ(Field(lines[1], kOutcomeField), "succeeded");
  EXPECT_EQ(Field(lines[1], kSerialField), "tw") << "the recovery names the instrument it recovers";

  ASSERT_EQ(Knupdate(L"records send").exitCode, 0u);
  ASSERT_TRUE(m_schema.RunFile(testing_support::CommandLineOption(L"views-sql"))) << ToUtf8(m_schema.failure());
  const Rows interrupted = m_schema.Rows(
      L"SELECT serial, CASE WHEN recovered_utc IS NULL THEN 'no' ELSE 'yes' END FROM firmware_interrupted");
  EXPECT_EQ(interrupted, (Rows{{L"tw", L"yes"}})) << "the interruption linked to its recovery";
  EXPECT_EQ(m_schema.Rows(L"SELECT serial FROM firmware_current"), (Rows{{L"tw"}}));

  // Once more, with another of the type waiting in the loader beside it: not certain, no serial.
  ASSERT_TRUE(testing_support::Eventually([&] { return Seen(L"tw") == sim::Mode::kApplication; }, "tw back"));
  ASSERT_NO_FATAL_FAILURE(KillTwWhileItWrites());
  ASSERT_EQ(Knupdate(L"records").exitCode, 0u);  // the interruption on record, and noted
  Plug(L"twloader", sim::Mode::kDfu);
  std::vector<std::wstring> inLoader;
  ASSERT_TRUE(testing_support::Eventually([&] { return (inLoader = LoaderEntryIndexes()).size() == 2; },
                                          "tw and twloader listed in their loader"))
      << Knupdate(L"list").output;
  const ProgramRun uncertain = Knupdate(L"update " + PackageArgument() + L" --device " + inLoader[0] + L" --yes");
  EXPECT_EQ(uncertain.exitCode, 0u) << uncertain.output;
  EXPECT_EQ(Field(HistoryLines().back(), kSerialField), "") << "two of the type in the loader: no guess";
}

// An update left behind whose entry holds no record is named by `knupdate records`, every
// time, and kept as it is.
TEST_F(CentralRecordsTest, AnUpdateLeftBehindThatCannotBeReadIsNamed) {
  const std::wstring damaged = m_scratch / L"history.begun-damaged.csv";
  ASSERT_TRUE(testing_support::WriteFileBytes(damaged, "not,a,record\r\n"));
  for (int run = 0; run < 2; ++run) {
    const ProgramRun told = Knupdate(L"records");
    EXPECT_EQ(told.exitCode, 0u) << told.output;
    EXPECT_THAT(told.output, HasSubstr("The record of an update left behind cannot be read; it is kept in " +
                                       ToUtf8(damaged) + ".\n"));
  }
  EXPECT_TRUE(testing_support::FileExists(damaged));
}

// knupdate ended at every step of an update's record keeping (before its first write, and
// after each: the end into the begun entry, the history, the outbox, the entry's removal), as a
// kill or a power cut would end it there; once for an instrument switched from application mode
// (knupdate keeps its success in the begun entry while it waits for it to come back, before the
// keeping begins), once for one in its loader. After the next start the history and the
// database hold the update once each, as what it was: "interrupted" only where nothing of its end
// had been written. The figures go with the other campaigns'.
TEST_F(CentralRecordsTest, AnUpdateCutAtEveryWriteOfItsRecordIsOnRecordOnceAsWhatItWas) {
  const std::string succeeded = "Updated successfully!", interrupted = ToUtf8(kUpdateInterrupted);
  int points = 0, once = 0, doubled = 0, missing = 0, untrue = 0;
  for (const bool fromLoader : {false, true}) {
    for (int step = static_cast<int>(KeepingStep::kNothingWritten);
         step <= static_cast<int>(KeepingStep::kBegunEntryRemoved); ++step) {
      SCOPED_TRACE(std::string(fromLoader ? "from its loader" : "from application mode") +
                   ", ended at keeping step " + std::to_string(step));
      // The one updated last may still be on its way back from its loader.
      ASSERT_TRUE(testing_support::Eventually([&] { return Seen(L"tw") == sim::Mode::kApplication; }, "tw back"));
      std::wstring device = L"0";
      if (fromLoader) {
        const std::wstring id = L"loader" + std::to_wstring(step);
        if (step > 1) {
          const std::wstring last = L"loader" + std::to_wstring(step - 1);
          ASSERT_TRUE(testing_support::Eventually([&] { return Seen(last) == sim::Mode::kApplication; }, "back"));
        }
        Plug(id, sim::Mode::kDfu);
        device = LoaderEntryIndex();
        ASSERT_FALSE(device.empty()) << Knupdate(L"list").output;
      }
      const std::size_t linesBefore = HistoryLines().size();
      const std::size_t rowsBefore = StoredIds().size();
      ASSERT_TRUE(bench().WriteInt(L"records", L"fault.endAtKeepingStep", step));
      const ProgramRun cut = Knupdate(L"update " + PackageArgument() + L" --device " + device + L" --yes");
      ASSERT_TRUE(bench().WriteInt(L"records", L"fault.endAtKeepingStep", 0));
      EXPECT_EQ(cut.exitCode, 137u) << "not ended by the bench\n" << cut.output;
      ++points;

      const ProgramRun next = Knupdate(L"records send");
      EXPECT_EQ(next.exitCode, 0u) << next.output;
      const std::vector<std::string> lines = HistoryLines();
      const Rows rows = m_schema.Rows(L"SELECT result FROM firmware_updates ORDER BY started_utc DESC");
      const std::size_t newLines = lines.size() - linesBefore, newRows = rows.size() - rowsBefore;
      const bool nothingOfTheEnd = fromLoader && step == static_cast<int>(KeepingStep::kNothingWritten);
      const std::string expected = nothingOfTheEnd ? interrupted : succeeded;
      EXPECT_EQ(newLines, 1u);
      EXPECT_EQ(newRows, 1u);
      if (newLines > 1 || newRows > 1) ++doubled;
      if (newLines == 0 || newRows == 0) ++missing;
      if (newLines == 1 && newRows == 1) {
        const std::string inHistory = Field(lines.back(), kResultField), inDatabase = ToUtf8(rows.front()[0]);
        EXPECT_EQ(inHistory, expected);
        EXPECT_EQ(inDatabase, expected);
        ++(inHistory == expected && inDatabase == expected ? once : untrue);
      }
      EXPECT_TRUE(WaitingIds().empty());
    }
  }
  char line[200];
  std::snprintf(line, sizeof line,
                "Record keeping cut: %d points (before its first write and after each, from application mode "
                "and from the loader), %d on record once as what it was, %d doubled, %d missing, %d untrue",
                points, once, doubled, missing, untrue);
  knupdate_testing::PrintFigures(line);
}

// A serial number that holds a U+0000 (a device may send any string descriptor): its record
// reaches the server with every unit after it, the U+0000 written as the console writes it.
TEST_F(CentralRecordsTest, ASerialNumberWithANulArrivesWhole) {
  sim::Instrument tw;
  ASSERT_TRUE(bench().Load(L"tw", &tw));
  tw.serial = std::wstring(L"SN\0" L"1", 4);
  ASSERT_TRUE(bench().Save(tw));
  EXPECT_EQ(bench().ReadString(sim::Bench::InstrumentSection(L"tw"), L"serialUnits", L""), L"0053 004E 0000 0031");
  const ProgramRun run = Knupdate(L"update " + PackageArgument() + L" --device 0 --yes");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_THAT(run.output, testing::Not(HasSubstr("another serial number"))) << run.output;
  const Rows rows = m_schema.Rows(L"SELECT serial FROM firmware_updates");
  ASSERT_EQ(rows.size(), 1u) << m_schema.failure();
  EXPECT_EQ(rows[0][0], L"SN\\x001");
  EXPECT_EQ(Field(HistoryLines()[0], kSerialField), "SN\\x001");
}

// The instrument comes back with another serial number (under another device path, as Windows
// names USB devices by it): knupdate finds it there, and the history and the database keep the
// sentence it prints, not a plain success.
// x64 suite only: knupdate's own wording of the record, the same on both builds; the x86 suite
// stores records through ODBC in the other cases.
TEST_F(CentralRecordsTest, AnotherSerialNumberAfterTheUpdateIsOnRecord) {
  ASSERT_TRUE(bench().WriteString(sim::Bench::InstrumentSection(L"tw"), L"serialAfterRestart", L"TW3-999999"));
  const ProgramRun run = Knupdate(L"update " + PackageArgument() + L" --device 0 --yes");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  const std::string sentence = "Updated successfully! The instrument came back with another serial number (TW3-999999).";
  EXPECT_THAT(run.output, HasSubstr(sentence)) << run.output;
  EXPECT_EQ(HistoryResults(), std::vector<std::string>{sentence});
  const Rows rows = m_schema.Rows(L"SELECT result, serial FROM firmware_updates");
  ASSERT_EQ(rows.size(), 1u) << m_schema.failure();
  EXPECT_EQ(ToUtf8(rows[0][0]), sentence);
  EXPECT_EQ(rows[0][1], L"tw") << "the unit that was switched";
}

// The server away: the update succeeds, the record waits and is told once; `knupdate records`
// says what waits and why; back, `records send` stores it exactly once.
// x64 suite only: the outbox's rules, the same on both builds (records_database_test stops the
// server under both).
TEST_F(CentralRecordsTest, ARecordWaitsWhileTheServerIsAwayAndIsStoredOnceWhenItIsBack) {
  ASSERT_TRUE(testdb::StopCluster());
  const ProgramRun run = Knupdate(L"update " + PackageArgument() + L" --device 0 --yes");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(Count(run.output, kNotSent), 1u) << run.output;
  const std::vector<std::wstring> waiting = WaitingIds();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(HistoryResults(), std::vector<std::string>{"Updated successfully!"});

  const ProgramRun told = Knupdate(L"records");
  EXPECT_EQ(told.exitCode, 0u);
  EXPECT_THAT(told.output, HasSubstr("1 record waits for the central database.\n"));
  EXPECT_THAT(told.output, HasSubstr("The last attempt to send them failed ("));

  ASSERT_TRUE(testdb::StartCluster());
  const ProgramRun sent = Knupdate(L"records send");
  EXPECT_EQ(sent.exitCode, 0u) << sent.output;
  EXPECT_THAT(sent.output, HasSubstr("1 record sent to the central database.\n"));
  const ProgramRun again = Knupdate(L"records send");
  EXPECT_EQ(again.exitCode, 0u) << again.output;
  EXPECT_THAT(again.output, HasSubstr("0 records sent to the central database.\n"));
  EXPECT_EQ(StoredIds(), std::multiset<std::wstring>{waiting[0]});
  EXPECT_TRUE(WaitingIds().empty());
  const ProgramRun calm = Knupdate(L"records");
  EXPECT_THAT(calm.output, HasSubstr("0 records wait for the central database.\n"));
  EXPECT_THAT(calm.output, testing::Not(HasSubstr("The last attempt")));
}

// A wrong password: the clear line once, the update a success, the history intact, and
// `knupdate records` gives the server's reason.
TEST_F(CentralRecordsTest, AWrongPasswordIsToldAndTheHistoryStaysIntact) {
  UseConnection(m_schema.ConnectionStringWithPassword(L"not-the-password"));
  const ProgramRun run = Knupdate(L"update " + PackageArgument() + L" --device 0 --yes");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(Count(run.output, kNotSent), 1u) << run.output;
  EXPECT_EQ(HistoryResults(), std::vector<std::string>{"Updated successfully!"});
  EXPECT_EQ(WaitingIds().size(), 1u);
  const ProgramRun told = Knupdate(L"records");
  EXPECT_THAT(told.output, HasSubstr("password authentication failed")) << told.output;
  const ProgramRun send = Knupdate(L"records send");
  EXPECT_EQ(send.exitCode, 1u) << send.output;
  EXPECT_THAT(send.output, HasSubstr("1 record waits: ")) << send.output;
}

// Three knupdate processes on three benches of this workstation update five instruments each
// at once, all sending into one outbox: fifteen rows, fifteen ids, nothing left waiting.
// x64 suite only: the outbox's locking, the same on both builds, and fifteen updates cost
// minutes under the x86 tree's emulation.
TEST_F(CentralRecordsTest, ThreeProgramsUpdatingAtOnceStoreEveryRecordOnce) {
  constexpr int kPrograms = 3, kInstruments = 5;
  std::vector<std::unique_ptr<sim::TemporaryBench>> benches;
  std::vector<std::unique_ptr<RunningProgram>> programs;
  for (int p = 0; p < kPrograms; ++p) {
    benches.push_back(std::make_unique<sim::TemporaryBench>());
    ASSERT_TRUE(benches.back()->created());
    for (int i = 0; i < kInstruments; ++i) {
      sim::Instrument instrument = sim::MakeInstrument(L"p" + std::to_wstring(p) + L"i" + std::to_wstring(i), L"TW 3xx",
                                                       4181, sim::Mode::kApplication);
      instrument.bus_address = 0x10 + i;
      instrument.mode_changed_at = sim::Bench::NowMs() - 60000;
      instrument.reenumeration_ms = 300;
      ASSERT_TRUE(benches.back()->bench().Save(instrument));
    }
    ASSERT_TRUE(benches.back()->Activate());  // the program started now inherits it
    programs.push_back(std::make_unique<RunningProgram>(KnupdateCommand() + L"update " + PackageArgument() +
                                                        L" --all --yes"));
    ASSERT_TRUE(programs.back()->started());
  }
  ASSERT_TRUE(m_bench.Activate());
  for (auto& program : programs) EXPECT_EQ(program->WaitForExit(10 * kUpdateTimeoutMs), 0u) << program->Output();

  const std::multiset<std::wstring> stored = StoredIds();
  EXPECT_EQ(stored.size(), 15u);
  EXPECT_EQ(std::set<std::wstring>(stored.begin(), stored.end()).size(), 15u);
  EXPECT_TRUE(WaitingIds().empty());
  EXPECT_EQ(HistoryLines().size(), 15u);
}

// The server killed while `records send` stores a long outbox (several batches of a transaction
// each): what it committed has left the outbox, the rest waits; the next send stores the rest.
// Every record once, none lost.
// x64 suite only: the outbox's batches, the same on both builds (records_database_test stops the
// server under both).
TEST_F(CentralRecordsTest, AServerKilledDuringASendLosesNothingAndDoublesNothing) {
  // Enough for a send of some seconds: the kill must fall inside it.
  constexpr int kRecords = 10000;
  std::set<std::wstring> kept;
  std::string outbox = std::string(kUtf8ByteOrderMark) + OutboxHeaderLine();  // a long outage's, in one piece
  for (int i = 0; i < kRecords; ++i) {
    HistoryRecord history = testing_support::SampleRecord();
    history.serial = L"TW3-" + std::to_wstring(i);
    const OutboxRecord record = MakeOutboxRecord(history);
    outbox += FormatOutboxLine(record);
    kept.insert(record.recordId);
  }
  ASSERT_TRUE(testing_support::WriteFileBytes(OutboxFile(), outbox));
  {
    RunningProgram send(KnupdateCommand() + L"records send");
    ASSERT_TRUE(send.started());
    // Killed once the first records are in.
    ASSERT_TRUE(testing_support::Eventually([&] { return !StoredIds().empty(); }, "the first records stored"))
        << send.Output();
    ASSERT_TRUE(testdb::StopCluster());
    send.WaitForExit(kUpdateTimeoutMs);
  }
  const std::vector<std::wstring> waiting = WaitingIds();
  EXPECT_FALSE(waiting.empty()) << "the send had ended before the kill: nothing was tried";
  ASSERT_TRUE(testdb::StartCluster());
  // A server back from a kill may take connections a moment before it answers queries.
  ASSERT_TRUE(testing_support::Eventually([&] { return m_schema.Run(L"SELECT 1 FROM firmware_updates"); },
                                          "the restarted server answering"));
  const std::multiset<std::wstring> before = StoredIds();
  std::set<std::wstring> storedOrWaiting(before.begin(), before.end());
  storedOrWaiting.insert(waiting.begin(), waiting.end());
  EXPECT_EQ(storedOrWaiting, kept) << "a record lost";
  // Committed records have left the outbox. A kill between the server's commit and its answer
  // leaves that one batch stored and still waiting (the sender cannot know it went in, and the
  // next send finds each of them there); every batch before it is gone from the outbox.
  std::size_t storedAndWaiting = 0;
  for (const std::wstring& id : waiting) storedAndWaiting += before.count(id);
  EXPECT_LE(storedAndWaiting, kOutboxBatchRecords) << "committed records still wait in the outbox";

  const ProgramRun rest = Knupdate(L"records send");
  EXPECT_EQ(rest.exitCode, 0u) << rest.output;
  const std::multiset<std::wstring> stored = StoredIds();
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kRecords));
  EXPECT_EQ(std::set<std::wstring>(stored.begin(), stored.end()), kept);
  EXPECT_TRUE(WaitingIds().empty());
}

}  // namespace
}  // namespace knupdate_testing
