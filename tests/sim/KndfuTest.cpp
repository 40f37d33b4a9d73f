// Our kndfu.dll on a bench, reached through the program's own binding, as the updater uses it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dfu/DfuLibrary.h"
#include "sim/bench/TemporaryBench.h"
#include "sim/kndfu/DfuImage.h"
#include "sim/kndfu/DfuResult.h"
#include "tests/sim/NotificationWindow.h"

namespace {

using sim::Instrument;
using sim::Memory;
using sim::Mode;
using sim::Operation;

// The bench clock is far past 0 plus any delay used here, so a stamp of 0 counts as re-enumerated
// long ago.
constexpr std::int64_t kLongAgo = 0;
constexpr std::uint32_t kNoSuchHandle = 0x7EADBEEF;

// Small memories and blocks so every path runs in a few units.
Instrument DfuInstrument(const std::wstring& id, const std::wstring& product, std::uint32_t model) {
  Instrument instrument = sim::MakeInstrument(id, product, model, Mode::kDfu);
  instrument.mode_changed_at = kLongAgo;
  // A minute of re-enumeration: any instrument whose mode changes during a test stays off the bus
  // for the rest of it, which the open, restart and power-cut tests rely on.
  instrument.reenumeration_ms = 60000;
  // With 256-byte transfers and 1024-byte sectors, flash runs from the application at 0x1000 to
  // 0x8000, whose last sector is 0x7C00 to 0x8000; the EEPROM holds 0x800 bytes and the NAND
  // 0x4000.
  instrument.transfer_size = 256;
  instrument.sector_size = 1024;
  instrument.flash_top = 0x8000;
  instrument.app_start_address = 0x1000;
  instrument.eeprom_size = 0x800;
  instrument.nand_size = 0x4000;
  return instrument;
}

// Byte i is seed + 13*i, wrapped to 8 bits, so neighbouring bytes differ and a stored copy can be
// told from erased memory and from a pattern with another seed.
std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 13);
  return data;
}

// Begin and VerifyBegin carry the unit count of their pass, Progress the zero-based unit just
// done; kDone and kFailed carry 0.
Notification Begin(std::uint32_t n) { return {UM_DFU_WRITE_BEGIN, n}; }
Notification VerifyBegin(std::uint32_t n) { return {UM_DFU_VERIFY_BEGIN, n}; }
Notification Progress(std::uint32_t position) { return {UM_DFU_PROGRESS, position}; }
const Notification kDone{UM_DFU_DONE, 0};
const Notification kFailed{UM_DFU_FAILED, 0};

// The messages of whole passes over n units: the write's begin and its n progress steps, then,
// with verify, the same again for the read-back. The closing kDone or kFailed is left to the
// caller.
std::vector<Notification> Passes(std::uint32_t n, bool verify) {
  std::vector<Notification> expected{Begin(n)};
  for (std::uint32_t i = 0; i < n; ++i) expected.push_back(Progress(i));
  if (!verify) return expected;
  expected.push_back(VerifyBegin(n));
  for (std::uint32_t i = 0; i < n; ++i) expected.push_back(Progress(i));
  return expected;
}

class KndfuTest : public ::testing::Test {
 protected:
  // Activate makes the library find this bench; LoadDfuLibrary must then report ready, which also
  // binds the pfn pointers every test below calls.
  void SetUp() override {
    ASSERT_TRUE(temp_.created());
    ASSERT_TRUE(temp_.Activate());
    ASSERT_EQ(kDfuReady, LoadDfuLibrary());
  }
  // The library finds its bench through this variable; clearing it keeps a later test from
  // reaching this test's folder.
  void TearDown() override { SetEnvironmentVariableW(sim::Bench::kEnvironmentVariable, nullptr); }

  sim::Bench& bench() { return temp_.bench(); }

  void Add(const Instrument& instrument) { ASSERT_TRUE(bench().Save(instrument)); }

  // The index counts only instruments the library can see. A failed open is recorded but the test
  // goes on with handle 0, which other calls answer with kInvalidHandle.
  DfuHandle Open(int index) {
    DfuDeviceInfo info{};
    DfuHandle handle = 0;
    EXPECT_EQ(kndfu::kOk, pfnLMDFUDeviceOpen(index, &info, &handle)) << index;
    return handle;
  }

  // Reads the bench's memory directly, past the library, so it shows what was really stored.
  std::vector<std::uint8_t> Stored(const std::wstring& id, sim::Memory memory, std::uint32_t address,
                                   std::uint32_t length) {
    std::vector<std::uint8_t> data(length);
    EXPECT_TRUE(bench().ReadMemory(id, memory, address, data.data(), length));
    return data;
  }

  // Re-reads the record after the library changed it on the bench: mode, stamp, counters and fault
  // fields.
  Instrument Reload(const std::wstring& id) {
    Instrument instrument;
    EXPECT_TRUE(bench().Load(id, &instrument));
    return instrument;
  }

  sim::TemporaryBench temp_;
};

// --- start-up -------------------------------------------------------------------------------

struct InitCase {
  const char* scenario;
  std::function<void(sim::TemporaryBench&)> arrange;
  int expected;
};

class KndfuInitTest : public ::testing::TestWithParam<InitCase> {};

