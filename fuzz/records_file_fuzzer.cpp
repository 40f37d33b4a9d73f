// The records' own files: the outbox, the refused records, an update begun or awaiting its
// recovery (all rows of one reader), and central-records.txt. Input: a selector byte, then the
// bytes the target reads. Promises:
//  - a record whose texts come from the input is written as a row that reads back the same,
//    field for field;
//  - bytes of any kind between two records (a row damaged by hand, cut by a power failure)
//    never take the record after them along: it is read as it was written;
//  - central-records.txt: a file of one connection string between comments and blank lines
//    gives that string, whatever else the input holds on a line of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "records/CentralRecordsText.h"
#include "records/OutboxRecord.h"

namespace {

// Up to `count` UTF-16 units of the input as a text field.
std::wstring TakeText(fuzz::Input& input, std::size_t count) {
  std::wstring text;
  for (std::size_t i = 0; i < count && input.Remaining() >= 2; ++i) {
    const auto unit = static_cast<wchar_t>(input.Take(2));
    // Unpaired surrogates do not survive UTF-8 by design; the round trip is for text.
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    text.push_back(unit);
  }
  return text;
}

OutboxRecord QuoteFreeRecord() {
  OutboxRecord record;
  record.history.startedUtc = L"2026-12-10T15:04:05Z";
  record.history.entry = L"Device 1: TW 3xx";
  record.history.package = L"C:\\packages\\tw.kn";
  record.history.deviceType = L"TW 3xx";
  record.history.result = L"Updated successfully!";
  record.history.durationMs = 18250;
  record.history.serial = L"TW3-000123";
  record.history.outcome = RecordOutcome::kSucceeded;
  record.recordId = L"3f2504e0-4f89-11d3-9a0c-0305e82c3301";
  record.workstation = L"BENCH-7";
  record.windowsUser = L"tech";
  return record;
}

void RoundTrip(fuzz::Input& input) {
  OutboxRecord record = QuoteFreeRecord();
  HistoryRecord& h = record.history;
  h.entry = TakeText(input, 24);
  h.package = TakeText(input, 24);
  h.deviceType = TakeText(input, 8);
  h.result = TakeText(input, 24);
  h.signer = TakeText(input, 8);
  h.serial = TakeText(input, 8);
  h.deviceTypeCheck = static_cast<std::uint32_t>(input.Take(4));
  h.withBootloader = (input.Take(1) & 1) != 0;
  h.bootloaderCheck = h.withBootloader ? static_cast<std::uint32_t>(input.Take(4)) : 0;
  h.durationMs = input.Take(4);
  h.outcome = static_cast<RecordOutcome>(input.Take(1) % 5);
  record.workstation = TakeText(input, 8);
  record.windowsUser = TakeText(input, 8);
  const std::vector<OutboxEntry> entries = ParseOutbox(OutboxHeaderLine() + FormatOutboxLine(record));
  FUZZ_REQUIRE(entries.size() == 1 && entries[0].readable);
  const OutboxRecord& read = entries[0].record;
  FUZZ_REQUIRE(read.history.entry == h.entry && read.history.package == h.package &&
               read.history.deviceType == h.deviceType && read.history.result == h.result &&
               read.history.signer == h.signer && read.history.serial == h.serial &&
               read.history.deviceTypeCheck == h.deviceTypeCheck && read.history.withBootloader == h.withBootloader &&
               read.history.bootloaderCheck == h.bootloaderCheck && read.history.durationMs == h.durationMs &&
               read.history.outcome == h.outcome && read.workstation == record.workstation &&
               read.windowsUser == record.windowsUser && read.recordId == record.recordId);
}

void DamageBetweenRecords(fuzz::Input& input) {
  const OutboxRecord good = QuoteFreeRecord();
  const std::string line = FormatOutboxLine(good);
  const std::vector<OutboxEntry> entries = ParseOutbox(OutboxHeaderLine() + line + input.TakeRest() + "\r\n" + line);
  FUZZ_REQUIRE(entries.size() >= 2);
  FUZZ_REQUIRE(entries.front().readable && entries.front().record.recordId == good.recordId);
  FUZZ_REQUIRE(entries.back().readable && entries.back().raw == line);
}

void CentralRecordsFile(fuzz::Input& input) {
  std::string junk = input.TakeRest();
  // A comment line of any bytes but a line end.
  for (char& c : junk) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const std::string connection = "Driver={PostgreSQL Unicode};Server=db;Database=records;";
  const CentralRecordsSetting setting =
      ParseCentralRecordsText("\xEF\xBB\xBF# " + junk + "\r\n\r\n  " + connection + "\t\r\n#" + junk + "\n");
  FUZZ_REQUIRE(setting.state == CentralRecordsState::kConnection);
  FUZZ_REQUIRE(setting.connectionString == std::wstring(connection.begin(), connection.end()));
  // Whatever a file holds, it never turns the records off: they wait for a mended file.
  FUZZ_REQUIRE(ParseCentralRecordsText(junk).state != CentralRecordsState::kOff);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  switch (input.Take(1) % 3) {
    case 0: RoundTrip(input); break;
    case 1: DamageBetweenRecords(input); break;
    default: CentralRecordsFile(input); break;
  }
  return 0;
}
