// What an update carries from stage to stage, and the record it leaves.
#include "procedure/UpdateSession.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SetClock : public Clock {
 public:
  std::uint64_t Milliseconds() const override { return now; }
  std::wstring UtcTimestamp() const override { return L"2026-12-10T15:04:05Z"; }
  std::uint64_t now = 0;
};

// The record of an ended update: the package check's result as it was, the entry, the time
// from "Download" to the end, and the text on one line (the line feed some texts end in
// shapes a message box).
TEST(UpdateSessionTest, AFinishedRecordHoldsThePackageTheEntryAndTheDuration) {
  SetClock clock;
  UpdateSession session(clock);
  clock.now = 7000;
  session.Begin();
  session.SetEntry(L"Device 0: TW 3xx");
  PreparedPackage package;
  package.packagePath = L"C:\\packages\\tw.kn";
  package.deviceType = L"TW 3xx";
  package.deviceTypeCheck = 11;
  package.checks = {22, 33, 44, 55};
  package.withBootloader = true;
  package.signedImages.signer = L"Maker";
  session.SetPackage(package);
  clock.now = 7000 + 18250;
  const HistoryRecord record =
      session.FinishedRecord(RecordOutcome::kFailed, L"Error Device disconnected (-12) reported during downloading media file!\n");
  EXPECT_EQ(record.result, L"Error Device disconnected (-12) reported during downloading media file!");
  EXPECT_EQ(record.startedUtc, L"2026-12-10T15:04:05Z");
  EXPECT_EQ(record.entry, L"Device 0: TW 3xx");
  EXPECT_EQ(record.package, L"C:\\packages\\tw.kn");
  EXPECT_EQ(record.deviceType, L"TW 3xx");
  EXPECT_EQ(record.deviceTypeCheck, 11u);
  EXPECT_EQ(record.programCheck, 22u);
  EXPECT_EQ(record.mediaCheck, 33u);
  EXPECT_EQ(record.dataCheck, 44u);
  EXPECT_EQ(record.bootloaderCheck, 55u);
  EXPECT_TRUE(record.withBootloader);
  EXPECT_EQ(record.signer, L"Maker");
  EXPECT_EQ(record.serial, L"");
  session.SetSerial(L"TW3-000123");
  EXPECT_EQ(session.FinishedRecord(RecordOutcome::kFailed, L"x").serial, L"TW3-000123");
  EXPECT_EQ(record.durationMs, 18250u);
  EXPECT_EQ(session.FinishedRecord(RecordOutcome::kFailed, L"x", 7000 + 5).durationMs, 5u) << "ended at a given time";
}

// What a device or a package said reaches a record whole: a U+0000 in a serial number, a
// product text or a device type would end the text in a database, so it is written \x00.
// The record as begun says that the update was interrupted, should it never end.
TEST(UpdateSessionTest, RecordsCarryNoNulAndTheBegunOneSaysInterrupted) {
  SetClock clock;
  UpdateSession session(clock);
  session.Begin();
  session.SetEntry(std::wstring(L"Device 0: TW\0 3xx", 17));
  session.SetSerial(std::wstring(L"SN\0" L"1", 4));
  PreparedPackage package;
  package.deviceType = std::wstring(L"TW\0" L"3xx", 6);
  session.SetPackage(package);
  clock.now = 9000;
  const HistoryRecord record = session.FinishedRecord(RecordOutcome::kSucceeded, L"Updated successfully!");
  EXPECT_EQ(record.serial, L"SN\\x001");
  EXPECT_EQ(record.entry, L"Device 0: TW\\x00 3xx");
  EXPECT_EQ(record.deviceType, L"TW\\x003xx");
  EXPECT_EQ(record.outcome, RecordOutcome::kSucceeded);
  const HistoryRecord begun = session.BegunRecord();
  EXPECT_EQ(begun.result, kUpdateInterrupted);
  EXPECT_EQ(begun.outcome, RecordOutcome::kInterrupted);
  EXPECT_EQ(begun.durationMs, 0u);
  EXPECT_EQ(begun.serial, record.serial);
}

}  // namespace
