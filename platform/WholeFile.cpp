/*
 * Whole files read and replaced through Win32 handles, with no state shared between the functions.
 * ReplaceFileWhole writes path + ".new", flushes it and moves it over path in one call, deleting
 * the new file on any failure. FileCanBeReplaced probes the file with a delete-access open.
 * ReadFileWhole reads the file in 64 KiB chunks and drops a leading UTF-8 byte-order mark.
 */
#include "platform/WholeFile.h"

namespace {

constexpr char kUtf8ByteOrderMarkBytes[] = "\xEF\xBB\xBF";

}  // namespace

DWORD ReplaceFileWhole(const std::wstring& path, const std::string& bytes, FileWriteFunction write) {
  const std::wstring fresh = path + L".new";
  HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  DWORD error = ERROR_SUCCESS;
  if (!write(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    // A write function that fails without setting an error still yields ERROR_WRITE_FAULT, so the
    // failure is never returned as success.
    error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
  } else if (written != bytes.size()) {
    // A short write that reports no error is taken as a full disk.
    error = ERROR_DISK_FULL;
  } else if (!FlushFileBuffers(file)) {
    // On the disk before it takes the old one's place: a crash right after the move must not
    // leave a file whose bytes never got there.
    error = GetLastError();
  }
  CloseHandle(file);
  if (error == ERROR_SUCCESS &&
      !MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  // After any failure, including a failed move, only the .new file is removed and path keeps its
  // old bytes.
  if (error != ERROR_SUCCESS) DeleteFileW(fresh.c_str());
  return error;
}

bool FileCanBeReplaced(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A missing file counts as replaceable; any other failure to open it, such as a sharing
  // violation, does not.
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  CloseHandle(file);
  return true;
}

DWORD ReadFileWhole(const std::wstring& path, std::string& bytes, DWORD share) {
  bytes.clear();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  char chunk[65536];
  DWORD read = 0;
  BOOL ok;
  while ((ok = ReadFile(file, chunk, sizeof chunk, &read, nullptr)) != FALSE && read > 0) bytes.append(chunk, read);
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(file);
  if (error != ERROR_SUCCESS) {
    bytes.clear();
    return error;
  }
  // sizeof also counts the terminating zero, so one is taken off and exactly three bytes are
  // erased.
  if (bytes.rfind(kUtf8ByteOrderMarkBytes, 0) == 0) bytes.erase(0, sizeof kUtf8ByteOrderMarkBytes - 1);
  return ERROR_SUCCESS;
}
