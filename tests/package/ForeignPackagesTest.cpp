// Packages made by other ZIP producers (Python's zipfile, Info-ZIP zip); the fixture set-up
// test writes them and passes their folder as --fixtures=DIR.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "archive/ArchiveReader.h"
#include "archive/EntryMetadata.h"
#include "package/PackageCheck.h"
#include "procedure/ProcedureTexts.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestFiles.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::ScratchDirectory;

constexpr std::int32_t kInfoZipMtime = 1622548800;  // stamped by the fixture script

std::wstring Fixture(const wchar_t* name) {
  std::wstring directory = testing_support::CommandLineOption(L"fixtures");
  if (!directory.empty() && directory.back() != L'\\') directory += L'\\';
  return directory + name;
}

TEST(ForeignPackagesTest, PythonZipfileUnixPackagePassesTwice) {
  ScratchDirectory temp;
  MessageRecorder host;
  PreparedPackage package;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(PrepareUpdatePackage(host, Fixture(L"python-unix.kn"), temp.Path(), package)) << "run " << run;
  }
  EXPECT_THAT(host.messages, IsEmpty());
  EXPECT_EQ(package.deviceType, L"QM 5xx");
  EXPECT_EQ(package.programFile, temp.Path() + L"fw/program.bin");
  EXPECT_NE(GetFileAttributesW(package.programFile.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(GetFileAttributesW(package.dataFile.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(ForeignPackagesTest, InfoZipPackageWithBootloaderAndExtendedTimes) {
  ScratchDirectory temp;
  MessageRecorder host;
  PreparedPackage package;
  ASSERT_TRUE(PrepareUpdatePackage(host, Fixture(L"infozip.kn"), temp.Path(), package));
  EXPECT_THAT(host.messages, ElementsAre(std::wstring(texts::kBootloaderWarning)));
  EXPECT_TRUE(package.withBootloader);
  EXPECT_EQ(package.bootloaderFile, temp.Path() + L"boot.bin");

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(package.programFile.c_str(), GetFileExInfoStandard, &data));
  const std::uint64_t written = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ(written, archive::UnixTimeToFileTime(kInfoZipMtime));
}

// Only stored and deflated entries are unpacked: a bzip2 entry is refused and nothing is
// written for it, so its name finds no image, not even one an earlier package left.
TEST(ForeignPackagesTest, ABzip2EntryIsNotUnpacked) {
  ScratchDirectory temp;
  ASSERT_TRUE(testing_support::WriteFileBytes(temp.Path() + L"m.bin", "an earlier package's media"));
  const std::vector<ExtractedEntry> entries = ExtractPackage(Fixture(L"bzip2.kn"), temp.Path());
  ASSERT_EQ(entries.size(), 4u);  // info, p.bin, m.bin (bzip2), d.bin
  for (const ExtractedEntry& entry : entries) {
    const bool bzip2 = entry.index == 2;
    EXPECT_EQ(entry.result, bzip2 ? archive::kArchiveCorrupt : archive::kArchiveOk) << entry.index;
    EXPECT_EQ(entry.createdFile, !bzip2) << entry.index;
  }
  EXPECT_EQ(testing_support::ReadFileBytes(temp.Path() + L"m.bin"), "an earlier package's media");

  MessageRecorder host;
  PreparedPackage package;
  EXPECT_FALSE(PrepareUpdatePackage(host, Fixture(L"bzip2.kn"), temp.Path(), package));
  EXPECT_THAT(host.messages, ElementsAre(std::wstring(texts::kWrongUpdateFile)));
}

// Entries that cannot be unpacked, beside the ones the manifest names, change nothing: not even
// when they have the manifest's or an image's name in other case.
TEST(ForeignPackagesTest, EntriesOfAnotherMethodBesideAGoodPackageChangeNothing) {
  ScratchDirectory temp;
  MessageRecorder host;
  PreparedPackage package;
  EXPECT_TRUE(PrepareUpdatePackage(host, Fixture(L"bzip2-beside.kn"), temp.Path(), package));
  EXPECT_THAT(host.messages, IsEmpty());
  std::string media;
  for (int i = 0; i < 2000; ++i) media += "media ";
  EXPECT_EQ(testing_support::ReadFileBytes(package.mediaFile), media);
}

// Packages of a method or an encryption the updater does not unpack are refused with the box
// the check has always shown for them; the reason names the entry, its method or encryption,
// and what to make the package with instead.
struct RefusedCoding {
  const wchar_t* fixture;
  const wchar_t* box;
  std::wstring why;
};

class RefusedCodingTest : public testing::TestWithParam<RefusedCoding> {};

TEST_P(RefusedCodingTest, TheRefusalSaysHowToMakeThePackageAgain) {
  ScratchDirectory temp;
  MessageRecorder host;
  PreparedPackage package;
  PackageRefusal refusal;
  EXPECT_FALSE(PrepareUpdatePackage(host, Fixture(GetParam().fixture), temp.Path(), signing::TrustedKeys(), package,
                                    &refusal));
  EXPECT_THAT(host.messages, ElementsAre(std::wstring(GetParam().box)));
  EXPECT_EQ(refusal.reason, GetParam().why);
}

constexpr wchar_t kAgainWithDeflate[] = L", which the updater does not unpack: make the package again with Deflate or Store";
constexpr wchar_t kAgainWithoutPassword[] = L": make the package again without a password";

INSTANTIATE_TEST_SUITE_P(
    Archivers, RefusedCodingTest,
    testing::Values(
        RefusedCoding{L"bzip2.kn", texts::kWrongUpdateFile,
                      (std::wstring(L"manifest line 5 names \"m.bin\": entry 2 \"m.bin\" is compressed with BZip2 "
                                    L"(method 12)") + kAgainWithDeflate)},
        RefusedCoding{L"lzma.kn", texts::kWrongUpdateFile,
                      (std::wstring(L"the manifest: entry 0 \"info\" is compressed with LZMA (method 14)") +
                       kAgainWithDeflate)},
        RefusedCoding{L"deflate64.kn", texts::kWrongUpdateFile,
                      (std::wstring(L"the manifest: entry 0 \"info\" is compressed with Deflate64 (method 9)") +
                       kAgainWithDeflate)},
        RefusedCoding{L"aes.kn", texts::kWrongUpdateFile,
                      (std::wstring(L"the manifest: entry 0 \"info\" is encrypted with AES") + kAgainWithoutPassword)},
        RefusedCoding{L"zipcrypto.kn", texts::kWrongUpdateFile,
                      (std::wstring(L"the manifest: entry 0 \"info\" is encrypted with the old ZIP password encryption "
                                    L"(ZipCrypto)") + kAgainWithoutPassword)},
        // Only the media image encrypted: its empty file fails its check value, as always.
        RefusedCoding{L"zipcrypto-media.kn", texts::kFileCorrupted,
                      (std::wstring(L"manifest line 5 names \"m.bin\": entry 2 \"m.bin\" is encrypted with the old "
                                    L"ZIP password encryption (ZipCrypto)") + kAgainWithoutPassword)}),
    [](const testing::TestParamInfo<RefusedCoding>& info) {
      std::string name;
      for (const wchar_t* c = info.param.fixture; *c != 0 && *c != L'.'; ++c) name += iswalnum(*c) ? static_cast<char>(*c) : '_';
      return name;
    });

}  // namespace
