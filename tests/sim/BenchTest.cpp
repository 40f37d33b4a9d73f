// The bench model: instruments and their memories kept in the bench folder, and the pure
// rules both simulated sides apply to them.
#include "sim/bench/Bench.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/bench/TemporaryBench.h"
#include "sim/kndfu/DfuImage.h"
#include "sim/kndfu/TransferPlan.h"

namespace {

using sim::Bench;
using sim::Instrument;
using sim::Memory;
using sim::Mode;
using sim::Operation;

// Reads at most the first 4096 bytes in one ReadFile call and trims the buffer to the count
// actually read. A file that cannot be opened gives an empty string, so a missing trace fails the
// comparison rather than the test. Sharing read and write lets it open a file another handle still
// holds for writing.
std::string ReadWholeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text(4096, '\0');
  DWORD got = 0;
  ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &got, nullptr);
  CloseHandle(file);
  text.resize(got);
  return text;
}

// Every test gets its own TemporaryBench; SetUp stops the test at once when its folder could not
// be made, so no test runs against a half-made bench.
class BenchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.created()); }
  Bench& bench() { return temp_.bench(); }
  sim::TemporaryBench temp_;
};

TEST_F(BenchTest, InstrumentSurvivesSaveAndLoadWithEveryField) {
  // The values reach the edges of what is stored: characters beyond ASCII in product and serial, a
  // stamp beyond 32 bits, a flash top with its highest bit set and negative fault codes.
  Instrument saved = sim::MakeInstrument(L"qm1", L"QM 5xx \x00E9\x263A", 4100, Mode::kDfu);
  saved.serial = L"QM5-\x00E9 004711";
  saved.bus_address = 0x20;
  saved.mode_changed_at = 13370000123456LL;
  saved.reenumeration_ms = 2500;
  saved.driver_api_version = 0x0231;
  saved.sector_size = 2048;
  saved.flash_top = 0x80000000u;
  saved.app_start_address = 0x8000;
  saved.eeprom_size = 0x2000;
  saved.nand_size = 0x400000;
  saved.bytes_per_second = 65536;
  saved.transfer_size = 512;
  saved.params_fault = -5;
  saved.product_string_unreadable = true;
  // Three operations get three different fault fields, so a load that mixed up the per-operation
  // records would show below.
  saved.fault(Operation::kFlashErase).error_code = -21;
  saved.fault(Operation::kEepromWrite).verify_failure = true;
  saved.fault(Operation::kNandWrite).unplug_after = 4096;
  saved.fault(Operation::kNandWrite).skip = 2;
  ASSERT_TRUE(bench().Save(saved));

  Instrument loaded;
  ASSERT_TRUE(bench().Load(L"qm1", &loaded));
  EXPECT_EQ(saved.id, loaded.id);
  EXPECT_EQ(saved.product, loaded.product);
  EXPECT_EQ(saved.serial, loaded.serial);
  EXPECT_EQ(saved.model, loaded.model);
  EXPECT_EQ(saved.bus_address, loaded.bus_address);
  EXPECT_EQ(saved.mode, loaded.mode);
  EXPECT_EQ(saved.mode_changed_at, loaded.mode_changed_at);
  EXPECT_EQ(saved.reenumeration_ms, loaded.reenumeration_ms);
  EXPECT_EQ(saved.driver_api_version, loaded.driver_api_version);
  EXPECT_EQ(saved.sector_size, loaded.sector_size);
  EXPECT_EQ(saved.flash_top, loaded.flash_top);
  EXPECT_EQ(saved.app_start_address, loaded.app_start_address);
  EXPECT_EQ(saved.eeprom_size, loaded.eeprom_size);
  EXPECT_EQ(saved.nand_size, loaded.nand_size);
  EXPECT_EQ(saved.bytes_per_second, loaded.bytes_per_second);
  EXPECT_EQ(saved.transfer_size, loaded.transfer_size);
  EXPECT_EQ(saved.params_fault, loaded.params_fault);
  EXPECT_EQ(saved.product_string_unreadable, loaded.product_string_unreadable);
  // Compares every operation's record, the ones left at their defaults included, by casting each
  // index from 0 to kOperationCount-1 to Operation.
  for (int i = 0; i < sim::kOperationCount; ++i) {
    Operation op = static_cast<Operation>(i);
    EXPECT_EQ(saved.fault(op).verify_failure, loaded.fault(op).verify_failure) << i;
    EXPECT_EQ(saved.fault(op).error_code, loaded.fault(op).error_code) << i;
    EXPECT_EQ(saved.fault(op).unplug_after, loaded.fault(op).unplug_after) << i;
    EXPECT_EQ(saved.fault(op).skip, loaded.fault(op).skip) << i;
  }
}

