/*
 * Builds the history records of one update from what the session holds, and lets go of its device,
 * folder and mark at the end. Begin fixes the start both as a UTC timestamp and in milliseconds,
 * and every record's duration is measured from that millisecond value. The begun record is the
 * finished record with an interrupted result, ended at the start.
 */
#include "procedure/UpdateSession.h"

#include "dfu/DfuLibrary.h"
#include "text/LineFeed.h"
#include "text/PrintableText.h"

void UpdateSession::Begin() {
  m_entry.clear();
  m_startedUtc = m_clock->UtcTimestamp();
  m_startedMs = m_clock->Milliseconds();
}

void UpdateSession::ReleasePackageFolder() {
  if (!m_keepPackageFolder) m_packageFolder.Remove();
}

void UpdateSession::CloseDfuDevice(bool restart) {
  if (m_hDfuDevice != 0) DfuDeviceClose(m_hDfuDevice, restart ? 1 : 0);
  // Zeroed after closing, so a later call on the same session closes nothing a second time.
  m_hDfuDevice = 0;
}

void UpdateSession::ReleaseUpdateMark() {
  if (!m_keepUpdateMark) m_updateMark.Release();
}

HistoryRecord UpdateSession::BegunRecord() const {
  HistoryRecord record = FinishedRecord(RecordOutcome::kInterrupted, kUpdateInterrupted, m_startedMs);
  record.durationMs = 0;  // not known until it ends
  return record;
}

HistoryRecord UpdateSession::FinishedRecord(RecordOutcome outcome, const std::wstring& result) const {
  return FinishedRecord(outcome, result, m_clock->Milliseconds());
}

HistoryRecord UpdateSession::FinishedRecord(RecordOutcome outcome, const std::wstring& result,
                                            std::uint64_t endedMs) const {
  HistoryRecord record;
  record.outcome = outcome;
  record.startedUtc = m_startedUtc;
  // What a device or a package said, without a U+0000 that would end it on its way.
  record.entry = EscapeNul(m_entry);
  record.package = m_package.packagePath;
  record.deviceType = EscapeNul(m_package.deviceType);
  record.deviceTypeCheck = m_package.deviceTypeCheck;
  record.programCheck = m_package.checks.program;
  record.mediaCheck = m_package.checks.media;
  record.dataCheck = m_package.checks.data;
  record.bootloaderCheck = m_package.checks.bootloader;
  record.withBootloader = m_package.withBootloader;
  record.signer = m_package.signedImages.signer;
  record.serial = EscapeNul(m_serial);
  record.result = WithoutFinalLineFeed(result);  // one record, one line
  // A clock reading behind the start gives 0 rather than wrapping the unsigned difference: started
  // at 5000 and ended at 4990 records 0.
  record.durationMs = endedMs >= m_startedMs ? endedMs - m_startedMs : 0;
  return record;
}
