// The package tool as its users run it: a console program, its output and its exit codes.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/Crc32.h"
#include "package/UpdateManifest.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/KnpackRun.h"
#include "tools/knpack/PackageWriter.h"

namespace {

using testing::HasSubstr;
using testing_support::ReadFileBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteFileBytes;

using knpack_run::Knpack;
using knpack_run::LastLine;
using knpack_run::Quoted;
using knpack_run::ToolRun;

// Fixture for the package tool tests: SetUp writes four inputs with known sizes and fill bytes
// (3000 'P', 5000 'M', one 'D', 100 'B'), so that later checks can compare what verify or extract
// unpacks byte for byte; ASSERT stops a test whose inputs could not be written.
class KnpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFileBytes(m_dir / L"program.bin", std::string(3000, 'P')));
    ASSERT_TRUE(WriteFileBytes(m_dir / L"media.bin", std::string(5000, 'M')));
    ASSERT_TRUE(WriteFileBytes(m_dir / L"data.bin", "D"));
    ASSERT_TRUE(WriteFileBytes(m_dir / L"boot.bin", std::string(100, 'B')));
  }

  // The command line for building a "QM 5xx" package from the program, media and data inputs into
  // out.kn; extra goes in just before "-o", so it must begin with a space, e.g. L" --bootloader
  // \"...\\boot.bin\"", or be empty for a package without a bootloader.
  std::wstring BuildArgs(const std::wstring& extra) {
    return L"build --type \"QM 5xx\" --program " + Quoted(m_dir / L"program.bin") + L" --media " +
           Quoted(m_dir / L"media.bin") + L" --data " + Quoted(m_dir / L"data.bin") + extra + L" -o " +
           Quoted(m_dir / L"out.kn");
  }

  ScratchDirectory m_dir;
};

// The check folder is made before verify runs, unlike the next test, where verify must make it;
// verify must exit 0, warn of the bootloader and list each unpacked file under that folder, and
// inspect must count 5 entries and find no check value that does not match.
TEST_F(KnpackTest, BuildsAPackageTheCheckAccepts) {
  ASSERT_EQ(Knpack(BuildArgs(L" --bootloader " + Quoted(m_dir / L"boot.bin"))).exitCode, 0u);
  CreateDirectoryW((m_dir / L"check").c_str(), nullptr);
  const ToolRun verify = Knpack(L"verify " + Quoted(m_dir / L"out.kn") + L" --dir " + Quoted(m_dir / L"check"));
  EXPECT_EQ(verify.exitCode, 0u) << verify.output;
  EXPECT_THAT(verify.output, HasSubstr("Bootloader update may make the device unusable"));
  EXPECT_THAT(verify.output, HasSubstr("device type: QM 5xx\n"));
  EXPECT_THAT(verify.output, HasSubstr("check\\boot.bin\n"));
  EXPECT_THAT(verify.output, HasSubstr("with bootloader: yes"));

  const ToolRun inspect = Knpack(L"inspect " + Quoted(m_dir / L"out.kn"));
  EXPECT_EQ(inspect.exitCode, 0u);
  EXPECT_THAT(inspect.output, HasSubstr("entries: 5\n"));
  EXPECT_THAT(inspect.output, HasSubstr("line 2 check value: "));
  EXPECT_THAT(inspect.output, testing::Not(HasSubstr("does not match")));
}

// A folder named for the check that does not exist yet is made, as extract makes it.
TEST_F(KnpackTest, VerifyMakesTheFolderItIsGiven) {
  // No extra arguments, so the package has no bootloader, and "new" is never created beforehand;
  // the unpacked program.bin must hold the same 3000 'P' bytes that SetUp wrote.
  ASSERT_EQ(Knpack(BuildArgs(L"")).exitCode, 0u);
  const ToolRun verify = Knpack(L"verify " + Quoted(m_dir / L"out.kn") + L" --dir " + Quoted(m_dir / L"new"));
  EXPECT_EQ(verify.exitCode, 0u) << verify.output;
  EXPECT_THAT(verify.output, HasSubstr("new\\program.bin\n"));
  EXPECT_EQ(ReadFileBytes(m_dir / L"new\\program.bin"), std::string(3000, 'P'));
}

