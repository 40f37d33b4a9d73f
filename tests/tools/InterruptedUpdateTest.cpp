// knupdate ended while it writes (closed from the task manager, the computer switched off): at
// ten points spread over the writes of an update, each exactly where the bench holds the
// transfer. The instrument stays in its DFU loader; the next start of the updater records the
// attempt as interrupted, and then recovers the instrument from the entry the list shows.
// --figures=FILE adds the figures to that file as well.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "history/HistoryRecord.h"
#include "procedure/WorkstationUpdateMark.h"
#include "tests/tools/KnupdateFixture.h"

namespace {

using knupdate_testing::kResultField;
using knupdate_testing::kUpdateTimeoutMs;
using testing_support::Eventually;
using testing_support::ProgramRun;
using testing_support::RunningProgram;

const std::string kInterrupted(std::begin(kUpdateInterrupted), std::end(kUpdateInterrupted) - 1);

class InterruptedUpdateTest : public knupdate_testing::KnupdateFixture {
 protected:
  std::int64_t Key(const wchar_t* key, std::int64_t fallback) {
    return bench().ReadInt(sim::Bench::InstrumentSection(L"tw"), key, fallback);
  }
  bool SetKey(const wchar_t* key, std::int64_t value) {
    return bench().WriteInt(sim::Bench::InstrumentSection(L"tw"), key, value);
  }
  std::wstring UpdateArguments() const { return L"update " + PackageArgument() + L" --device \"TW 3xx\" --yes"; }
};

// x64 suite only: a campaign of kills at every step, the same steps on both builds; the
// procedure's own campaign (update_interruption_campaign) runs in both suites.
TEST_F(InterruptedUpdateTest, AKilledUpdaterLeavesARecordAndAnInstrumentItRecovers) {
  m_package = MakePackage(true);
  // A clean update counts the units of every write and erase.
  ASSERT_TRUE(SetKey(L"unitsWritten", 0));
  const ProgramRun clean = Knupdate(UpdateArguments());
  ASSERT_EQ(clean.exitCode, 0u) << clean.output;
  const std::int64_t units = Key(L"unitsWritten", 0);
  ASSERT_GT(units, 11);

  int kills = 0, inLoader = 0, interrupted = 0, recovered = 0;
  for (int point = 1; point <= 10; ++point) {
    const std::int64_t at = point * (units - 1) / 11;
    SCOPED_TRACE("killed after " + std::to_string(at) + " of " + std::to_string(units) + " units");
    // Updated last from its loader, it may still be on its way back.
    ASSERT_TRUE(Eventually([&] { return Seen(L"tw") == sim::Mode::kApplication; }, "tw in application mode"));
    ASSERT_TRUE(SetKey(L"unitsWritten", 0) && SetKey(L"holding", 0) && SetKey(L"fault.holdAfterUnits", at));
    const std::size_t recordsBefore = HistoryLines().size();
    {
      RunningProgram update(KnupdateCommand() + UpdateArguments());
      ASSERT_TRUE(Eventually([&] { return Key(L"holding", 0) == 1; }, "the update held at its point")) << update.Output();
      update.Kill();
      ++kills;
    }
    ASSERT_TRUE(SetKey(L"fault.holdAfterUnits", -1));
    EXPECT_EQ(Seen(L"tw"), sim::Mode::kDfu) << "not in its loader after the updater ended";
    inLoader += Seen(L"tw") == sim::Mode::kDfu ? 1 : 0;
    EXPECT_EQ(HistoryLines().size(), recordsBefore) << "recorded before the next start";

    // The next start: the attempt on record as interrupted, then the instrument updated from its
    // loader entry, the one "TW 3xx" listed.
    const ProgramRun again = Knupdate(UpdateArguments());
    EXPECT_EQ(again.exitCode, 0u) << again.output;
    const std::vector<std::string> results = HistoryResults();
    ASSERT_EQ(results.size(), recordsBefore + 2) << "the interrupted attempt and the recovery";
    EXPECT_EQ(results[recordsBefore], kInterrupted);
    interrupted += results[recordsBefore] == kInterrupted ? 1 : 0;
    EXPECT_EQ(results.back(), "Updated successfully!");
    const bool whole = again.exitCode == 0 && Updated(L"tw") &&
                       Read(L"tw", sim::Memory::kFlash, 0, 0x800) == testing_support::PatternBytes(0x800, 4);
    EXPECT_TRUE(whole) << "not recovered to the package's firmware";
    recovered += whole ? 1 : 0;
  }
  char line[200];
  std::snprintf(line, sizeof line,
                "Killed updater: %d points of %lld units, %d left in the loader, %d recorded as interrupted at the "
                "next start, %d recovered",
                kills, static_cast<long long>(units), inLoader, interrupted, recovered);
  knupdate_testing::PrintFigures(line);
}

// Another program's update under way is never taken for one left behind: while one holds the
// workstation's mark, what it has begun is left alone by a program that starts meanwhile.
TEST_F(InterruptedUpdateTest, AnUpdateUnderWayIsNotRecordedAsInterrupted) {
  m_package = MakePackage(true);
  ASSERT_TRUE(SetKey(L"holding", 0) && SetKey(L"fault.holdAfterUnits", 3));
  RunningProgram update(KnupdateCommand() + UpdateArguments());
  ASSERT_TRUE(Eventually([&] { return Key(L"holding", 0) == 1; }, "the update held at its third unit")) << update.Output();
  const ProgramRun history = Knupdate(L"history");
  EXPECT_EQ(history.exitCode, 0u);
  EXPECT_THAT(history.output, testing::Not(testing::HasSubstr(kInterrupted)));
  ASSERT_TRUE(SetKey(L"fault.holdAfterUnits", -1));
  EXPECT_EQ(update.WaitForExit(kUpdateTimeoutMs), 0u) << update.Output();
  EXPECT_THAT(HistoryResults(), testing::ElementsAre("Updated successfully!"));
}

// Once its instrument has left the loader, an update lets go of the mark and waits for it to come
// back before it records its success: a program that starts meanwhile finds the mark free, and
// must still leave that update's entry to it, or the update is recorded twice.
TEST_F(InterruptedUpdateTest, AnUpdateWaitingForItsInstrumentIsRecordedOnce) {
  for (const wchar_t* id : {L"tw", L"qm", L"vx"}) ASSERT_TRUE(bench().SetMode(id, sim::Mode::kAbsent));
  // Off the bus a while after each restart: time for the test to unplug it after its update.
  Plug(L"away", sim::Mode::kApplication, [](sim::Instrument& instrument) { instrument.reenumeration_ms = 15000; });
  RunningProgram update(KnupdateCommand() + L"update " + PackageArgument() + L" --device 0");
  const auto restarted = [&] {
    for (const std::string& line : knupdate_testing::Lines(testing_support::ReadFileBytes(bench().TracePath()))) {
      if (line.rfind("DFU close id=away flag=1", 0) == 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(Eventually(restarted, "the updated instrument told to start its application")) << update.Output();
  ASSERT_TRUE(bench().SetMode(L"away", sim::Mode::kAbsent));
  ASSERT_TRUE(Eventually([] { return !WorkstationUpdateMark::HeldElsewhere(); }, "the update's mark let go"))
      << update.Output();
  const ProgramRun history = Knupdate(L"history");
  EXPECT_EQ(history.exitCode, 0u) << history.output;
  ASSERT_EQ(update.WaitForExit(0), 0xFFFFFFFFu) << "the update did not wait for its instrument\n" << update.Output();
  EXPECT_TRUE(HistoryLines().empty()) << "recorded while its program still waits";
  // Plugged in again (within the half minute the update waits): it is back, and the update
  // records its success.
  ASSERT_TRUE(bench().WriteInt(sim::Bench::InstrumentSection(L"away"), L"reenumerationMs", 0));
  ASSERT_TRUE(bench().SetMode(L"away", sim::Mode::kApplication));
  EXPECT_EQ(update.WaitForExit(kUpdateTimeoutMs), 0u) << update.Output();
  EXPECT_THAT(HistoryResults(), testing::ElementsAre("Updated successfully!")) << history.output;
}

}  // namespace
