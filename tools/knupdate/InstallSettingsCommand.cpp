// knupdate install-settings: what the Windows Installer package runs, as the installing account,
// to put the department's settings beside the program, central-records.txt and
// trusted-keys.txt, exactly as an administrator would put them there by hand, and to remove
// them with the program. It also keeps a copy of each in the machine's registry: on an upgrade
// Windows Installer removes the older version, its settings with it, before the newer one is
// installed, and the newer package reads the copies first and hands them back here.
#include <windows.h>

#include <string>

#include "platform/ProgramStart.h"
#include "platform/WholeFile.h"
#include "records/CentralRecordsFile.h"
#include "signing/TrustedKeys.h"
#include "text/Utf8.h"
#include "tools/knupdate/CommandTable.h"
#include "tools/knupdate/ExitCodes.h"
#include "tools/knupdate/InstallSettingsText.h"

namespace {

// Readable by every user, as the files are: it holds nothing they could not read beside the program.
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\QM_TWBootloader\\Install settings";
constexpr wchar_t kProductKey[] = L"SOFTWARE\\QM_TWBootloader";
constexpr wchar_t kCentralRecordsValue[] = L"CentralRecords";
constexpr wchar_t kTrustedKeysValue[] = L"TrustedKeys";
// The kept copy comes back as hex on a command line, which Windows limits to 32767 characters.
constexpr DWORD kMaxTrustedKeysSize = 15 * 1024;

std::wstring ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text != nullptr ? text : L"error " + std::to_wstring(error);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return message;
}

int Failed(ConsoleOutput& out, const std::wstring& what, DWORD error) {
  out.Error(what + L": " + ErrorText(error));
  return exit_codes::kFailed;
}

// The file written whole beside the program, then moved into place: a program that starts
// meanwhile reads the old setting or the new one, never half of one.
int WriteBesideProgram(const wchar_t* name, const std::string& bytes, ConsoleOutput& out) {
  const std::wstring folder = ProgramFolder();
  if (folder.empty()) return Failed(out, L"The program's folder cannot be told", GetLastError());
  const std::wstring path = folder + name;
  const DWORD error = ReplaceFileWhole(path, bytes);
  if (error != ERROR_SUCCESS) return Failed(out, L"Cannot write " + path, error);
  return exit_codes::kSucceeded;
}

int Remember(const wchar_t* value, DWORD type, const void* data, DWORD size, ConsoleOutput& out) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(key, value, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  return status == ERROR_SUCCESS ? exit_codes::kSucceeded
                                 : Failed(out, L"Cannot keep the setting in HKLM\\" + std::wstring(kSettingsKey), status);
}

int SetTrustedKeys(const std::string& bytes, ConsoleOutput& out) {
  if (bytes.size() > kMaxTrustedKeysSize) {
    out.Error(L"The trusted keys file is larger than " + std::to_wstring(kMaxTrustedKeysSize / 1024) +
              L" KiB, more than an installation takes.");
    return exit_codes::kFailed;
  }
  const int written = WriteBesideProgram(signing::kTrustedKeysFileName, bytes, out);
  return written != exit_codes::kSucceeded
             ? written
             : Remember(kTrustedKeysValue, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()), out);
}

}  // namespace

// The rest of the command line is one line of text, as central-records.txt holds it.
int RunInstallCentralRecordsCommand(const CommandArguments& arguments, ConsoleOutput& out) {
  const std::wstring value = arguments.Rest();
  std::string line;
  if (value.empty() || value.find_first_of(L"\r\n") != std::wstring::npos || !ToUtf8Exactly(value, line)) {
    out.Error(L"The connection string must be one line of text.");
    return exit_codes::kUsage;
  }
  const int written = WriteBesideProgram(kCentralRecordsFileName, line + "\r\n", out);
  return written != exit_codes::kSucceeded
             ? written
             : Remember(kCentralRecordsValue, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)),
                        out);
}

// The rest of the command line names the file to copy.
int RunInstallTrustedKeysCommand(const CommandArguments& arguments, ConsoleOutput& out) {
  const std::wstring source = FileNameFromRest(arguments.Rest());
  HANDLE file = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failed(out, L"Cannot read " + source, GetLastError());
  std::string bytes(kMaxTrustedKeysSize + 1, '\0');
  DWORD read = 0;
  const bool ok = ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) != FALSE;
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok) return Failed(out, L"Cannot read " + source, error);
  bytes.resize(read);
  return SetTrustedKeys(bytes, out);
}

// The rest is the kept copy as the installer's registry search read it.
int RunInstallKeptTrustedKeysCommand(const CommandArguments& arguments, ConsoleOutput& out) {
  std::string bytes;
  if (!FromInstallerBinaryText(arguments.Rest(), bytes)) {
    out.Error(L"The kept trusted keys are not #x and hex digits.");
    return exit_codes::kUsage;
  }
  return SetTrustedKeys(bytes, out);
}

int RunInstallRemoveCommand(const CommandArguments&, ConsoleOutput& out) {
  int result = exit_codes::kSucceeded;
  const std::wstring folder = ProgramFolder();
  for (const wchar_t* name : {kCentralRecordsFileName, signing::kTrustedKeysFileName}) {
    const std::wstring path = folder + name;
    if (folder.empty() || DeleteFileW(path.c_str()) != FALSE) continue;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) result = Failed(out, L"Cannot remove " + path, error);
  }
  const LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSettingsKey);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    result = Failed(out, L"Cannot remove HKLM\\" + std::wstring(kSettingsKey), status);
  }
  // The product's key goes too once nothing else is in it.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProductKey);
  return result;
}
