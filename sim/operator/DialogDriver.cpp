/*
 * Finds top-level windows by running EnumWindows with a Search record that MatchDialog tests field
 * by field, and reads their text and class through messages that work across processes. It acts
 * like a person by posting commands, key strokes and mouse clicks to the target rather than
 * calling into it, so each action returns before the target has handled it. The finders and
 * readers are therefore meant to be polled inside WaitFor or WaitUntil until the target has caught
 * up. DescribeWindowsOf builds a listing for diagnosis with its own enumeration callback, reading
 * captions without messages so a hung thread cannot block it.
 */
#include "sim/operator/DialogDriver.h"

#include <cstdio>

namespace dialog_driver {

namespace {

// The criteria of one enumeration and its result: found stays null until MatchDialog accepts a
// window. Callers brace-initialize the first five fields and set the defaulted ones afterwards.
struct Search {
  DWORD pid;
  const wchar_t* caption;
  HWND except;
  bool visibleOnly;
  HWND found;
  // The standard dialog class, so every finder except FindWindowOfProgram matches dialog windows
  // only.
  const wchar_t* windowClass = L"#32770";
  const std::wstring* program = nullptr;  // compared last: asking a process costs the most
  HWND owner = nullptr;                    // null: any
};

// Ordinal comparison with case ignored (the last argument TRUE): paths that differ only in letter
// case name the same program, but nothing else is normalized here.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Tests the criteria cheapest first. Returning TRUE keeps EnumWindows going and FALSE stops it, so
// the result is the first matching window in enumeration order, not every match.
BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
  Search& search = *reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // A pid of 0 accepts every process.
  if (search.pid != 0 && pid != search.pid) return TRUE;
  if (window == search.except) return TRUE;
  if (search.visibleOnly && !IsWindowVisible(window)) return TRUE;
  if (ClassOf(window) != search.windowClass) return TRUE;
  if (search.owner != nullptr && GetWindow(window, GW_OWNER) != search.owner) return TRUE;
  // The caption must match exactly, letter case included.
  if (search.caption != nullptr && Text(window) != search.caption) return TRUE;
  // ProgramOf gives an empty string when the process cannot be opened, so such a window never
  // matches a non-empty program path.
  if (search.program != nullptr && !SamePath(ProgramOf(window), *search.program)) return TRUE;
  search.found = window;
  return FALSE;
}

// Resolves a relative program name against the current directory so it can be compared with the
// full image path ProgramOf reports. When the call fails, or the result would not fit the buffer,
// the path is used as given.
std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH * 2] = {};
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
  return length > 0 && length < MAX_PATH * 2 ? std::wstring(full, length) : path;
}

// A named callback, not a lambda: a lambda converts only to a function of the compiler's
// default calling convention, which in 32-bit Windows is not the system's.
BOOL CALLBACK MatchVisibleEdit(HWND child, LPARAM found) {
  if (ClassOf(child) != L"Edit" || !IsWindowVisible(child)) return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

// With visibleOnly false, a dialog that is still being created and not yet shown can be found.
HWND Find(DWORD pid, const wchar_t* caption, HWND except, bool visibleOnly) {
  Search search{pid, caption, except, visibleOnly, nullptr};
  EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

// Calls find before the first sleep, so a window that is already there returns at once. The
// deadline is checked only after an attempt, so find runs at least once even with timeoutMs 0;
// between attempts it sleeps 20 ms.
HWND WaitFor(const std::function<HWND()>& find, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (HWND window = find()) return window;
    if (GetTickCount64() > end) return nullptr;
    Sleep(20);
  }
}

// Has the same shape as WaitFor, with a pollMs the caller chooses: a caller passing 180000 and 2
// checks every 2 ms for up to three minutes.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, DWORD pollMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (done()) return true;
    if (GetTickCount64() > end) return false;
    Sleep(pollMs);
  }
}

HWND FindDialog(DWORD pid, const wchar_t* caption, HWND except) { return Find(pid, caption, except, true); }

HWND FindDialogEvenHidden(DWORD pid, const wchar_t* caption) { return Find(pid, caption, nullptr, false); }