TEST_F(BenchTest, KeepsTheOrderInstrumentsWereAddedInAndRefusesUnusableIds) {
  for (const wchar_t* id : {L"vx1", L"tw1", L"qm1"}) ASSERT_TRUE(bench().Save(sim::MakeInstrument(id, id, 1, Mode::kDfu)));
  // Saving an id already on the bench replaces its record (all[1] reads "again") but keeps the
  // place it was first added at.
  ASSERT_TRUE(bench().Save(sim::MakeInstrument(L"tw1", L"again", 2, Mode::kApplication)));
  // Save returns false for an id with a comma and for an empty id, and neither shows up in
  // InstrumentIds afterwards.
  EXPECT_FALSE(bench().Save(sim::MakeInstrument(L"a,b", L"comma", 3, Mode::kDfu)));
  EXPECT_FALSE(bench().Save(sim::MakeInstrument(L"", L"empty", 3, Mode::kDfu)));

  EXPECT_EQ((std::vector<std::wstring>{L"vx1", L"tw1", L"qm1"}), bench().InstrumentIds());
  std::vector<Instrument> all = bench().LoadAll();
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(L"again", all[1].product);
  Instrument missing;
  EXPECT_FALSE(bench().Load(L"nope", &missing));
}

// An instrument saved without a serial number names none; a bench written before instruments
// had one gives each its id, unique on the bench as a serial number is.
TEST_F(BenchTest, SerialNumbersOfBenchesWithoutThem) {
  Instrument none = sim::MakeInstrument(L"tw1", L"TW 3xx", 4181, Mode::kApplication);
  // An empty serial loads back empty; only a record lacking the key falls back to the id.
  none.serial.clear();
  ASSERT_TRUE(bench().Save(none));
  ASSERT_TRUE(bench().Save(sim::MakeInstrument(L"qm1", L"QM 5xx", 4100, Mode::kApplication)));
  // A null value makes WritePrivateProfileStringW delete the key, which leaves the section as a
  // bench written before serial numbers had it.
  ASSERT_TRUE(WritePrivateProfileStringW(Bench::InstrumentSection(L"qm1").c_str(), L"serial", nullptr,
                                         bench().IniPath().c_str()));
  Instrument loaded;
  ASSERT_TRUE(bench().Load(L"tw1", &loaded));
  EXPECT_EQ(loaded.serial, L"");
  ASSERT_TRUE(bench().Load(L"qm1", &loaded));
  EXPECT_EQ(loaded.serial, L"qm1");
}

// The USB simulation keeps its own keys in the instrument's section; saving the record must
// leave them alone.
TEST_F(BenchTest, SavingAnInstrumentKeepsKeysOfOtherSimulatedParts) {
  Instrument instrument = sim::MakeInstrument(L"tw1", L"TW 3xx", 4181, Mode::kApplication);
  ASSERT_TRUE(bench().Save(instrument));
  const std::wstring section = Bench::InstrumentSection(L"tw1");
  // Keys the record itself does not hold, written beside it in the same section.
  ASSERT_TRUE(bench().WriteInt(section, L"readyAfterPolls", 3));
  ASSERT_TRUE(bench().WriteString(section, L"fault.status", L"noReply"));
  // A changed field makes the second Save rewrite the record, which must not drop the two extra
  // keys.
  instrument.model = 4182;
  ASSERT_TRUE(bench().Save(instrument));
  EXPECT_EQ(3, bench().ReadInt(section, L"readyAfterPolls", 0));
  EXPECT_EQ(L"noReply", bench().ReadString(section, L"fault.status", L""));
}

