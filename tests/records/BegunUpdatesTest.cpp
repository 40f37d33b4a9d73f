// Updates kept as begun beside the history, and what becomes of those left behind: each one a
// record of an interrupted update, once, in the history and the outbox.
#include "records/BegunUpdates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/UpdateHistory.h"
#include "records/AwaitingRecovery.h"
#include "records/CentralRecords.h"
#include "records/Outbox.h"
#include "records/UpdateRecordKeeping.h"
#include "tests/support/SampleRecords.h"
#include "tests/support/TestFiles.h"

namespace {

// An update's record as it is begun: no result yet.
HistoryRecord Begun(const std::wstring& entry) {
  HistoryRecord record = testing_support::SampleRecord(entry);
  record.result.clear();
  record.durationMs = 0;
  return record;
}

class BegunUpdatesTest : public ::testing::Test {
 protected:
  std::wstring History() const { return m_scratch / L"history.csv"; }
  std::wstring Outbox() const { return m_scratch / L"outbox.csv"; }
  std::wstring Setting() const { return m_scratch / L"central-records.txt"; }

  std::vector<std::wstring> BegunFiles() const { return Named(L"history.begun-*.csv"); }
  std::vector<std::wstring> Named(const wchar_t* pattern) const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((m_scratch / pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName); while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }
  std::vector<std::wstring> LockFiles() const { return Named(L"history.begun-*.lock"); }
  std::string HistoryText() const {
    std::string text;
    ReadHistory(History(), text);
    return text;
  }
  std::size_t Count(const std::string& part) const {
    const std::string text = HistoryText();
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }
  std::vector<OutboxEntry> OutboxEntries() const {
    std::vector<OutboxEntry> entries;
    EXPECT_TRUE(::Outbox(Outbox()).Read(entries));
    return entries;
  }

  testing_support::ScratchDirectory m_scratch;
};

// Left behind, it becomes one record of an interrupted update, in the history and (with central
// records set up) in the outbox under the id it was begun with; then it is gone, and a second
// start records nothing more.
TEST_F(BegunUpdatesTest, ALeftBehindUpdateBecomesOneInterruptedRecord) {
  ASSERT_TRUE(testing_support::WriteFileBytes(Setting(), "Driver={x};\r\n"));
  std::wstring recordId;
  {
    const BegunUpdate begun = BegunUpdate::Keep(Begun(L"Device 0: TW 3xx"), History());
    ASSERT_TRUE(begun.Kept());
    recordId = begun.RecordId();
  }  // its program ended
  EXPECT_EQ(BegunFiles().size(), 1u);
  EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 1u);
  EXPECT_EQ(Count(",Device 0: TW 3xx,C:\\packages\\tw.kn,TW 3xx,"), 1u) << HistoryText();
  EXPECT_EQ(Count(",The update was interrupted. Please restart the update!,0.000,,TW3-000123,interrupted\r\n"), 1u) << HistoryText();
  const std::vector<OutboxEntry> entries = OutboxEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].record.recordId, recordId);
  EXPECT_EQ(entries[0].record.history.result, kUpdateInterrupted);
  EXPECT_TRUE(BegunFiles().empty());
  EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 0u);
  EXPECT_EQ(Count("was interrupted"), 1u);
}

// A program that ended between the history's record and the begun entry's removal: the history
// has the update already, and the outbox its id; neither gets a second one.
TEST_F(BegunUpdatesTest, AnUpdateWhoseEndIsOnRecordIsNotRecordedAgain) {
  ASSERT_TRUE(testing_support::WriteFileBytes(Setting(), "Driver={x};\r\n"));
  {
    const BegunUpdate begun = BegunUpdate::Keep(Begun(L"Device 0: TW 3xx"), History());
    HistoryRecord finished = Begun(L"Device 0: TW 3xx");
    finished.result = L"Updated successfully!";
    finished.durationMs = 18250;
    ASSERT_TRUE(AppendHistoryRecord(History(), finished));
    OutboxRecord kept;
    kept.history = finished;
    kept.recordId = begun.RecordId();
    ASSERT_TRUE(::Outbox(Outbox()).Append(kept));
  }  // its program ended here
  EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 1u);
  EXPECT_EQ(Count("interrupted"), 0u) << HistoryText();
  EXPECT_EQ(OutboxEntries().size(), 1u);
  EXPECT_TRUE(BegunFiles().empty());
}