// Calling init again after LoadDfuLibrary gives the same code, so init reports the bench's state
// on each call. When it is not ready, opening a device gives kNotInitialised.
TEST_P(KndfuInitTest, ReportsTheDriverStateOfTheBenchEveryTimeItIsCalled) {
  sim::TemporaryBench temp;
  ASSERT_TRUE(temp.created());
  ASSERT_TRUE(temp.Activate());
  GetParam().arrange(temp);
  EXPECT_EQ(GetParam().expected, LoadDfuLibrary());
  EXPECT_EQ(GetParam().expected, pfnLMDFUInit());
  if (GetParam().expected != kDfuReady) {
    DfuDeviceInfo info{};
    DfuHandle handle = 0;
    EXPECT_EQ(kndfu::kNotInitialised, pfnLMDFUDeviceOpen(0, &info, &handle));
  }
  // No fixture clears the variable for this test, so it does so itself.
  SetEnvironmentVariableW(sim::Bench::kEnvironmentVariable, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Benches, KndfuInitTest,
    ::testing::Values(
        InitCase{"Ready", [](sim::TemporaryBench&) {}, kDfuReady},
        InitCase{"NoBenchVariable",
                 [](sim::TemporaryBench&) { SetEnvironmentVariableW(sim::Bench::kEnvironmentVariable, nullptr); },
                 kDfuDriverNotFound},
        InitCase{"FolderWithoutBench",
                 [](sim::TemporaryBench& temp) {
                   // A path that holds no bench, as against leaving the variable unset.
                   SetEnvironmentVariableW(sim::Bench::kEnvironmentVariable, (temp.folder() + L"\\none").c_str());
                 },
                 kDfuDriverNotFound},
        InitCase{"DriverMissing", [](sim::TemporaryBench& temp) { temp.bench().SetDfuDriver(sim::DfuDriver::kMissing); },
                 kDfuDriverNotFound},
        InitCase{"DriverOutdated",
                 [](sim::TemporaryBench& temp) { temp.bench().SetDfuDriver(sim::DfuDriver::kOutdated); },
                 kDfuWrongDriverVersion}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.scenario); });

