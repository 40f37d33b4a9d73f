// What a device or a package says is printed as text, never as control: a carriage return, a
// line separator or an escape sequence in a product string or a manifest line could otherwise
// forge a line that a program reading the output takes for the updater's own ("Device 3:
// TW 3xx: Updated successfully!"), and a bidirectional control could reorder what a technician
// reads. Lines that the console tools print go through here whole.
#pragma once

#include <string>
#include <vector>

// Whether a unit is control rather than text: C0 (below 0x20) and DEL; C1 (0x80 to 0x9F, which
// device and manifest bytes 0x80 to 0x9F become when widened); the line and paragraph
// separators, which some readers split lines on; and the bidirectional controls and marks, which
// reorder what a technician reads (the left-to-right, right-to-left and Arabic letter marks turn
// the text around them as the embeddings and isolates do).
inline bool IsControlUnit(wchar_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// Control units as \r, \n, \t, \xHH (below 0x100) or \uHHHH; everything else as it is.
inline std::wstring EscapeControlCharacters(const std::wstring& text) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring printable;
  printable.reserve(text.size());
  for (const wchar_t c : text) {
    if (!IsControlUnit(c)) {
      printable += c;
    } else if (c == L'\r') {
      printable += L"\\r";
    } else if (c == L'\n') {
      printable += L"\\n";
    } else if (c == L'\t') {
      printable += L"\\t";
    } else if (c < 0x100) {
      printable += L"\\x";
      printable += kHex[(c >> 4) & 0xF];
      printable += kHex[c & 0xF];
    } else {
      printable += L"\\u";
      for (int shift = 12; shift >= 0; shift -= 4) printable += kHex[(c >> shift) & 0xF];
    }
  }
  return printable;
}

// A U+0000 ends a text in many places a record goes (a database's ODBC driver cuts the value
// there without a word, and two serial numbers that differ after it would be stored as one):
// text from a device or a package carries it into a record as the console prints it, \x00.
inline std::wstring EscapeNul(const std::wstring& text) {
  std::wstring escaped;
  escaped.reserve(text.size());
  for (const wchar_t c : text) {
    if (c == L'\0') {
      escaped += L"\\x00";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The lines of one of the tools' own texts that span several ("\r\n" or "\n" between them).
// Never for text that came from a device or a package: that is one line, escaped.
inline std::vector<std::wstring> OwnTextLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(L'\n', start);
    std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
    if (end == std::wstring::npos) return lines;
    start = end + 1;
  }
}