// Its end known but not yet recorded (a console waits for the instrument to come back): a
// program ended meanwhile leaves that end, which the next start records as it was.
TEST_F(BegunUpdatesTest, AnEndKeptInTheBegunEntryIsRecordedAsItWas) {
  {
    BegunUpdate begun = BegunUpdate::Keep(Begun(L"Device 0: TW 3xx"), History());
    HistoryRecord finished = Begun(L"Device 0: TW 3xx");
    finished.result = L"Updated successfully!";
    finished.durationMs = 18250;
    ASSERT_TRUE(begun.Replace(finished));
  }  // its program ended before it recorded that end
  EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 1u);
  EXPECT_EQ(Count(",Updated successfully!,18.250,"), 1u) << HistoryText();
  EXPECT_EQ(Count("interrupted"), 0u);
}

// While its program still runs (a console that let go of the workstation's mark waits for the
// instrument to come back), a start leaves the entry alone: recording it then would record the
// update twice once its program records its end. A lock file that a power cut left owns
// nothing.
TEST_F(BegunUpdatesTest, AnEntryIsLeftAloneWhileItsProgramRuns) {
  ASSERT_TRUE(testing_support::WriteFileBytes(Setting(), "Driver={x};\r\n"));
  HistoryRecord finished = Begun(L"Device 0: TW 3xx");
  finished.result = L"Updated successfully!";
  {
    BegunUpdate begun = BegunUpdate::Keep(Begun(L"Device 0: TW 3xx"), History());
    ASSERT_TRUE(begun.Replace(finished));
    EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 0u);
    EXPECT_EQ(BegunFiles().size(), 1u);
    EXPECT_EQ(Count("Updated successfully!"), 0u) << HistoryText();
    // Its program records the end itself.
    ASSERT_TRUE(AppendHistoryRecord(History(), finished));
    begun.Remove();
  }
  EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 0u);
  EXPECT_EQ(Count("Updated successfully!"), 1u) << HistoryText();
  EXPECT_TRUE(BegunFiles().empty());
  EXPECT_TRUE(LockFiles().empty()) << "the lock outlived its program";

  ASSERT_TRUE(testing_support::WriteFileBytes(m_scratch / L"history.begun-cut.lock", ""));
  {
    BegunUpdate begun = BegunUpdate::Keep(Begun(L"Device 1: TW 3xx"), History());
    ASSERT_TRUE(testing_support::WriteFileBytes(m_scratch / L"history.begun-cut.csv",
                                                testing_support::ReadFileBytes(m_scratch / BegunFiles()[0])));
    EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 1u) << "the one a power cut left";
    EXPECT_EQ(LockFiles().size(), 1u) << "the running program's own went, or the cut one stayed";
    begun.Remove();
  }
  EXPECT_TRUE(BegunFiles().empty());
  EXPECT_TRUE(LockFiles().empty());
}

// A begun update whose end is recorded leaves nothing; one that cannot be read (a disk that
// failed under it) stays for a later start, and takes no other with it.
TEST_F(BegunUpdatesTest, RemovedOnesLeaveNothingAndUnreadableOnesStay) {
  BegunUpdate ended = BegunUpdate::Keep(Begun(L"Device 0: A"), History());
  ended.Remove();
  EXPECT_TRUE(BegunFiles().empty());
  ASSERT_TRUE(testing_support::WriteFileBytes(m_scratch / L"history.begun-damaged.csv", "not,a,record\r\n"));
  BegunUpdate::Keep(Begun(L"Device 1: B"), History());
  EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 1u);
  EXPECT_EQ(Count(",Device 1: B,"), 1u);
  EXPECT_EQ(BegunFiles(), std::vector<std::wstring>{L"history.begun-damaged.csv"});
  EXPECT_FALSE(testing_support::FileExists(Outbox())) << "an outbox without central records";
  // Said, every time, for as long as it lies there.
  const UpdatesLeftBehind again = DeliverUpdatesLeftBehind(History(), Setting(), Outbox());
  EXPECT_EQ(again.recorded, 0u);
  EXPECT_EQ(again.unreadable, std::vector<std::wstring>{m_scratch / L"history.begun-damaged.csv"});
}

// A history that cannot be read (another program holds it, unshared) could not tell whether it
// has the update: the entry stays rather than risk a second line, and goes in once, later.
TEST_F(BegunUpdatesTest, AnEntryWaitsWhileTheHistoryCannotBeRead) {
  HistoryRecord finished = Begun(L"Device 0: TW 3xx");
  finished.result = L"Updated successfully!";
  {
    BegunUpdate begun = BegunUpdate::Keep(Begun(L"Device 0: TW 3xx"), History());
    ASSERT_TRUE(begun.Replace(finished));
    ASSERT_TRUE(AppendHistoryRecord(History(), finished));
    begun.LeaveForNextStart();  // its program could not take it out of the outbox, say
  }
  const HANDLE held = CreateFileW(History().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 0u);
  CloseHandle(held);
  EXPECT_EQ(BegunFiles().size(), 1u);
  EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 1u);
  EXPECT_EQ(Count("Updated successfully!"), 1u) << HistoryText();
  EXPECT_TRUE(BegunFiles().empty());
}

