// An update cut at every step by a power failure: the instrument is always one the updater can
// recover, and the attempt is always on record. One clean update from the older firmware counts
// the transfer units of its writes and erases (N); then, from the older firmware each time, the
// update is cut after k units for every k from 0 (before the first) to N - 1, the instrument is
// plugged in again,
// and the updater, started again as a user would (picking the entry the list shows now), must
// bring it to memories identical to the clean update's. Only a cut inside the bootloader's write
// may leave it dead (the one window the bootloader warning asks about).
//
// In-process, with the procedure's recording host (pauses counted, not slept) and the real
// history of the test's own: a process per point would be too slow. --campaign-scale=S makes
// the images S times larger (scripts/interruption-campaign.sh); --figures=FILE adds the
// figures to that file as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "history/UpdateHistory.h"
#include "records/CentralRecords.h"
#include "records/UpdateRecordKeeping.h"
#include "tests/procedure/ProcedureFixture.h"

namespace proceduretest {
namespace {

constexpr const wchar_t* kId = L"tw";

// The figures of a campaign, as printed.
struct Figures {
  int points = 0, recovered = 0, dead = 0, falseSuccesses = 0, unrecorded = 0, failed = 0;
  std::uint32_t units = 0, bootloaderUnits = 0;
};

// An instrument's three memories, whole.
struct Memories {
  std::string flash, eeprom, nand;
  bool operator==(const Memories& other) const {
    return flash == other.flash && eeprom == other.eeprom && nand == other.nand;
  }
};

int Scale() {
  const std::wstring text = testing_support::CommandLineOption(L"campaign-scale");
  const int scale = text.empty() ? 1 : _wtoi(text.c_str());
  return scale < 1 ? 1 : scale;
}

PackageImages Images(std::uint32_t seed) {
  const std::size_t scale = static_cast<std::size_t>(Scale());
  PackageImages images;
  images.bootloader = Pattern(0x800 * std::min<std::size_t>(scale, 8), seed);  // inside the 16 KiB boot area
  images.data = Pattern(0x100 * std::min<std::size_t>(scale, 16), seed + 1);
  images.media = Pattern(0x1000 * scale, seed + 2);
  images.program = Pattern(0x1000 * scale, seed + 3);
  return images;
}

class InterruptionCampaignTest : public ProcedureFixture {
 protected:
  void SetUp() override {
    ProcedureFixture::SetUp();
    // The real records: the history (and a begun update beside it) of this test's own.
    SetHistoryFileForTesting(HistoryFile());
    SetCentralRecordsFileForTesting(m_scratch / L"no-central-records.txt");
    m_host.onBegun = [this](const HistoryRecord& record) { m_begun = KeepBegunUpdate(record); };
    m_host.onRecorded = [this](const HistoryRecord& record, UpdateOutcome) { return KeepUpdateRecord(record, m_begun); };
    sim::Instrument tw = BenchInstrument(kId, L"TW 3xx", 4181, sim::Mode::kApplication);
    tw.nand_size = 0x40000;
    Add(tw);
    m_old = MakePackage(Images(10));
    m_new = MakePackage(Images(20));
  }
  void TearDown() override {
    SetHistoryFileForTesting(std::wstring());
    SetCentralRecordsFileForTesting(std::wstring());
    ProcedureFixture::TearDown();
  }

  std::wstring HistoryFile() const { return m_scratch / L"history.csv"; }
  std::size_t HistoryRecords() {
    std::string text;
    if (!ReadHistory(HistoryFile(), text)) return 0;
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines == 0 ? 0 : lines - 1;  // the header
  }

  Memories Read() {
    sim::Instrument tw;
    EXPECT_TRUE(bench().Load(kId, &tw));
    return {Memory(kId, sim::Memory::kFlash, 0, tw.flash_top), Memory(kId, sim::Memory::kEeprom, 0, tw.eeprom_size),
            Memory(kId, sim::Memory::kNand, 0, tw.nand_size)};
  }
  void Restore(const Memories& memories) {
    ASSERT_TRUE(WriteMemory(sim::Memory::kFlash, memories.flash));
    ASSERT_TRUE(WriteMemory(sim::Memory::kEeprom, memories.eeprom));
    ASSERT_TRUE(WriteMemory(sim::Memory::kNand, memories.nand));
  }
  bool WriteMemory(sim::Memory memory, const std::string& bytes) {
    return bench().WriteMemory(kId, memory, 0, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               static_cast<std::uint32_t>(bytes.size()));
  }

  // The instrument as it left the factory: in application mode, long on the bus, holding
  // memories, its power to fail after cutAfter units (-1: never).
  void PowerUp(const Memories& memories, std::int64_t cutAfter) {
    sim::Instrument tw;
    ASSERT_TRUE(bench().Load(kId, &tw));
    tw.mode = sim::Mode::kApplication;
    tw.mode_changed_at = bench().ClockMs() - 60000;
    tw.boot_area_cut = false;
    tw.units_written = 0;
    tw.cut_after_units = cutAfter;
    ASSERT_TRUE(bench().Save(tw));
    Restore(memories);
  }

