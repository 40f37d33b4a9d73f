#include "tools/knupdate/InstallSettingsText.h"

namespace {

bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

std::wstring RawRestOfCommandLine(const std::wstring& commandLine, std::size_t words) {
  std::size_t at = 0;
  // The program's name: up to the closing quote when quoted (no escapes there), else up to the
  // first blank, as Windows reads it.
  if (at < commandLine.size() && commandLine[at] == L'"') {
    const std::size_t close = commandLine.find(L'"', at + 1);
    at = close == std::wstring::npos ? commandLine.size() : close + 1;
  }
  while (at < commandLine.size() && !Blank(commandLine[at])) ++at;
  for (std::size_t word = 0; word < words; ++word) {
    while (at < commandLine.size() && Blank(commandLine[at])) ++at;
    while (at < commandLine.size() && !Blank(commandLine[at])) ++at;
  }
  // One blank ends the last word; whatever follows is the value's own.
  return at + 1 < commandLine.size() ? commandLine.substr(at + 1) : std::wstring();
}

std::wstring FileNameFromRest(const std::wstring& rest) {
  std::wstring name = rest;
  while (!name.empty() && Blank(name.back())) name.pop_back();
  if (name.size() >= 2 && name.front() == L'"' && name.back() == L'"') name = name.substr(1, name.size() - 2);
  return name;
}

bool FromInstallerBinaryText(const std::wstring& text, std::string& bytes) {
  bytes.clear();
  if (text.size() < 2 || text[0] != L'#' || (text[1] != L'x' && text[1] != L'X') || text.size() % 2 != 0) return false;
  for (std::size_t i = 2; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) {
      bytes.clear();
      return false;
    }
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}
