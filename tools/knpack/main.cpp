// knpack: builds, signs, inspects, verifies and extracts update packages, with the updater's
// own package code and signature rule, so what it accepts is exactly what the updater accepts.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "package/PackageCheck.h"
#include "package/UpdateFolder.h"
#include "platform/FileTree.h"
#include "platform/ProgramStart.h"
#include "tools/knpack/Console.h"
#include "tools/knpack/PackageReport.h"
#include "tools/knpack/PackageSigning.h"
#include "tools/knpack/PackageWriter.h"
#include "platform/SystemPaths.h"

namespace {

using knpack::PrintError;
using knpack::PrintLine;

// The process exits with 0 on success, 1 when a step fails, and 2 when the command line is wrong.
// Only Usage returns 2.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const wchar_t kUsage[] =
    L"usage:\n"
    L"  knpack build --type TEXT --program FILE --media FILE --data FILE [--bootloader FILE] [--sign KEY] -o OUT.kn\n"
    L"  knpack keygen --name NAME -o PREFIX\n"
    L"  knpack sign PACKAGE --key KEY [-o OUT.kn]\n"
    L"  knpack inspect PACKAGE\n"
    L"  knpack verify PACKAGE [--dir DIR] [--trusted FILE]\n"
    L"  knpack extract PACKAGE DIR";

// Prints the usage text on the error stream and returns the usage exit code, so each command can
// return Usage() directly.
int Usage() {
  knpack::PrintErrors(kUsage);
  return kExitUsage;
}

// "--name value" pairs; false on an unknown option, a missing value or a repeated option.
bool ParseOptions(const std::vector<std::wstring>& args, std::size_t first, const std::vector<std::wstring>& known,
                  std::map<std::wstring, std::wstring>& options, std::vector<std::wstring>& positional) {
  // Any argument longer than one unit that begins with "-" is taken as an option, while a lone "-"
  // counts as positional. The next argument is always taken as the value, whatever it looks like:
  // "-o --sign" sets -o to "--sign".
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (arg.size() > 1 && arg[0] == L'-') {
      bool isKnown = false;
      for (const std::wstring& name : known) isKnown = isKnown || name == arg;
      if (!isKnown || i + 1 >= args.size() || options.count(arg)) return false;
      options[arg] = args[++i];
    } else {
      positional.push_back(arg);
    }
  }
  return true;
}

// An empty path stays empty. "out" becomes "out\", and "out\" or "out/" is left as it is.
std::wstring WithTrailingBackslash(std::wstring path) {
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path;
}

// Takes no positional arguments and five required options. --bootloader and --sign may be given or
// left out.
int Build(const std::vector<std::wstring>& args) {
  std::map<std::wstring, std::wstring> options;
  std::vector<std::wstring> positional;
  if (!ParseOptions(args, 2, {L"--type", L"--program", L"--media", L"--data", L"--bootloader", L"--sign", L"-o"},
                    options, positional) ||
      !positional.empty()) {
    return Usage();
  }
  for (const wchar_t* required : {L"--type", L"--program", L"--media", L"--data", L"-o"}) {
    if (!options.count(required)) return Usage();
  }
  knpack::PackageInputs inputs;
  // A device type that will not narrow to bytes is a failure with exit 1, not a usage error.
  if (!knpack::NarrowToBytes(options[L"--type"], inputs.deviceType)) {
    PrintError(L"knpack: the device type must be 8-bit text");
    return kExitFailed;
  }
  inputs.programFile = options[L"--program"];
  inputs.mediaFile = options[L"--media"];
  inputs.dataFile = options[L"--data"];
  if (options.count(L"--bootloader")) inputs.bootloaderFile = options[L"--bootloader"];
  std::string error;
  if (!knpack::BuildUpdatePackage(inputs, options[L"-o"], error)) {
    // Each byte of error becomes one wide unit, so only single-byte text reads correctly here.
    PrintError(L"knpack: " + std::wstring(error.begin(), error.end()));
    return kExitFailed;
  }
  if (options.count(L"--sign")) {
    std::wstring signer, signError;
    // The input and output paths are the same, so the package just written is signed in place.
    if (!knpack::SignPackage(options[L"-o"], options[L"--sign"], options[L"-o"], signer, signError)) {
      // No unsigned package where a signed one was asked for.
      DeleteFileW(options[L"-o"].c_str());
      PrintError(L"knpack: " + signError);
      return kExitFailed;
    }
    PrintLine(L"wrote " + options[L"-o"] + L", signed by " + signer);
    return kExitOk;
  }
  PrintLine(L"wrote " + options[L"-o"]);
  return kExitOk;
}

