// The probes' report: one line per expectation, "ok" or "FAIL", and the count of failures
// that becomes the probe's exit code.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "sim/operator/DialogDriver.h"

// The dialog captioned `caption` of the program the test started (KN_PROBE_PROGRAM, a full
// path): other tests' dialogs may be open on the same desktop meanwhile.
inline HWND FindProbedDialog(const wchar_t* caption) {
  wchar_t program[MAX_PATH * 2] = {};
  const DWORD length = GetEnvironmentVariableW(L"KN_PROBE_PROGRAM", program, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) return dialog_driver::FindDialog(0, caption);
  return dialog_driver::FindDialogOfProgram(program, caption);
}

class ProbeReport {
 public:
  void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++m_failures;
  }
  int ExitCode() const { return m_failures == 0 ? 0 : 1; }

 private:
  int m_failures = 0;
};
