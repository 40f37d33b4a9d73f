/*
 * Lists an update package in three passes for a maker. First it lists the ZIP archive's entries
 * straight from the archive. Then it unpacks the package into a scratch folder under the system
 * temp directory and prints the manifest there line by line, with the signature. Each stated check
 * value is set beside the value computed from the file it names. Last, it runs the updater's own
 * package check into a folder of its own and prints only its verdict. The reader is closed before
 * anything unpacks the same file.
 */
#include "tools/knpack/PackageReport.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/EntryCoding.h"
#include "archive/EntryMetadata.h"
#include "archive/EntryName.h"
#include "package/Crc32.h"
#include "package/FileCrc32.h"
#include "package/ManifestFile.h"
#include "package/PackageCheck.h"
#include "package/UpdateFolder.h"
#include "package/UpdateManifest.h"
#include "text/WidenBytes.h"
#include "tools/knpack/Console.h"
#include "tools/knpack/PackageSigning.h"
#include "platform/SystemPaths.h"

namespace knpack {
namespace {

// FileTimeToSystemTime is used without a local-time step, so the printed time stays in UTC and the
// listing labels it so. A failed conversion prints "-". The "YYYY-MM-DD hh:mm:ss" form is 19
// units, which fits the 32-unit buffer with its terminator.
std::wstring FormatTime(const FILETIME& time) {
  SYSTEMTIME utc = {};
  if (!FileTimeToSystemTime(&time, &utc)) return L"-";
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"%04u-%02u-%02u %02u:%02u:%02u", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
                utc.wMinute, utc.wSecond);
  return buffer;
}

// The flags are five letters in a fixed order, D A R H S, with "-" for each bit that is clear. For
// example, an entry with only the archive and read-only bits set prints "-AR--".
std::wstring FormatAttributes(DWORD attributes) {
  std::wstring flags;
  flags += (attributes & archive::kAttrDirectory) ? L'D' : L'-';
  flags += (attributes & archive::kAttrArchive) ? L'A' : L'-';
  flags += (attributes & archive::kAttrReadOnly) ? L'R' : L'-';
  flags += (attributes & archive::kAttrHidden) ? L'H' : L'-';
  flags += (attributes & archive::kAttrSystem) ? L'S' : L'-';
  return flags;
}

// GetEntry(-1) fills a summary whose index field holds the entry count, and the loop then asks for
// each entry by its position.
void ListEntries(archive::ArchiveReader& reader) {
  archive::ArchiveEntry summary;
  reader.GetEntry(-1, summary);
  PrintLine(L"entries: " + std::to_wstring(summary.index));
  for (int index = 0; index < summary.index; ++index) {
    archive::ArchiveEntry entry;
    const DWORD result = reader.GetEntry(index, entry);
    // An entry of a method or an encryption the updater cannot unpack says so, by its name
    // even when it is refused (0x700) for its method; an encrypted one is described, and
    // refused only when it is unpacked.
    const std::wstring why = result == archive::kArchiveOk ? archive::WhyCannotUnpack(entry.method, entry.flags)
                                                           : archive::WhyRefusedForCoding(entry, result);
    const std::wstring coding = why.empty() ? std::wstring() : L"  " + why;
    if (result != archive::kArchiveOk) {
      // A failed read may still have filled in a name, and it is printed only when its first unit
      // is not zero. The continue keeps an unreadable entry's sizes and times out of the listing.
      const std::wstring name = entry.name[0] != 0 ? L" " + std::wstring(entry.name) : std::wstring();
      PrintLine(std::to_wstring(index) + L" unreadable (" + Hex(result) + L")" + name + coding);
      continue;
    }
    PrintLine(std::to_wstring(index) + L" " + entry.name + L"  size " + std::to_wstring(entry.uncompressedSize) +
              L" packed " + std::to_wstring(entry.compressedSize) + L"  " + FormatAttributes(entry.attributes) +
              L"  written " + FormatTime(entry.writeTime) + L" accessed " + FormatTime(entry.accessTime) +
              L" created " + FormatTime(entry.creationTime) + L" UTC" + coding);
  }
}

// The comparison is of text, not numbers: the manifest's value must equal FormatCheckValue's text
// exactly. Any other spelling of the same number is reported as not matching, along with the
// computed text.
std::wstring Verdict(const std::string& expected, std::uint32_t computed) {
  const std::string text = FormatCheckValue(computed);
  return expected == text ? L"matches" : L"does not match, computed " + WidenBytes(text);
}

void ListImage(const std::wstring& directory, int line, const wchar_t* label,
               const std::string& name, const std::string& check) {
  PrintLine(L"line " + std::to_wstring(line) + L" " + label + L": " + WidenBytes(name));
  const std::wstring relative = WidenBytes(name);
  std::wstring verdict;
  // The name is tested before it is joined to directory, so a name that fails the test leads to no
  // file read at all. A missing file is told apart from a wrong check value.
  if (!archive::IsSafeRelativeName(relative)) {
    verdict = L"name leaves the package's directory";
  } else if (GetFileAttributesW((directory + relative).c_str()) == INVALID_FILE_ATTRIBUTES) {
    verdict = L"image missing";
  } else {
    verdict = Verdict(check, FileCrc32(directory + relative));
  }
  PrintLine(L"line " + std::to_wstring(line + 1) + L" check value: " + WidenBytes(check) + L" (" + verdict + L")");
}

void ListManifest(const std::wstring& directory) {
  UpdateManifest manifest;
  const ManifestFileResult read = ReadManifestFile(directory + kManifestFileName, manifest);
  if (read == ManifestFileResult::kCannotOpen) {
    PrintLine(L"manifest: missing");
    return;
  }
  // An over-long line is only noted here, and the fields read so far are still listed below.
  if (read == ManifestFileResult::kUnreadable) PrintLine(L"manifest: a line is longer than any valid value");

  PrintLine(L"line 1 device type: " + WidenBytes(manifest.deviceType));
  PrintLine(L"line 2 check value: " + WidenBytes(manifest.deviceTypeCheck) + L" (" +
            Verdict(manifest.deviceTypeCheck, DeviceTypeCheckValue(manifest.deviceType)) + L")");
  ListImage(directory, 3, L"program image", manifest.programName, manifest.programCheck);
  ListImage(directory, 5, L"media image", manifest.mediaName, manifest.mediaCheck);
  ListImage(directory, 7, L"data image", manifest.dataName, manifest.dataCheck);
  if (!manifest.hasLine9) {
    PrintLine(L"no bootloader section");
  } else if (!manifest.HasBootloaderMarker()) {
    PrintLine(L"line 9: " + WidenBytes(manifest.line9) + L" (not the bootloader marker)");
  } else {
    PrintLine(L"line 9: " + WidenBytes(manifest.line9));
    ListImage(directory, 10, L"bootloader image", manifest.bootloaderName, manifest.bootloaderCheck);
  }
}

// What the updater would say of the package (no key trusted), with the reason for a maker.
void ReportUpdatersCheck(const std::wstring& packagePath) {
  // Silent drops the check's progress messages, so this pass adds one line: accepted, or the
  // refusal's text and reason.
  class Silent : public MessageHost {
    void ShowMessage(const std::wstring&) override {}
  } silent;
  UpdateFolder folder;
  PreparedPackage package;
  PackageRefusal refusal;
  // When no folder can be made, this pass prints nothing at all.
  if (!folder.Create(SystemTempDirectory())) return;
  if (PrepareUpdatePackage(silent, packagePath, folder.Path(), signing::TrustedKeys(), package, &refusal)) {
    PrintLine(L"updater's check: accepted");
  } else {
    PrintLine(L"updater's check: " + refusal.text + L" (" + refusal.reason + L")");
  }
}

}  // namespace

// Returns false only when the archive cannot be opened or the scratch folder cannot be made. What
// the later steps find is printed, but it never changes the result.
bool InspectPackage(const std::wstring& packagePath) {
  archive::ArchiveReader reader;
  if (reader.Open(packagePath) != archive::kArchiveOk) {
    PrintError(L"knpack: cannot open " + packagePath + L" as a ZIP archive");
    return false;
  }
  ListEntries(reader);
  reader.Close();

  // The images are checked where nothing else lives: a folder of our own, as the updater's.
  UpdateFolder scratch;
  if (!scratch.Create(SystemTempDirectory())) {
    PrintError(L"knpack: cannot make a folder to unpack into below " + SystemTempDirectory());
    return false;
  }
  // What ExtractPackage returns is not looked at here: a missing manifest or image shows up in the
  // manifest listing instead.
  ExtractPackage(packagePath, scratch.Path());
  ListManifest(scratch.Path());
  ListSignature(scratch.Path());
  // The updater's check unpacks into its own folder, not the scratch one, so what it reads is not
  // what the listing unpacked.
  ReportUpdatersCheck(packagePath);
  return true;
}

}  // namespace knpack