// A finished update's keeping: the begun entry takes the end first, and goes only once the
// history and the outbox hold it. An outbox another program holds open keeps the entry, whose
// end the next start delivers there as what it was, once; the history keeps its one line.
TEST_F(BegunUpdatesTest, AnEndTheOutboxCouldNotTakeIsDeliveredByTheNextStart) {
  SetHistoryFileForTesting(History());
  SetCentralRecordsFileForTesting(Setting());
  ASSERT_TRUE(testing_support::WriteFileBytes(Setting(), "Driver={x};\r\n"));
  ASSERT_TRUE(testing_support::WriteFileBytes(Outbox(), ""));
  HistoryRecord finished = Begun(L"Device 0: TW 3xx");
  finished.result = L"Updated successfully!";
  std::wstring recordId;
  {
    BegunUpdate begun = BegunUpdate::Keep(Begun(L"Device 0: TW 3xx"), History());
    recordId = begun.RecordId();
    const HANDLE held = CreateFileW(Outbox().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const RecordKeeping kept = KeepUpdateRecord(finished, begun);
    CloseHandle(held);
    EXPECT_TRUE(kept.history);
    EXPECT_FALSE(kept.centralCopy);
    EXPECT_FALSE(begun.Kept()) << "still held by its program";
  }
  EXPECT_EQ(BegunFiles().size(), 1u);
  EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 1u);
  const std::vector<OutboxEntry> entries = OutboxEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].record.recordId, recordId);
  EXPECT_EQ(entries[0].record.history.result, L"Updated successfully!");
  EXPECT_EQ(Count("Updated successfully!"), 1u) << HistoryText();
  EXPECT_EQ(Count("interrupted"), 0u) << HistoryText();
  EXPECT_TRUE(BegunFiles().empty());

  // Both places take it: nothing is left.
  {
    BegunUpdate begun = BegunUpdate::Keep(Begun(L"Device 1: TW 3xx"), History());
    const RecordKeeping kept = KeepUpdateRecord(finished, begun);
    EXPECT_TRUE(kept.history && kept.centralCopy);
  }
  EXPECT_TRUE(BegunFiles().empty());
  SetCentralRecordsFileForTesting(std::wstring());
  SetHistoryFileForTesting(std::wstring());
}

// An interrupted update that names its instrument is noted as awaiting recovery when a start
// records it; a recovery of that type is told the serial number only while one note alone is of
// the type, and a success of that instrument takes its note away.
TEST_F(BegunUpdatesTest, AnInterruptedInstrumentIsAwaitedUntilItSucceeds) {
  const auto leave = [&](const wchar_t* serial) {
    HistoryRecord record = Begun(L"Device 0: TW 3xx");
    record.serial = serial;
    ASSERT_TRUE(BegunUpdate::Keep(record, History()).Kept());
  };
  EXPECT_EQ(SerialAwaitingRecovery(History(), L"TW 3xx"), L"");
  leave(L"SN-A");
  EXPECT_EQ(SerialAwaitingRecovery(History(), L"TW 3xx"), L"") << "noted only once it is on record";
  EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 1u);
  EXPECT_EQ(SerialAwaitingRecovery(History(), L"TW 3xx"), L"SN-A");
  EXPECT_EQ(SerialAwaitingRecovery(History(), L"QM 5xx"), L"") << "another type";

  leave(L"SN-B");
  leave(L"");  // one that names none is no note
  EXPECT_EQ(DeliverUpdatesLeftBehind(History(), Setting(), Outbox()).recorded, 2u);
  EXPECT_EQ(SerialAwaitingRecovery(History(), L"TW 3xx"), L"") << "two of the type: no guess";

  HistoryRecord recovered = Begun(L"Device 0: TW 3xx");
  recovered.serial = L"SN-A";
  recovered.outcome = RecordOutcome::kSucceeded;
  RecoveryRecorded(History(), recovered);
  EXPECT_EQ(SerialAwaitingRecovery(History(), L"TW 3xx"), L"SN-B");
  recovered.serial = L"SN-B";
  RecoveryRecorded(History(), recovered);
  EXPECT_EQ(SerialAwaitingRecovery(History(), L"TW 3xx"), L"");
  EXPECT_TRUE(Named(L"history.recovery-*.csv").empty());
}

}  // namespace