// What the updater's start-up check and its error texts rely on, with nothing set up.
TEST(KndfuLoadedByPathTest, WithoutABenchInitReportsNoDriverAndEveryCodeHasText) {
  // Loads the DLL from the test program's folder by its path and looks up its exports by name,
  // apart from the DfuLibrary binding; the variable is cleared so no bench is found.
  SetEnvironmentVariableW(sim::Bench::kEnvironmentVariable, nullptr);
  wchar_t exe[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::wstring path(exe, length);
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"kndfu.dll";
  HMODULE library = LoadLibraryW(path.c_str());
  ASSERT_NE(nullptr, library);

  const char* names[] = {"LMDFUInit",         "LMDFUDeviceOpen",     "LMDFUDeviceClose",
                         "LMDFUDeviceStringGet", "LMDFUDeviceASCIIStringGet", "LMDFUParamsGet",
                         "LMDFUIsValidImage", "LMDFUDownload",       "LMDFUDownloadBin",
                         "LMDFUWriteNand",    "LMDFUWriteEEP",       "LMDFUErase",
                         "LMDFUBlankCheck",   "LMDFUUpload",         "LMDFUStatusGet",
                         "LMDFUErrorStringGet", "LMDFUModeSwitch",   "LMDFUDevTypeGet"};
  // All 18 entry points must be exported under these names.
  for (const char* name : names) EXPECT_NE(nullptr, reinterpret_cast<void*>(GetProcAddress(library, name))) << name;

  auto init = reinterpret_cast<tLMDFUInit>(reinterpret_cast<void*>(GetProcAddress(library, "LMDFUInit")));
  auto text = reinterpret_cast<tLMDFUErrorStringGet>(
      reinterpret_cast<void*>(GetProcAddress(library, "LMDFUErrorStringGet")));
  ASSERT_NE(nullptr, init);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(kDfuDriverNotFound, init());

  // Unknown codes, -1234 and 7, share one generic text. Each code in kAllResults needs its own
  // text: not null, not empty, not the generic one and unlike every text before it. The null check
  // comes first, since a std::string cannot be built from a null pointer.
  const std::string generic = text(-1234);
  EXPECT_FALSE(generic.empty());
  EXPECT_EQ(generic, text(7));
  std::vector<std::string> seen;
  for (int code : kndfu::kAllResults) {
    ASSERT_NE(nullptr, text(code));
    const std::string message = text(code);
    EXPECT_FALSE(message.empty()) << code;
    EXPECT_NE(generic, message) << code;
    for (const std::string& other : seen) EXPECT_NE(other, message) << code;
    seen.push_back(message);
  }
}

// --- devices --------------------------------------------------------------------------------

TEST_F(KndfuTest, OpensDfuInstrumentsInBenchOrderOnceTheirReenumerationIsOver) {
  // Bench order: an application, a DFU instrument, an absent one, one that changed mode just now
  // (inside its 60 s), one 61 s ago and another DFU one. Only DFU instruments past their
  // re-enumeration can be opened, so indexes 0, 1 and 2 give models 11, 14 and 15.
  Add(sim::MakeInstrument(L"app", L"TW 3xx", 10, Mode::kApplication));
  Add(DfuInstrument(L"first", L"VX 5xx", 11));
  Add(sim::MakeInstrument(L"gone", L"QM 5xx", 12, Mode::kAbsent));
  Instrument arriving = DfuInstrument(L"arriving", L"VX 5xx", 13);
  arriving.mode_changed_at = sim::Bench::NowMs();
  Add(arriving);
  Instrument arrived = DfuInstrument(L"arrived", L"VX 3xx", 14);
  arrived.mode_changed_at = sim::Bench::NowMs() - 61000;
  Add(arrived);
  Add(DfuInstrument(L"last", L"VX 3xx", 15));

  auto models = [&]() {
    std::vector<std::uint32_t> found;
    // Opens indexes from 0 up until the first failure, closing each without restart so the next
    // round sees the same bench.
    for (int k = 0;; ++k) {
      DfuDeviceInfo info{};
      DfuHandle handle = 0;
      if (pfnLMDFUDeviceOpen(k, &info, &handle) != kndfu::kOk) break;
      EXPECT_NE(0u, handle);
      std::uint32_t model = 0;
      EXPECT_EQ(kndfu::kOk, pfnLMDFUDevTypeGet(handle, &model));
      found.push_back(model);
      pfnLMDFUDeviceClose(handle, 0);
    }
    return found;
  };
  EXPECT_EQ((std::vector<std::uint32_t>{11, 14, 15}), models());
  // A second round gives the same list: opening and closing changed nothing.
  EXPECT_EQ((std::vector<std::uint32_t>{11, 14, 15}), models());

  // Moving the stamp back 60 s ends the delay; model 13 then takes its place in bench order,
  // between 11 and 14, not at the end.
  arriving.mode_changed_at -= 60000;
  Add(arriving);
  EXPECT_EQ((std::vector<std::uint32_t>{11, 13, 14, 15}), models());

  DfuDeviceInfo info{};
  DfuHandle handle = 0;
  // Four visible instruments make index 4 one past the end; a negative index is refused too.
  EXPECT_EQ(kndfu::kNoDevice, pfnLMDFUDeviceOpen(4, &info, &handle));
  EXPECT_EQ(kndfu::kNoDevice, pfnLMDFUDeviceOpen(-1, &info, &handle));
}

TEST_F(KndfuTest, ProductStringComesByTheIndexOfTheDeviceRecord) {
  Add(DfuInstrument(L"vx", L"VX 5xx", 1));
  Add(DfuInstrument(L"wide", L"QM \x263A\x00E9", 2));
  Instrument mute = DfuInstrument(L"mute", L"VX 3xx", 3);
  mute.product_string_unreadable = true;
  Add(mute);

  struct Row {
    int index;
    std::string ascii;
    std::wstring wide;
  } rows[] = {{0, "VX 5xx", L"VX 5xx"}, {1, "QM ?\xE9", L"QM \x263A\x00E9"}};
  for (const Row& row : rows) {
    DfuDeviceInfo info{};
    DfuHandle handle = 0;
    ASSERT_EQ(kndfu::kOk, pfnLMDFUDeviceOpen(row.index, &info, &handle));
    std::uint32_t string_index = 0;
    // The string index is read as four bytes at offset 12 of the DfuDeviceInfo the open filled in.
    std::memcpy(&string_index, reinterpret_cast<const std::uint8_t*>(&info) + 12, 4);
    char ascii[1024];
    // Filling with 'x' first makes a missing terminator show in the comparison; the length given
    // back excludes the terminator.
    std::memset(ascii, 'x', sizeof ascii);
    std::uint32_t length = sizeof ascii;
    EXPECT_EQ(kndfu::kOk, pfnLMDFUDeviceASCIIStringGet(handle, string_index, ascii, &length));
    EXPECT_EQ(row.ascii, std::string(ascii));
    EXPECT_EQ(row.ascii.size(), length);
    wchar_t wide[64];
    length = 64;
    EXPECT_EQ(kndfu::kOk, pfnLMDFUDeviceStringGet(handle, string_index, 0x0409, wide, &length));
    EXPECT_EQ(row.wide, std::wstring(wide));

    char small[4];
    length = sizeof small;
    // Four bytes are too small; length then tells the size needed, terminator included: 7 for the
    // six characters of "VX 5xx".
    EXPECT_EQ(kndfu::kBufferTooSmall, pfnLMDFUDeviceASCIIStringGet(handle, string_index, small, &length));
    EXPECT_EQ(row.ascii.size() + 1, length);
    length = sizeof ascii;
    // Five past the product's index names no string.
    EXPECT_EQ(kndfu::kStringUnavailable, pfnLMDFUDeviceASCIIStringGet(handle, string_index + 5, ascii, &length));
  }

  char ascii[1024];
  std::uint32_t length = sizeof ascii;
  // The third instrument, marked unreadable, answers kStringUnavailable for its product string.
  EXPECT_EQ(kndfu::kStringUnavailable, pfnLMDFUDeviceASCIIStringGet(Open(2), 2, ascii, &length));
}

TEST_F(KndfuTest, ParamsGiveTheGeometryOrTheInjectedFault) {
  Instrument good = DfuInstrument(L"good", L"VX 5xx", 1);
  good.sector_size = 2048;
  good.flash_top = 0x40000;
  good.app_start_address = 0x4000;
  Add(good);
  Instrument bad = DfuInstrument(L"bad", L"VX 5xx", 2);
  bad.params_fault = kndfu::kParamsUnreadable;
  Add(bad);

  DfuFlashParams params;
  // Bytes of 0xCC mark any field the call left unwritten.
  std::memset(&params, 0xCC, sizeof params);
  EXPECT_EQ(kndfu::kOk, pfnLMDFUParamsGet(Open(0), &params));
  EXPECT_EQ(2048, params.sectorSize);
  EXPECT_EQ(0x40000u, params.flashTop);
  EXPECT_EQ(0x4000u, params.appStartAddress);
  // An instrument with params_fault set gives that value back as the call's result.
  EXPECT_EQ(kndfu::kParamsUnreadable, pfnLMDFUParamsGet(Open(1), &params));
}

// --- writes ---------------------------------------------------------------------------------

using WriteCall = int(WINAPI*)(DfuHandle, const std::uint8_t*, std::uint32_t, std::uint32_t, int, HWND);

struct WriteCase {
  const char* scenario;
  WriteCall (*call)();  // read when the test runs, after the library is bound
  sim::Memory memory;
  std::uint32_t address;
  std::uint32_t length;
};

// Each returns the pointer's value at the moment it is called.
WriteCall DownloadBin() { return pfnLMDFUDownloadBin; }
WriteCall WriteEEP() { return pfnLMDFUWriteEEP; }
WriteCall WriteNand() { return pfnLMDFUWriteNand; }

class KndfuWriteTest : public KndfuTest, public ::testing::WithParamInterface<WriteCase> {};

// The byte before the address must still read erased (every case starts above 0), and so must the
// first 0x800 bytes of each other memory, so a write landing in the wrong memory is caught.
TEST_P(KndfuWriteTest, LandsInItsMemoryAtItsAddressAndNowhereElse) {
  Add(DfuInstrument(L"vx", L"VX 5xx", 1));
  const WriteCase& c = GetParam();
  const std::vector<std::uint8_t> data = Pattern(c.length, 0x21);
  EXPECT_EQ(kndfu::kOk, c.call()(Open(0), data.data(), c.length, c.address, 1, nullptr));

  EXPECT_EQ(data, Stored(L"vx", c.memory, c.address, c.length));
  EXPECT_EQ(0xFF, Stored(L"vx", c.memory, c.address - 1, 1)[0]);
  for (sim::Memory other : {Memory::kFlash, Memory::kEeprom, Memory::kNand}) {
    if (other == c.memory) continue;
    EXPECT_EQ(std::vector<std::uint8_t>(0x800, 0xFF), Stored(L"vx", other, 0, 0x800)) << sim::MemoryName(other);
  }
}

// Each case reaches an end: 0x1000+0x6C00 and 0x7C00+0x400 both end at the flash top 0x8000,
// 0x10+0x7F0 at the EEPROM's 0x800; the NAND write of 1000 bytes is no whole number of 256-byte
// units.
INSTANTIATE_TEST_SUITE_P(
    Memories, KndfuWriteTest,
    ::testing::Values(WriteCase{"ProgramAtApplicationStart", &DownloadBin, Memory::kFlash, 0x1000, 0x6C00},
                      WriteCase{"LastSectorUpToFlashTop", &DownloadBin, Memory::kFlash, 0x7C00, 0x400},
                      WriteCase{"DataIntoEeprom", &WriteEEP, Memory::kEeprom, 0x10, 0x7F0},
                      WriteCase{"MediaIntoNand", &WriteNand, Memory::kNand, 0x200, 1000}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.scenario); });

