// A station's memory of one instrument through what the list shows after its update: when it is
// still taken for the one updated (not updated again) and when it counts as plugged in anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/knupdate/UpdatedInstruments.h"

namespace {

// The one path every step adds, fails or asks about; the application entry in each list carries
// it, while the loader entry carries an empty path and shares only the product name.
const std::wstring kPath = L"\\\\?\\usb#vid_f055&pid_0001#unit#{guid}";

// What the list shows: the instrument in application mode, and one of its type in the loader.
std::vector<ListedDevice> List(bool listed, bool oneInLoader) {
  std::vector<ListedDevice> entries;
  // The instrument itself as the list shows it in application mode: index 0, kind kApplication,
  // with kPath as its path.
  if (listed) entries.push_back({0, L"Device 0: TW 3xx", {DeviceKind::kApplication, 0}, kPath, L"TW 3xx", 0});
  // One instrument of the same type in the loader: kind kDfu, index 1, no path, so nothing in the
  // entry ties it to kPath beyond its name.
  if (oneInLoader) entries.push_back({1, L"Device 1: TW 3xx", {DeviceKind::kDfu, 0}, std::wstring(), L"TW 3xx", 1});
  return entries;
}

// Each op is one call on the memory: the two update ops differ only in whether the instrument came
// back listed, and kLook is Forget with the current list.
enum class Op { kUpdatedAndBack, kUpdatedNotBack, kFailed, kLook };
enum Shown { kNowhere, kListed, kInLoader };

// at is the clock value handed to the call, in the units of kSettleMs; kept is what Contains must
// answer after the step; anotherProgramUpdated reaches only Forget and defaults to false so most
// cases leave it out.
struct Step {
  Op op;
  Shown shown;
  std::uint64_t at;
  bool kept;  // remembered after the step
  bool anotherProgramUpdated = false;
};

struct MemoryCase {
  const char* name;
  std::vector<Step> steps;
};

class UpdatedInstrumentsTest : public ::testing::TestWithParam<MemoryCase> {};

// One memory lives through all the steps of a case, so each step sees what the earlier ones left
// behind, and a failed check names the step index.
TEST_P(UpdatedInstrumentsTest, RemembersTheInstrumentOncePerPlugIn) {
  UpdatedInstruments memory;
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    // kListed and kInLoader exclude each other, so the list holds at most one entry and is empty
    // for kNowhere.
    const std::vector<ListedDevice> list = List(step.shown == kListed, step.shown == kInLoader);
    switch (step.op) {
      case Op::kUpdatedAndBack: memory.AddUpdated(kPath, true, step.at); break;
      case Op::kUpdatedNotBack: memory.AddUpdated(kPath, false, step.at); break;
      // AddFailed gets the list as it is at the failure, so whether the instrument was listed, in
      // the loader or gone then decides what later unplugs forget it.
      case Op::kFailed: memory.AddFailed(kPath, list, step.at); break;
      case Op::kLook: memory.Forget(list, step.anotherProgramUpdated, step.at); break;
    }
    EXPECT_EQ(memory.Contains(kPath), step.kept) << "step " << i;
  }
}

// Cases use the class's own windows, so their edges follow those constants: kept at kSettle, gone
// at kSettle + 1, so the settle limit counts as still waiting.
constexpr std::uint64_t kSettle = UpdatedInstruments::kSettleMs, kComeBack = UpdatedInstruments::kRestartAfterOtherProgramMs;

// In FailedThenUpdatedByAnotherProgram the wait starts at the other program's update at 1000: a
// look at 1000 + kComeBack still keeps it, while 1001 + kComeBack drops it unless it came back
// listed, in which case only its next absence drops it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatedInstrumentsTest,
    testing::Values(
        MemoryCase{"BackAfterItsUpdateUntilUnplugged",
                   {{Op::kUpdatedAndBack, kListed, 0, true}, {Op::kLook, kListed, 600000, true},
                    {Op::kLook, kNowhere, 601000, false}}},
        MemoryCase{"SlowToComeBackKeptForAWhile",
                   {{Op::kUpdatedNotBack, kNowhere, 0, true}, {Op::kLook, kNowhere, kSettle, true},
                    {Op::kLook, kListed, kSettle, true}, {Op::kLook, kListed, 10 * kSettle, true}}},
        MemoryCase{"NeverBackForgotten",
                   {{Op::kUpdatedNotBack, kNowhere, 0, true}, {Op::kLook, kNowhere, kSettle + 1, false}}},
        MemoryCase{"OnItsWayMayBeTheOneInTheLoader",
                   {{Op::kUpdatedNotBack, kNowhere, 0, true}, {Op::kLook, kInLoader, 2 * kSettle, true},
                    {Op::kLook, kNowhere, 2 * kSettle + 1, false}}},
        MemoryCase{"FailedStillListedNotTriedAgainUntilUnplugged",
                   {{Op::kFailed, kListed, 0, true}, {Op::kLook, kListed, 600000, true},
                    {Op::kLook, kNowhere, 601000, false}}},
        MemoryCase{"FailedInItsLoaderUntilUnpluggedThere",
                   {{Op::kFailed, kInLoader, 0, true}, {Op::kLook, kInLoader, 600000, true},
                    {Op::kLook, kNowhere, 601000, false}}},
        MemoryCase{"FailedAndPulledOutTriedAgainWhenPluggedIn",
                   {{Op::kFailed, kNowhere, 0, true}, {Op::kLook, kNowhere, 600000, true},
                    {Op::kLook, kListed, 601000, false}}},
        MemoryCase{"PulledOutThenUpdatedFromItsLoaderByAnotherProgram",
                   {{Op::kFailed, kNowhere, 0, true}, {Op::kLook, kInLoader, 1000, true},
                    {Op::kLook, kInLoader, 2000, true, true}, {Op::kLook, kNowhere, 3000, true},
                    {Op::kLook, kListed, 4000, true}, {Op::kLook, kNowhere, 5000, false}}},
        MemoryCase{"PulledOutBackInItsLoaderThenUnpluggedThere",
                   {{Op::kFailed, kNowhere, 0, true}, {Op::kLook, kInLoader, 1000, true},
                    {Op::kLook, kNowhere, 2000, false}}},
        MemoryCase{"PulledOutWhileAnotherProgramUpdatedNoneInTheLoader",
                   {{Op::kFailed, kNowhere, 0, true}, {Op::kLook, kNowhere, 1000, true, true},
                    {Op::kLook, kListed, 2000, false}}},
        MemoryCase{"FailedThenUpdatedByAnotherProgramComesBack",
                   {{Op::kFailed, kInLoader, 0, true}, {Op::kLook, kNowhere, 1000, true, true},
                    {Op::kLook, kNowhere, 1000 + kComeBack, true}, {Op::kLook, kListed, 1000 + kComeBack, true},
                    {Op::kLook, kNowhere, 1001 + kComeBack, false}}},
        MemoryCase{"FailedThenUpdatedByAnotherProgramNeverBack",
                   {{Op::kFailed, kInLoader, 0, true}, {Op::kLook, kNowhere, 1000, true, true},
                    {Op::kLook, kNowhere, 1001 + kComeBack, false}}},
        MemoryCase{"AnotherProgramsUpdateWhileItStillWaitsCountsWhenItLeaves",
                   {{Op::kFailed, kInLoader, 0, true}, {Op::kLook, kInLoader, 1000, true, true},
                    {Op::kLook, kNowhere, 2000, true}, {Op::kLook, kListed, 3000, true}}}),
    [](const testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

}  // namespace
