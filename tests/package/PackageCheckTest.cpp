/*
 * Tests for the update-package check `PrepareUpdatePackage`, for `ExtractPackage` and for
 * `FileCrc32`. The fixture writes each package as a ZIP with the knpack writer into a scratch
 * folder, under a new name each time. It then runs the check against a `temp` subfolder with a
 * `MessageRecorder` as host. Each test asserts three things: the returned flag, the exact list of
 * recorded messages, and which unpacked files remain, can be changed or have been removed.
 * `PackageParts` composes a manifest whose check values are the CRCs of its own images, so a
 * package built from one `PackageParts` passes unless a case edits the manifest text or the images
 * afterwards.
 */
#include "package/PackageCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "package/Crc32.h"
#include "package/FileCrc32.h"
#include "package/UpdateManifest.h"
#include "procedure/ProcedureTexts.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBytes.h"
#include "tools/knpack/PackageWriter.h"

namespace {

using knpack::ZipEntrySpec;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteFileBytes;

const std::wstring kBootloaderWarning = texts::kBootloaderWarning;
const std::wstring kWrong = texts::kWrongUpdateFile;
const std::wstring kCorrupted = texts::kFileCorrupted;

// Gives the manifest's text form of a buffer's CRC, so cases can build or swap check values; for
// example, `Replace(manifest, Check(parts.data), Check("other data"))` turns the data image's
// matching value into a mismatch.
std::string Check(const std::string& data) {
  return FormatCheckValue(BufferCrc32(data.data(), data.size()));
}

// The parts of a package; the manifest text is made from them unless a case rewrites it.
struct PackageParts {
  // The accepted case expects this same text back, widened, in `m_result.deviceType`.
  std::string deviceType = "TW 3xx";
  // Each image has distinct bytes, so taking one image's file for another's changes the CRC the
  // check computes.
  std::string program = "PROGRAM IMAGE", media = "MEDIA IMAGE", data = "DATA IMAGE", boot = "BOOT IMAGE";
  // When set, the manifest gains the bootloader section; the check then reports the bootloader
  // warning and hands on `b.bin` as `bootloaderFile`.
  bool withBootloader = false;

  // The names written here match the entry names `WritePackage` uses, so a package from the same
  // parts unpacks exactly the files the manifest names.
  std::string Manifest() const {
    ManifestContent content;
    content.deviceType = deviceType;
    content.programName = "p.bin";
    content.mediaName = "m.bin";
    content.dataName = "d.bin";
    content.bootloaderName = "b.bin";
      // Check values come from the image bytes as they are when `Manifest` is called, so a case
      // that changes an image must do so before composing, as `ManifestCaseTest` does.
      content.programCrc = BufferCrc32(program.data(), program.size());
    content.mediaCrc = BufferCrc32(media.data(), media.size());
    content.dataCrc = BufferCrc32(data.data(), data.size());
    content.bootloaderCrc = BufferCrc32(boot.data(), boot.size());
    content.withBootloader = withBootloader;
    return ComposeUpdateManifest(content);
  }
};

class PrepareUpdatePackageTest : public ::testing::Test {
 protected:
  // Ends in a backslash so names can be appended directly, e.g. `TempDir() + L"p.bin"`, which is
  // also how result paths are compared.
  std::wstring TempDir() const { return m_scratch / L"temp\\"; }

  // The check unpacks into this subfolder, so it must exist before each test; a failure to create
  // it is ignored here.
  void SetUp() override { CreateDirectoryW(TempDir().c_str(), nullptr); }

  // The attribute value is applied to every entry, manifest included; `0x20` is the archive bit
  // and `0x21` adds read-only.
  std::wstring WritePackage(const std::string& manifest, const PackageParts& parts, std::uint32_t attributes = 0x20) {
    std::vector<ZipEntrySpec> entries = {knpack::ZipEntry("info", manifest), knpack::ZipEntry("p.bin", parts.program),
                                         knpack::ZipEntry("m.bin", parts.media), knpack::ZipEntry("d.bin", parts.data),
                                         knpack::ZipEntry("b.bin", parts.boot)};
    for (ZipEntrySpec& entry : entries) entry.externalAttributes = attributes;
    return WriteEntries(entries);
  }

