/*
 * Keeps a simulated bench in one UTF-16 INI plus one binary file per instrument memory, all read
 * and written through the Windows private-profile functions so that every process sees the same
 * state. Each profile call runs under a named mutex per bench folder (BenchFileLock), so no reader
 * catches the file halfway through a rewrite. Instruments live in sections "instrument.<id>", and
 * the [bench] section holds the ordered id list, the DFU driver state and the clock. Load reads a
 * whole section in one call through SectionValues, and Save writes every key before adding the id
 * to the list. PowerOn, Replug and PowerCut are built from these reads and writes, and each ends
 * in SetMode, which stamps the bench clock before it writes the mode.
 */
#include "sim/bench/Bench.h"

#include <windows.h>

#include <cwctype>
#include <cwchar>
#include <map>

#include "sim/bench/MemoryFile.h"

namespace sim {

namespace {

// These are the file names inside the bench folder and the keys of its [bench] section. A clock
// value of kManualClock makes ClockMs read clockMs instead of the system time.
constexpr const wchar_t* kIniName = L"bench.ini";
constexpr const wchar_t* kTraceName = L"trace.txt";
constexpr const wchar_t* kInstrumentsKey = L"instruments";
constexpr const wchar_t* kDfuDriverKey = L"dfuDriver";
constexpr const wchar_t* kClockKey = L"clock";
constexpr const wchar_t* kClockMsKey = L"clockMs";
constexpr const wchar_t* kManualClock = L"manual";

// The appended comma flushes the last item. Every space is dropped, including spaces inside an
// item, and empty items are skipped, so " a, b,,c" gives {"a","b","c"}.
std::vector<std::wstring> SplitList(const std::wstring& text) {
  std::vector<std::wstring> items;
  std::wstring item;
  for (wchar_t c : text + L",") {
    if (c != L',') {
      if (c != L' ') item.push_back(c);
      continue;
    }
    if (!item.empty()) items.push_back(item);
    item.clear();
  }
  return items;
}

// This is the inverse of SplitList, with no spaces: {"a","b"} gives "a,b" and an empty list gives
// an empty string.
std::wstring JoinList(const std::vector<std::wstring>& items) {
  std::wstring text;
  for (const std::wstring& item : items) text += (text.empty() ? L"" : L",") + item;
  return text;
}

// Decimal, or hexadecimal with 0x, as a person editing the file would write it; hexadecimal
// values of 32-bit fields above 0x7FFFFFFF parse as unsigned.
std::int64_t ParseInt(const std::wstring& text, std::int64_t fallback) {
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  // Base 0 reads a "0x" prefix as hexadecimal. Trailing text is ignored, so "12ms" gives 12.
  long long value = std::wcstoll(text.c_str(), &end, 0);
  // Nothing parsed, as in "abc", gives the fallback.
  if (end == text.c_str()) return fallback;
  // Only the second character is checked, so a sign or a space before "0x" skips this branch. The
  // unsigned reparse makes values above the signed range wrap instead of saturating:
  // "0xFFFFFFFFFFFFFFFF" becomes -1.
  if (text.size() > 2 && (text[1] == L'x' || text[1] == L'X')) {
    value = static_cast<long long>(std::wcstoull(text.c_str(), &end, 0));
  }
  return value;
}

// Case folding per UTF-16 unit gives case-insensitive key lookups and mutex names.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Windows' profile functions rewrite the whole file at every write, and every program of a test
// reads the bench afresh at each call: one reading meanwhile could find the file empty, and see
// every instrument unplugged for a moment. A named mutex per bench folder keeps each profile
// call whole.
class BenchFileLock {
 public:
  // This opens the mutex when another process already made it, or otherwise creates it unowned,
  // and then waits for it. When CreateMutexW fails, the call goes on without the lock.
  explicit BenchFileLock(const std::wstring& iniPath) : m_mutex(CreateMutexW(nullptr, FALSE, Name(iniPath).c_str())) {
    if (m_mutex != nullptr) WaitForSingleObject(m_mutex, INFINITE);  // an abandoned one is taken all the same
  }
  // The release has to happen on the thread that waited, which the scoped use in each profile call
  // keeps.
  ~BenchFileLock() {
    if (m_mutex == nullptr) return;
    ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
  }
  // A copy would release and close the same handle a second time.
  BenchFileLock(const BenchFileLock&) = delete;
  BenchFileLock& operator=(const BenchFileLock&) = delete;