// ReadInt takes decimal with a sign and hex with 0x; 0xFFFFFFFF comes back as 4294967295 in 64
// bits, not -1. Text that is no number gives the default 77, as an absent key does.
TEST_F(BenchTest, ReadsNumbersAsAPersonWritesThem) {
  const std::wstring section = Bench::InstrumentSection(L"x");
  struct Row {
    const wchar_t* text;
    std::int64_t expected;
  } rows[] = {{L"0x8000", 0x8000}, {L"0xFFFFFFFF", 0xFFFFFFFFLL}, {L"1024", 1024}, {L"-14", -14}, {L"garbage", 77}};
  for (const Row& row : rows) {
    ASSERT_TRUE(bench().WriteString(section, L"value", row.text));
    EXPECT_EQ(row.expected, bench().ReadInt(section, L"value", 77)) << row.text;
  }
  EXPECT_EQ(77, bench().ReadInt(section, L"absent", 77));
}

TEST_F(BenchTest, DriverStateDefaultsToPresentAndPersists) {
  EXPECT_EQ(sim::DfuDriver::kPresent, bench().GetDfuDriver());
  ASSERT_TRUE(bench().SetDfuDriver(sim::DfuDriver::kOutdated));
  // A second Bench over the same folder sees kOutdated, so the driver state lives in the folder,
  // not in the object.
  EXPECT_EQ(sim::DfuDriver::kOutdated, Bench(temp_.folder()).GetDfuDriver());
}

TEST_F(BenchTest, ModeChangeIsStampedWithTheBenchClock) {
  ASSERT_TRUE(bench().Save(sim::MakeInstrument(L"vx1", L"VX 5xx", 5, Mode::kApplication)));
  // NowMs taken on both sides of SetMode bounds the stamp it writes; an unknown id makes SetMode
  // return false.
  const std::int64_t before = Bench::NowMs();
  ASSERT_TRUE(bench().SetMode(L"vx1", Mode::kDfu));
  const std::int64_t after = Bench::NowMs();
  Instrument instrument;
  ASSERT_TRUE(bench().Load(L"vx1", &instrument));
  EXPECT_EQ(Mode::kDfu, instrument.mode);
  EXPECT_GE(instrument.mode_changed_at, before);
  EXPECT_LE(instrument.mode_changed_at, after);
  EXPECT_FALSE(bench().SetMode(L"nope", Mode::kDfu));
}

TEST_F(BenchTest, MemoryReadsErasedWhereNothingWasWrittenAndStaysInsideItsSize) {
  Instrument instrument = sim::MakeInstrument(L"vx1", L"VX 5xx", 5, Mode::kDfu);
  // An EEPROM of 0x200 bytes: one byte at 0x1FF ends exactly at the size and is accepted, two
  // bytes there run one past it. 0xFFFFFFFF plus 2 wraps to 1 in 32 bits and must still be
  // refused.
  instrument.eeprom_size = 0x200;
  ASSERT_TRUE(bench().Save(instrument));
  const std::uint8_t data[3] = {0x00, 0x11, 0x22};
  ASSERT_TRUE(bench().WriteMemory(L"vx1", Memory::kEeprom, 0x100, data, sizeof data));
  ASSERT_TRUE(bench().WriteMemory(L"vx1", Memory::kEeprom, 0x1FF, data, 1));
  EXPECT_FALSE(bench().WriteMemory(L"vx1", Memory::kEeprom, 0x1FF, data, 2));
  EXPECT_FALSE(bench().WriteMemory(L"vx1", Memory::kEeprom, 0xFFFFFFFFu, data, 2));

  // Bytes never written read as 0xFF, the erased value, across the whole memory.
  std::vector<std::uint8_t> all(0x200);
  ASSERT_TRUE(bench().ReadMemory(L"vx1", Memory::kEeprom, 0, all.data(), 0x200));
  std::vector<std::uint8_t> expected(0x200, 0xFF);
  expected[0x100] = 0x00;
  expected[0x101] = 0x11;
  expected[0x102] = 0x22;
  expected[0x1FF] = 0x00;
  EXPECT_EQ(expected, all);
  std::uint8_t flash[4];
  ASSERT_TRUE(bench().ReadMemory(L"vx1", Memory::kFlash, 0x100, flash, sizeof flash));
  EXPECT_EQ(0xFF, flash[0]);  // memories are separate files
  // Reading stops at the size as well: two bytes from 0x1FF are refused.
  EXPECT_FALSE(bench().ReadMemory(L"vx1", Memory::kEeprom, 0x1FF, all.data(), 2));
}