  // Each call picks a new name (`package0.kn`, `package1.kn`, ...), so a later package never
  // overwrites one an earlier `Prepare` used; a writer failure is reported with its error text,
  // but the path is still returned.
  std::wstring WriteEntries(const std::vector<ZipEntrySpec>& entries) {
    const std::wstring path = m_scratch / (L"package" + std::to_wstring(m_packages++) + L".kn");
    std::string error;
    EXPECT_TRUE(knpack::WriteZipArchive(path, entries, error)) << error;
    return path;
  }

  // Clears the messages first, so each call's messages are checked on their own; `m_result` is
  // reused across calls.
  bool Prepare(const std::wstring& package) {
    m_host.messages.clear();
    return PrepareUpdatePackage(m_host, package, TempDir(), m_result);
  }

  // Declared before `m_result`, so it is destroyed after it; the prepared package's hold on its
  // unpacked files is therefore gone before the scratch folder is torn down.
  ScratchDirectory m_scratch;
  MessageRecorder m_host;
  PreparedPackage m_result;
  // Counter behind the unique package names.
  int m_packages = 0;
};

// A plain package yields no messages, three image paths under the temporary folder, and an empty
// bootloader path because `withBootloader` is false.
TEST_F(PrepareUpdatePackageTest, AcceptsAGoodPackageAndHandsOnItsImages) {
  ASSERT_TRUE(Prepare(WritePackage(PackageParts().Manifest(), PackageParts())));
  EXPECT_THAT(m_host.messages, IsEmpty());
  EXPECT_EQ(m_result.deviceType, L"TW 3xx");
  EXPECT_EQ(m_result.programFile, TempDir() + L"p.bin");
  EXPECT_EQ(m_result.mediaFile, TempDir() + L"m.bin");
  EXPECT_EQ(m_result.dataFile, TempDir() + L"d.bin");
  EXPECT_EQ(m_result.bootloaderFile, L"");
  EXPECT_FALSE(m_result.withBootloader);
  // Reading the bytes shows the image was actually unpacked there, not merely named.
  EXPECT_EQ(ReadFileBytes(m_result.programFile), "PROGRAM IMAGE");
}

// Every file the check unpacks, named by the manifest or not, is held from its writing until
// the checked package goes: readers are welcome, nobody may write, replace, rename or remove one.
// A refused package holds nothing.
TEST_F(PrepareUpdatePackageTest, EveryUnpackedFileIsHeldWhileThePackageLives) {
  const PackageParts parts;
  ASSERT_TRUE(Prepare(WritePackage(parts.Manifest(), parts)));
  const struct {
    const wchar_t* name;
    std::string bytes;
  } files[] = {{L"info", parts.Manifest()}, {L"p.bin", parts.program}, {L"m.bin", parts.media},
               {L"d.bin", parts.data}, {L"b.bin", parts.boot}};
  for (const auto& file : files) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(file.name)));
    const std::wstring path = TempDir() + file.name;
    EXPECT_EQ(ReadFileBytes(path), file.bytes);
    // Writing through the test helper must fail while the result holds the file.
    EXPECT_FALSE(WriteFileBytes(path, "changed"));
    // The open requests every share mode, so the only way it fails is that the holder's own handle
    // denies writers.
    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // Rename and delete must fail too, which means the holder does not share delete access.
    EXPECT_FALSE(MoveFileW(path.c_str(), (path + L".old").c_str()));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
  }
  // Replacing the result releases its holds; after that, each file must be deletable.
  m_result = PreparedPackage();
  for (const auto& file : files) EXPECT_TRUE(DeleteFileW((TempDir() + file.name).c_str())) << "let go with the package";

  // The images and check values still agree, but the appended line makes the manifest invalid; the
  // refused package's `p.bin` must then be deletable at once.
  PackageParts wrong = parts;
  wrong.program = "ANOTHER PROGRAM";
  EXPECT_FALSE(Prepare(WritePackage(wrong.Manifest() + "not the marker\n", wrong)));
  EXPECT_TRUE(DeleteFileW((TempDir() + L"p.bin").c_str())) << "a refused package holds nothing";
}

// The warning is the only message, and the package is still accepted.
TEST_F(PrepareUpdatePackageTest, BootloaderSectionWarnsAndGoesOn) {
  PackageParts parts;
  parts.withBootloader = true;
  ASSERT_TRUE(Prepare(WritePackage(parts.Manifest(), parts)));
  EXPECT_THAT(m_host.messages, ElementsAre(kBootloaderWarning));
  EXPECT_TRUE(m_result.withBootloader);
  EXPECT_EQ(m_result.bootloaderFile, TempDir() + L"b.bin");
}