  // "Download" on the one entry the list shows, as a user would pick it; whether it succeeded.
  bool UpdateFromTheList(const std::wstring& package) {
    m_host.ClearRecords();
    Refresh();
    if (Entries().size() != 1) {
      ADD_FAILURE() << "the list shows " << Entries().size() << " entries";
      return false;
    }
    Select(L"TW 3xx");
    Download(package);
    return m_host.Succeeded();
  }

  std::uint32_t UnitsWritten() {
    sim::Instrument tw;
    EXPECT_TRUE(bench().Load(kId, &tw));
    return static_cast<std::uint32_t>(tw.units_written);
  }

  static void Print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    const std::wstring file = testing_support::CommandLineOption(L"figures");
    if (file.empty()) return;
    if (FILE* figures = _wfopen(file.c_str(), L"a")) {
      std::fprintf(figures, "%s\n", line.c_str());
      std::fclose(figures);
    }
  }

  // After a cut that left the instrument alive: it starts its loader, or a whole firmware (the
  // older one, whose bootloader may be the new one, or the new one), never a mix.
  bool WholeFirmwareOrLoaderStarts(sim::Mode mode, const Memories& older, const Memories& clean) {
    if (mode == sim::Mode::kDfu) return true;
    if (mode != sim::Mode::kApplication) return false;
    const Memories now = Read();
    const std::uint32_t app = 0x4000;
    const bool olderProgram = now.flash.compare(app, std::string::npos, older.flash, app, std::string::npos) == 0;
    if (olderProgram) return now.eeprom == older.eeprom && now.nand == older.nand;
    return now == clean;
  }

  std::wstring m_old, m_new;
  BegunUpdate m_begun;
};

TEST_F(InterruptionCampaignTest, EveryPowerCutLeavesAnInstrumentTheUpdaterRecovers) {
  // The older firmware, written by a clean update of a blank instrument.
  PowerUp(Read(), -1);
  ASSERT_TRUE(UpdateFromTheList(m_old)) << testing::PrintToString(m_host.messages);
  const Memories older = Read();
  // The clean update from it: what every recovery must end with, and how many units it writes.
  PowerUp(older, -1);
  ASSERT_TRUE(UpdateFromTheList(m_new)) << testing::PrintToString(m_host.messages);
  const Memories clean = Read();
  Figures figures;
  figures.units = UnitsWritten();
  // The bootloader's write is the first: its units, by a cut right after it ended.
  const std::uint32_t bootloaderBytes = static_cast<std::uint32_t>(Images(20).bootloader.size());
  figures.bootloaderUnits = (bootloaderBytes + 1023) / 1024;
  ASSERT_GT(figures.units, figures.bootloaderUnits + 2);

  // A point that fails is counted and the campaign goes on: the figures are printed whatever
  // happens at one point.
  for (std::uint32_t k = 0; k < figures.units; ++k) {
    SCOPED_TRACE("power cut after " + std::to_string(k) + " of " + std::to_string(figures.units) + " units");
    bool pointHeld = true;
    const auto expect = [&pointHeld](bool held, const char* what) {
      EXPECT_TRUE(held) << what;
      pointHeld = pointHeld && held;
    };
    ++figures.points;
    PowerUp(older, static_cast<std::int64_t>(k));
    const std::size_t recordsBefore = HistoryRecords();
    const bool succeeded = UpdateFromTheList(m_new);
    expect(!succeeded, "reported a success");
    figures.falseSuccesses += succeeded ? 1 : 0;
    const bool recorded = HistoryRecords() == recordsBefore + 1;
    expect(recorded, "the attempt left no record");
    figures.unrecorded += recorded ? 0 : 1;

    const sim::Mode mode = bench().Replug(kId);
    expect(bench().AdvanceClock(60000), "the bench's clock did not move");  // on the bus again
    // Cut after k units: inside the bootloader's write for 1 to its last unit but one.
    const bool inBootloaderWrite = k >= 1 && k < figures.bootloaderUnits;
    if (mode == sim::Mode::kDead) {
      ++figures.dead;
      expect(inBootloaderWrite, "dead after a cut outside the bootloader's write");
    } else {
      expect(!inBootloaderWrite, "a cut boot area started");
      expect(WholeFirmwareOrLoaderStarts(mode, older, clean), "a program of two firmwares starts");
      const bool same = UpdateFromTheList(m_new) && Read() == clean;
      expect(same, "not recovered to the memories of a clean update");
      figures.recovered += same ? 1 : 0;
    }
    figures.failed += pointHeld ? 0 : 1;
  }

  char line[256];
  std::snprintf(line, sizeof line,
                "Power cuts: %d points tried (every unit of %u), %d recovered, %d dead (the bootloader's write: %u of "
                "%u units, %.0f %%), %d false successes, %d attempts without a record, %d points failed",
                figures.points, figures.units, figures.recovered, figures.dead, figures.bootloaderUnits, figures.units,
                100.0 * figures.bootloaderUnits / figures.units, figures.falseSuccesses, figures.unrecorded,
                figures.failed);
  Print(line);
  EXPECT_EQ(figures.recovered + figures.dead, figures.points);
  EXPECT_EQ(figures.dead, static_cast<int>(figures.bootloaderUnits) - 1);
  EXPECT_EQ(figures.failed, 0);
}

}  // namespace
}  // namespace proceduretest
