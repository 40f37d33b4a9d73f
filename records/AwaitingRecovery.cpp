/*
 * Keeps, reads and removes the notes of instruments left in their loader, one file per interrupted
 * record beside the history, found by a wildcard search on the history's stem.
 * NoteAwaitingRecovery writes a note whole, with header and one row. SerialAwaitingRecovery counts
 * the notes of a device type and names a serial only when exactly one matches. RecoveryRecorded
 * deletes every note of a succeeded type and serial. Both readers go through Notes, which passes
 * over any file it cannot read or parse.
 */
#include "records/AwaitingRecovery.h"

#include <windows.h>

#include <vector>

#include "platform/WholeFile.h"
#include "records/BesideHistory.h"

namespace {

constexpr wchar_t kRecoveryInfix[] = L".recovery-";
constexpr wchar_t kRecoveryExtension[] = L".csv";

struct Note {
  std::wstring path;
  OutboxRecord record;
};

// Every note that can be read; one that cannot names nobody.
std::vector<Note> Notes(const std::wstring& historyPath) {
  std::vector<Note> notes;
  if (historyPath.empty()) return notes;
  const std::wstring stem = HistoryStem(historyPath);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((stem + kRecoveryInfix + L"*" + kRecoveryExtension).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return notes;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    Note note;
    note.path = FolderOf(stem) + found.cFileName;
    std::string bytes;
    if (ReadFileWhole(note.path, bytes) != ERROR_SUCCESS) continue;
    const std::vector<OutboxEntry> entries = ParseOutbox(bytes);
    // A note must hold exactly one readable row; a file with more or fewer rows, or a damaged one,
    // is passed over as if it were not there.
    if (entries.size() != 1 || !entries[0].readable) continue;
    note.record = entries[0].record;
    notes.push_back(note);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return notes;
}

}  // namespace

bool NoteAwaitingRecovery(const std::wstring& historyPath, const OutboxRecord& interrupted) {
  // Without a serial the note would name nobody, and without an id it would have no file name of
  // its own.
  if (historyPath.empty() || interrupted.history.serial.empty() || interrupted.recordId.empty()) return false;
  // The record id names the file, so noting the same record again replaces its note rather than
  // adding a second.
  const std::wstring path = HistoryStem(historyPath) + kRecoveryInfix + interrupted.recordId + kRecoveryExtension;
  return ReplaceFileWhole(path, std::string(kUtf8ByteOrderMark) + OutboxHeaderLine() + FormatOutboxLine(interrupted)) ==
         ERROR_SUCCESS;
}

std::wstring SerialAwaitingRecovery(const std::wstring& historyPath, const std::wstring& deviceType) {
  std::wstring serial;
  int ofTheType = 0;
  for (const Note& note : Notes(historyPath)) {
    if (note.record.history.deviceType != deviceType) continue;
    ++ofTheType;
    serial = note.record.history.serial;
  }
  // Two notes of one type, even for the same instrument, give ofTheType 2 and an empty result.
  return ofTheType == 1 ? serial : std::wstring();
}

void RecoveryRecorded(const std::wstring& historyPath, const HistoryRecord& succeeded) {
  if (succeeded.serial.empty()) return;
  for (const Note& note : Notes(historyPath)) {
    if (note.record.history.deviceType == succeeded.deviceType && note.record.history.serial == succeeded.serial) {
      DeleteFileW(note.path.c_str());
    }
  }
}
