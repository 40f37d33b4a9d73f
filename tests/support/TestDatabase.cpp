/*
 * Connects tests to a database cluster whose connection string sits on the first line of a file
 * named by an environment variable, and stops or starts that cluster through a bash script.
 * TestSchema creates a uniquely named schema when it is constructed and drops it with CASCADE when
 * it is destroyed. Its connection strings add a search_path setting so that statements land in
 * that schema. Run, Rows and RunFile each open a fresh Connection, so nothing is held between
 * calls, and the last error text is kept in m_failure.
 */
#include "tests/support/TestDatabase.h"

#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <cwchar>

#include "history/HistoryRecord.h"
#include "tests/support/TestFiles.h"

namespace testdb {
namespace {

// An unset variable gives an empty string, and so does a value too long for the buffer, because
// GetEnvironmentVariableW then returns the size it needs, which is 4096 or more.
std::wstring Environment(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

// The cluster's script, a program of the machine the tests run on: Wine starts it as it
// starts a Windows program.
bool RunScript(const wchar_t* action) {
  const std::wstring script = Environment(L"KN_TEST_DATABASE_SCRIPT");
  const std::wstring dir = Environment(L"KN_TEST_DATABASE_DIR");
  // Without both variables no script is started, and the stop or start call reports false.
  if (script.empty() || dir.empty()) return false;
  std::wstring commandLine = L"bash \"" + script + L"\" " + action + L" \"" + dir + L"\"";
  // Its output goes nowhere: given the test's own, it wrote into the test's output file at a
  // place of its own while the test went on, and everything the test printed after it was lost.
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE nowhere = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                               OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nowhere;
  PROCESS_INFORMATION process = {};
  // Inheritance is TRUE so that the child receives the NUL handle as its standard streams; the
  // program is not waited for, and AwaitCluster watches the cluster's state instead.
  const bool started = CreateProcessW(L"Z:\\bin\\bash", &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process) != FALSE;
  // The child has its own inherited copy of the handle, so this one can be closed once
  // CreateProcessW has returned.
  if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
  if (!started) return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// A connection of the test's own, outside the code under test.
class Connection {
 public:
  // Only the connect step's result is checked; on failure its first diagnostic message is kept.
  // The 5 s login timeout bounds each attempt that AwaitCluster makes.
  explicit Connection(const std::wstring& connectionString) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
    SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
    SQLSetConnectAttrW(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
    m_connected = SQL_SUCCEEDED(SQLDriverConnectW(m_dbc, nullptr,
                                                  reinterpret_cast<SQLWCHAR*>(const_cast<wchar_t*>(connectionString.c_str())),
                                                  SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    if (!m_connected) m_failure = Diagnostics(SQL_HANDLE_DBC, m_dbc);
  }
  ~Connection() {
    if (m_connected) SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
  }

  // Autocommitted; rows as text.
  bool Query(const std::wstring& sql, std::vector<std::vector<std::wstring>>* rows) {
    if (!m_connected) return false;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
    const SQLRETURN rc = SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(const_cast<wchar_t*>(sql.c_str())), SQL_NTS);
    // SQL_NO_DATA counts as success, as for a statement that touches no rows; a null rows pointer
    // means execute only.
    const bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    if (!ok) m_failure = Diagnostics(SQL_HANDLE_STMT, stmt);
    SQLSMALLINT columns = 0;
    if (ok && rows != nullptr) SQLNumResultCols(stmt, &columns);
    while (ok && rows != nullptr && columns > 0 && SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::vector<std::wstring> row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        // Each value is read once into a 4096-character buffer, so longer text is cut short; SQL
        // NULL becomes the text "<null>".
        wchar_t text[4096] = {};
        SQLLEN length = 0;
        SQLGetData(stmt, c, SQL_C_WCHAR, text, sizeof text, &length);
        row.push_back(length == SQL_NULL_DATA ? L"<null>" : text);
      }
      rows->push_back(row);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
  }
  bool connected() const { return m_connected; }
  const std::wstring& failure() const { return m_failure; }

 private:
  // Only the first diagnostic record's message is returned; the SQLSTATE and the native code are
  // dropped.
  static std::wstring Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    SQLWCHAR state[6] = {}, message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRecW(type, handle, 1, state, &native, message, 1024, &length);
    return reinterpret_cast<wchar_t*>(message);
  }

  SQLHENV m_env = SQL_NULL_HENV;
  SQLHDBC m_dbc = SQL_NULL_HDBC;
  bool m_connected = false;
  std::wstring m_failure;
};

// Wine gives no handle that waits for a program of the machine to end: the cluster is asked
// until it is in the state the script was run for.
bool AwaitCluster(bool running) {
  // That is 600 attempts 100 ms apart, plus up to 5 s of login timeout for each attempt, so the
  // wait is at least 60 s.
  for (int attempt = 0; attempt < 600; ++attempt) {
    // Each attempt builds and destroys a Connection within this one expression.
    if (Connection(ClusterConnectionString()).connected() == running) return true;
    Sleep(100);
  }
  return false;
}

}  // namespace

std::wstring ClusterConnectionString() {
  const std::wstring file = Environment(L"KN_TEST_DATABASE_CONNECTION_FILE");
  if (file.empty()) return std::wstring();
  std::string text = testing_support::ReadFileBytes(file);
  // Only the first line is used, so a trailing newline or later lines are ignored.
  text = text.substr(0, text.find_first_of("\r\n"));
  return FromUtf8(text);
}

bool StopCluster() { return RunScript(L"stop") && AwaitCluster(false); }

bool StartCluster() { return RunScript(L"start") && AwaitCluster(true); }

TestSchema::TestSchema() {
  // A name no other test of any run takes: the process, the time and a count.
  wchar_t name[64];
  // For example, kn_test_4242_987654_1, with the counter added below telling apart two schemas
  // made in the same tick.
  std::swprintf(name, 64, L"kn_test_%lu_%llu", GetCurrentProcessId(), static_cast<unsigned long long>(GetTickCount64()));
  static int counter = 0;
  const std::wstring candidate = std::wstring(name) + L"_" + std::to_wstring(++counter);
  Connection connection(ClusterConnectionString());
  // On failure m_name stays empty, so the destructor drops nothing.
  if (connection.Query(L"CREATE SCHEMA " + candidate, nullptr)) m_name = candidate;
  else m_failure = connection.failure();
}

TestSchema::~TestSchema() {
  if (!m_name.empty()) Connection(ClusterConnectionString()).Query(L"DROP SCHEMA " + m_name + L" CASCADE", nullptr);
}

std::wstring TestSchema::ConnectionString() const {
  // The result is a valid attribute list only if the cluster string ends with ';', because the
  // setting is appended directly.
  return ClusterConnectionString() + L"ConnSettings={SET search_path TO " + m_name + L"};";
}

std::wstring TestSchema::ConnectionStringWithPassword(const std::wstring& password) const {
  std::wstring text = ConnectionString();
  // For example, "...Pwd=abc;Port=5;" with the password "x" becomes "...Pwd=x;Port=5;".
  const std::size_t at = text.find(L"Pwd=");
  const std::size_t end = text.find(L';', at);
  return text.substr(0, at + 4) + password + text.substr(end);
}

std::vector<std::vector<std::wstring>> TestSchema::Rows(const std::wstring& sql) {
  std::vector<std::vector<std::wstring>> rows;
  Connection connection(ConnectionString());
  // On failure the rows gathered so far are returned and the error text is kept.
  if (!connection.Query(sql, &rows)) m_failure = connection.failure();
  return rows;
}

bool TestSchema::Run(const std::wstring& sql) {
  Connection connection(ConnectionString());
  const bool ok = connection.Query(sql, nullptr);
  if (!ok) m_failure = connection.failure();
  return ok;
}

bool TestSchema::RunFile(const std::wstring& path) {
  const std::string sql = testing_support::ReadFileBytes(path);
  if (sql.empty()) {
    m_failure = L"no SQL in " + path;
    return false;
  }
  std::string statement;
  // Lines are split at '\n', a trailing '\r' is removed, and lines starting with "--" are skipped.
  // A statement runs when a line ends with ';'. Text after the last such line is never run, and
  // the method still returns true.
  for (std::size_t at = 0; at < sql.size();) {
    std::size_t end = sql.find('\n', at);
    if (end == std::string::npos) end = sql.size();
    std::string line = sql.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("--", 0) == 0) continue;
    statement += line + "\n";
    if (!line.empty() && line.back() == ';') {
      if (!Run(FromUtf8(statement))) {
        // The failing statement's text is put in front of the driver's message.
        m_failure = FromUtf8(statement) + m_failure;
        return false;
      }
      statement.clear();
    }
  }
  return true;
}

}  // namespace testdb