// An empty path gets its own message rather than `kWrong`.
TEST_F(PrepareUpdatePackageTest, NoPackageChosen) {
  EXPECT_FALSE(Prepare(L""));
  EXPECT_THAT(m_host.messages, ElementsAre(std::wstring(texts::kNoUpdateFile)));
}

struct ManifestCase {
  const char* name;
  // Called after `parts` has been applied, so it sees the changed images.
  std::function<std::string(const PackageParts&)> manifest;  // from the parts' own manifest
  std::function<void(PackageParts&)> parts;                  // changes to the images, if any
  bool accepted;
  std::vector<std::wstring> messages;
};

// Only the first occurrence is replaced; if `from` is absent, the text comes back unchanged, so a
// case then tests the untouched manifest.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Assumes the text ends in `"\r\n"` and drops those two characters.
std::string StripFinalLineEnd(std::string text) { return text.substr(0, text.size() - 2); }

void NoChange(PackageParts&) {}

// Combines the package fixture with a `ManifestCase` parameter, so each case gets a fresh scratch
// folder and recorder.
class ManifestCaseTest : public PrepareUpdatePackageTest, public ::testing::WithParamInterface<ManifestCase> {};

// The images are changed first and the manifest composed from them, then both the return value and
// the full ordered message list are compared.
TEST_P(ManifestCaseTest, ShowsTheExpectedMessages) {
  PackageParts parts;
  GetParam().parts(parts);
  EXPECT_EQ(Prepare(WritePackage(GetParam().manifest(parts), parts)), GetParam().accepted);
  EXPECT_EQ(m_host.messages, GetParam().messages);
}

// Each case's `name` becomes its test name, so it must be a valid identifier and unique within the
// suite.
INSTANTIATE_TEST_SUITE_P(
    Manifests, ManifestCaseTest,
    ::testing::Values(
        ManifestCase{"EightLinesWithFinalLineFeed", [](const PackageParts& p) { return p.Manifest(); }, NoChange, true,
                     {}},
        ManifestCase{"EightLinesWithoutFinalLineFeed",
                     [](const PackageParts& p) { return StripFinalLineEnd(p.Manifest()); }, NoChange, true, {}},
        ManifestCase{"LineFeedsOnly",
                     [](const PackageParts& p) {
                       // Removes only the `'\r'` of each pair until none remain; e.g.
                       // `"a\r\nb\r\n"` becomes `"a\nb\n"`.
                       std::string text = p.Manifest();
                       for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
                       return text;
                     },
                     NoChange, true, {}},
        ManifestCase{"EmptyLine9", [](const PackageParts& p) { return p.Manifest() + "\r\n"; }, NoChange, false,
                     {kWrong}},
        ManifestCase{"LowerCaseMarker",
                     [](const PackageParts& p) { return p.Manifest() + "update_bootloader\r\nb.bin\r\n" + Check(p.boot) + "\r\n"; },
                     NoChange, false, {kWrong}},
        ManifestCase{"TrailingSpaceInAName",
                     [](const PackageParts& p) { return Replace(p.Manifest(), "m.bin\r\n", "m.bin \r\n"); }, NoChange,
                     false, {kWrong}},
        ManifestCase{"MissingLine10", [](const PackageParts& p) { return p.Manifest() + "UPDATE_BOOTLOADER\r\n"; },
                     NoChange, false, {kBootloaderWarning, kWrong}},
        ManifestCase{"LeadingZeroInACheckValue",
                     [](const PackageParts& p) { return Replace(p.Manifest(), Check(p.data), "0" + Check(p.data)); },
                     NoChange, false, {kCorrupted}},
        ManifestCase{"EmptyImageChecksAsZero", [](const PackageParts& p) { return p.Manifest(); },
                     [](PackageParts& p) { p.media = ""; }, true, {}},
        ManifestCase{"PlainCrcOfLine1IsNotTheCheckValue",
                     [](const PackageParts& p) { return Replace(p.Manifest(), "abc\r\n367556721", "abc\r\n" + Check("abc")); },
                     [](PackageParts& p) { p.deviceType = "abc"; }, false, {kCorrupted}},
        ManifestCase{"Line1RuleAccepted", [](const PackageParts& p) { return p.Manifest(); },
                     [](PackageParts& p) { p.deviceType = "abc"; }, true, {}},
        ManifestCase{"ImageNamedOutsideTheTemporaryDirectory",
                     [](const PackageParts& p) { return Replace(p.Manifest(), "p.bin\r\n", "..\\victim.bin\r\n"); },
                     NoChange, false, {kWrong}},
        ManifestCase{"ImageNamedByAnAbsolutePath",
                     [](const PackageParts& p) { return Replace(p.Manifest(), "p.bin\r\n", "C:\\windows\\win.ini\r\n"); },
                     NoChange, false, {kWrong}},
        ManifestCase{"CtrlZEndsTheTextFile", [](const PackageParts& p) { return p.Manifest() + "\x1A" + "junk\r\n"; },
                     NoChange, true, {}},
        ManifestCase{"OverlongDeviceType",
                     [](const PackageParts& p) { return std::string(5000, 'T') + "\r\n" + p.Manifest(); }, NoChange,
                     false, {kWrong}}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.name); });