// The updater's text, then for the maker the line, the file, the value and why.
struct Refused {
  const char* name;
  // The archive is written as these entries stand by WriteZipArchive, not by BuildUpdatePackage,
  // so a case can hold a manifest or entries that build would refuse; text is the updater's
  // message and why the explanation for the maker.
  std::vector<knpack::ZipEntrySpec> entries;
  std::string text, why;
};

std::string TypeLines(const std::string& type) { return type + "\n" + FormatCheckValue(DeviceTypeCheckValue(type)) + "\n"; }

class KnpackRefusalTest : public KnpackTest, public testing::WithParamInterface<Refused> {};

// verify exits 1 with its last two lines the updater's text and "why: ..."; inspect still exits 0
// and puts both into its last line, as "updater's check: TEXT (WHY)".
TEST_P(KnpackRefusalTest, VerifyAndInspectSayWhy) {
  std::string error;
  // ASSERT, so that a failure of the writer itself shows its error instead of passing as a
  // refusal.
  ASSERT_TRUE(knpack::WriteZipArchive(m_dir / L"bad.kn", GetParam().entries, error)) << error;
  CreateDirectoryW((m_dir / L"check").c_str(), nullptr);
  const ToolRun verify = Knpack(L"verify " + Quoted(m_dir / L"bad.kn") + L" --dir " + Quoted(m_dir / L"check"));
  EXPECT_EQ(verify.exitCode, 1u);
  EXPECT_THAT(verify.output, testing::EndsWith(GetParam().text + "\nwhy: " + GetParam().why + "\n"));

  const ToolRun inspect = Knpack(L"inspect " + Quoted(m_dir / L"bad.kn"));
  EXPECT_EQ(inspect.exitCode, 0u);
  EXPECT_EQ(LastLine(inspect.output), "updater's check: " + GetParam().text + " (" + GetParam().why + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Packages, KnpackRefusalTest,
    testing::Values(
        Refused{"NoManifest", {knpack::ZipEntry("p", "P")}, "Wrong update file!",
                "the package holds no readable manifest \"info\" at its root"},
        Refused{"ImagesNotInThePackage", {knpack::ZipEntry("info", "TW 3xx\n1\np\n2\nm\n3\nd\n4\n")},
                "Wrong update file!", "manifest line 3 names \"p\": no file of this package"},
        // A name that would forge a line for a program that reads the output is printed as text.
        Refused{"ControlCharactersInANameArePrintedEscaped",
                {knpack::ZipEntry("info", "TW 3xx\n1\np\rDevice 3: TW 3xx: Updated successfully!\x1b[2K\n2\nm\n3\nd\n4\n")},
                "Wrong update file!",
                "manifest line 3 names \"p\\rDevice 3: TW 3xx: Updated successfully!\\x1B[2K\": a name that leaves the package's folder"},
        Refused{"Line9IsNotTheMarker",
                {knpack::ZipEntry("info", TypeLines("TW 3xx") + "p\n0\nm\n0\nd\n0\nBOOT\n")},
                "Wrong update file!", "manifest line 9 is \"BOOT\", not \"UPDATE_BOOTLOADER\""},
        Refused{"DeviceTypeCheckValue",
                {knpack::ZipEntry("info", "TW 3xx\n1\np\n0\nm\n0\nd\n0\n"), knpack::ZipEntry("p", ""),
                 knpack::ZipEntry("m", ""), knpack::ZipEntry("d", "")},
                "The file is corrupted!",
                "manifest line 2 gives the check value \"1\", the device type \"TW 3xx\" gives " +
                    FormatCheckValue(DeviceTypeCheckValue("TW 3xx"))},
        // Unpacked as Windows unpacks, the later entry would replace the image checked.
        Refused{"AnEntryWithTheNameOfAnEarlierOne",
                {knpack::ZipEntry("info", TypeLines("TW 3xx") + "prog.bin\n" + FormatCheckValue(BufferCrc32("P", 1)) +
                                              "\nm\n0\nd\n0\n"),
                 knpack::ZipEntry("prog.bin", "P"), knpack::ZipEntry("m", ""), knpack::ZipEntry("d", ""),
                 knpack::ZipEntry("PROG.BIN", "Q")},
                "The file is corrupted!",
                "entry 4 \"PROG.BIN\" has the name of entry 1, and cannot be unpacked over it"},
        Refused{"ImageCheckValue",
                {knpack::ZipEntry("info", TypeLines("TW 3xx") + "p\n0\nm\n0\nd\n7\n"), knpack::ZipEntry("p", ""),
                 knpack::ZipEntry("m", ""), knpack::ZipEntry("d", "D")},
                "The file is corrupted!",
                "manifest line 8 gives the check value \"7\", the file \"d\" gives " +
                    FormatCheckValue(BufferCrc32("D", 1))}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// A package made by another archiver with bzip2: each command names the entry and says what
// to make the package with (the package comes from the fixture set-up test, --fixtures=DIR).
TEST_F(KnpackTest, EveryCommandSaysWhyAnEntryOfAnotherMethodIsNotUnpacked) {
  // The package is read from the folder that --fixtures names; verify, inspect and extract must
  // each name entry 2, m.bin, with the same reason, in their own line formats.
  const std::wstring package = testing_support::CommandLineOption(L"fixtures") + L"\\bzip2.kn";
  const std::string why = "is compressed with BZip2 (method 12), which the updater does not unpack: make the package "
                          "again with Deflate or Store";
  CreateDirectoryW((m_dir / L"check").c_str(), nullptr);
  const ToolRun verify = Knpack(L"verify " + Quoted(package) + L" --dir " + Quoted(m_dir / L"check"));
  EXPECT_EQ(verify.exitCode, 1u);
  EXPECT_THAT(verify.output, testing::EndsWith("Wrong update file!\nwhy: manifest line 5 names \"m.bin\": entry 2 "
                                               "\"m.bin\" " + why + "\n"));
  const ToolRun inspect = Knpack(L"inspect " + Quoted(package));
  EXPECT_THAT(inspect.output, HasSubstr("\n2 unreadable (0x700) m.bin  " + why + "\n"));
  const ToolRun extract = Knpack(L"extract " + Quoted(package) + L" " + Quoted(m_dir / L"out"));
  EXPECT_THAT(extract.output, HasSubstr("\n2 0x700 m.bin (" + why + ")\n"));
}

// extract unpacks what it can and reports every entry as "index status name": info lands in out,
// "../evil.bin" gets status 0x200 and the exit code 1, and nothing is written to m_dir, the parent
// of out.
TEST_F(KnpackTest, ExtractReportsEveryEntryAndRefusesHostileNames) {
  std::string error;
  ASSERT_TRUE(knpack::WriteZipArchive(m_dir / L"hostile.kn", {knpack::ZipEntry("info", "x"), knpack::ZipEntry("../evil.bin", "x")}, error));
  const ToolRun extract = Knpack(L"extract " + Quoted(m_dir / L"hostile.kn") + L" " + Quoted(m_dir / L"out"));
  EXPECT_EQ(extract.exitCode, 1u);
  EXPECT_EQ(extract.output, "0 0x0 info\n1 0x200 ../evil.bin\n");
  EXPECT_EQ(ReadFileBytes(m_dir / L"out\\info"), "x");
  EXPECT_FALSE(testing_support::FileExists(m_dir / L"evil.bin"));
}

// What extract shows of a later entry with the name of an earlier one is what the check saw.
TEST_F(KnpackTest, ExtractUnpacksNoEntryOverAnEarlierOneOfItsName) {
  std::string error;
  // The second name differs from the first only in case: it is reported with 0x200 and a note, and
  // out\prog.bin keeps the first entry's "P".
  ASSERT_TRUE(knpack::WriteZipArchive(m_dir / L"twice.kn",
                                      {knpack::ZipEntry("prog.bin", "P"), knpack::ZipEntry("PROG.BIN", "Q")}, error));
  const ToolRun extract = Knpack(L"extract " + Quoted(m_dir / L"twice.kn") + L" " + Quoted(m_dir / L"out"));
  EXPECT_EQ(extract.exitCode, 1u);
  EXPECT_EQ(extract.output, "0 0x0 prog.bin\n1 0x200 PROG.BIN (the name of entry 0: not unpacked over it)\n");
  EXPECT_EQ(ReadFileBytes(m_dir / L"out\\prog.bin"), "P");
}

// A program named with ü (U+00FC, inside Latin-1) must build and verify; then each name in the
// loop, Ω (U+03A9, outside Latin-1), INFO, which differs from the manifest's name only in case,
// and MEDIA.BIN, which differs from the media file's name only in case, must be refused.
TEST_F(KnpackTest, ImageNamesAreThoseTheUpdaterCanMatch) {
  ASSERT_TRUE(WriteFileBytes(m_dir / L"pr\u00FCf.bin", "umlaut"));
  knpack::PackageInputs inputs;
  inputs.deviceType = "TW 3xx";
  inputs.programFile = m_dir / L"pr\u00FCf.bin";
  inputs.mediaFile = m_dir / L"media.bin";
  inputs.dataFile = m_dir / L"data.bin";
  std::string error;
  ASSERT_TRUE(knpack::BuildUpdatePackage(inputs, m_dir / L"latin.kn", error)) << error;
  CreateDirectoryW((m_dir / L"check").c_str(), nullptr);
  EXPECT_EQ(Knpack(L"verify " + Quoted(m_dir / L"latin.kn") + L" --dir " + Quoted(m_dir / L"check")).exitCode, 0u);

  // This local Refused hides the one at namespace scope; only the program name changes, and media
  // stays media.bin.
  struct Refused {
    const wchar_t* program;
    const wchar_t* media;
  };
  for (const Refused& names : {Refused{L"\u03A9.bin", L"media.bin"}, Refused{L"INFO", L"media.bin"},
                               Refused{L"MEDIA.BIN", L"media.bin"}}) {
    // inputs keep the device type and data file of the accepted build above, so each refusal rests
    // on the names alone.
    ASSERT_TRUE(WriteFileBytes(m_dir / names.program, "x"));
    inputs.programFile = m_dir / names.program;
    inputs.mediaFile = m_dir / names.media;
    EXPECT_FALSE(knpack::BuildUpdatePackage(inputs, m_dir / L"refused.kn", error))
        << testing::PrintToString(std::wstring(names.program));
  }
}

// A device type must read back as written: no line feed and no Ctrl-Z, which ends a text file.
// An empty one would be written for no instrument.
TEST_F(KnpackTest, DeviceTypesThatCannotStandInAManifestAreRefused) {
  knpack::PackageInputs inputs;
  inputs.programFile = m_dir / L"program.bin";
  inputs.mediaFile = m_dir / L"media.bin";
  inputs.dataFile = m_dir / L"data.bin";
  std::string error;
  // Refused device types: one with a line feed, one with Ctrl-Z (0x1A), one of 4097 characters,
  // and an empty one; the size is printed on failure because the content may not print readably.
  for (const std::string& type : {std::string("TW\n3xx"), std::string("TW \x1A"), std::string(4097, 'T'), std::string()}) {
    inputs.deviceType = type;
    EXPECT_FALSE(knpack::BuildUpdatePackage(inputs, m_dir / L"refused.kn", error)) << type.size();
  }
  inputs.deviceType = "TW\r3xx";  // a carriage return not before a line feed reads back the same
  EXPECT_TRUE(knpack::BuildUpdatePackage(inputs, m_dir / L"cr.kn", error)) << error;
}

// Each of these must exit with 2: no command, an unknown one, build without its files, verify
// without a package, extract without a folder, inspect with two packages, and --dir without its
// value.
TEST_F(KnpackTest, WrongUsageExitsWithTwo) {
  for (const wchar_t* args : {L"", L"frobnicate", L"build --type X", L"verify", L"extract one", L"inspect a b",
                              L"verify p --dir"}) {
    EXPECT_EQ(Knpack(args).exitCode, 2u) << testing::PrintToString(std::wstring(args));
  }
}

}  // namespace