// Both --name and -o are required. The message names PREFIX.key and PREFIX.pub after the -o
// prefix, and then prints the key's fingerprint with its name.
int Keygen(const std::vector<std::wstring>& args) {
  std::map<std::wstring, std::wstring> options;
  std::vector<std::wstring> positional;
  if (!ParseOptions(args, 2, {L"--name", L"-o"}, options, positional) || !positional.empty() || !options.count(L"--name") ||
      !options.count(L"-o")) {
    return Usage();
  }
  const std::wstring& prefix = options[L"-o"];
  std::wstring fingerprint, error;
  if (!knpack::WriteKeyPair(options[L"--name"], prefix, fingerprint, error)) {
    PrintError(L"knpack: " + error);
    return kExitFailed;
  }
  PrintLine(L"wrote " + prefix + L".key (the private key: keep it secret) and " + prefix + L".pub");
  PrintLine(L"key " + fingerprint + L" " + options[L"--name"]);
  return kExitOk;
}

// Without -o, output is the input path, so the package is signed in place.
int Sign(const std::vector<std::wstring>& args) {
  std::map<std::wstring, std::wstring> options;
  std::vector<std::wstring> positional;
  if (!ParseOptions(args, 2, {L"--key", L"-o"}, options, positional) || positional.size() != 1 || !options.count(L"--key")) {
    return Usage();
  }
  const std::wstring output = options.count(L"-o") ? options[L"-o"] : positional[0];
  std::wstring signer, error;
  if (!knpack::SignPackage(positional[0], options[L"--key"], output, signer, error)) {
    PrintError(L"knpack: " + error);
    return kExitFailed;
  }
  PrintLine(L"wrote " + output + L", signed by " + signer);
  return kExitOk;
}

// The package check's messages as lines.
class PrintingMessageHost : public MessageHost {
 public:
  // Each "\r\n" pair becomes one space, so a message of several lines prints as one. For example,
  // "A\r\nB" becomes "A B".
  void ShowMessage(const std::wstring& text) override {
    std::wstring line = text;
    for (std::size_t at; (at = line.find(L"\r\n")) != std::wstring::npos;) line.replace(at, 2, L" ");
    PrintLine(line);
  }
};

// The updater's check into directory, and what it hands on. The unpacked files are let go
// again when it returns.
bool CheckAndList(const std::wstring& packagePath, const std::wstring& directory) {
  PrintingMessageHost host;
  PreparedPackage package;
  PackageRefusal refusal;
  // The host prints the check's messages as they come. On a refusal, only the reason is added
  // after them.
  if (!PrepareUpdatePackage(host, packagePath, directory, signing::TrustedKeys(), package, &refusal)) {
    PrintLine(L"why: " + refusal.reason);
    return false;
  }
  PrintLine(L"device type: " + package.deviceType);
  PrintLine(L"program: " + package.programFile);
  PrintLine(L"media: " + package.mediaFile);
  PrintLine(L"data: " + package.dataFile);
  // The bootloader line is printed even when withBootloader is false, followed by a line that says
  // which case it is.
  PrintLine(L"bootloader: " + package.bootloaderFile);
  PrintLine(std::wstring(L"with bootloader: ") + (package.withBootloader ? L"yes" : L"no"));
  return true;
}

