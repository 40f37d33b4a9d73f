/*
 * Owns one ODBC environment and connection handle. Connect sets them up for ODBC 3, sets the
 * time-outs, connects without prompting, reads the DBMS name and turns autocommit off, so
 * statements gather in a transaction until Commit or Rollback. A failure is kept as diagnostic
 * text from OdbcDiagnostics. The destructor rolls back what was not committed, then disconnects
 * and frees the handles, connection before environment.
 */
#include "records/OdbcConnection.h"

#include <vector>

namespace {

// The W functions take non-const SQLWCHAR pointers; SQLWCHAR and wchar_t are both 16 bits on
// Windows.
SQLWCHAR* Sql(const std::wstring& text) { return reinterpret_cast<SQLWCHAR*>(const_cast<wchar_t*>(text.c_str())); }

// Driver messages often end in a line feed, and name no state of their own.
std::wstring WithoutTrailingBlanks(std::wstring text) {
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return text;
}

}  // namespace

std::wstring OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, ServerErrorCode* code) {
  std::wstring text;
  if (code != nullptr) *code = ServerErrorCode();
  // At most eight diagnostic records are joined; any after those are left out.
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> message(1024);
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                        static_cast<SQLSMALLINT>(message.size()), &length);
    // SQL_NO_DATA after the last record ends the loop.
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    const std::wstring stateText(reinterpret_cast<const wchar_t*>(state));
    if (record == 1 && code != nullptr) *code = ServerErrorCode{stateText, static_cast<long>(native)};
    const std::wstring messageText = WithoutTrailingBlanks(reinterpret_cast<const wchar_t*>(message.data()));
    // For example, two records give "first [state1]; second [state2]".
    text += (text.empty() ? L"" : L"; ") + messageText + L" [" + stateText + L"]";
  }
  return text.empty() ? L"The ODBC driver gave no reason." : text;
}

OdbcConnection::~OdbcConnection() {
  if (m_connected) {
    // With autocommit off, an open transaction is ended here by rolling it back, before
    // disconnecting.
    SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
    SQLDisconnect(m_dbc);
  }
  if (m_dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
  if (m_env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

bool OdbcConnection::Connect(const std::wstring& connectionString) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)) ||
      !SQL_SUCCEEDED(SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
      !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc))) {
    m_failure = L"The ODBC driver manager cannot be used.";
    return false;
  }
  // The time-outs are set before connecting, because the login time-out applies to the connect
  // itself. Their results are not checked.
  SQLSetConnectAttrW(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kOdbcLoginTimeoutSeconds), 0);
  SQLSetConnectAttrW(m_dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(kOdbcRequestTimeoutSeconds), 0);
  const SQLRETURN rc = SQLDriverConnectW(m_dbc, nullptr, Sql(connectionString), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    m_failure = OdbcDiagnostics(SQL_HANDLE_DBC, m_dbc);
    return false;
  }
  // This is set before autocommit is turned off, so the destructor disconnects even when that step
  // fails.
  m_connected = true;
  m_dbmsName = ReadDbmsName();
  // From here on, every statement joins the transaction under way until Commit or Rollback.
  if (!SQL_SUCCEEDED(SQLSetConnectAttrW(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                        SQL_IS_UINTEGER))) {
    m_failure = OdbcDiagnostics(SQL_HANDLE_DBC, m_dbc);
    return false;
  }
  return true;
}

std::wstring OdbcConnection::ReadDbmsName() const {
  SQLWCHAR name[128] = {};
  SQLSMALLINT length = 0;
  // The buffer length is given in bytes (256), as SQLGetInfoW takes it. An empty name falls back
  // to TypesFor's plain SQL types.
  if (!SQL_SUCCEEDED(SQLGetInfoW(m_dbc, SQL_DBMS_NAME, name, sizeof name, &length))) return std::wstring();
  return reinterpret_cast<const wchar_t*>(name);
}

bool OdbcConnection::Commit() {
  if (SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT))) return true;
  // The first record's code is kept so that a refusal at commit can be told apart from other
  // failures.
  m_failure = OdbcDiagnostics(SQL_HANDLE_DBC, m_dbc, &m_failureCode);
  return false;
}

// The result is ignored and m_failure is left as it was, so a failure noted before the rollback
// survives it.
void OdbcConnection::Rollback() { SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK); }