TEST_F(KndfuTest, EraseBlanksExactlyItsRangeAndVerifiesIt) {
  Add(DfuInstrument(L"vx", L"VX 5xx", 1));
  const std::vector<std::uint8_t> data = Pattern(0x1000, 3);
  // Fills 0x7000 to 0x8000 through the bench so the erase has written bytes on both sides of its
  // start.
  ASSERT_TRUE(bench().WriteMemory(L"vx", Memory::kFlash, 0x7000, data.data(), 0x1000));
  DfuHandle handle = Open(0);

  EXPECT_EQ(kndfu::kOk, pfnLMDFUErase(handle, 0x7C00, 0x400, 1, nullptr));
  EXPECT_EQ(std::vector<std::uint8_t>(0x400, 0xFF), Stored(L"vx", Memory::kFlash, 0x7C00, 0x400));
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 0xC00), Stored(L"vx", Memory::kFlash, 0x7000, 0xC00));
  EXPECT_EQ(kndfu::kOk, pfnLMDFUBlankCheck(handle, 0x7C00, 0x400));
  // 0x7BFF holds one written byte, so a range of two from there is not blank.
  EXPECT_EQ(kndfu::kNotBlank, pfnLMDFUBlankCheck(handle, 0x7BFF, 2));
}

struct NotificationCase {
  const char* scenario;
  std::function<void(Instrument&)> fault;
  int verify;
  int expected_result;
  std::vector<Notification> expected;
};

class KndfuNotificationTest : public KndfuTest, public ::testing::WithParamInterface<NotificationCase> {};

// 1000 bytes in blocks of 256: four progress units per pass.
TEST_P(KndfuNotificationTest, WindowOnAnotherThreadReceivesThePassesInOrder) {
  Instrument instrument = DfuInstrument(L"vx", L"VX 5xx", 1);
  GetParam().fault(instrument);
  Add(instrument);
  const std::vector<std::uint8_t> data = Pattern(1000, 9);
  NotificationWindow window;
  ASSERT_NE(nullptr, window.hwnd());

  // Progress goes to a window run on another thread; received() gives the messages in the order
  // they came, and HandledOnWindowThread checks they were handled on that thread.
  EXPECT_EQ(GetParam().expected_result,
            pfnLMDFUDownloadBin(Open(0), data.data(), 1000, 0x1000, GetParam().verify, window.hwnd()));
  EXPECT_EQ(GetParam().expected, window.received());
  EXPECT_TRUE(window.HandledOnWindowThread());
}

// Takes the head by value so callers can pass temporaries, and appends the tail.
std::vector<Notification> Concat(std::vector<Notification> head, const std::vector<Notification>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// An injected error code comes back as the result itself and ends the write right after its begin;
// unplug_after 512 lets two units of 256 through before kDisconnected; a fault set on NAND leaves
// a flash write untouched.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, KndfuNotificationTest,
    ::testing::Values(
        NotificationCase{"VerifiedWrite", [](Instrument&) {}, 1, kndfu::kOk, Concat(Passes(4, true), {kDone})},
        NotificationCase{"WriteWithoutVerify", [](Instrument&) {}, 0, kndfu::kOk, Concat(Passes(4, false), {kDone})},
        // The damaged byte sits in the second unit: its read-back fails.
        NotificationCase{"VerifyFailure",
                         [](Instrument& i) { i.fault(Operation::kFlashWrite).verify_failure = true; }, 1,
                         kndfu::kVerifyFailed,
                         Concat(Passes(4, false), {VerifyBegin(4), Progress(0), kFailed})},
        NotificationCase{"InjectedErrorCode", [](Instrument& i) { i.fault(Operation::kFlashWrite).error_code = -31; },
                         1, -31, {Begin(4), kFailed}},
        NotificationCase{"UnpluggedAfterTwoBlocks",
                         [](Instrument& i) { i.fault(Operation::kFlashWrite).unplug_after = 512; }, 1,
                         kndfu::kDisconnected, {Begin(4), Progress(0), Progress(1), kFailed}},
        NotificationCase{"FaultOfAnotherMemory",
                         [](Instrument& i) { i.fault(Operation::kNandWrite).verify_failure = true; }, 1, kndfu::kOk,
                         Concat(Passes(4, true), {kDone})}),
    [](const ::testing::TestParamInfo<NotificationCase>& info) { return std::string(info.param.scenario); });

struct VerifyFaultCase {
  const char* scenario;
  Operation operation;
  WriteCall (*call)();
  sim::Memory memory;
};

class KndfuVerifyFaultTest : public KndfuTest, public ::testing::WithParamInterface<VerifyFaultCase> {};

