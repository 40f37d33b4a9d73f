/*
 * Turns outbox records into CSV lines and reads outbox text back into entries. Writing puts the
 * history's fields first, then record id, workstation and Windows user, under a header with the
 * same names. Reading maps the header's names to positions, then reads each row by name through
 * NamedFields; a row becomes a record only when it has the header's field count and ReadRecord
 * accepts every field, and otherwise only its raw bytes are kept. Row fields can be handed back
 * beside the entries so a file with extra columns can read them.
 */
#include "records/OutboxRecord.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "records/CsvRows.h"

namespace {

// The history's columns, then what tells one workstation's record from another's.
std::vector<std::string> OutboxColumns() {
  // The order here must match FormatOutboxLine's fields, history first and then these three, or
  // the header would name the wrong columns.
  std::vector<std::string> columns = HistoryColumns();
  columns.insert(columns.end(), {"record_id", "workstation", "windows_user"});
  return columns;
}

// Bound for a database, not a spreadsheet: the text as it is.
std::string Text(const std::wstring& text) { return CsvField(ToUtf8(text)); }

bool IsDigits(const std::string& text, std::size_t from, std::size_t count) {
  // A range past the end is false, so a text that is too short fails here instead of being read
  // beyond its size.
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// A check value: decimal, 32 bits.
bool ParseCheck(const std::string& text, std::uint32_t& value) {
  // Ten digits at most keeps strtoull from overflowing; "4294967296" has ten digits, parses and is
  // then refused as above 32 bits.
  if (text.empty() || text.size() > 10 || !IsDigits(text, 0, text.size())) return false;
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  if (parsed > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

// "18.250": seconds with exactly three decimals.
bool ParseSeconds(const std::string& text, std::uint64_t& milliseconds) {
  // "18.250": dot is 2 and the size is 2 + 4, giving 18 * 1000 + 250 = 18250 ms. At most 12 whole
  // digits keeps the product within 64 bits; ".250" (dot 0) and "18.25" are refused.
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot > 12 || text.size() != dot + 4 || !IsDigits(text, 0, dot) ||
      !IsDigits(text, dot + 1, 3)) {
    return false;
  }
  milliseconds = std::strtoull(text.substr(0, dot).c_str(), nullptr, 10) * 1000 +
                 std::strtoull(text.substr(dot + 1).c_str(), nullptr, 10);
  return true;
}

// "2026-12-10T15:04:05Z", as the history writes it.
bool IsTimestamp(const std::string& text) {
  // Only the shape is checked, digits and separators at fixed places, not whether a month or hour
  // is in range.
  return text.size() == 20 && IsDigits(text, 0, 4) && text[4] == '-' && IsDigits(text, 5, 2) && text[7] == '-' &&
         IsDigits(text, 8, 2) && text[10] == 'T' && IsDigits(text, 11, 2) && text[13] == ':' &&
         IsDigits(text, 14, 2) && text[16] == ':' && IsDigits(text, 17, 2) && text[19] == 'Z';
}

// Holds references to the column map and the row: it must not outlive either.
class NamedFields {
 public:
  NamedFields(const std::map<std::string, std::size_t>& columns, const std::vector<std::string>& fields)
      : m_columns(columns), m_fields(fields) {}
  // Empty for a column the outbox does not have.
  std::string operator[](const char* name) const {
    const auto found = m_columns.find(name);
    return found == m_columns.end() ? std::string() : m_fields[found->second];
  }
  bool Has(const char* name) const { return m_columns.count(name) != 0; }

 private:
  const std::map<std::string, std::size_t>& m_columns;
  const std::vector<std::string>& m_fields;
};

bool ReadRecord(const NamedFields& fields, OutboxRecord& record) {
  HistoryRecord& history = record.history;
  record.recordId = FromUtf8(fields["record_id"]);
  // A record with no canonical id or no start time is never a record, whatever else it holds.
  if (!IsCanonicalRecordId(record.recordId) || !IsTimestamp(fields["started_utc"])) return false;
  history.startedUtc = FromUtf8(fields["started_utc"]);
  history.entry = FromUtf8(fields["device"]);
  history.package = FromUtf8(fields["package"]);
  history.deviceType = FromUtf8(fields["device_type"]);
  const struct {
    const char* name;
    std::uint32_t* value;
  } checks[] = {{"device_type_check", &history.deviceTypeCheck},
                {"program_check", &history.programCheck},
                {"media_check", &history.mediaCheck},
                {"data_check", &history.dataCheck}};
  for (const auto& check : checks) {
    if (!ParseCheck(fields[check.name], *check.value)) return false;
  }
  // An empty bootloader_check means none; a non-empty one must still be a valid check value.
  history.withBootloader = !fields["bootloader_check"].empty();
  if (history.withBootloader && !ParseCheck(fields["bootloader_check"], history.bootloaderCheck)) return false;
  history.result = FromUtf8(fields["result"]);
  if (!ParseSeconds(fields["duration_s"], history.durationMs)) return false;
  history.signer = FromUtf8(fields["signer"]);
  history.serial = FromUtf8(fields["serial"]);
  // An outbox of an earlier updater has no outcome; one that names none known is damaged.
  const std::string outcome = fields["outcome"];
  history.outcome = RecordOutcome::kNone;
  if (!outcome.empty() && !ReadOutcomeName(outcome, history.outcome)) return false;
  record.workstation = FromUtf8(fields["workstation"]);
  record.windowsUser = FromUtf8(fields["windows_user"]);
  return true;
}

// Keeps only the row's bytes; readable stays false, so the row is never sent.
OutboxEntry Unreadable(const CsvRow& row) {
  OutboxEntry entry;
  entry.raw = row.raw;
  return entry;
}

}  // namespace

std::string OutboxHeaderLine() { return CsvLine(OutboxColumns()); }

std::string FormatOutboxLine(const OutboxRecord& record) {
  std::vector<std::string> fields = HistoryFields(record.history, &Text);
  fields.insert(fields.end(), {Text(record.recordId), Text(record.workstation), Text(record.windowsUser)});
  return CsvLine(fields);
}

std::vector<OutboxEntry> ParseOutbox(const std::string& text) { return ParseOutbox(text, nullptr, nullptr); }

std::vector<OutboxEntry> ParseOutbox(const std::string& text, std::vector<std::string>* headerNames,
                                     std::vector<std::vector<std::string>>* rowFields) {
  std::vector<OutboxEntry> entries;
  std::map<std::string, std::size_t> columns;
  std::size_t at = 0, fieldCount = 0;
  // A header that is cut off or malformed leaves columns empty, so every row is unreadable.
  const CsvRow header = ReadCsvRow(text, at);
  if (header.terminated && header.wellFormed) {
    for (std::size_t i = 0; i < header.fields.size(); ++i) columns.emplace(header.fields[i], i);
    fieldCount = header.fields.size();
  }
  // A first row that names no record id is no header: every row is then unreadable.
  if (columns.count("record_id") == 0) {
    columns.clear();
    // Reading starts over at the first row, so that row is kept as an unreadable entry and not
    // dropped.
    at = 0;
  } else if (headerNames != nullptr) {
    *headerNames = header.fields;
  }
  while (at < text.size()) {
    const std::size_t start = at;
    CsvRow row = ReadCsvRow(text, at);
    OutboxEntry entry;
    // A row with more or fewer fields than the header is never a record, even if its named fields
    // would parse.
    const bool shaped = row.terminated && row.wellFormed && row.fields.size() == fieldCount;
    if (!columns.empty() && shaped && ReadRecord(NamedFields(columns, row.fields), entry.record)) {
      entry.readable = true;
      entry.raw = row.raw;
    } else if (!shaped && text.find('\n', start) + 1 < at) {
      // A damaged row (a quote left open, a row cut off) that ran over its line's end may have
      // taken the rows after it along: it ends with its own line, and reading goes on at the next.
      at = start;
      row = DamagedCsvLine(text, at);
      entry = Unreadable(row);
    } else {
      entry = Unreadable(row);
    }
    // Stays index-aligned with entries, an empty vector for each unreadable row;
    // ReadRefusedRecords relies on this to pair rows with records.
    if (rowFields != nullptr) rowFields->push_back(entry.readable ? row.fields : std::vector<std::string>());
    entries.push_back(entry);
  }
  return entries;
}

bool IsCanonicalRecordId(const std::wstring& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Uppercase hex fails here, so a GUID in uppercase makes its row unreadable.
    if (dash ? c != L'-' : !((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}
