#include "records/RefusedRecords.h"

#include <windows.h>

#include <set>

namespace {

std::string RefusedHeaderLine() {
  std::string header = OutboxHeaderLine();
  header.resize(header.size() - 2);  // its line end
  return header + ",refused_utc,reason\r\n";
}

std::string ReadAll(const std::wstring& path) {
  std::string text;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char chunk[65536];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) text.append(chunk, read);
  CloseHandle(file);
  if (text.rfind(kUtf8ByteOrderMark, 0) == 0) text.erase(0, sizeof kUtf8ByteOrderMark - 1);
  return text;
}

}  // namespace

std::wstring RefusedRecordsBesideOutbox(const std::wstring& outboxPath) {
  if (outboxPath.empty()) return std::wstring();
  const std::size_t slash = outboxPath.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : outboxPath.substr(0, slash + 1)) + kRefusedRecordsFileName;
}

bool AppendRefusedRecords(const std::wstring& path, const std::vector<RefusedRecord>& refused) {
  if (refused.empty()) return true;
  std::set<std::wstring> there;
  for (const RefusedRecord& kept : ReadRefusedRecords(path)) there.insert(kept.record.recordId);
  std::string bytes;
  for (const RefusedRecord& record : refused) {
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
  const std::vector<OutboxEntry> entries = ParseOutbox(ReadAll(path), &columns, &fields);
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
