// Drives dialogs the way a person would, from another thread or another process of the same
// Wine session: finds windows, reads what they show, clicks and presses keys.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace dialog_driver {

// How long a wait for what a person would wait for may take before it counts as a failure:
// long enough for the 32-bit build under emulation, which changes every timing.
constexpr DWORD kWaitTimeoutMs = 120000;

// Polls find() until it returns a window; null after timeoutMs (a failure, not a measurement).
HWND WaitFor(const std::function<HWND()>& find, DWORD timeoutMs = kWaitTimeoutMs);
// Polls until done() is true, every pollMs; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kWaitTimeoutMs, DWORD pollMs = 20);

// A visible top-level dialog window (class #32770) of process pid (0: any process) whose
// caption is `caption` (null: any) and that is not `except`.
HWND FindDialog(DWORD pid, const wchar_t* caption, HWND except = nullptr);
// The same for a dialog window that may still be hidden.
HWND FindDialogEvenHidden(DWORD pid, const wchar_t* caption);
// A visible top-level dialog of the program started from `program` (a full path, in any
// case), captioned `caption` (null: any): one of another program with the same caption, such
// as a second updater on the desktop, is not it.
HWND FindDialogOfProgram(const std::wstring& program, const wchar_t* caption);
// A visible dialog owned by `owner` (a box or picker it opened).
HWND FindDialogOwnedBy(HWND owner);
// A top-level window of class `windowClass` of the program started from `program`.
HWND FindWindowOfProgram(const std::wstring& program, const wchar_t* windowClass);
// The full path of the program whose process made `window`; empty when it cannot be told.
std::wstring ProgramOf(HWND window);

std::wstring Text(HWND window);
std::wstring ClassOf(HWND window);

struct MessageBoxSeen {
  std::wstring caption, text;
  HWND owner = nullptr;
  std::vector<int> buttons;  // ids of the visible push buttons, in order
};
MessageBoxSeen ReadMessageBox(HWND box);

// Clicks a push button of a dialog as the mouse would end up doing: the button's command.
void Click(HWND dialog, int id);
// Presses and releases a key on the control that has the focus in the window's thread.
void PressKey(HWND window, UINT virtualKey);
HWND FocusOf(HWND window);

// The texts of a list box's entries, in list order.
std::vector<std::wstring> ListEntries(HWND list);
// A left click in the middle of entry index, as the mouse delivers it.
void ClickListEntry(HWND list, int index);
// Types path into the file name box of an open-file dialog and presses its OK; false when the
// dialog has no such box.
bool ChooseFileName(HWND picker, const std::wstring& path);

// ASCII for printing: other characters become '?', a line feed "\n".
std::string Printable(const std::wstring& text);

// Every top-level window of process pid, a line each (handle, thread, class, caption, owner,
// visible or hidden), and whether each window's thread answers messages: for a test to say
// what was there when a window it waits for is late.
std::string DescribeWindowsOf(DWORD pid);

// Answers every message box and common dialog of pid with Cancel/OK-as-cancel; for clean-up
// after a failed step.
void DismissPopups(DWORD pid, HWND except);

}  // namespace dialog_driver
