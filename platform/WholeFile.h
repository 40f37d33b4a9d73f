// Files read and replaced whole. A replacement is written into a file beside the old one,
// flushed to the disk and then moved into its place in one step: a crash, a power cut or a
// full disk at any moment leaves the old file or the new one, never a part of either.
#pragma once

#include <windows.h>

#include <string>

// How the bytes go into the new file; tests put a full disk in its place.
typedef BOOL(WINAPI* FileWriteFunction)(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                                        LPOVERLAPPED overlapped);

// ERROR_SUCCESS once the file at path holds bytes; otherwise the Windows error, and path is as
// it was (the file beside it, path + ".new", is removed again).
DWORD ReplaceFileWhole(const std::wstring& path, const std::string& bytes, FileWriteFunction write = &WriteFile);

// Whether a file may be replaced now: false when another program holds it open without letting
// it be replaced (a spreadsheet, say). A missing file may be.
bool FileCanBeReplaced(const std::wstring& path);

// The file's bytes, without a UTF-8 byte-order mark at their start. ERROR_SUCCESS, or the
// Windows error (ERROR_FILE_NOT_FOUND, a sharing violation...). share: what others may do
// with the file while it is read.
DWORD ReadFileWhole(const std::wstring& path, std::string& bytes, DWORD share = FILE_SHARE_READ);
