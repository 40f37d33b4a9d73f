// A finished update's record as the tests of the history and the department's records use it:
// the "TW 3xx" updated from a package, which a test changes where its case needs.
#pragma once

#include <string>

#include "history/HistoryRecord.h"

namespace testing_support {

inline HistoryRecord SampleRecord(const std::wstring& entry = L"Device 0: TW 3xx") {
  HistoryRecord record;
  record.startedUtc = L"2026-12-10T15:04:05Z";
  record.entry = entry;
  record.package = L"C:\\packages\\tw.kn";
  record.deviceType = L"TW 3xx";
  record.result = L"Updated successfully!";
  record.durationMs = 18250;
  record.serial = L"TW3-000123";
  return record;
}

}  // namespace testing_support