TEST_F(BenchTest, FaultWithSkipLetsThatManyOperationsThrough) {
  Instrument instrument = sim::MakeInstrument(L"vx1", L"VX 5xx", 5, Mode::kDfu);
  instrument.fault(Operation::kNandWrite).verify_failure = true;
  instrument.fault(Operation::kNandWrite).skip = 2;
  ASSERT_TRUE(bench().Save(instrument));
  std::vector<bool> applied;
  // skip 2 lets the first two calls through, each using one up; from the third on the fault
  // applies every time and does not clear itself. An operation with no fault set gives false.
  for (int i = 0; i < 4; ++i) applied.push_back(bench().TakeFault(L"vx1", Operation::kNandWrite));
  EXPECT_EQ((std::vector<bool>{false, false, true, true}), applied);
  EXPECT_FALSE(bench().TakeFault(L"vx1", Operation::kEepromWrite));
}

TEST_F(BenchTest, TraceCollectsLinesInOrder) {
  ASSERT_TRUE(bench().AppendTrace("> 01 09 03"));
  ASSERT_TRUE(bench().AppendTrace("< 01 07"));
  // Each line is written with "\n" after it, in call order.
  EXPECT_EQ("> 01 09 03\n< 01 07\n", ReadWholeFile(bench().TracePath()));
}

// lingerMs defaults to 0, so most cases leave it out.
struct VisibilityCase {
  const char* scenario;
  Mode mode;
  std::int64_t now;
  Mode expected;
  std::uint32_t lingerMs = 0;
};

class VisibleModeTest : public ::testing::TestWithParam<VisibilityCase> {};

// Mode changed at 1000 with a re-enumeration delay of 500 ms (after the loader's linger).
TEST_P(VisibleModeTest, InstrumentIsOffTheBusDuringItsReenumeration) {
  Instrument instrument;
  instrument.mode = GetParam().mode;
  instrument.mode_changed_at = 1000;
  instrument.reenumeration_ms = 500;
  instrument.loader_linger_ms = GetParam().lingerMs;
  // Worked from 1000 and 500: off the bus in [1000,1500), visible from 1500. With a linger of 300
  // on the way to the application it still shows DFU until 1300, is off the bus from 1300 to 1800
  // and shows the application from 1800. Entering DFU does not linger; absent and dead instruments
  // never show.
  EXPECT_EQ(GetParam().expected, sim::VisibleMode(instrument, GetParam().now));
}

INSTANTIATE_TEST_SUITE_P(
    Delays, VisibleModeTest,
    ::testing::Values(VisibilityCase{"DfuRightAfterTheChange", Mode::kDfu, 1000, Mode::kAbsent},
                      VisibilityCase{"DfuOneMillisecondEarly", Mode::kDfu, 1499, Mode::kAbsent},
                      VisibilityCase{"DfuWhenTheDelayHasPassed", Mode::kDfu, 1500, Mode::kDfu},
                      VisibilityCase{"ApplicationAfterRestart", Mode::kApplication, 2000, Mode::kApplication},
                      VisibilityCase{"ApplicationDuringRestart", Mode::kApplication, 1200, Mode::kAbsent},
                      VisibilityCase{"UnpluggedStaysAway", Mode::kAbsent, 9000, Mode::kAbsent},
                      VisibilityCase{"DeadNeverEnumerates", Mode::kDead, 9000, Mode::kAbsent},
                      VisibilityCase{"LingersInTheLoader", Mode::kApplication, 1299, Mode::kDfu, 300},
                      VisibilityCase{"OffTheBusAfterLingering", Mode::kApplication, 1799, Mode::kAbsent, 300},
                      VisibilityCase{"ApplicationAfterLingering", Mode::kApplication, 1800, Mode::kApplication, 300},
                      VisibilityCase{"OnlyTheWayOutLingers", Mode::kDfu, 1000, Mode::kAbsent, 300}),
    [](const ::testing::TestParamInfo<VisibilityCase>& info) { return std::string(info.param.scenario); });