// The fault damages what is stored, so the memory really differs from the data sent.
TEST_P(KndfuVerifyFaultTest, ReadBackFindsTheDamagedByte) {
  Instrument instrument = DfuInstrument(L"vx", L"VX 5xx", 1);
  instrument.fault(GetParam().operation).verify_failure = true;
  Add(instrument);
  const std::vector<std::uint8_t> data = Pattern(600, 5);
  // Compared with the binding's kDfuVerifyFailed; the notification cases expect
  // kndfu::kVerifyFailed for the same failure, so the two must hold one value.
  EXPECT_EQ(kDfuVerifyFailed, GetParam().call()(Open(0), data.data(), 600, 0x100, 1, nullptr));
  EXPECT_NE(data, Stored(L"vx", GetParam().memory, 0x100, 600));
}

INSTANTIATE_TEST_SUITE_P(
    Memories, KndfuVerifyFaultTest,
    ::testing::Values(VerifyFaultCase{"Flash", Operation::kFlashWrite, &DownloadBin, Memory::kFlash},
                      VerifyFaultCase{"Eeprom", Operation::kEepromWrite, &WriteEEP, Memory::kEeprom},
                      VerifyFaultCase{"Nand", Operation::kNandWrite, &WriteNand, Memory::kNand}),
    [](const ::testing::TestParamInfo<VerifyFaultCase>& info) { return std::string(info.param.scenario); });

// With skip 1 the first erase passes and the second fails its check; the write before them does
// not use up the erase's skip, and the stored skip ends at 0.
TEST_F(KndfuTest, EraseFaultsAreTheirOwnAndCanLetOperationsThrough) {
  Instrument instrument = DfuInstrument(L"vx", L"VX 5xx", 1);
  instrument.fault(Operation::kFlashErase).verify_failure = true;
  instrument.fault(Operation::kFlashErase).skip = 1;
  Add(instrument);
  DfuHandle handle = Open(0);
  const std::vector<std::uint8_t> data = Pattern(0x400, 1);
  EXPECT_EQ(kndfu::kOk, pfnLMDFUDownloadBin(handle, data.data(), 0x400, 0x7C00, 1, nullptr));
  EXPECT_EQ(kndfu::kOk, pfnLMDFUErase(handle, 0x7C00, 0x400, 1, nullptr));
  EXPECT_EQ(kDfuVerifyFailed, pfnLMDFUErase(handle, 0x7C00, 0x400, 1, nullptr));
  EXPECT_EQ(0, Reload(L"vx").fault(Operation::kFlashErase).skip);
}

// Each refused call must return its code before anything is stored or sent: no message reaches the
// window and a sample of every memory stays erased.
TEST_F(KndfuTest, RefusedRangesAndArgumentsChangeNothingAndSendNothing) {
  Add(DfuInstrument(L"vx", L"VX 5xx", 1));
  DfuHandle handle = Open(0);
  const std::vector<std::uint8_t> data = Pattern(0x200, 7);
  NotificationWindow window;
  HWND hwnd = window.hwnd();
  std::vector<std::uint8_t> buffer(0x200);

  // Each row steps just past an edge: 0x7F00+0x200 ends 0x100 beyond the flash top 0x8000,
  // 0xFFFFFF00 wraps in 32 bits, one EEPROM byte at 0x800 and two NAND bytes at 0x3FFF pass their
  // ends, an erase of 0x401 from 0x7C00 passes the top by one, and a blank check begins at 0x8000.
  // Null data or buffers are invalid arguments, and 0x200 bytes without a suffix are no image.
  struct Row {
    const char* scenario;
    std::function<int()> call;
    int expected;
  } rows[] = {
      {"FlashPastTop", [&] { return pfnLMDFUDownloadBin(handle, data.data(), 0x200, 0x7F00, 1, hwnd); },
       kndfu::kOutOfRange},
      {"FlashWrappingAround", [&] { return pfnLMDFUDownloadBin(handle, data.data(), 0x200, 0xFFFFFF00u, 1, hwnd); },
       kndfu::kOutOfRange},
      {"EepromPastEnd", [&] { return pfnLMDFUWriteEEP(handle, data.data(), 1, 0x800, 1, hwnd); }, kndfu::kOutOfRange},
      {"NandPastEnd", [&] { return pfnLMDFUWriteNand(handle, data.data(), 2, 0x3FFF, 1, hwnd); }, kndfu::kOutOfRange},
      {"ErasePastTop", [&] { return pfnLMDFUErase(handle, 0x7C00, 0x401, 1, hwnd); }, kndfu::kOutOfRange},
      {"UploadPastTop", [&] { return pfnLMDFUUpload(handle, buffer.data(), 0x7F00, 0x200, 1, hwnd); },
       kndfu::kOutOfRange},
      {"BlankCheckPastTop", [&] { return pfnLMDFUBlankCheck(handle, 0x8000, 1); }, kndfu::kOutOfRange},
      {"NoData", [&] { return pfnLMDFUDownloadBin(handle, nullptr, 0x200, 0x1000, 1, hwnd); },
       kndfu::kInvalidArgument},
      {"NoUploadBuffer", [&] { return pfnLMDFUUpload(handle, nullptr, 0x1000, 0x200, 1, hwnd); },
       kndfu::kInvalidArgument},
      {"NoImage", [&] { return pfnLMDFUDownload(handle, nullptr, 0x200, 1, hwnd); }, kndfu::kInvalidArgument},
      {"ImageWithoutSuffix", [&] { return pfnLMDFUDownload(handle, data.data(), 0x200, 1, hwnd); },
       kndfu::kInvalidImage},
  };
  for (const Row& row : rows) EXPECT_EQ(row.expected, row.call()) << row.scenario;
  EXPECT_TRUE(window.received().empty());
  for (sim::Memory memory : {Memory::kFlash, Memory::kEeprom, Memory::kNand}) {
    // 0x700 to 0x800 lies inside every memory of this instrument.
    EXPECT_EQ(std::vector<std::uint8_t>(0x100, 0xFF), Stored(L"vx", memory, 0x700, 0x100)) << sim::MemoryName(memory);
  }
  // An empty write is no transfer at all.
  EXPECT_EQ(kndfu::kOk, pfnLMDFUDownloadBin(handle, nullptr, 0, 0x1000, 1, hwnd));
  // No begin message either, though verify was asked for.
  EXPECT_TRUE(window.received().empty());
}

