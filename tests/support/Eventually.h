// Waiting in tests for a state, never for a time: what a test awaits is a condition on the
// bench, a file or a program (an instrument's mode, a record in the history, the end of a
// command), looked at until it holds. A pause of a guessed length, or a count of printed lines,
// holds on one machine and not on the next: emulation changes every timing. The time-out only
// keeps a broken program from hanging the suite, so it is long enough for the 32-bit build
// under emulation.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace testing_support {

constexpr DWORD kStateTimeoutMs = 120000;

// Success once condition holds (looked at every 50 ms); a failure that names what was awaited
// after timeoutMs.
inline testing::AssertionResult Eventually(const std::function<bool()>& condition, const std::string& awaited,
                                           DWORD timeoutMs = kStateTimeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return testing::AssertionSuccess();
    if (GetTickCount64() >= end) {
      return testing::AssertionFailure() << "not within " << timeoutMs / 1000 << " s: " << awaited;
    }
    Sleep(50);
  }
}

}  // namespace testing_support
