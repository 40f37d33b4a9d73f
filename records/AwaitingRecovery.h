// Instruments that an interrupted update left in their DFU loader, as this workstation knows
// them. When a start records an update left behind as interrupted, and its record names the
// instrument's serial number, a note of it goes beside the history ("<history name>.recovery-
// <record id>.csv": the record, as the outbox writes it). An update from a loader entry can
// then name the instrument it recovers, where that is certain: the loader entry is the one of
// its type, and one note alone is of that type. A success of that type and serial number takes
// the note away.
#pragma once

#include <string>

#include "records/OutboxRecord.h"

// Notes the interrupted update whose record this is; false when it could not be written (the
// recovery then names no serial number).
bool NoteAwaitingRecovery(const std::wstring& historyPath, const OutboxRecord& interrupted);

// The serial number of the one instrument of this device type that a note names; empty when
// none does, or more than one does.
std::wstring SerialAwaitingRecovery(const std::wstring& historyPath, const std::wstring& deviceType);

// A success of the record's device type and serial number: the notes of that instrument go.
void RecoveryRecorded(const std::wstring& historyPath, const HistoryRecord& succeeded);