// With a bootloader section and a data mismatch, the warning comes before the corruption message,
// and every unpacked file goes, `b.bin` and the manifest included.
TEST_F(PrepareUpdatePackageTest, MismatchDeletesTheManifestAndEveryImage) {
  PackageParts parts;
  parts.withBootloader = true;
  // Only the data image's check value is swapped, so the program and media still match.
  const std::string manifest = Replace(parts.Manifest(), Check(parts.data), Check("other data"));
  ASSERT_FALSE(Prepare(WritePackage(manifest, parts, 0x21)));  // read-only entries go too
  EXPECT_THAT(m_host.messages, ElementsAre(kBootloaderWarning, kCorrupted));
  for (const wchar_t* name : {L"info", L"p.bin", L"m.bin", L"d.bin", L"b.bin"}) {
    EXPECT_FALSE(FileExists(TempDir() + name)) << testing::PrintToString(std::wstring(name));
  }
}

// A later entry of an image's name in another case (or with the other slash), with other bytes:
// unpacked as Windows unpacks, it would replace the image the manifest's check value matched.
// It cannot be unpacked over it, and the check ends as for a mismatch, whichever of the two the
// check value matches and whatever the other entry is.
TEST_F(PrepareUpdatePackageTest, AnEntryThatCannotReplaceAnEarlierOneOfItsNameIsAMismatch) {
  // The cases are: a case-variant name with other bytes, an exact duplicate with the same bytes,
  // and a case-variant of the manifest. None of these packages has `b.bin`.
  const PackageParts parts;
  const struct {
    const char* later;
    std::string bytes;
  } cases[] = {{"P.BIN", "OTHER PROGRAM"}, {"p.bin", parts.program}, {"INFO", "other manifest"}};
  for (const auto& c : cases) {
    std::vector<ZipEntrySpec> entries = {knpack::ZipEntry("info", parts.Manifest()),
                                         knpack::ZipEntry("p.bin", parts.program), knpack::ZipEntry("m.bin", parts.media),
                                         knpack::ZipEntry("d.bin", parts.data), knpack::ZipEntry(c.later, c.bytes)};
    // Every case writes a fresh package and expects only the corruption message and no surviving
    // file.
    EXPECT_FALSE(Prepare(WriteEntries(entries))) << c.later;
    EXPECT_THAT(m_host.messages, ElementsAre(kCorrupted)) << c.later;
    for (const wchar_t* name : {L"info", L"p.bin", L"m.bin", L"d.bin"}) {
      EXPECT_FALSE(FileExists(TempDir() + name)) << c.later << " " << testing::PrintToString(std::wstring(name));
    }
  }
  // In a subfolder, across the two slashes.
  PackageParts sub;
  // The manifest names the image with a forward slash; the later entry `FW\P.bin` differs both in
  // case and in slash.
  const std::string manifest = Replace(sub.Manifest(), "p.bin\r\n", "fw/p.bin\r\n");
  EXPECT_FALSE(Prepare(WriteEntries({knpack::ZipEntry("info", manifest), knpack::ZipEntry("fw/p.bin", sub.program),
                                     knpack::ZipEntry("m.bin", sub.media), knpack::ZipEntry("d.bin", sub.data),
                                     knpack::ZipEntry("FW\\P.bin", "OTHER")})));
  EXPECT_THAT(m_host.messages, ElementsAre(kCorrupted));
}