HWND FindDialogOfProgram(const std::wstring& program, const wchar_t* caption) {
  const std::wstring path = FullPath(program);
  Search search{0, caption, nullptr, true, nullptr};
  search.program = &path;
  EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindDialogOwnedBy(HWND owner) {
  Search search{0, nullptr, nullptr, true, nullptr};
  search.owner = owner;
  EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindWindowOfProgram(const std::wstring& program, const wchar_t* windowClass) {
  const std::wstring path = FullPath(program);
  Search search{0, nullptr, nullptr, false, nullptr};
  search.windowClass = windowClass;
  search.program = &path;
  EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// PROCESS_QUERY_LIMITED_INFORMATION is enough for QueryFullProcessImageNameW. The length goes in
// as the buffer's capacity in characters and comes back as the path's length, which then sizes the
// string.
std::wstring ProgramOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return std::wstring();
  wchar_t path[MAX_PATH * 2] = {};
  DWORD length = MAX_PATH * 2;
  const bool known = QueryFullProcessImageNameW(process, 0, path, &length) != FALSE;
  CloseHandle(process);
  return known ? std::wstring(path, length) : std::wstring();
}

// Text longer than the 1024-character buffer is cut short. Because of SMTO_ABORTIFHUNG and the 5 s
// timeout, a window whose thread does not answer gives an empty string instead of blocking the
// caller.
std::wstring Text(HWND window) {
  wchar_t text[1024] = {};
  // WM_GETTEXT works across processes for plain text; GetWindowText would not ask them.
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
  // On a timeout or a failed send, the zeroed buffer yields an empty string.
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// The message text comes from the Static child whose id is 0xFFFF; if several match, the last one
// in child order wins. The owner is recorded so a caller can tell which window opened the box.
MessageBoxSeen ReadMessageBox(HWND box) {
  MessageBoxSeen seen;
  seen.caption = Text(box);
  seen.owner = GetWindow(box, GW_OWNER);
  // Walks only the direct children, in z-order. Hidden buttons are left out of buttons, while the
  // text is read whether or not its static is visible.
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    const std::wstring cls = ClassOf(child);
    if (cls == L"Static" && id == 0xFFFF) seen.text = Text(child);
    if (cls == L"Button" && IsWindowVisible(child)) seen.buttons.push_back(id);
  }
  return seen;
}

// Posted, not sent: it returns at once without waiting for the dialog's handler, which may open a
// modal box. The lParam carries the button's handle, as a real click's notification does.
void Click(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// GetGUIThreadInfo reports the focus of the window's thread even when that thread belongs to
// another process. When it reports no focus, or fails, the window itself is used.
HWND FocusOf(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus != nullptr ? info.hwndFocus : window;
}

void PressKey(HWND window, UINT virtualKey) {
  HWND focus = FocusOf(window);
  const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  // lParam holds the repeat count 1 in bits 0-15 and the scan code from bit 16. The key-up message
  // also sets bit 30 (the key was down) and bit 31 (it is being released), which gives 0xC0000000.
  PostMessageW(focus, WM_KEYDOWN, virtualKey, 1 | (scan << 16));
  PostMessageW(focus, WM_KEYUP, virtualKey, 1 | (scan << 16) | 0xC0000000u);
}

// Gives up after 20 rounds, 100 ms apart, so a program that keeps opening boxes cannot keep it
// looping. IDCANCEL is posted to whichever visible dialog of pid it finds first, other than
// except.
void DismissPopups(DWORD pid, HWND except) {
  for (int i = 0; i < 20; ++i) {
    HWND popup = FindDialog(pid, nullptr, except);
    if (popup == nullptr) return;
    PostMessageW(popup, WM_COMMAND, IDCANCEL, 0);
    Sleep(100);
  }
}

// Entries are read by index. An invalid list makes LB_GETCOUNT return a non-positive value, so the
// loop does not run and the result is empty.
std::vector<std::wstring> ListEntries(HWND list) {
  std::vector<std::wstring> entries;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    entries.push_back(text);
  }
  return entries;
}

// Clicks the centre of the entry's rectangle in client coordinates, which is what mouse messages
// carry. If LB_GETITEMRECT fails, the rectangle stays zero and the click lands at (0,0).
void ClickListEntry(HWND list, int index) {
  RECT item = {};
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(list, WM_LBUTTONUP, 0, at);
}

bool ChooseFileName(HWND picker, const std::wstring& path) {
  // The file name box is the one visible edit box of the dialog.
  HWND nameBox = nullptr;
  // MatchVisibleEdit stops at the first visible Edit child. EnumChildWindows also descends into
  // nested children, such as an edit box inside a combo box.
  EnumChildWindows(picker, &MatchVisibleEdit, reinterpret_cast<LPARAM>(&nameBox));
  if (nameBox == nullptr) return false;
  // Sent rather than posted, so the name is in the box before the posted OK is handled.
  SendMessageW(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageW(picker, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(picker, IDOK)));
  return true;
}

// Only line feeds are escaped; a carriage return passes through as a raw character.
std::string Printable(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c == L'\n') {
      out += "\\n";
    } else {
      out += c < 0x80 ? static_cast<char>(c) : '?';
    }
  }
  return out;
}

namespace {

// Runs for every top-level window. param carries the pid to keep and the text built so far, and
// returning TRUE every time makes sure every window of the process is listed.
BOOL CALLBACK DescribeWindow(HWND window, LPARAM param) {
  auto& described = *reinterpret_cast<std::pair<DWORD, std::string>*>(param);
  DWORD pid = 0;
  const DWORD thread = GetWindowThreadProcessId(window, &pid);
  if (pid != described.first) return TRUE;
  // Read without sending a message: the window's thread may be the one that hangs.
  wchar_t caption[256] = {};
  InternalGetWindowText(window, caption, 256);
  DWORD_PTR answer = 0;
  // WM_NULL does nothing, so an answer within 2 s only shows that the thread pumps messages.
  // SMTO_ABORTIFHUNG returns early when the system already considers the thread hung.
  const bool answers = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer) != 0;
  char line[512];
  std::snprintf(line, sizeof line, "  %p thread %lu class %s \"%s\" owner %p %s, %s\n", static_cast<void*>(window),
                static_cast<unsigned long>(thread), Printable(ClassOf(window)).c_str(), Printable(caption).c_str(),
                static_cast<void*>(GetWindow(window, GW_OWNER)), IsWindowVisible(window) ? "visible" : "hidden",
                answers ? "answers" : "does not answer");
  described.second += line;
  return TRUE;
}

}  // namespace

std::string DescribeWindowsOf(DWORD pid) {
  std::pair<DWORD, std::string> described(pid, std::string());
  EnumWindows(&DescribeWindow, reinterpret_cast<LPARAM>(&described));
  // A process with no top-level windows still gets one line, so the report is never empty.
  return described.second.empty() ? std::string("  (no window)\n") : described.second;
}

}  // namespace dialog_driver
