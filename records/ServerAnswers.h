// What the department's database answers, read as plain rules: whom a statement's failure
// refuses, and what a count it gave says. Plain logic.
#pragma once

#include <string>

// The code of a failure as the ODBC driver gives it: the SQLSTATE and the DBMS's own number.
struct ServerErrorCode {
  std::wstring sqlState;
  long nativeError = 0;
};

enum class Refusal {
  // For what the record holds (a data exception, a constraint of the table, checked at the
  // insert or at the commit, a rule a trigger raises): sent again it gets the same answer, so
  // it is moved aside and must not hold up the records behind it.
  kOfTheRecord,
  // Every record would meet it (the connection, a time-out, a deadlock, the account's rights,
  // no table, a server read-only or shutting down): the send stops and keeps them in order.
  kOfEveryRecord,
  // A state of the DBMS's own: the records behind it tell. Refused once a record after it is
  // stored; kept, in order, while none is.
  kUnclear,
};

// dbmsName as SQLGetInfo's SQL_DBMS_NAME gives it: SQL Server's own errors (a trigger's THROW
// or RAISERROR, numbered from 50000) share the SQLSTATE of a missing right.
Refusal ReadRefusal(const ServerErrorCode& code, const std::wstring& dbmsName);

// A count as the driver gave it as text: read when it is a decimal number, and then stored
// when it is not zero. A count that could not be read says nothing.
struct CountAnswer {
  bool read = false;
  bool nonZero = false;
};
CountAnswer ReadCountAnswer(const std::wstring& text);