TEST_F(KndfuTest, UnknownClosedAndMissingArgumentsGiveCodesNotCrashes) {
  Add(DfuInstrument(L"vx", L"VX 5xx", 1));
  // A handle that was open and is closed, tried beside 0 and kNoSuchHandle.
  DfuHandle closed = Open(0);
  ASSERT_EQ(kndfu::kOk, pfnLMDFUDeviceClose(closed, 0));
  const std::uint8_t data[16] = {};
  std::uint8_t buffer[16];
  char text[64];
  wchar_t wide[64];
  std::uint32_t length = 64;
  std::uint32_t value = 0;
  int status = 0;
  DfuFlashParams params{};

  std::vector<std::function<int(DfuHandle)>> calls = {
      [&](DfuHandle h) { return pfnLMDFUDeviceClose(h, 1); },
      [&](DfuHandle h) { return pfnLMDFUDeviceStringGet(h, 2, 0x0409, wide, &length); },
      [&](DfuHandle h) { return pfnLMDFUDeviceASCIIStringGet(h, 2, text, &length); },
      [&](DfuHandle h) { return pfnLMDFUParamsGet(h, &params); },
      [&](DfuHandle h) { return pfnLMDFUDownloadBin(h, data, 16, 0x1000, 1, nullptr); },
      [&](DfuHandle h) { return pfnLMDFUWriteNand(h, data, 16, 0, 1, nullptr); },
      [&](DfuHandle h) { return pfnLMDFUWriteEEP(h, data, 16, 0, 1, nullptr); },
      [&](DfuHandle h) { return pfnLMDFUErase(h, 0x7C00, 0x400, 1, nullptr); },
      [&](DfuHandle h) { return pfnLMDFUBlankCheck(h, 0x7C00, 0x400); },
      [&](DfuHandle h) { return pfnLMDFUUpload(h, buffer, 0, 16, 1, nullptr); },
      [&](DfuHandle h) { return pfnLMDFUStatusGet(h, &status); },
      [&](DfuHandle h) { return pfnLMDFUModeSwitch(h); },
      [&](DfuHandle h) { return pfnLMDFUDevTypeGet(h, &value); },
  };
  // Every call that takes a handle must answer kInvalidHandle for each of the three; length is
  // reset each time in case a string call wrote it.
  for (DfuHandle handle : {DfuHandle{0}, DfuHandle{kNoSuchHandle}, closed}) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      length = 64;
      EXPECT_EQ(kndfu::kInvalidHandle, calls[i](handle)) << "call " << i << " handle " << handle;
    }
  }

  DfuHandle open = Open(0);
  DfuDeviceInfo info{};
  DfuHandle handle = 0;
  // With a valid handle, a missing out-pointer or image gives kInvalidArgument instead of a write
  // through null.
  const int results[] = {
      pfnLMDFUDeviceOpen(0, nullptr, &handle),
      pfnLMDFUDeviceOpen(0, &info, nullptr),
      pfnLMDFUDeviceStringGet(open, 2, 0x0409, nullptr, &length),
      pfnLMDFUDeviceASCIIStringGet(open, 2, text, nullptr),
      pfnLMDFUParamsGet(open, nullptr),
      pfnLMDFUStatusGet(open, nullptr),
      pfnLMDFUDevTypeGet(open, nullptr),
      pfnLMDFUIsValidImage(nullptr, 16),
  };
  for (int result : results) EXPECT_EQ(kndfu::kInvalidArgument, result);
  // None of these calls, the mode switch and the close with restart on bad handles among them,
  // changed the instrument's mode.
  EXPECT_EQ(Mode::kDfu, Reload(L"vx").mode);
}

// --- leaving DFU mode -----------------------------------------------------------------------

TEST_F(KndfuTest, UnplugPartWayTakesTheInstrumentOffTheBench) {
  Instrument instrument = DfuInstrument(L"vx", L"VX 5xx", 1);
  // 0 bytes: the cut comes before the first byte of the NAND write.
  instrument.fault(Operation::kNandWrite).unplug_after = 0;
  Add(instrument);
  DfuHandle handle = Open(0);
  const std::vector<std::uint8_t> data = Pattern(0x400, 2);

  EXPECT_EQ(kndfu::kDisconnected, pfnLMDFUWriteNand(handle, data.data(), 0x400, 0, 1, nullptr));
  // The unplug takes the instrument off the bench, not just the handle.
  EXPECT_EQ(Mode::kAbsent, Reload(L"vx").mode);
  DfuFlashParams params{};
  // The handle stays known but now answers kDisconnected.
  EXPECT_EQ(kndfu::kDisconnected, pfnLMDFUParamsGet(handle, &params));
  DfuDeviceInfo info{};
  DfuHandle again = 0;
  // Absent instruments are not counted, so index 0 finds nothing.
  EXPECT_EQ(kndfu::kNoDevice, pfnLMDFUDeviceOpen(0, &info, &again));
  // The handle of a vanished device is still released, once.
  EXPECT_EQ(kndfu::kOk, pfnLMDFUDeviceClose(handle, 1));
  EXPECT_EQ(kndfu::kInvalidHandle, pfnLMDFUDeviceClose(handle, 1));
  // A close with restart does not bring back an unplugged instrument.
  EXPECT_EQ(Mode::kAbsent, Reload(L"vx").mode);
}

