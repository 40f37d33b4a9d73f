/*
 * Prepares each knupdate test and gives it ways to run the program and look at what it did. SetUp
 * activates a bench, saves the default instruments, points KN_HISTORY and the in-process history
 * at a file in the scratch folder, sets the update mark name, and builds a package from pattern
 * images; TearDown undoes the three settings. Tests run knupdate through Knupdate or
 * KnupdateCommand, which switch to the copy once UseProgramCopy has made it, and then read the
 * results back from the bench's memory (Read, Updated, Untouched), from the history (HistoryLines,
 * Field, Recorded), and from the bench's trace (ListLooks).
 */
#include "tests/tools/KnupdateFixture.h"

#include <cstdio>
#include <sstream>

#include "history/UpdateHistory.h"
#include "procedure/WorkstationUpdateMark.h"

namespace knupdate_testing {

using testing_support::PatternBytes;

// The file is opened for appending, so figures from several tests add up; without --figures, or
// when it cannot be opened, the line goes to standard output only.
void PrintFigures(const std::string& line) {
  std::printf("%s\n", line.c_str());
  const std::wstring file = testing_support::CommandLineOption(L"figures");
  if (FILE* figures = file.empty() ? nullptr : _wfopen(file.c_str(), L"a")) {
    std::fprintf(figures, "%s\n", line.c_str());
    std::fclose(figures);
  }
}

// getline drops each '\n' and the loop drops a trailing '\r', so CR LF output compares equal to
// plain strings; a last line without a line feed is still counted, and an empty text gives no
// lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> TextLines(const std::string& output) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(output)) {
    // A progress line begins with two spaces and ends in '%', e.g. "  40%"; an empty line fails
    // the first test, so back() is never called on it.
    if (line.rfind("  ", 0) != 0 || line.back() != '%') lines.push_back(line);
  }
  return lines;
}

// Skips index commas and takes the text up to the next comma or the end of the line; e.g. "a,b,c"
// with index 1 gives start 2 and "b", and index 2 gives "c".
std::string Field(const std::string& line, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = line.find(',', start) + 1;
  return line.substr(start, line.find(',', start) - start);
}

// Order matters: the bench must exist and be active before instruments are saved, and KN_HISTORY
// must be set before any knupdate starts, since the child inherits it. The instruments changed
// mode a minute ago with 300 ms to re-enumerate, so they are settled when the test begins.
void KnupdateFixture::SetUp() {
  ASSERT_TRUE(m_bench.created());
  ASSERT_TRUE(m_bench.Activate());  // the child inherits KN_BENCH
  ASSERT_TRUE(testing_support::SaveDefaultInstruments(bench(), {sim::Bench::NowMs() - 60000, 300}));
  // A history of this test's own, for knupdate (the child inherits KN_HISTORY) and for us.
  SetEnvironmentVariableW(L"KN_HISTORY", HistoryFile().c_str());
  SetHistoryFileForTesting(HistoryFile());
  SetWorkstationUpdateMarkName(bench().UpdateMarkName());  // the one the programs on the bench take
  // Distinct seeds give three different 0x8000, 0x2000 and 0x100 byte images, which Updated
  // compares against.
  m_images.program = PatternBytes(0x8000, 1);
  m_images.media = PatternBytes(0x2000, 2);
  m_images.data = PatternBytes(0x100, 3);
  m_package = testing_support::BuildPackage(m_scratch.Path(), m_images);
  ASSERT_FALSE(m_package.empty());
}

// Clears the overrides so that nothing run after this test uses this test's history or mark.
void KnupdateFixture::TearDown() {
  SetEnvironmentVariableW(L"KN_HISTORY", nullptr);
  SetHistoryFileForTesting(std::wstring());
  SetWorkstationUpdateMarkName(std::wstring());
}

testing_support::ProgramRun KnupdateFixture::Knupdate(const std::wstring& args, const std::string& input) {
  return testing_support::RunProgram(KnupdateCommand() + args, input);
}

// The path is quoted so that spaces in it keep it one argument; the trailing space separates it
// from the arguments.
std::wstring KnupdateFixture::KnupdateCommand() const {
  const std::wstring program = m_programCopy.empty() ? testing_support::CommandLineOption(L"knupdate") : m_programCopy;
  return L"\"" + program + L"\" ";
}