TEST_F(PrepareUpdatePackageTest, ANameOutsideTheTemporaryDirectoryIsNeverReadOrDeleted) {
  // A file beside the temporary directory, named by the manifest with a check value that
  // would not match: it must not be deleted as a "corrupted" image.
  ASSERT_TRUE(WriteFileBytes(m_scratch / L"victim.bin", "keep me"));
  PackageParts parts;
  // This is refused as a wrong file (not as corrupted), and the outside file keeps its bytes.
  std::string manifest = Replace(parts.Manifest(), "d.bin\r\n", "..\\victim.bin\r\n");
  EXPECT_FALSE(Prepare(WritePackage(manifest, parts)));
  EXPECT_THAT(m_host.messages, ElementsAre(kWrong));
  EXPECT_EQ(ReadFileBytes(m_scratch / L"victim.bin"), "keep me");
}

TEST_F(PrepareUpdatePackageTest, AnEarlierPackagesFilesAreNeverTakenForThisOne) {
  // A first good package leaves its manifest and images in the temporary folder before the
  // unreadable ones are tried.
  ASSERT_TRUE(Prepare(WritePackage(PackageParts().Manifest(), PackageParts())));
  ASSERT_TRUE(WriteFileBytes(m_scratch / L"not-a-zip.kn", "plain text"));
  const std::vector<std::wstring> unreadable = {
      m_scratch / L"not-a-zip.kn", m_scratch / L"missing.kn",
      WriteEntries({knpack::ZipEntry("p.bin", "PROGRAM IMAGE"), knpack::ZipEntry("m.bin", "MEDIA IMAGE"), knpack::ZipEntry("d.bin", "DATA IMAGE")})};
  // A non-ZIP file, a missing file and a ZIP without a manifest must each give `kWrong`, even with
  // the earlier package's files present.
  for (const std::wstring& package : unreadable) {
    EXPECT_FALSE(Prepare(package)) << testing::PrintToString(package);
    EXPECT_THAT(m_host.messages, ElementsAre(kWrong));
  }
}