TEST_F(KndfuTest, CloseWithoutRestartLeavesTheLoaderRunning) {
  Add(DfuInstrument(L"vx", L"VX 5xx", 1));
  DfuHandle handle = Open(0);
  EXPECT_EQ(kndfu::kOk, pfnLMDFUDeviceClose(handle, 0));
  EXPECT_EQ(Mode::kDfu, Reload(L"vx").mode);
  // The instrument opens again at once, its mode unchanged, while the closed handle stays gone.
  EXPECT_NE(0u, Open(0));
  std::uint32_t model = 0;
  EXPECT_EQ(kndfu::kInvalidHandle, pfnLMDFUDevTypeGet(handle, &model));
}

// A close with restart powers the instrument on again: it starts its application once an update
// has written the last word of its flash, and its loader again while that word is erased.
struct RestartCase {
  const char* name;
  bool lastWordWritten;
  Mode started;
};

class KndfuRestartTest : public KndfuTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(KndfuRestartTest, CloseWithRestartStartsWhatTheFlashHoldsAfterTheDelay) {
  Add(DfuInstrument(L"vx", L"VX 5xx", 1));
  if (GetParam().lastWordWritten) {
    // Only two bytes of the last word are written: any byte other than 0xFF makes the word count
    // as written.
    const std::uint8_t word[4] = {0x12, 0x34, 0xFF, 0xFF};
    ASSERT_TRUE(bench().WriteMemory(L"vx", Memory::kFlash, 0x8000 - 4, word, 4));
  }
  DfuHandle handle = Open(0);
  const std::int64_t before = sim::Bench::NowMs();
  // The close stamps the mode change between before and after; at after the instrument is still
  // off the bus, and 60000 ms after the stamp it shows the mode it started.
  EXPECT_EQ(kndfu::kOk, pfnLMDFUDeviceClose(handle, 1));
  const std::int64_t after = sim::Bench::NowMs();

  Instrument instrument = Reload(L"vx");
  EXPECT_EQ(GetParam().started, instrument.mode);
  EXPECT_GE(instrument.mode_changed_at, before);
  EXPECT_LE(instrument.mode_changed_at, after);
  EXPECT_EQ(Mode::kAbsent, sim::VisibleMode(instrument, after));
  EXPECT_EQ(GetParam().started, sim::VisibleMode(instrument, instrument.mode_changed_at + 60000));
  DfuDeviceInfo info{};
  DfuHandle again = 0;
  EXPECT_EQ(kndfu::kNoDevice, pfnLMDFUDeviceOpen(0, &info, &again)) << "seen before its delay";
}

INSTANTIATE_TEST_SUITE_P(Cases, KndfuRestartTest,
                         testing::Values(RestartCase{"FirmwareWhole", true, Mode::kApplication},
                                         RestartCase{"LastWordErased", false, Mode::kDfu}),
                         [](const testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// A power cut during a write: what was written stays, the instrument leaves the bus, and it
// starts what its memory holds when it is plugged in again. Only a write into the boot area
// that was cut leaves it dead for good.
struct PowerCutCase {
  const char* name;
  Operation op;
  std::uint32_t address;      // of the write (flash), or 0
  std::int64_t unplugAfter;   // bytes written before the cut
  bool lastWordWritten;       // before the write
  Mode pluggedInAgain;
};

class KndfuPowerCutTest : public KndfuTest, public ::testing::WithParamInterface<PowerCutCase> {};

// After the cut a flash write has kept exactly its first unplugAfter bytes, and the rest of its
// 0x400 still reads erased.
TEST_P(KndfuPowerCutTest, KeepsWhatWasWrittenAndStartsWhatTheMemoryHolds) {
  const PowerCutCase& cut = GetParam();
  Instrument vx = DfuInstrument(L"vx", L"VX 5xx", 1);
  vx.fault(cut.op).unplug_after = cut.unplugAfter;
  Add(vx);
  if (cut.lastWordWritten) {
    const std::uint8_t word[4] = {0x12, 0x34, 0x56, 0x78};
    ASSERT_TRUE(bench().WriteMemory(L"vx", Memory::kFlash, 0x8000 - 4, word, 4));
  }
  DfuHandle handle = Open(0);
  const std::vector<std::uint8_t> data = Pattern(0x400, 9);
  int rc = 0;
  switch (cut.op) {
    case Operation::kFlashWrite: rc = pfnLMDFUDownloadBin(handle, data.data(), 0x400, cut.address, 1, nullptr); break;
    case Operation::kFlashErase: rc = pfnLMDFUErase(handle, 0x8000 - 0x400, 0x400, 1, nullptr); break;
    case Operation::kEepromWrite: rc = pfnLMDFUWriteEEP(handle, data.data(), 0x400, 0, 1, nullptr); break;
    case Operation::kNandWrite: rc = pfnLMDFUWriteNand(handle, data.data(), 0x400, 0, 1, nullptr); break;
  }
  EXPECT_EQ(kndfu::kDisconnected, rc);
  EXPECT_EQ(Mode::kAbsent, Reload(L"vx").mode);
  if (cut.op == Operation::kFlashWrite) {
    const std::uint32_t kept = static_cast<std::uint32_t>(cut.unplugAfter);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + kept), Stored(L"vx", Memory::kFlash, cut.address, kept));
    EXPECT_EQ(std::vector<std::uint8_t>(0x400 - kept, 0xFF), Stored(L"vx", Memory::kFlash, cut.address + kept, 0x400 - kept));
  }
  pfnLMDFUDeviceClose(handle, 0);

  // Replug returns the mode the instrument starts and clears the unplug fault to -1 so it does not
  // cut again; a dead instrument stays off the bus and stays dead on a second replug.
  EXPECT_EQ(cut.pluggedInAgain, bench().Replug(L"vx"));
  const Instrument again = Reload(L"vx");
  EXPECT_EQ(-1, again.fault(cut.op).unplug_after) << "plugged in again with its unplug fault";
  EXPECT_EQ(cut.pluggedInAgain == Mode::kDead ? Mode::kAbsent : cut.pluggedInAgain,
            sim::VisibleMode(again, again.mode_changed_at + 60000));
  if (cut.pluggedInAgain == Mode::kDead) {
    EXPECT_EQ(Mode::kDead, bench().Replug(L"vx")) << "a dead instrument came back";
  }
}

