// What the department's database answers, read as plain rules: whether a statement was refused
// for what the record holds, and what a count it gave says. Plain logic.
#pragma once

#include <string>

// A record the server refuses for what it holds (an SQLSTATE of the data exception class 22 or
// the integrity constraint class 23): sending it again gives the same answer, so it must not
// hold up the records behind it. Anything else (the connection, a time-out, a server busy or
// shutting down, a table the account may not write) may pass and keeps the send in order.
bool RefusesTheRecord(const std::wstring& sqlState);

// A count as the driver gave it as text: read when it is a decimal number, and then stored
// when it is not zero. A count that could not be read says nothing.
struct CountAnswer {
  bool read = false;
  bool nonZero = false;
};
CountAnswer ReadCountAnswer(const std::wstring& text);
