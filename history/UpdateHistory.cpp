#include "history/UpdateHistory.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

namespace {

constexpr wchar_t kFolder[] = L"QM_TWBootloader";
constexpr wchar_t kFile[] = L"history.csv";

constexpr int kLockAttempts = 100;
constexpr DWORD kLockRetryMs = 20;

// The whole file locked, waiting a little for another updater but never for good: a history
// must never hold up an update.
bool LockWhole(HANDLE file, DWORD flags, OVERLAPPED& whole) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    whole = OVERLAPPED();
    if (LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) return true;
    Sleep(kLockRetryMs);
  }
  return false;
}

HistoryWriteFunction g_write = &WriteFile;

bool WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return g_write(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// How the file's last record ends: a record that the power cut while it was written may end
// inside a quoted field, and a line break after it would still be part of that field.
struct FileEnd {
  bool lineEnded = true;
  bool insideQuotes = false;
};

// Read from the start: every double quote of the file opens or closes a quoted field (a quote
// inside one is written twice), so their count tells whether the file ends inside one.
bool ReadFileEnd(HANDLE file, FileEnd& end) {
  end = FileEnd();
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  char chunk[65536];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof chunk, &read, nullptr)) {
    if (read == 0) return true;
    for (DWORD i = 0; i < read; ++i) {
      if (chunk[i] == '"') end.insideQuotes = !end.insideQuotes;
    }
    end.lineEnded = chunk[read - 1] == '\n';
  }
  return false;
}

// What goes into the file for this record: a new file begins with the byte-order mark and the
// header line; after a record that was cut (the power failed while it was written) the record
// begins a line of its own, so it does not run into what was cut: a field left open is closed
// first, or every reader would take the new record into it.
std::string RecordBytes(bool newFile, const FileEnd& end, const HistoryRecord& record) {
  std::string bytes = newFile ? std::string(kUtf8ByteOrderMark) + HistoryHeaderLine() : std::string();
  if (!newFile && end.insideQuotes) {
    bytes += "\"\r\n";
  } else if (!newFile && !end.lineEnded) {
    bytes += "\r\n";
  }
  return bytes + FormatHistoryLine(record);
}

// Set by tests and the bench builds; empty: the user's own history. A function's own static,
// as the bench builds set it while the program's globals are still being made.
std::wstring& HistoryFileForTesting() {
  static std::wstring path;
  return path;
}

}  // namespace

void SetHistoryFileForTesting(const std::wstring& path) { HistoryFileForTesting() = path; }

std::wstring HistoryFilePath() {
  if (!HistoryFileForTesting().empty()) return HistoryFileForTesting();
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder))) return std::wstring();
  const std::wstring path = std::wstring(folder) + L"\\" + kFolder + L"\\" + kFile;
  CoTaskMemFree(folder);
  return path;
}

bool AppendHistoryRecord(const std::wstring& path, const HistoryRecord& record) {
  if (path.empty()) return false;
  const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
  CreateDirectoryW(folder.c_str(), nullptr);  // already there most of the time
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The whole file, locked for the one write: another updater waits for it.
  OVERLAPPED whole = {};
  if (!LockWhole(file, LOCKFILE_EXCLUSIVE_LOCK, whole)) {
    CloseHandle(file);
    return false;
  }
  LARGE_INTEGER size = {};
  bool ok = GetFileSizeEx(file, &size);
  FileEnd end;
  ok = ok && ReadFileEnd(file, end);
  ok = ok && SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
  if (ok && !WriteAll(file, RecordBytes(size.QuadPart == 0, end, record))) {
    // A record written in part (a full disk) would leave a line that is no record and run into
    // the next one: the file goes back to what it was, still under the lock.
    SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    ok = false;
  }
  // On the disk before the update is reported: the power may fail a moment later. (A flush that
  // fails leaves the record in the file all the same.)
  if (ok) FlushFileBuffers(file);
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
  return ok;
}

bool ReadHistory(const std::wstring& path, std::string& text) {
  text.clear();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Shared: no record is read half written.
  OVERLAPPED whole = {};
  bool ok = LockWhole(file, 0, whole);
  if (ok) {
    char chunk[65536];
    DWORD read = 0;
    while ((ok = ReadFile(file, chunk, sizeof chunk, &read, nullptr) != FALSE) && read > 0) text.append(chunk, read);
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  }
  CloseHandle(file);
  if (text.rfind(kUtf8ByteOrderMark, 0) == 0) text.erase(0, sizeof kUtf8ByteOrderMark - 1);
  return ok;
}

void SetHistoryWriteForTesting(HistoryWriteFunction write) { g_write = write != nullptr ? write : &WriteFile; }

std::wstring UtcTimestamp() {
  SYSTEMTIME now = {};
  GetSystemTime(&now);
  wchar_t text[32];
  std::swprintf(text, 32, L"%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
  return text;
}
