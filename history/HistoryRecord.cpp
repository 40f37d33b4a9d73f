/*
 * Turns a history record into one CSV line. Text fields go to UTF-8 through the writer passed in,
 * numbers are written in decimal, the duration in seconds with three decimals, and the outcome by
 * its name from a table that both directions walk. HistoryFields orders the fields as
 * HistoryColumns names them, and CsvLine joins them with commas and ends the line with CR LF.
 */
#include "history/HistoryRecord.h"

#include <cstdio>

#include "text/Utf8.h"

namespace {

std::string Number(std::uint32_t value) { return std::to_string(value); }

// The remainder is padded to three digits, so 18250 ms gives "18.250" and 5 ms gives "0.005".
std::string Seconds(std::uint64_t milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03u", static_cast<unsigned long long>(milliseconds / 1000),
                static_cast<unsigned>(milliseconds % 1000));
  return text;
}

struct OutcomeNameOf {
  RecordOutcome outcome;
  const char* name;
};
// kNone has no entry, so its name is empty and ReadOutcomeName never yields it.
constexpr OutcomeNameOf kOutcomeNames[] = {{RecordOutcome::kSucceeded, "succeeded"},
                                           {RecordOutcome::kNotSeenBack, "not-seen-back"},
                                           {RecordOutcome::kFailed, "failed"},
                                           {RecordOutcome::kInterrupted, "interrupted"}};

}  // namespace

const char* OutcomeName(RecordOutcome outcome) {
  for (const OutcomeNameOf& known : kOutcomeNames) {
    if (known.outcome == outcome) return known.name;
  }
  // Any value missing from the table, kNone among them, gives the empty name.
  return "";
}

bool ReadOutcomeName(const std::string& name, RecordOutcome& outcome) {
  for (const OutcomeNameOf& known : kOutcomeNames) {
    if (name == known.name) {
      outcome = known.outcome;
      return true;
    }
  }
  return false;
}

std::string CsvField(const std::string& utf8) {
  // A field with no comma, quote, CR or LF goes out unchanged; otherwise it is wrapped in quotes
  // with each quote doubled, so a"b becomes "a""b".
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string quoted = "\"";
  for (char c : utf8) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

std::string TextField(const std::wstring& text) {
  // A spreadsheet runs a cell that starts with one of these as a formula; an apostrophe in
  // front makes it text again, and the spreadsheet does not show it.
  const bool formulaLike = !text.empty() && std::wstring(L"=+-@\t\r").find(text[0]) != std::wstring::npos;
  // The apostrophe goes in before quoting, so =1,2 is written as "'=1,2".
  return CsvField((formulaLike ? "'" : "") + ToUtf8(text));
}

std::vector<std::string> HistoryColumns() {
  return {"started_utc", "device",     "package", "device_type", "device_type_check", "program_check", "media_check",
          "data_check",  "bootloader_check", "result", "duration_s", "signer", "serial", "outcome"};
}

std::vector<std::string> HistoryFields(const HistoryRecord& record, std::string (*textField)(const std::wstring&)) {
  // Without a bootloader its check column is an empty field, so every line keeps fourteen fields,
  // matching the fourteen column names.
  return {
      textField(record.startedUtc),
      textField(record.entry),
      textField(record.package),
      textField(record.deviceType),
      Number(record.deviceTypeCheck),
      Number(record.programCheck),
      Number(record.mediaCheck),
      Number(record.dataCheck),
      record.withBootloader ? Number(record.bootloaderCheck) : std::string(),
      textField(record.result),
      Seconds(record.durationMs),
      textField(record.signer),
      textField(record.serial),
      OutcomeName(record.outcome),
  };
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  // No comma goes before the first field; an empty vector gives a bare CR LF.
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i == 0 ? "" : ",") + fields[i];
  return line + "\r\n";
}

std::string HistoryHeaderLine() { return CsvLine(HistoryColumns()); }

// Passes TextField, so texts in the history's own file always get the formula guard.
std::string FormatHistoryLine(const HistoryRecord& record) { return CsvLine(HistoryFields(record, &TextField)); }