// What an instrument starts at power-on, by the last word of its flash and whether a write into
// its boot area was cut.
TEST(PowerOnModeTest, StartsItsApplicationOnlyOnceTheLastWordIsWritten) {
  // Only a last word of all 0xFF counts as erased: a single written byte is enough to start the
  // application. A cut boot-area write gives kDead whatever the word holds.
  const std::uint8_t erased[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const std::uint8_t oneByte[4] = {0xFF, 0xFF, 0xFF, 0x00};
  const std::uint8_t written[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(Mode::kDfu, sim::PowerOnMode(false, erased));
  EXPECT_EQ(Mode::kApplication, sim::PowerOnMode(false, oneByte));
  EXPECT_EQ(Mode::kApplication, sim::PowerOnMode(false, written));
  EXPECT_EQ(Mode::kDead, sim::PowerOnMode(true, written));
  EXPECT_EQ(Mode::kDead, sim::PowerOnMode(true, erased));
  // Starts from another mode so that ParseMode really writing kDead can be seen.
  Mode parsed = Mode::kApplication;
  EXPECT_TRUE(sim::ParseMode(sim::ModeName(Mode::kDead), &parsed));
  EXPECT_EQ(Mode::kDead, parsed);
}

// RangeInside(address, length, size): a range ending exactly at size passes, as does an empty one
// at size, but a start past size fails even with length 0. 0xFFFFFF00 plus 0x200 wraps to 0x100 in
// 32 bits and still fails.
TEST(RangeInsideTest, AcceptsRangesUpToTheEndAndNothingThatWrapsAround) {
  EXPECT_TRUE(sim::RangeInside(0, 0, 0));
  EXPECT_TRUE(sim::RangeInside(0x3FC00, 0x400, 0x40000));
  EXPECT_TRUE(sim::RangeInside(0x40000, 0, 0x40000));
  EXPECT_FALSE(sim::RangeInside(0x3FC00, 0x401, 0x40000));
  EXPECT_FALSE(sim::RangeInside(0x40001, 0, 0x40000));
  EXPECT_FALSE(sim::RangeInside(0xFFFFFF00u, 0x200, 0x40000));
}

struct PlanCase {
  std::uint32_t length;
  std::uint32_t block;
  std::uint32_t units;
  std::uint32_t unit_bytes;
  std::uint32_t last_unit;
};

// 1000 bytes in blocks of 256 make 4 units, the last 1000-768=232. A length below a block gives
// one unit of that length, 0 gives none. 0xFFFF units of 16 still fit, but one byte more would
// need 0x10000, so the unit grows to 32: 1048561 bytes make 0x8000 units, the last 17. 64 MiB in
// 1024-byte blocks likewise become 0x8000 units of 2048.
TEST(TransferPlanTest, UnitsAreBlocksAndFitTheSixteenBitProgressRange) {
  const PlanCase cases[] = {
      {0, 1024, 0, 0, 0},
      {1000, 256, 4, 256, 232},
      {1024, 1024, 1, 1024, 1024},
      {100, 1024, 1, 100, 100},
      {0xFFFF * 16u, 16, 0xFFFF, 16, 16},
      {0xFFFF * 16u + 1, 16, 0x8000, 32, 17},
      {64u << 20, 1024, 0x8000, 2048, 2048},
  };
  for (const PlanCase& c : cases) {
    kndfu::TransferPlan plan = kndfu::PlanTransfer(c.length, c.block);
    EXPECT_LE(plan.units, kndfu::kMaxProgressUnits) << c.length;
    EXPECT_EQ(c.units, plan.units) << c.length;
    EXPECT_EQ(c.unit_bytes, plan.unit_bytes) << c.length;
    // With no units there is no last unit to ask about.
    if (plan.units > 0) {
      EXPECT_EQ(c.last_unit, kndfu::UnitLength(plan, c.length, plan.units - 1)) << c.length;
    }
  }
}

TEST(DfuImageTest, SuffixIsRecognisedOnlyIntact) {
  std::vector<std::uint8_t> image(300);
  // A varying payload gives the suffix's check real content: flipping one payload bit must make
  // the image unrecognised, so the check covers the payload. The first 15 bytes hold no suffix,
  // and the bare 300 bytes do not end in one.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  kndfu::AppendDfuSuffix(&image);
  std::uint32_t payload = 0;
  ASSERT_TRUE(kndfu::DfuImagePayload(image.data(), static_cast<std::uint32_t>(image.size()), &payload));
  EXPECT_EQ(300u, payload);

  std::vector<std::uint8_t> damaged = image;
  damaged[10] ^= 1;
  EXPECT_FALSE(kndfu::DfuImagePayload(damaged.data(), static_cast<std::uint32_t>(damaged.size()), &payload));
  EXPECT_FALSE(kndfu::DfuImagePayload(image.data(), 15, &payload));
  EXPECT_FALSE(kndfu::DfuImagePayload(image.data(), 300, &payload));  // payload alone: no suffix
}

}  // namespace
