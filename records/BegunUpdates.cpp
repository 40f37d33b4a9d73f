#include "records/BegunUpdates.h"

#include <windows.h>

#include <vector>

#include "history/UpdateHistory.h"
#include "platform/WholeFile.h"
#include "records/AwaitingRecovery.h"
#include "records/BesideHistory.h"
#include "records/CentralRecordsFile.h"
#include "records/Outbox.h"
#include "records/RecordIdentity.h"

namespace {

constexpr wchar_t kBegunInfix[] = L".begun-";
constexpr wchar_t kBegunExtension[] = L".csv";
constexpr wchar_t kOwnerExtension[] = L".lock";

// "...history.begun-<id>.csv" -> "...history.begun-<id>.lock".
std::wstring OwnerPath(const std::wstring& begunPath) {
  return begunPath.substr(0, begunPath.size() - (sizeof kBegunExtension / sizeof(wchar_t) - 1)) + kOwnerExtension;
}

// Held open without sharing for as long as the program runs; the system deletes it as its last
// handle closes, on a kill too. A power cut leaves it, unheld.
HANDLE Own(const std::wstring& begunPath) {
  return CreateFileW(OwnerPath(begunPath).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// A running program holds the entry's lock file; a lock file that opens is one a power cut left.
bool OwnedElsewhere(const std::wstring& begunPath) {
  HANDLE owner = CreateFileW(OwnerPath(begunPath).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (owner != INVALID_HANDLE_VALUE) {
    CloseHandle(owner);
    return false;
  }
  // A lock file on its way out (its owner just closed it) is no owner either.
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// The begun updates beside the history, by their files' names.
std::vector<std::wstring> BegunFiles(const std::wstring& historyPath) {
  std::vector<std::wstring> paths;
  const std::wstring stem = HistoryStem(historyPath);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((stem + kBegunInfix + L"*" + kBegunExtension).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return paths;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) paths.push_back(FolderOf(stem) + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return paths;
}

// Whether the history has a record of this update already: the same start, entry, package,
// device type and check values, whatever it ended with.
bool HistoryHolds(const std::string& history, const HistoryRecord& record) {
  std::vector<std::string> fields = HistoryFields(record, &TextField);
  fields.resize(9);  // up to the bootloader's check value; the result follows
  std::string start = CsvLine(fields);
  start.resize(start.size() - 2);  // its line end
  start += ",";
  for (std::size_t at = history.find(start); at != std::string::npos; at = history.find(start, at + 1)) {
    if (at == 0 || history[at - 1] == '\n') return true;
  }
  return false;
}

// Whether there is a history file (one that cannot be read is still one).
bool HistoryFileThere(const std::wstring& historyPath) {
  if (GetFileAttributesW(historyPath.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool OutboxHolds(const std::wstring& outboxPath, const std::wstring& recordId) {
  std::vector<OutboxEntry> entries;
  if (!Outbox(outboxPath).Read(entries)) return false;
  for (const OutboxEntry& entry : entries) {
    if (entry.readable && entry.record.recordId == recordId) return true;
  }
  return false;
}

// One begun update's record (interrupted, unless its end was kept there); false when the file
// holds none.
bool ReadBegun(const std::wstring& path, OutboxRecord& record) {
  std::string bytes;
  if (ReadFileWhole(path, bytes) != ERROR_SUCCESS) return false;
  const std::vector<OutboxEntry> entries = ParseOutbox(bytes);
  if (entries.size() != 1 || !entries[0].readable) return false;
  record = entries[0].record;
  return true;
}

bool WriteBegun(const std::wstring& path, const OutboxRecord& record) {
  return ReplaceFileWhole(path, std::string(kUtf8ByteOrderMark) + OutboxHeaderLine() + FormatOutboxLine(record)) == ERROR_SUCCESS;
}

}  // namespace

BegunUpdate BegunUpdate::Keep(const HistoryRecord& record, const std::wstring& historyPath) {
  BegunUpdate begun;
  if (historyPath.empty()) return begun;
  OutboxRecord kept = MakeOutboxRecord(record);
  kept.history.result = kUpdateInterrupted;
  kept.history.outcome = RecordOutcome::kInterrupted;
  kept.history.durationMs = 0;
  if (kept.recordId.empty()) return begun;
  CreateDirectoryW(FolderOf(historyPath).c_str(), nullptr);  // a first update: the history's folder may be new
  const std::wstring path = HistoryStem(historyPath) + kBegunInfix + kept.recordId + kBegunExtension;
  // Owned before it exists, so that no start ever finds it unowned while this program runs. An
  // entry that cannot be owned is kept all the same: the workstation's mark guards it until its
  // update has ended.
  const HANDLE owner = Own(path);
  if (owner != INVALID_HANDLE_VALUE) begun.m_owner.reset(owner);
  if (!WriteBegun(path, kept)) {
    begun.m_owner.reset();
    return begun;
  }
  begun.m_path = path;
  begun.m_recordId = kept.recordId;
  begun.m_kept = kept;
  return begun;
}

bool BegunUpdate::Replace(const HistoryRecord& record) {
  if (m_path.empty()) return false;
  m_kept.history = record;
  return WriteBegun(m_path, m_kept);
}

void BegunUpdate::OwnerFileCloser::operator()(void* handle) const { CloseHandle(handle); }

void BegunUpdate::Remove() {
  // The entry first, its lock after: never an entry without its owner while this program runs.
  if (!m_path.empty()) DeleteFileW(m_path.c_str());
  m_owner.reset();
  m_path.clear();
  m_recordId.clear();
}

void BegunUpdate::LeaveForNextStart() {
  m_owner.reset();
  m_path.clear();
  m_recordId.clear();
}

UpdatesLeftBehind DeliverUpdatesLeftBehind(const std::wstring& historyPath, const std::wstring& settingPath,
                                           const std::wstring& outboxPath) {
  UpdatesLeftBehind left;
  if (historyPath.empty()) return left;
  const bool central = ReadCentralRecordsFile(settingPath).state != CentralRecordsState::kOff;
  for (const std::wstring& path : BegunFiles(historyPath)) {
    if (OwnedElsewhere(path)) continue;
    OutboxRecord record;
    if (!ReadBegun(path, record)) {
      // A disk that failed under it, or a hand that changed it: kept for a person to look at.
      left.unreadable.push_back(path);
      continue;
    }
    std::string history;
    if (!ReadHistory(historyPath, history) && HistoryFileThere(historyPath)) continue;
    bool kept = HistoryHolds(history, record.history) || AppendHistoryRecord(historyPath, record.history);
    if (central && !outboxPath.empty() && !OutboxHolds(outboxPath, record.recordId)) {
      kept = Outbox(outboxPath).Append(record) && kept;
    }
    // Not kept: it stays, for the next start.
    if (!kept) continue;
    if (record.history.outcome == RecordOutcome::kInterrupted) NoteAwaitingRecovery(historyPath, record);
    if (record.history.outcome == RecordOutcome::kSucceeded) RecoveryRecorded(historyPath, record.history);
    ++left.recorded;
    DeleteFileW(path.c_str());
    DeleteFileW(OwnerPath(path).c_str());  // one a power cut left
  }
  return left;
}
