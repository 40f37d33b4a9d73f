/*
 * Splits a history path into the parts that the files beside it are named from; slash and
 * backslash both count as separators.
 */
#include "records/BesideHistory.h"

std::wstring HistoryStem(const std::wstring& historyPath) {
  const std::size_t slash = historyPath.find_last_of(L"\\/");
  const std::size_t dot = historyPath.find_last_of(L'.');
  // A dot before the last separator, as in "C:\a.b\history", belongs to a folder, so the path
  // stays whole.
  return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) ? historyPath.substr(0, dot)
                                                                                    : historyPath;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}