// The temporary folder is shared. A manifest that names another program's file there as an
// image, with a check value that does not match, must neither take it nor delete it.
TEST_F(PrepareUpdatePackageTest, AFileThePackageDidNotWriteIsNeitherTakenNorDeleted) {
  // Read-only, so removing it would need its attribute cleared first.
  const std::wstring foreign = TempDir() + L"someone-elses.dat";
  ASSERT_TRUE(WriteFileBytes(foreign, "not ours"));
  ASSERT_TRUE(SetFileAttributesW(foreign.c_str(), FILE_ATTRIBUTE_READONLY));
  PackageParts parts;
  // Both the name and the check value are replaced, so the named file would also fail its check.
  const std::string manifest = Replace(parts.Manifest(), "d.bin\r\n" + Check(parts.data),
                                       "someone-elses.dat\r\n" + Check("something else"));
  EXPECT_FALSE(Prepare(WritePackage(manifest, parts)));
  EXPECT_THAT(m_host.messages, ElementsAre(kWrong));
  EXPECT_EQ(ReadFileBytes(foreign), "not ours");
  // Clears the read-only attribute this test set.
  SetFileAttributesW(foreign.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A package that holds only a manifest finds the images an earlier package left in the same
// folder, with matching check values: they are not this package's.
TEST_F(PrepareUpdatePackageTest, EveryImageComesFromThisPackage) {
  const PackageParts parts;
  ASSERT_TRUE(Prepare(WritePackage(parts.Manifest(), parts)));
  // This package brings only a manifest whose values match the earlier package's images still in
  // the folder, yet it is refused.
  EXPECT_FALSE(Prepare(WriteEntries({knpack::ZipEntry("info", parts.Manifest())})));
  EXPECT_THAT(m_host.messages, ElementsAre(kWrong));
  // The same file under another spelling is still this package's own.
  const std::string manifest = Replace(parts.Manifest(), "p.bin\r\n", "./P.BIN\r\n");
  EXPECT_TRUE(Prepare(WritePackage(manifest, parts)));
  EXPECT_THAT(m_host.messages, IsEmpty());
}

// An earlier manifest that cannot be removed (another program holds it open) must not stand in
// for a package that brings none.
TEST_F(PrepareUpdatePackageTest, AManifestThisPackageDidNotWriteIsNeverRead) {
  const PackageParts parts;
  ASSERT_TRUE(Prepare(WritePackage(parts.Manifest(), parts)));
  // Shares read and write but not delete, so the earlier manifest cannot be removed while this
  // handle is open.
  HANDLE held = CreateFileW((TempDir() + L"info").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // This package has images but no manifest; the leftover manifest must not be used for it.
  EXPECT_FALSE(Prepare(WriteEntries({knpack::ZipEntry("p.bin", parts.program), knpack::ZipEntry("m.bin", parts.media),
                                     knpack::ZipEntry("d.bin", parts.data)})));
  EXPECT_THAT(m_host.messages, ElementsAre(kWrong));
  CloseHandle(held);
}

TEST_F(PrepareUpdatePackageTest, ReadOnlyEntriesPassTwiceInARow) {
  // `0x21` marks every entry read-only, so the second run has to replace read-only files left by
  // the first.
  const std::wstring package = WritePackage(PackageParts().Manifest(), PackageParts(), 0x21);
  ASSERT_TRUE(Prepare(package));
  // Confirms the read-only attribute reached the unpacked file.
  EXPECT_NE(GetFileAttributesW((TempDir() + L"p.bin").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(Prepare(package));
  EXPECT_THAT(m_host.messages, IsEmpty());
}

TEST_F(PrepareUpdatePackageTest, ImagesInASubdirectory) {
  PackageParts parts;
  const std::string manifest = Replace(parts.Manifest(), "p.bin\r\n", "fw/p.bin\r\n");
  ASSERT_TRUE(Prepare(WriteEntries({knpack::ZipEntry("info", manifest), knpack::ZipEntry("fw/p.bin", parts.program),
                                     knpack::ZipEntry("m.bin", parts.media), knpack::ZipEntry("d.bin", parts.data)})));
  // The result path keeps the manifest's forward slash as written.
  EXPECT_EQ(m_result.programFile, TempDir() + L"fw/p.bin");
  EXPECT_EQ(ReadFileBytes(m_result.programFile), parts.program);
}

TEST_F(PrepareUpdatePackageTest, NoFolderIsLeftWhereTheManifestBelongs) {
  // A directory entry (`0x10`) named like the manifest, plus a file inside it under another case;
  // the package is refused and no `info` folder may remain.
  ZipEntrySpec folder = knpack::ZipEntry("info/", "");
  folder.externalAttributes = 0x10;
  PackageParts parts;
  EXPECT_FALSE(Prepare(WriteEntries({folder, knpack::ZipEntry("INFO/inner.bin", "x"), knpack::ZipEntry("p.bin", parts.program)})));
  EXPECT_THAT(m_host.messages, ElementsAre(kWrong));
  EXPECT_FALSE(testing_support::DirectoryExists(TempDir() + L"info"));

  // An empty folder of that name made outside the check must not block the next package.
  CreateDirectoryW((TempDir() + L"info").c_str(), nullptr);  // an empty one from elsewhere
  EXPECT_TRUE(Prepare(WritePackage(parts.Manifest(), parts))) << "a later package is not blocked";
}

TEST_F(PrepareUpdatePackageTest, NoTemporaryDirectory) {
  PreparedPackage result;
  // An empty temporary folder path gives `kWrong`; the result is a local object, so the fixture's
  // is untouched.
  EXPECT_FALSE(PrepareUpdatePackage(m_host, WritePackage(PackageParts().Manifest(), PackageParts()), L"", result));
  EXPECT_THAT(m_host.messages, ElementsAre(kWrong));
}

TEST(FileCrc32Test, WholeFilesInChunks) {
  ScratchDirectory scratch;
  // Sizes cover empty, one byte, and either side of one chunk and of several, so reads that split
  // across chunks are exercised.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kFileCrcChunk - 1, kFileCrcChunk, kFileCrcChunk + 1,
                           3 * kFileCrcChunk}) {
    std::string bytes(size, '\0');
    // The byte pattern depends on the size, so each round writes different content.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + size);
    ASSERT_TRUE(WriteFileBytes(scratch / L"image.bin", bytes));
    EXPECT_EQ(FileCrc32(scratch / L"image.bin"), BufferCrc32(bytes.data(), bytes.size())) << size;
  }
  // A missing file and a directory both give 0.
  EXPECT_EQ(FileCrc32(scratch / L"missing.bin"), 0u);
  EXPECT_EQ(FileCrc32(scratch.Path()), 0u);
}

}  // namespace

namespace {

// A package that would fill the disk is refused before anything is written: too many entries,
// or entries that together declare more than the volume has free (less a reserve). Every
// declared size is a lie here; the check must not need to unpack anything to see it.
struct FillingCase {
  const char* name;
  // Total entries, manifest included.
  int entries;
  // 0 leaves the sizes the writer recorded.
  std::uint32_t declaredEach;  // written into both records of every entry
};

class DiskFillingPackageTest : public PrepareUpdatePackageTest, public testing::WithParamInterface<FillingCase> {};

TEST_P(DiskFillingPackageTest, IsRefusedWithNothingWritten) {
  const FillingCase& c = GetParam();
  std::vector<ZipEntrySpec> entries = {knpack::ZipEntry("info", PackageParts().Manifest())};
  // Small one-byte entries fill the count up to `c.entries`.
  for (int i = 1; i < c.entries; ++i) entries.push_back(knpack::ZipEntry("e" + std::to_string(i) + ".bin", "x"));
  const std::wstring path = WriteEntries(entries);
  if (c.declaredEach != 0) {
    std::string zip = ReadFileBytes(path);
    for (int i = 0; i < c.entries; ++i) {
      // Offsets 22 in the local header and 24 in the central record are the ZIP uncompressed-size
      // fields; only the declared size changes, and the stored data stays `"x"`.
      zip_bytes::Put32(zip, zip_bytes::LocalHeader(zip, i) + 22, c.declaredEach);
      zip_bytes::Put32(zip, zip_bytes::CentralRecord(zip, i) + 24, c.declaredEach);
    }
    ASSERT_TRUE(WriteFileBytes(path, zip));
  }
  // The refusal must come before extraction, so neither the manifest nor the first extra entry
  // exists afterwards.
  EXPECT_FALSE(Prepare(path));
  EXPECT_THAT(m_host.messages, ElementsAre(kWrong));
  EXPECT_FALSE(FileExists(TempDir() + L"info"));
  EXPECT_FALSE(FileExists(TempDir() + L"e1.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Packages, DiskFillingPackageTest,
    // 200 entries of almost 4 GiB declare about 800 GiB: more than any disk these tests run on.
    testing::Values(FillingCase{"MoreThanAThousandEntries", 1001, 0},
                    FillingCase{"MoreThanTheVolumeHolds", 200, 0xFFFFFFF0u}),
    [](const testing::TestParamInfo<FillingCase>& info) { return std::string(info.param.name); });

// The unpacking itself stops at the limit: the package tool's extract writes no more than the
// first 1000 entries either.
TEST_F(PrepareUpdatePackageTest, UnpackingStopsAtTheEntryLimit) {
  std::vector<ZipEntrySpec> entries;
  for (int i = 0; i < 1001; ++i) entries.push_back(knpack::ZipEntry("e" + std::to_string(i) + ".bin", "x"));
  // Calls the extraction directly; entries `e0` to `e999` are written and `e1000` is not.
  const std::vector<ExtractedEntry> written = ExtractPackage(WriteEntries(entries), TempDir());
  EXPECT_EQ(written.size(), 1000u);
  EXPECT_TRUE(FileExists(TempDir() + L"e999.bin"));
  EXPECT_FALSE(FileExists(TempDir() + L"e1000.bin"));
}

TEST_F(PrepareUpdatePackageTest, AThousandEntriesOfTheirDeclaredSizeAreFine) {
  const PackageParts parts;
  std::vector<ZipEntrySpec> entries = {knpack::ZipEntry("info", parts.Manifest()), knpack::ZipEntry("p.bin", parts.program),
                                       knpack::ZipEntry("m.bin", parts.media), knpack::ZipEntry("d.bin", parts.data)};
  // Four named entries plus 996 more make exactly 1000, so the limit itself is accepted and only
  // counts above it are refused.
  for (int i = 4; i < 1000; ++i) entries.push_back(knpack::ZipEntry("e" + std::to_string(i) + ".bin", "x"));
  EXPECT_TRUE(Prepare(WriteEntries(entries)));
  EXPECT_THAT(m_host.messages, IsEmpty());
}

}  // namespace
