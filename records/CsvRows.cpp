/*
 * Reads CSV text row by row from a moving offset. ReadCsvRow takes one row, with quoted fields and
 * doubled quotes. DamagedCsvLine takes the rest of a line whole as one field. ReadCsvRows runs the
 * first until the text ends. Each function leaves at past the row's line end and keeps the row's
 * raw text.
 */
#include "records/CsvRows.h"

CsvRow ReadCsvRow(const std::string& text, std::size_t& at) {
  CsvRow row;
  const std::size_t begin = at;
  std::string field;
  bool quoted = false;      // inside a quoted field
  bool wasQuoted = false;   // the current field began with a quote and it has been closed
  while (at < text.size()) {
    const char c = text[at++];
    if (quoted) {
      if (c != '"') {
        field.push_back(c);
      } else if (at < text.size() && text[at] == '"') {
        field.push_back('"');
        ++at;
      } else {
        quoted = false;
        wasQuoted = true;
      }
      continue;
    }
    if (c == ',') {
      row.fields.push_back(field);
      field.clear();
      wasQuoted = false;
    } else if (c == '\n' || (c == '\r' && at < text.size() && text[at] == '\n')) {
      if (c == '\r') ++at;
      row.terminated = true;
      break;
    } else if (c == '"' && field.empty() && !wasQuoted) {
      quoted = true;
    } else {
      if (wasQuoted || c == '"') row.wellFormed = false;  // text after a closing quote, or a stray one
      field.push_back(c);
    }
  }
  // Text that ends inside quotes, such as "abc with no closing quote, gives the field abc and a
  // row that is not well-formed.
  if (quoted) row.wellFormed = false;
  // The last field is always pushed: "a," gives the fields "a" and "".
  row.fields.push_back(field);
  row.raw = text.substr(begin, at - begin);
  return row;
}

CsvRow DamagedCsvLine(const std::string& text, std::size_t& at) {
  CsvRow line;
  const std::size_t end = text.find('\n', at);
  const std::size_t next = end == std::string::npos ? text.size() : end + 1;
  line.raw = text.substr(at, next - at);
  line.fields.push_back(line.raw);
  line.terminated = end != std::string::npos;
  line.wellFormed = false;
  at = next;
  return line;
}

std::vector<CsvRow> ReadCsvRows(const std::string& text) {
  std::vector<CsvRow> rows;
  for (std::size_t at = 0; at < text.size();) rows.push_back(ReadCsvRow(text, at));
  return rows;
}
