/*
 * Keeps the records the database refused in a CSV beside the outbox, each an outbox row with
 * refused_utc and reason after it. Appending skips ids already in the file or earlier in the same
 * call, appends at the file's end, and writes the byte-order mark and header only into an empty
 * file. Reading parses the file as an outbox and takes the two extra columns by their header
 * names. Removing rewrites the whole file without the given ids, or deletes it once no row is
 * left.
 */
#include "records/RefusedRecords.h"

#include <windows.h>

#include "platform/WholeFile.h"
#include "records/CsvRows.h"

namespace {

std::string RefusedHeaderLine() {
  std::string header = OutboxHeaderLine();
  // OutboxHeaderLine ends in "\r\n": those two bytes come off so the two columns follow, and the
  // line end is put back.
  header.resize(header.size() - 2);  // its line end
  return header + ",refused_utc,reason\r\n";
}

// The file's text; empty when there is none (or it cannot be read: then nothing is taken from it).
std::string ReadRefusedBytes(const std::wstring& path) {
  std::string bytes;
  // A technician may have it open in a spreadsheet meanwhile.
  ReadFileWhole(path, bytes, FILE_SHARE_READ | FILE_SHARE_WRITE);
  return bytes;
}

}  // namespace

std::wstring RefusedRecordsBesideOutbox(const std::wstring& outboxPath) {
  if (outboxPath.empty()) return std::wstring();
  const std::size_t slash = outboxPath.find_last_of(L"\\/");
  // With no separator the bare file name is returned; "C:\d\outbox.csv" gives
  // "C:\d\outbox-refused.csv".
  return (slash == std::wstring::npos ? std::wstring() : outboxPath.substr(0, slash + 1)) + kRefusedRecordsFileName;
}

bool AppendRefusedRecords(const std::wstring& path, const std::vector<RefusedRecord>& refused) {
  if (refused.empty()) return true;
  std::set<std::wstring> there;
  // A file that cannot be read yields no ids here, so nothing is skipped as already present.
  for (const RefusedRecord& kept : ReadRefusedRecords(path)) there.insert(kept.record.recordId);
  std::string bytes;
  for (const RefusedRecord& record : refused) {
    // Inserting into there also keeps a duplicate id within refused itself from being written
    // twice.
    if (!there.insert(record.record.recordId).second) continue;  // refused again after a cut send
    std::string line = FormatOutboxLine(record.record);
    line.resize(line.size() - 2);
    bytes += line + "," + CsvField(ToUtf8(record.refusedUtc)) + "," + CsvField(ToUtf8(record.reason)) + "\r\n";
  }
  if (bytes.empty()) return true;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  // Only a file of size zero gets the byte-order mark and header; if the size cannot be read, none
  // are added.
  if (GetFileSizeEx(file, &size) && size.QuadPart == 0) bytes = std::string(kUtf8ByteOrderMark) + RefusedHeaderLine() + bytes;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size() && FlushFileBuffers(file);
  CloseHandle(file);
  return ok;
}

std::vector<RefusedRecord> ReadRefusedRecords(const std::wstring& path) {
  std::vector<RefusedRecord> refused;
  // The rows are the outbox's with two columns more: read as an outbox, the two beside.
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> fields;
  const std::vector<OutboxEntry> entries = ParseOutbox(ReadRefusedBytes(path), &columns, &fields);
  // The value under the header's name for this row; a name the header lacks, or a row shorter than
  // it, gives empty text.
  const auto column = [&](const std::vector<std::string>& row, const char* name) {
    for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
      if (columns[i] == name) return FromUtf8(row[i]);
    }
    return std::wstring();
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].readable) continue;
    refused.push_back({entries[i].record, column(fields[i], "reason"), column(fields[i], "refused_utc")});
  }
  return refused;
}

bool RemoveRefusedRecords(const std::wstring& path, const std::set<std::wstring>& recordIds) {
  std::string bytes;
  const DWORD read = ReadFileWhole(path, bytes);
  // No file means nothing to remove, which counts as done.
  if (read == ERROR_FILE_NOT_FOUND || read == ERROR_PATH_NOT_FOUND) return true;
  if (read != ERROR_SUCCESS) return false;
  std::size_t at = 0;
  const std::string header = ReadCsvRow(bytes, at).raw;
  std::string rows;
  bool removed = false;
  for (const OutboxEntry& entry : ParseOutbox(bytes)) {
    if (entry.readable && recordIds.count(entry.record.recordId) != 0) {
      removed = true;
      continue;
    }
    rows += entry.raw;
    // A last row cut off before its line end gets one, so a row written after it does not join it.
    if (entry.raw.empty() || entry.raw.back() != '\n') rows += "\r\n";
  }
  // With no id found the file is left untouched.
  if (!removed) return true;
  if (rows.empty()) return DeleteFileW(path.c_str()) != FALSE;
  return ReplaceFileWhole(path, std::string(kUtf8ByteOrderMark) + header + rows) == ERROR_SUCCESS;
}