// The cases take a write at 0 as a boot-area write and one at 0x1000 as a program write. A boot
// write cut after 0x200 bytes leaves the instrument dead, one cut before its first byte does not.
// A cut program write starts the application while the last word was still written and the loader
// once it was erased. A cut erase of the last sector and a cut NAND write both come back in the
// loader.
INSTANTIATE_TEST_SUITE_P(
    Cases, KndfuPowerCutTest,
    testing::Values(PowerCutCase{"BootAreaWriteCut", Operation::kFlashWrite, 0, 0x200, true, Mode::kDead},
                    PowerCutCase{"BootAreaWriteCutBeforeItsFirstByte", Operation::kFlashWrite, 0, 0, true,
                                 Mode::kApplication},
                    PowerCutCase{"ProgramWriteCutWithTheLastSectorErased", Operation::kFlashWrite, 0x1000, 0x200, false,
                                 Mode::kDfu},
                    PowerCutCase{"ProgramWriteCutBeforeTheErase", Operation::kFlashWrite, 0x1000, 0x200, true,
                                 Mode::kApplication},
                    PowerCutCase{"EraseOfTheLastSectorCut", Operation::kFlashErase, 0, 0x100, true, Mode::kDfu},
                    PowerCutCase{"MediaWriteCut", Operation::kNandWrite, 0, 0x100, false, Mode::kDfu}),
    [](const testing::TestParamInfo<PowerCutCase>& info) { return std::string(info.param.name); });

// The campaign's power cut: after so many transfer units of every write and erase together,
// counted on the bench.
TEST_F(KndfuTest, APowerCutAfterUnitsCountsEveryWriteAndErase) {
  Instrument vx = DfuInstrument(L"vx", L"VX 5xx", 1);
  // cut_after_units counts units across every write and erase, kept on the bench between calls.
  vx.cut_after_units = 5;
  Add(vx);
  DfuHandle handle = Open(0);
  const std::vector<std::uint8_t> data = Pattern(0x400, 3);
  EXPECT_EQ(kndfu::kOk, pfnLMDFUWriteEEP(handle, data.data(), 0x300, 0, 1, nullptr));  // 3 units
  // The count is stored on the bench and read back through Reload.
  EXPECT_EQ(3, Reload(L"vx").units_written);
  // The NAND write of 4 units gets two more in, reaching 5, so 0x200 bytes are kept and the rest
  // reads erased.
  EXPECT_EQ(kndfu::kDisconnected, pfnLMDFUWriteNand(handle, data.data(), 0x400, 0, 1, nullptr));
  EXPECT_EQ(5, Reload(L"vx").units_written);
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 0x200), Stored(L"vx", Memory::kNand, 0, 0x200));
  EXPECT_EQ(std::vector<std::uint8_t>(0x200, 0xFF), Stored(L"vx", Memory::kNand, 0x200, 0x200));
  EXPECT_EQ(Mode::kAbsent, Reload(L"vx").mode);
  pfnLMDFUDeviceClose(handle, 0);
  // Replug clears the cut to -1.
  bench().Replug(L"vx");
  EXPECT_EQ(-1, Reload(L"vx").cut_after_units) << "plugged in again with its cut";
}

// --- entry points the updater does not call -------------------------------------------------

TEST_F(KndfuTest, SecondaryEntryPointsActOnTheBench) {
  Add(DfuInstrument(L"vx", L"VX 5xx", 4181));
  DfuHandle handle = Open(0);

  std::vector<std::uint8_t> image = Pattern(0x300, 4);
  kndfu::AppendDfuSuffix(&image);
  const std::uint32_t image_length = static_cast<std::uint32_t>(image.size());
  // IsValidImage needs the suffix whole: one byte short fails.
  EXPECT_EQ(kndfu::kOk, pfnLMDFUIsValidImage(image.data(), image_length));
  EXPECT_EQ(kndfu::kInvalidImage, pfnLMDFUIsValidImage(image.data(), image_length - 1));
  EXPECT_EQ(kndfu::kOk, pfnLMDFUBlankCheck(handle, 0x1000, 0x300));
  // Download takes an image with its suffix and writes the payload at the application start
  // 0x1000, checked blank just before.
  EXPECT_EQ(kndfu::kOk, pfnLMDFUDownload(handle, image.data(), image_length, 1, nullptr));
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 0x300), Stored(L"vx", Memory::kFlash, 0x1000, 0x300));
  EXPECT_EQ(kndfu::kNotBlank, pfnLMDFUBlankCheck(handle, 0x1000, 0x300));

  std::vector<std::uint8_t> uploaded(0x300);
  // Upload reads the same 0x300 bytes back.
  EXPECT_EQ(kndfu::kOk, pfnLMDFUUpload(handle, uploaded.data(), 0x1000, 0x300, 1, nullptr));
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 0x300), uploaded);

  int status = -1;
  EXPECT_EQ(kndfu::kOk, pfnLMDFUStatusGet(handle, &status));
  EXPECT_EQ(0, status);
  std::uint32_t type = 0;
  EXPECT_EQ(kndfu::kOk, pfnLMDFUDevTypeGet(handle, &type));
  EXPECT_EQ(4181u, type);

  const std::uint8_t lastWord[4] = {1, 2, 3, 4};  // a firmware whole: it starts its application
  ASSERT_TRUE(bench().WriteMemory(L"vx", Memory::kFlash, 0x8000 - 4, lastWord, 4));
  // With the last word written, ModeSwitch puts the instrument in application mode, after which
  // the handle answers kDisconnected.
  EXPECT_EQ(kndfu::kOk, pfnLMDFUModeSwitch(handle));
  EXPECT_EQ(Mode::kApplication, Reload(L"vx").mode);
  EXPECT_EQ(kndfu::kDisconnected, pfnLMDFUStatusGet(handle, &status));
}

}  // namespace