int Verify(const std::vector<std::wstring>& args) {
  std::map<std::wstring, std::wstring> options;
  std::vector<std::wstring> positional;
  if (!ParseOptions(args, 2, {L"--dir", L"--trusted"}, options, positional) || positional.size() != 1) return Usage();
  // Without a folder named, as the updater does it: a folder of its own, gone afterwards.
  UpdateFolder own;
  // The own folder is made only when --dir is absent. Otherwise own stays unused, and directory
  // comes from --dir with a separator added.
  if (!options.count(L"--dir") && !own.Create(SystemTempDirectory())) {
    PrintError(L"knpack: cannot make a folder to unpack into below " + SystemTempDirectory());
    return kExitFailed;
  }
  const std::wstring directory = options.count(L"--dir") ? WithTrailingBackslash(options[L"--dir"]) : own.Path();
  // A folder named that is not there yet is made, as extract makes it.
  archive::EnsureDirectory(nullptr, directory.substr(0, directory.size() - 1));
  const bool withTrust = options.count(L"--trusted") != 0;
  // The signature read must be this package's own, as the manifest is (the check removes a
  // stale manifest itself); a folder of its own holds none.
  const std::wstring oldSignature = directory + L"info.sig";
  // This runs only with --trusted. An info.sig left in a named folder could otherwise be read as
  // this package's signature, so one that cannot be removed stops the run with exit 1.
  if (withTrust) RemoveFileEvenIfReadOnly(oldSignature);
  if (withTrust && GetFileAttributesW(oldSignature.c_str()) != INVALID_FILE_ATTRIBUTES) {
    PrintError(L"knpack: " + oldSignature + L" is in the way and cannot be removed");
    return kExitFailed;
  }
  // The signature is checked only after the package check has accepted the package and unpacked it
  // into directory.
  if (!CheckAndList(positional[0], directory)) return kExitFailed;
  if (withTrust && !knpack::VerifySignature(directory, options[L"--trusted"])) return kExitFailed;
  return kExitOk;
}

int Extract(const std::vector<std::wstring>& args) {
  // Takes exactly four arguments: the program, "extract", the package and the folder.
  if (args.size() != 4) return Usage();
  archive::ArchiveReader probe;
  // Opening the archive first means a file that is not a ZIP gets one error line rather than entry
  // lines.
  if (probe.Open(args[2]) != archive::kArchiveOk) {
    PrintError(L"knpack: cannot open " + args[2] + L" as a ZIP archive");
    return kExitFailed;
  }
  probe.Close();
  bool allOk = true;
  for (const ExtractedEntry& entry : ExtractPackage(args[2], WithTrailingBackslash(args[3]))) {
    std::wstring why;
    if (entry.nameOf >= 0) why = L" (the name of entry " + std::to_wstring(entry.nameOf) + L": not unpacked over it)";
    // Assigned after the name-clash text, so a reason the entry cannot be unpacked replaces it
    // when both apply.
    if (!entry.cannotUnpack.empty()) why = L" (" + entry.cannotUnpack + L")";
    PrintLine(std::to_wstring(entry.index) + L" " + knpack::Hex(entry.result) + L" " + entry.name + why);
    // Exit 1 if any entry's result is not zero, even when the others were unpacked.
    allOk = allOk && entry.result == 0;
  }
  return allOk ? kExitOk : kExitFailed;
}

int Inspect(const std::vector<std::wstring>& args) {
  // Takes exactly three arguments: the program, "inspect" and the package.
  if (args.size() != 3) return Usage();
  return knpack::InspectPackage(args[2]) ? kExitOk : kExitFailed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Called before any other work, so no DLL loaded later is looked for in the current folder.
  ExcludeCurrentFolderFromDllSearch();
  std::vector<std::wstring> args(argv, argv + argc);
  if (args.size() < 2) return Usage();
  const std::wstring& command = args[1];
  // Commands match exactly, case included. Anything else prints the usage text and exits with 2.
  if (command == L"build") return Build(args);
  if (command == L"keygen") return Keygen(args);
  if (command == L"sign") return Sign(args);
  if (command == L"inspect") return Inspect(args);
  if (command == L"verify") return Verify(args);
  if (command == L"extract") return Extract(args);
  return Usage();
}