 private:
  // A mutex name takes no backslash: the path's FNV-1a hash, case folded.
  static std::wstring Name(const std::wstring& iniPath) {
    std::uint64_t hash = 14695981039346656037ull;
    // Each lower-cased UTF-16 unit is folded in, so spellings that differ only in case share one
    // mutex. A relative and an absolute spelling of the same folder get two different mutexes.
    for (wchar_t c : Lower(iniPath)) hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
    wchar_t name[64];
    // The "Local\" namespace limits the mutex to the session. The name's 25 characters fit the
    // 64-unit buffer.
    std::swprintf(name, 64, L"Local\\KnBench.%016llx", static_cast<unsigned long long>(hash));
    return name;
  }

  HANDLE m_mutex;
};

// One section read in one call of the profile functions: an instrument has some thirty keys,
// and each separate read parses the whole file again.
class SectionValues {
 public:
  SectionValues(const std::wstring& iniPath, const std::wstring& section) {
    // The profile function fills the buffer with "key=value\0key=value\0\0".
    std::wstring buffer(4096, L'\0');
    for (;;) {
      const BenchFileLock lock(iniPath);
      const DWORD length = GetPrivateProfileSectionW(section.c_str(), &buffer[0], static_cast<DWORD>(buffer.size()),
                                                     iniPath.c_str());
      // On truncation the function returns the buffer size minus two, so a length of 4094 out of
      // 4096 counts as cut off. The read is then repeated with 8192 units, under a fresh lock each
      // time.
      if (length + 2 < buffer.size()) {
        // Resizing drops the closing terminators, so the loop below sees only the lines
        // themselves.
        buffer.resize(length);
        break;
      }
      buffer.resize(buffer.size() * 2);
    }
    for (std::size_t start = 0; start < buffer.size();) {
      std::size_t end = buffer.find(L'\0', start);
      if (end == std::wstring::npos) end = buffer.size();
      const std::wstring line = buffer.substr(start, end - start);
      const std::size_t equals = line.find(L'=');
      // A line without '=' is skipped, and a key that appears twice keeps its later value. Keys
      // are lower-cased: "Mode=dfu" is stored under "mode".
      if (equals != std::wstring::npos) values_[Lower(line.substr(0, equals))] = line.substr(equals + 1);
      start = end + 1;
    }
  }

  // A key present with an empty value returns an empty string, not the fallback.
  std::wstring String(const std::wstring& key, const std::wstring& fallback) const {
    const auto found = values_.find(Lower(key));
    return found == values_.end() ? fallback : found->second;
  }
  // An empty or unparsable value gives the fallback.
  std::int64_t Int(const std::wstring& key, std::int64_t fallback) const { return ParseInt(String(key, L""), fallback); }

