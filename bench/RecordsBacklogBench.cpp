// A backlog of records sent to the department's database after an outage: the time per record
// of a backlog of 200 and of one of 20,000, against a real PostgreSQL (scripts/
// benchmark-records.sh starts one), each from an outbox of its own into an empty table. The
// send must cost time in proportion to the backlog: the goal is that the larger costs at most
// 1.5 times the smaller per record, and that every record is stored exactly once.
//
//   records_backlog_bench CONNECTION-FILE FOLDER
//
// CONNECTION-FILE holds the ODBC connection string on its first line; FOLDER is for the
// outboxes. Exit code 0 when the goal is met.
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/BenchSupport.h"
#include "history/HistoryRecord.h"
#include "records/FirmwareUpdatesTable.h"
#include "records/OdbcConnection.h"
#include "records/OdbcStatement.h"
#include "records/OutboxRecord.h"
#include "records/OutboxSender.h"
#include "records/RecordIdentity.h"
#include "text/Utf8.h"

namespace {

// An outbox of `count` records, written in one piece as a week offline leaves it.
bool WriteBacklog(const std::wstring& path, int count) {
  std::string bytes = std::string(kUtf8ByteOrderMark) + OutboxHeaderLine();
  for (int i = 0; i < count; ++i) {
    HistoryRecord history;
    history.startedUtc = L"2026-12-10T15:04:05Z";
    history.entry = L"Device 0: TW 3xx";
    history.package = L"C:\\packages\\tw-1.4.kn";
    history.deviceType = L"TW 3xx";
    history.deviceTypeCheck = 367556721;
    history.programCheck = 1111;
    history.mediaCheck = 2222;
    history.dataCheck = 3333;
    history.result = L"Updated successfully!";
    history.durationMs = 18250;
    history.serial = L"TW3-" + std::to_wstring(100000 + i);
    bytes += FormatOutboxLine(MakeOutboxRecord(history));
  }
  return benchsupport::WriteBytes(path, bytes);
}

// The table's rows and distinct record ids; -1 when they cannot be counted.
bool CountStored(const std::wstring& connectionString, long long& rows, long long& distinct) {
  OdbcConnection connection;
  if (!connection.Connect(connectionString)) return false;
  OdbcStatement count(connection);
  if (!count.Run(L"SELECT COUNT(*), COUNT(DISTINCT record_id) FROM firmware_updates") || !count.Fetch()) return false;
  rows = std::stoll(L"0" + count.Text(1));
  distinct = std::stoll(L"0" + count.Text(2));
  connection.Rollback();
  return true;
}

bool EmptyTable(const std::wstring& connectionString) {
  OdbcConnection connection;
  if (!connection.Connect(connectionString) || !EnsureFirmwareUpdatesTable(connection)) return false;
  OdbcStatement empty(connection);
  return empty.Run(L"DELETE FROM firmware_updates") && connection.Commit();
}

// Seconds per record of sending a backlog of count records; negative when it did not go in whole.
double SendBacklog(const std::wstring& connectionString, const std::wstring& folder, int count) {
  const std::wstring outbox = folder + L"\\outbox-" + std::to_wstring(count) + L".csv";
  DeleteFileW(outbox.c_str());
  if (!WriteBacklog(outbox, count) || !EmptyTable(connectionString)) return -1;
  CentralRecordsSetting setting;
  setting.state = CentralRecordsState::kConnection;
  setting.connectionString = connectionString;
  const double start = benchsupport::Seconds();
  const OutboxSendResult result = SendOutbox(outbox, setting);
  const double seconds = benchsupport::Seconds() - start;
  long long rows = -1, distinct = -1;
  const bool counted = CountStored(connectionString, rows, distinct);
  std::printf("backlog of %6d records: %7.3f s, %.3f ms per record; sent %d, waiting %d; the table holds %lld rows, "
              "%lld record ids%s\n",
              count, seconds, 1000.0 * seconds / count, result.sent, result.waiting, rows, distinct,
              result.failure.empty() ? "" : (" - " + ToUtf8(result.failure)).c_str());
  DeleteFileW(outbox.c_str());
  if (!counted || result.sent != count || result.waiting != 0 || rows != count || distinct != count) return -1;
  return seconds / count;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: records_backlog_bench CONNECTION-FILE FOLDER\n");
    return 2;
  }
  std::string line;
  if (FILE* file = _wfopen(argv[1], L"rb")) {
    char buffer[4096] = {};
    if (std::fgets(buffer, sizeof buffer, file) != nullptr) line = buffer;
    std::fclose(file);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const std::wstring connectionString = FromUtf8(line);
  if (connectionString.empty()) {
    std::fprintf(stderr, "records_backlog_bench: no connection string in the file\n");
    return 2;
  }
  const double small = SendBacklog(connectionString, argv[2], 200);
  const double large = SendBacklog(connectionString, argv[2], 20000);
  if (small <= 0 || large <= 0) {
    std::printf("a backlog did not go in whole, exactly once\n");
    return 1;
  }
  const double ratio = large / small;
  std::printf("per record, 20000 against 200: %.2f times (goal: at most 1.5)\n", ratio);
  return ratio <= 1.5 ? 0 : 1;
}
