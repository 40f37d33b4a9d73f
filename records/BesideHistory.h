// Files kept beside the user's history are named after it: "<history name>.<kind>-<id>.csv" in
// the history's folder. Plain logic.
#pragma once

#include <string>

// "C:\...\history.csv" -> "C:\...\history" (the path as it is when it has no extension).
std::wstring HistoryStem(const std::wstring& historyPath);
// "C:\...\history.csv" -> "C:\...\" (empty for a name without a folder).
std::wstring FolderOf(const std::wstring& path);