 private:
  std::map<std::wstring, std::wstring> values_;
};

// "0053 004E 0000 0031": UTF-16 units in hexadecimal, separated by spaces.
std::wstring FormatUnits(const std::wstring& text) {
  std::wstring units;
  for (wchar_t unit : text) {
    wchar_t hex[8];
    // Each unit is written as exactly four digits, and a surrogate pair becomes two groups.
    std::swprintf(hex, 8, L"%04X", static_cast<unsigned>(unit));
    units += (units.empty() ? L"" : L" ") + std::wstring(hex);
  }
  return units;
}

// wcstoul skips the spaces between groups. Reading stops at the first group that does not parse,
// so "0053 zz 004E" yields one unit, and any bits above 16 are dropped.
std::wstring ParseUnits(const std::wstring& units) {
  std::wstring text;
  const wchar_t* at = units.c_str();
  for (;;) {
    wchar_t* end = nullptr;
    const unsigned long unit = std::wcstoul(at, &end, 16);
    if (end == at) return text;
    text.push_back(static_cast<wchar_t>(unit & 0xFFFF));
    at = end;
  }
}

// What an INI value cannot hold: it ends at a U+0000 and at a line break.
bool NeedsUnits(const std::wstring& text) {
  for (wchar_t unit : text) {
    if (unit == L'\0' || unit == L'\r' || unit == L'\n') return true;
  }
  return false;
}

// For example, FaultKey(Operation::kFlashErase, L"skip") gives "fault.erase.skip".
std::wstring FaultKey(Operation op, const wchar_t* name) {
  return std::wstring(L"fault.") + OperationName(op) + L"." + name;
}

// A value outside the enum is written as "present", just as GetDfuDriver reads unknown text as
// kPresent.
const wchar_t* DriverName(DfuDriver driver) {
  switch (driver) {
    case DfuDriver::kPresent: return L"present";
    case DfuDriver::kMissing: return L"missing";
    case DfuDriver::kOutdated: return L"outdated";
  }
  return L"present";
}

}  // namespace

// Trailing separators are stripped so that paths joined with "\\" never double one: "C:\\b\\"
// becomes "C:\\b".
Bench::Bench(std::wstring folder) : folder_(std::move(folder)) {
  while (!folder_.empty() && (folder_.back() == L'\\' || folder_.back() == L'/')) folder_.pop_back();
}

std::wstring Bench::FolderFromEnvironment() {
  wchar_t buffer[MAX_PATH * 2];
  DWORD length = GetEnvironmentVariableW(kEnvironmentVariable, buffer, MAX_PATH * 2);
  // Zero means the variable is unset or empty. A value too long for the buffer returns its
  // required size, which is at least the buffer size, so it is also treated as empty.
  if (length == 0 || length >= MAX_PATH * 2) return std::wstring();
  return std::wstring(buffer, length);
}

std::wstring Bench::UpdateMarkName() const {
  wchar_t full[MAX_PATH * 2] = {};
  // An absolute path makes relative and absolute spellings of the folder share one mark. When
  // GetFullPathNameW fails or would overflow, the folder is used as given.
  const DWORD length = GetFullPathNameW(folder_.c_str(), MAX_PATH * 2, full, nullptr);
  std::wstring path = length > 0 && length < MAX_PATH * 2 ? std::wstring(full, length) : folder_;
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  std::uint32_t hash = 2166136261u;  // FNV-1a over the folder, case folded as Windows compares paths
  for (wchar_t c : path) {
    hash = (hash ^ static_cast<std::uint32_t>(std::towlower(c) & 0xFFFF)) * 16777619u;
  }
  wchar_t name[96];
  // The "Global\" namespace makes the mark shared across sessions, not only within one.
  std::swprintf(name, 96, L"Global\\QM_TWBootloader.UpdateUnderWay.bench-%08X", static_cast<unsigned>(hash));
  return name;
}

std::int64_t Bench::NowMs() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  // FILETIME counts 100-nanosecond ticks, and dividing by 10000 turns them into milliseconds.
  return static_cast<std::int64_t>(ticks.QuadPart / 10000);
}

std::int64_t Bench::ClockMs() const {
  // Any clock value other than "manual", including a missing one, means system time. A manual
  // clock without clockMs reads 0.
  if (ReadString(kBenchSection, kClockKey, L"system") != kManualClock) return NowMs();
  return ReadInt(kBenchSection, kClockMsKey, 0);
}

bool Bench::UseManualClock(std::int64_t startMs) {
  // The count is written first, so a reader that already sees "manual" finds the start value in
  // place.
  return WriteInt(kBenchSection, kClockMsKey, startMs) && WriteString(kBenchSection, kClockKey, kManualClock);
}

bool Bench::AdvanceClock(std::int64_t milliseconds) {
  if (ReadString(kBenchSection, kClockKey, L"system") != kManualClock) return true;
  // A manual clock at 1000 advanced by 250 reads 1250. The read and the write are two separate
  // locked calls.
  return WriteInt(kBenchSection, kClockMsKey, ReadInt(kBenchSection, kClockMsKey, 0) + milliseconds);
}

