/*
 * Keeps a small note beside the outbox about the last send that failed. NoteSendFailure writes the
 * note as two CR LF lines, the UTC time and then the reason, or deletes the file when the failure
 * is empty. ReadLastSendFailure splits the file at those line ends back into the time and the
 * reason. A missing, unreadable or malformed file reads as an empty note.
 */
#include "records/LastSendFailure.h"

#include <windows.h>

#include <cwchar>

#include "platform/WholeFile.h"
#include "text/Utf8.h"

namespace {

// At most this many bytes are read, so the reason in a longer file is cut at this size.
constexpr DWORD kMaxNoteSize = 64 * 1024;

std::wstring NowUtc() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  wchar_t text[32] = {};
  // The output always has the same 20 characters, which fit the 32 slots with their terminator.
  std::swprintf(text, 32, L"%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
  return text;
}

}  // namespace

std::wstring LastSendFailurePath(const std::wstring& outboxPath) {
  const std::size_t slash = outboxPath.find_last_of(L"\\/");
  if (outboxPath.empty()) return std::wstring();
  // The name goes in the outbox's folder. For example "dir\outbox.csv" gives "dir\" plus the name,
  // and a path with no separator gives the bare name.
  return (slash == std::wstring::npos ? std::wstring() : outboxPath.substr(0, slash + 1)) + kLastSendFailureFileName;
}

void NoteSendFailure(const std::wstring& outboxPath, const std::wstring& failure) {
  const std::wstring path = LastSendFailurePath(outboxPath);
  if (path.empty()) return;
  // An empty failure clears the note, and a missing file then reads back as an empty note.
  if (failure.empty()) {
    DeleteFileW(path.c_str());
    return;
  }
  // The reason on one line: a driver's diagnostics may span several.
  std::wstring reason = failure;
  for (wchar_t& c : reason) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  // The time line comes first and the reason line second, so ReadLastSendFailure can split them at
  // the first CR LF.
  ReplaceFileWhole(path, ToUtf8(NowUtc() + L"\r\n" + reason + L"\r\n"));
}

LastSendFailure ReadLastSendFailure(const std::wstring& outboxPath) {
  LastSendFailure note;
  const std::wstring path = LastSendFailurePath(outboxPath);
  // Deletion is shared, so NoteSendFailure can still delete the note while this reads it.
  HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return note;
  std::string bytes(kMaxNoteSize, '\0');
  DWORD read = 0;
  const bool ok = ReadFile(file, &bytes[0], kMaxNoteSize, &read, nullptr) != FALSE;
  CloseHandle(file);
  if (!ok) return note;
  bytes.resize(read);
  const std::size_t firstEnd = bytes.find("\r\n");
  // Without even one CR LF, both the time and the reason stay empty.
  if (firstEnd == std::string::npos) return note;
  const std::size_t secondEnd = bytes.find("\r\n", firstEnd + 2);
  note.whenUtc = FromUtf8(bytes.substr(0, firstEnd));
  // With no second CR LF, the rest of the bytes become the reason.
  note.reason = FromUtf8(bytes.substr(firstEnd + 2, secondEnd == std::string::npos ? std::string::npos
                                                                                    : secondEnd - firstEnd - 2));
  return note;
}