std::wstring KnupdateFixture::UseProgramCopy() {
  const std::wstring original = testing_support::CommandLineOption(L"knupdate");
  const std::wstring from = original.substr(0, original.find_last_of(L"\\/") + 1);
  const std::wstring to = m_scratch / L"program\\";
  CreateDirectoryW(to.c_str(), nullptr);
  for (const wchar_t* pattern : {L"*.exe", L"*.dll"}) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((from + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      EXPECT_TRUE(CopyFileW((from + found.cFileName).c_str(), (to + found.cFileName).c_str(), FALSE));
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  m_programCopy = to + original.substr(original.find_last_of(L"\\/") + 1);
  return to;
}

// Without a bootloader this is SetUp's package; with one, each call builds a package from the same
// images plus a 0x800-byte bootloader in a folder of its own, so both packages exist side by side.
std::wstring KnupdateFixture::MakePackage(bool withBootloader) {
  if (!withBootloader) return m_package;
  const std::wstring folder = m_scratch / L"with-bootloader\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  testing_support::PackageImages images = m_images;
  images.bootloader = PatternBytes(0x800, 4);
  const std::wstring package = testing_support::BuildPackage(folder, images);
  EXPECT_FALSE(package.empty());
  return package;
}

// Each plugged instrument gets the next bus address, 0x10, 0x11 and so on, and a mode change a
// minute old; adjust runs last, so it can override these, e.g. reenumeration_ms = 15000, before
// the single Save.
void KnupdateFixture::Plug(const std::wstring& id, sim::Mode mode, const std::function<void(sim::Instrument&)>& adjust) {
  sim::Instrument instrument = sim::MakeInstrument(id, L"TW 3xx", 4181, mode);
  instrument.bus_address = 0x10 + m_plugged++;
  instrument.mode_changed_at = sim::Bench::NowMs() - 60000;
  instrument.reenumeration_ms = 300;
  if (adjust) adjust(instrument);
  ASSERT_TRUE(bench().Save(instrument));
}

bool KnupdateFixture::Updated(const std::wstring& id) {
  // Flash is compared from 0x4000 for 0x7C00 bytes against the first 0x7C00 bytes of the
  // 0x8000-byte program image, EEPROM against the 0x100 data bytes, and NAND against the 0x2000
  // media bytes.
  return Read(id, sim::Memory::kFlash, 0x4000, 0x7C00) == m_images.program.substr(0, 0x7C00) &&
         Read(id, sim::Memory::kEeprom, 0, 0x100) == m_images.data &&
         Read(id, sim::Memory::kNand, 0, 0x2000) == m_images.media;
}

bool KnupdateFixture::Untouched(const std::wstring& id) {
  // An instrument untouched by the update still reads 0xFF throughout its first 0x40000 bytes of
  // flash and 0x2000 bytes of NAND; EEPROM is not checked.
  return Read(id, sim::Memory::kFlash, 0, 0x40000) == std::string(0x40000, '\xFF') &&
         Read(id, sim::Memory::kNand, 0, 0x2000) == std::string(0x2000, '\xFF');
}

std::string KnupdateFixture::Read(const std::wstring& id, sim::Memory memory, std::uint32_t address,
                                  std::uint32_t length) {
  std::string bytes(length, '\0');
  // EXPECT rather than ASSERT: a failed read is reported and the zero bytes returned make the
  // caller's comparison fail.
  EXPECT_TRUE(bench().ReadMemory(id, memory, address, reinterpret_cast<std::uint8_t*>(&bytes[0]), length));
  return bytes;
}

std::vector<std::string> KnupdateFixture::HistoryLines() {
  std::string text;
  ReadHistory(HistoryFile(), text);
  std::vector<std::string> lines;
  for (const std::string& line : Lines(text)) {
    // The header is matched with its CR LF restored, because Lines removed the CR; unreadable
    // history leaves text empty and gives no lines.
    if (line + "\r\n" != HistoryHeaderLine()) lines.push_back(line);
  }
  return lines;
}

bool KnupdateFixture::Recorded(const std::wstring& serial, const std::string& result) {
  // Each wide character is narrowed to one char, which matches serials written in ASCII; the
  // result matches as a prefix, because rfind from 0 only finds it at the start.
  const std::string serialText(serial.begin(), serial.end());
  for (const std::string& line : HistoryLines()) {
    if (Field(line, kSerialField) == serialText && Field(line, kResultField).rfind(result, 0) == 0) return true;
  }
  return false;
}

sim::Mode KnupdateFixture::Seen(const std::wstring& id) {
  sim::Instrument instrument;
  if (!bench().Load(id, &instrument)) return sim::Mode::kAbsent;
  // An instrument never saved counts as absent; otherwise its mode is judged at the bench's clock,
  // so a recent change may not be visible yet.
  return sim::VisibleMode(instrument, bench().ClockMs());
}

std::size_t KnupdateFixture::ListLooks() {
  std::size_t looks = 0;
  for (const std::string& line : Lines(testing_support::ReadFileBytes(bench().TracePath()))) {
    if (line.rfind("DFU open - ", 0) == 0) ++looks;
  }
  return looks;
}

// The count taken before waiting is the baseline, so only looks made after the call count toward
// times.
testing::AssertionResult KnupdateFixture::ListLookedAtAgain(std::size_t times) {
  const std::size_t before = ListLooks();
  return testing_support::Eventually([&] { return ListLooks() >= before + times; },
                                     std::to_string(times) + " further looks at the list");
}

std::vector<std::string> KnupdateFixture::HistoryResults() {
  std::vector<std::string> results;
  for (const std::string& line : HistoryLines()) results.push_back(Field(line, kResultField));
  return results;
}

}  // namespace knupdate_testing