bool Bench::Create() {
  // An existing folder is accepted.
  if (!CreateDirectoryW(folder_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  if (!IsReadable()) {
    // A byte-order mark makes the profile functions keep the file in UTF-16.
    HANDLE file = CreateFileW(IniPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const unsigned char bom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    BOOL ok = WriteFile(file, bom, sizeof bom, &written, nullptr);
    CloseHandle(file);
    if (!ok) return false;
  }
  // Both keys are rewritten from what they read, so a fresh bench gets an empty list and
  // "present". An existing list is normalised, so " a, b" becomes "a,b".
  return WriteString(kBenchSection, kInstrumentsKey, JoinList(InstrumentIds())) &&
         SetDfuDriver(GetDfuDriver());
}

bool Bench::IsReadable() const {
  DWORD attributes = GetFileAttributesW(IniPath().c_str());
  // This checks only that a non-directory file exists, not its contents.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring Bench::IniPath() const { return folder_ + L"\\" + kIniName; }

std::wstring Bench::MemoryPath(const std::wstring& id, Memory memory) const {
  return folder_ + L"\\" + id + L"." + MemoryName(memory) + L".bin";
}

std::wstring Bench::TracePath() const { return folder_ + L"\\" + kTraceName; }

DfuDriver Bench::GetDfuDriver() const {
  std::wstring name = ReadString(kBenchSection, kDfuDriverKey, L"present");
  for (DfuDriver driver : {DfuDriver::kPresent, DfuDriver::kMissing, DfuDriver::kOutdated}) {
    if (name == DriverName(driver)) return driver;
  }
  return DfuDriver::kPresent;
}

bool Bench::SetDfuDriver(DfuDriver driver) { return WriteString(kBenchSection, kDfuDriverKey, DriverName(driver)); }

std::vector<std::wstring> Bench::InstrumentIds() const {
  return SplitList(ReadString(kBenchSection, kInstrumentsKey, L""));
}

bool Bench::Load(const std::wstring& id, Instrument* instrument) const {
  // One section read gives a consistent snapshot of the instrument under a single lock.
  const SectionValues values(IniPath(), InstrumentSection(id));
  // A section without its mode was never saved.
  const std::wstring mode = values.String(L"mode", L"");
  // The output is left untouched when this returns false.
  if (instrument == nullptr || mode.empty()) return false;
  Instrument loaded;
  loaded.id = id;
  // Unknown mode text loads as kAbsent instead of failing.
  if (!ParseMode(mode, &loaded.mode)) loaded.mode = Mode::kAbsent;
  loaded.product = values.String(L"product", loaded.product);
  // Benches written before instruments had serial numbers: the id stands in, as it did. A
  // serial number that an INI value cannot hold (a U+0000, a line break) is kept as its units.
  loaded.serial = values.String(L"serial", id);
  // When serialUnits is set, it wins. Save always writes whichever of the two keys it does not use
  // as empty.
  const std::wstring units = values.String(L"serialUnits", L"");
  if (!units.empty()) loaded.serial = ParseUnits(units);
  // Keys that are missing keep the defaults of a default-constructed Instrument. The casts keep
  // only the low bits, so model 0x100000001 becomes 1.
  loaded.model = static_cast<std::uint32_t>(values.Int(L"model", loaded.model));
  loaded.bus_address = static_cast<std::uint32_t>(values.Int(L"address", loaded.bus_address));
  loaded.mode_changed_at = values.Int(L"modeChangedAt", 0);
  loaded.reenumeration_ms = static_cast<std::uint32_t>(values.Int(L"reenumerationMs", loaded.reenumeration_ms));
  loaded.loader_linger_ms = static_cast<std::uint32_t>(values.Int(L"loaderLingerMs", loaded.loader_linger_ms));
  loaded.driver_api_version =
      static_cast<std::uint16_t>(values.Int(L"driverApiVersion", loaded.driver_api_version));
  loaded.sector_size = static_cast<std::uint16_t>(values.Int(L"sectorSize", loaded.sector_size));
  loaded.flash_top = static_cast<std::uint32_t>(values.Int(L"flashTop", loaded.flash_top));
  loaded.app_start_address = static_cast<std::uint32_t>(values.Int(L"appStartAddress", loaded.app_start_address));
  loaded.eeprom_size = static_cast<std::uint32_t>(values.Int(L"eepromSize", loaded.eeprom_size));
  loaded.nand_size = static_cast<std::uint32_t>(values.Int(L"nandSize", loaded.nand_size));
  loaded.bytes_per_second = static_cast<std::uint32_t>(values.Int(L"bytesPerSecond", loaded.bytes_per_second));
  loaded.transfer_size = static_cast<std::uint32_t>(values.Int(L"transferSize", loaded.transfer_size));
  // A transfer size of zero is raised to 1.
  if (loaded.transfer_size == 0) loaded.transfer_size = 1;
  loaded.params_fault = static_cast<int>(values.Int(L"fault.params", 0));
  // A missing fault.cutAfterUnits defaults to -1, just as a missing unplugAfter does below.
  loaded.cut_after_units = values.Int(L"fault.cutAfterUnits", -1);
  loaded.units_written = values.Int(L"unitsWritten", 0);
  loaded.boot_area_cut = values.Int(L"bootAreaCut", 0) != 0;
  loaded.product_string_unreadable = values.Int(L"fault.productStringUnreadable", 0) != 0;
  // Each operation has four fault keys, named by FaultKey.
  for (int i = 0; i < kOperationCount; ++i) {
    Operation op = static_cast<Operation>(i);
    WriteFault& fault = loaded.fault(op);
    fault.verify_failure = values.Int(FaultKey(op, L"verifyFailure"), 0) != 0;
    fault.error_code = static_cast<int>(values.Int(FaultKey(op, L"error"), 0));
    fault.unplug_after = values.Int(FaultKey(op, L"unplugAfter"), -1);
    fault.skip = static_cast<int>(values.Int(FaultKey(op, L"skip"), 0));
  }
  *instrument = loaded;
  return true;
}

std::vector<Instrument> Bench::LoadAll() const {
  std::vector<Instrument> instruments;
  for (const std::wstring& id : InstrumentIds()) {
    Instrument instrument;
    // An id listed without a saved section is skipped, and the bench order is kept.
    if (Load(id, &instrument)) instruments.push_back(instrument);
  }
  return instruments;
}

bool Bench::Save(const Instrument& instrument) {
  // A comma would split the id list, path characters would break the memory file name MemoryPath
  // builds, and SplitList would strip a space.
  if (instrument.id.empty() || instrument.id.find_first_of(L",\\/:*?\"<>| ") != std::wstring::npos) return false;
  const std::wstring section = InstrumentSection(instrument.id);
  const bool asUnits = NeedsUnits(instrument.serial);
  bool ok = WriteString(section, L"product", instrument.product) &&
            WriteString(section, L"serial", asUnits ? L"" : instrument.serial) &&
            WriteString(section, L"serialUnits", asUnits ? FormatUnits(instrument.serial) : L"") &&
            WriteInt(section, L"model", instrument.model) &&
            WriteHex(section, L"address", instrument.bus_address) &&
            WriteString(section, L"mode", ModeName(instrument.mode)) &&
            WriteInt(section, L"modeChangedAt", instrument.mode_changed_at) &&
            WriteInt(section, L"reenumerationMs", instrument.reenumeration_ms) &&
            WriteInt(section, L"loaderLingerMs", instrument.loader_linger_ms) &&
            WriteHex(section, L"driverApiVersion", instrument.driver_api_version) &&
            WriteInt(section, L"sectorSize", instrument.sector_size) &&
            WriteHex(section, L"flashTop", instrument.flash_top) &&
            WriteHex(section, L"appStartAddress", instrument.app_start_address) &&
            WriteHex(section, L"eepromSize", instrument.eeprom_size) &&
            WriteHex(section, L"nandSize", instrument.nand_size) &&
            WriteInt(section, L"bytesPerSecond", instrument.bytes_per_second) &&
            WriteInt(section, L"transferSize", instrument.transfer_size) &&
            WriteInt(section, L"fault.params", instrument.params_fault) &&
            WriteInt(section, L"fault.cutAfterUnits", instrument.cut_after_units) &&
            WriteInt(section, L"unitsWritten", instrument.units_written) &&
            WriteInt(section, L"bootAreaCut", instrument.boot_area_cut ? 1 : 0) &&
            WriteInt(section, L"fault.productStringUnreadable", instrument.product_string_unreadable ? 1 : 0);
  // Writing stops at the first failed write, and keys written before it stay in the INI.
  for (int i = 0; i < kOperationCount && ok; ++i) {
    Operation op = static_cast<Operation>(i);
    const WriteFault& fault = instrument.fault(op);
    ok = WriteInt(section, FaultKey(op, L"verifyFailure"), fault.verify_failure ? 1 : 0) &&
         WriteInt(section, FaultKey(op, L"error"), fault.error_code) &&
         WriteInt(section, FaultKey(op, L"unplugAfter"), fault.unplug_after) &&
         WriteInt(section, FaultKey(op, L"skip"), fault.skip);
  }
  // After a failed write, the id is not added to the bench order.
  if (!ok) return false;
  std::vector<std::wstring> ids = InstrumentIds();
  // Saving an id that is already listed leaves its place in the order unchanged.
  for (const std::wstring& id : ids) {
    if (id == instrument.id) return true;
  }
  ids.push_back(instrument.id);
  return WriteString(kBenchSection, kInstrumentsKey, JoinList(ids));
}

bool Bench::SetMode(const std::wstring& id, Mode mode) {
  const std::wstring section = InstrumentSection(id);
  // An id that was never saved has no mode, and it is refused.
  if (ReadString(section, L"mode", L"").empty()) return false;
  // The stamp goes first: a reader in between sees the old mode with a fresh delay running.
  return WriteInt(section, L"modeChangedAt", ClockMs()) && WriteString(section, L"mode", ModeName(mode));
}

Mode Bench::PowerOn(const std::wstring& id) {
  Instrument instrument;
  if (!Load(id, &instrument)) return Mode::kAbsent;
  std::uint8_t lastWord[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // The last four bytes below flash_top are read: with flash_top 0x40000 that is 0x3FFFC to
  // 0x3FFFF. When the read fails or flash is under four bytes, the erased 0xFF value stays and the
  // mode comes out as kDfu.
  if (instrument.flash_top >= sizeof lastWord) {
    ReadMemory(id, Memory::kFlash, instrument.flash_top - sizeof lastWord, lastWord, sizeof lastWord);
  }
  const Mode mode = PowerOnMode(instrument.boot_area_cut, lastWord);
  // A firmware that gives the unit another serial number (or another unit in the port).
  const std::wstring section = InstrumentSection(id);
  const std::wstring serialAfter = ReadString(section, L"serialAfterRestart", L"");
  // The serial number is swapped only when the instrument starts its application. These writes are
  // unchecked.
  if (mode == Mode::kApplication && !serialAfter.empty()) {
    WriteString(section, L"serial", serialAfter);
    WriteString(section, L"serialAfterRestart", L"");
  }
  // A failed SetMode reports kAbsent.
  return SetMode(id, mode) ? mode : Mode::kAbsent;
}

Mode Bench::Replug(const std::wstring& id) {
  const std::wstring section = InstrumentSection(id);
  if (ReadString(section, L"mode", L"").empty()) return Mode::kAbsent;
  // Only the unplug faults are reset to -1. Every other fault key stays, and so does bootAreaCut,
  // so an instrument cut in its boot area stays dead.
  for (int i = 0; i < kOperationCount; ++i) WriteInt(section, FaultKey(static_cast<Operation>(i), L"unplugAfter"), -1);
  WriteInt(section, L"fault.cutAfterUnits", -1);
  // The USB side's: a command the instrument answered by leaving the bus.
  for (const wchar_t* command : {L"fault.identify", L"fault.status", L"fault.updateMode"}) {
    if (ReadString(section, command, L"") == L"unplug") WriteString(section, command, L"");
  }
  return PowerOn(id);
}

// The boot-area mark goes first, so that when it cannot be written the mode stays unchanged. The
// mark makes the next PowerOn return kDead.
bool Bench::PowerCut(const std::wstring& id, bool inBootAreaWrite) {
  if (inBootAreaWrite && !WriteInt(InstrumentSection(id), L"bootAreaCut", 1)) return false;
  return SetMode(id, Mode::kAbsent);
}

bool Bench::SetUnitsWritten(const std::wstring& id, std::int64_t units) {
  return WriteInt(InstrumentSection(id), L"unitsWritten", units);
}

bool Bench::ReadMemory(const std::wstring& id, Memory memory, std::uint32_t address, std::uint8_t* out,
                       std::uint32_t length) const {
  Instrument instrument;
  MemoryFile file;
  // Each call loads the instrument again, so the file is opened at the current size from
  // MemorySize.
  return Load(id, &instrument) && file.Open(MemoryPath(id, memory), MemorySize(instrument, memory)) &&
         file.Read(address, out, length);
}

bool Bench::WriteMemory(const std::wstring& id, Memory memory, std::uint32_t address, const std::uint8_t* data,
                        std::uint32_t length) {
  Instrument instrument;
  MemoryFile file;
  return Load(id, &instrument) && file.Open(MemoryPath(id, memory), MemorySize(instrument, memory)) &&
         file.Write(address, data, length);
}

bool Bench::TakeFault(const std::wstring& id, Operation op) {
  Instrument instrument;
  // An instrument that does not load, or whose fault for op reports nothing through Any, never
  // faults. With skip 2, the first two calls count down to 0 and return false, and every later
  // call returns true.
  if (!Load(id, &instrument) || !instrument.fault(op).Any()) return false;
  int skip = instrument.fault(op).skip;
  if (skip <= 0) return true;
  WriteInt(InstrumentSection(id), FaultKey(op, L"skip"), skip - 1);
  return false;
}

// For example, "a1" gives "instrument.a1".
std::wstring Bench::InstrumentSection(const std::wstring& id) { return L"instrument." + id; }

std::wstring Bench::ReadString(const std::wstring& section, const std::wstring& key,
                               const std::wstring& fallback) const {
  std::wstring buffer(1024, L'\0');
  for (;;) {
    const BenchFileLock lock(IniPath());
    // When the value is cut off, the function returns the buffer size minus one. So only a length
    // below that counts as a full read; otherwise the buffer doubles and the read runs again under
    // a new lock.
    DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), fallback.c_str(), &buffer[0],
                                            static_cast<DWORD>(buffer.size()), IniPath().c_str());
    if (length + 1 < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::int64_t Bench::ReadInt(const std::wstring& section, const std::wstring& key, std::int64_t fallback) const {
  // A missing key reads as an empty string and so gives the fallback.
  return ParseInt(ReadString(section, key, L""), fallback);
}

bool Bench::WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  // The lock spans the function's whole rewrite of the file, which is what keeps concurrent
  // readers from seeing it empty.
  const BenchFileLock lock(IniPath());
  // An empty value writes "key=" and does not delete the key, and String reads that back as an
  // empty string.
  return WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), IniPath().c_str()) != FALSE;
}

bool Bench::WriteInt(const std::wstring& section, const std::wstring& key, std::int64_t value) {
  return WriteString(section, key, std::to_wstring(value));
}

// 0x40000 is written as "0x40000", and ParseInt reads it back through its base detection.
bool Bench::WriteHex(const std::wstring& section, const std::wstring& key, std::uint32_t value) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%X", value);
  return WriteString(section, key, text);
}

bool Bench::AppendTrace(const std::string& line) {
  // FILE_APPEND_DATA puts each write at the end even when several processes append. The share
  // flags let them hold the file open at the same time, and OPEN_ALWAYS creates the file on first
  // use.
  HANDLE file = CreateFileW(TracePath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string text = line + "\n";
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  // A short write counts as a failure.
  return ok && written == text.size();
}

}  // namespace sim
