#include "records/Outbox.h"

#include "history/HistoryRecord.h"
#include "platform/WholeFile.h"
#include "records/OutboxLock.h"

namespace {

FileWriteFunction g_write = &WriteFile;

std::string OutboxBytes(const std::vector<OutboxEntry>& entries) {
  std::string bytes = std::string(kUtf8ByteOrderMark) + OutboxHeaderLine();
  for (const OutboxEntry& entry : entries) {
    if (entry.readable) {
      bytes += FormatOutboxLine(entry.record);
    } else {
      // Kept as it stood, on a line of its own.
      bytes += entry.raw;
      if (entry.raw.empty() || entry.raw.back() != '\n') bytes += "\r\n";
    }
  }
  return bytes;
}

}  // namespace

void SetOutboxWriteForTesting(FileWriteFunction write) { g_write = write != nullptr ? write : &WriteFile; }

bool Outbox::ReadLocked(std::vector<OutboxEntry>& entries) const {
  entries.clear();
  std::string text;
  const DWORD read = ReadFileWhole(m_path, text);
  if (read == ERROR_FILE_NOT_FOUND || read == ERROR_PATH_NOT_FOUND) return true;  // nothing kept yet
  if (read != ERROR_SUCCESS) return false;
  entries = ParseOutbox(text);
  return true;
}

bool Outbox::WriteLocked(const std::vector<OutboxEntry>& entries) {
  return ReplaceFileWhole(m_path, OutboxBytes(entries), g_write) == ERROR_SUCCESS;
}

bool Outbox::Append(const OutboxRecord& record) {
  const OutboxLock lock(m_path);
  std::vector<OutboxEntry> entries;
  if (!lock.Held() || !ReadLocked(entries)) return false;
  OutboxEntry entry;
  entry.readable = true;
  entry.record = record;
  entries.push_back(entry);
  return WriteLocked(entries);
}

bool Outbox::Read(std::vector<OutboxEntry>& entries) const {
  const OutboxLock lock(m_path);
  entries.clear();
  return lock.Held() && ReadLocked(entries);
}

bool Outbox::Remove(const std::wstring& recordId) { return Settle({recordId}, {}); }

bool Outbox::Settle(const std::set<std::wstring>& stored, const std::vector<RefusedRecord>& refused,
                    bool* setAside) {
  const OutboxLock lock(m_path);
  std::vector<OutboxEntry> entries;
  if (!lock.Held() || !ReadLocked(entries)) return false;
  // Kept aside first: a crash between the two leaves a refused record in both, and the next
  // send refuses it again (the refused file takes each id once), never one in neither. Refused
  // ones that cannot be kept aside (a program holds that file open) stay here for the next
  // send, and the stored ones go all the same: neither may hold back the records behind them.
  std::set<std::wstring> leaving = stored;
  const bool aside = AppendRefusedRecords(RefusedRecordsBesideOutbox(m_path), refused);
  if (setAside != nullptr) *setAside = aside;
  if (aside) {
    for (const RefusedRecord& record : refused) leaving.insert(record.record.recordId);
  }
  std::vector<OutboxEntry> kept;
  for (const OutboxEntry& entry : entries) {
    if (!entry.readable || leaving.count(entry.record.recordId) == 0) kept.push_back(entry);
  }
  return kept.size() == entries.size() || WriteLocked(kept);
}

int Outbox::TakeBackRefused() {
  const OutboxLock lock(m_path);
  std::vector<OutboxEntry> entries;
  if (!lock.Held() || !ReadLocked(entries)) return -1;
  const std::wstring refusedPath = RefusedRecordsBesideOutbox(m_path);
  // Held open by a spreadsheet, it could not give them up: then they stay where they are.
  if (!FileCanBeReplaced(refusedPath)) return -1;
  const std::vector<RefusedRecord> refused = ReadRefusedRecords(refusedPath);
  std::set<std::wstring> waiting, takenBack;
  for (const OutboxEntry& entry : entries) {
    if (entry.readable) waiting.insert(entry.record.recordId);
  }
  int added = 0;
  for (const RefusedRecord& record : refused) {
    takenBack.insert(record.record.recordId);
    if (!waiting.insert(record.record.recordId).second) continue;
    OutboxEntry entry;
    entry.readable = true;
    entry.record = record.record;
    entries.push_back(entry);
    ++added;
  }
  // Into the outbox first: a cut between the two leaves a record in both, never in neither.
  if (added > 0 && !WriteLocked(entries)) return -1;
  if (!RemoveRefusedRecords(refusedPath, takenBack)) return -1;
  return static_cast<int>(takenBack.size());
}
