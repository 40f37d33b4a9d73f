/*
 * Carries the update procedure's host calls to a console through a message-only window made on the
 * constructing thread. The window procedure passes DFU notifications to OnNotification, which
 * draws the progress, and runs the calls that CallOnMainThread sends from the worker. StartWorker
 * runs UpdateWorker on a new thread and keeps this thread answering messages until the worker
 * ends. Stage and last status are reset by BeginUpdate; stop, write and record decisions go to
 * RunControl and RunRecords.
 */
#include "tools/knupdate/ConsoleUpdateHost.h"

#include "dfu/DfuApi.h"
#include "ui/MessagePump.h"
#include "ui/WindowThreadCall.h"
#include "procedure/ProcedureTexts.h"
#include "procedure/UpdateWorker.h"
#include "text/LineFeed.h"
#include "text/PrintableText.h"

namespace {

constexpr wchar_t kClassName[] = L"KnConsoleUpdate";
constexpr UINT kCallOnMainThread = WM_APP + 1;
constexpr wchar_t kDeviceTypeUnknown[] = L"The file is for a device type the updater does not know!";
constexpr wchar_t kConfirm[] = L"Go on with the bootloader update? Type y and Enter to go on:";

}  // namespace

ConsoleUpdateHost::ConsoleUpdateHost(ConsoleOutput& out, DeviceList& devices, UpdateSession& session,
                                     RunControl& control, RunRecords& records, bool confirmed)
    : m_out(out), m_devices(devices), m_session(session), m_control(control), m_records(records), m_confirmed(confirmed) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = &ConsoleUpdateHost::WindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  // Its result is not checked, so a class still registered by an earlier host serves again.
  RegisterClassW(&windowClass);
  // HWND_MESSAGE makes a window that only receives messages; this is passed as the creation
  // parameter for WindowProcedure to pick up.
  m_window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
}

ConsoleUpdateHost::~ConsoleUpdateHost() {
  if (m_window != nullptr) DestroyWindow(m_window);
}

LRESULT CALLBACK ConsoleUpdateHost::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE carries the host pointer; until it is stored, self is null and notifications fall
  // to DefWindowProcW.
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  }
  auto* self = reinterpret_cast<ConsoleUpdateHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message >= UM_DFU_WRITE_BEGIN && message <= UM_DFU_PROGRESS) {
    self->OnNotification(message, wParam);
    return 0;
  }
  // Calls sent by CallOnMainThread are run whether or not the host pointer is stored yet.
  if (message == kCallOnMainThread) return RunSentCall(window, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

void ConsoleUpdateHost::CallOnMainThread(const std::function<void()>& call) {
  CallOnWindowThread(m_window, kCallOnMainThread, call);
}

void ConsoleUpdateHost::BeginUpdate() {
  m_lastStatus.clear();
  m_stage.clear();
  m_records.BeginUpdate();
}

void ConsoleUpdateHost::OnNotification(UINT message, WPARAM wParam) {
  switch (message) {
    case UM_DFU_WRITE_BEGIN:
    case UM_DFU_VERIFY_BEGIN:
      // The stage prefixes the status: an empty stage gives " downloading!". Only the low 16 bits
      // of wParam go to BeginProgress.
      SetStatusText(m_stage + (message == UM_DFU_WRITE_BEGIN ? L" downloading!" : L" verifying!"));
      m_out.BeginProgress(static_cast<unsigned>(wParam & 0xFFFF));
      break;
    case UM_DFU_PROGRESS: m_out.Progress(static_cast<unsigned>(wParam)); break;
    case UM_DFU_DONE:
    case UM_DFU_FAILED: m_out.EndProgress(); break;
    default: break;
  }
}

std::vector<std::wstring> MessageLines(const std::wstring& message) {
  // Only the exact bootloader warning text is split into the tool's own lines; any other message
  // prints as one.
  if (message == texts::kBootloaderWarning) return OwnTextLines(message);
  return {WithoutFinalLineFeed(message)};
}

void ConsoleUpdateHost::ShowMessage(const std::wstring& text) {
  CallOnMainThread([&] {
    for (const std::wstring& line : MessageLines(text)) m_out.Line(line);
  });
}

bool ConsoleUpdateHost::ConfirmBootloaderUpdate() {
  ShowMessage(texts::kBootloaderWarning);
  // The warning prints even with --yes; only the question is left out.
  if (m_confirmed) return true;
  m_out.Line(kConfirm);
  const std::wstring answer = m_out.ReadLine();
  // Only y or Y goes on; an empty answer or any other text stops the update and prints the stop's
  // text.
  if (answer == L"y" || answer == L"Y") return true;
  m_out.Line(texts::kStopped);
  return false;
}

void ConsoleUpdateHost::Pause(DWORD milliseconds) {
  // On the window's thread a plain Sleep would leave notifications and worker calls unanswered for
  // the whole pause, so messages are answered while it waits.
  if (GetWindowThreadProcessId(m_window, nullptr) == GetCurrentThreadId()) {
    WaitAnsweringMessages(milliseconds);
  } else {
    Sleep(milliseconds);
  }
}

void ConsoleUpdateHost::SetStatusText(const std::wstring& text) {
  CallOnMainThread([&] {
    if (text == m_lastStatus) return;  // the status box shows no change
    m_lastStatus = text;
    m_out.Line(text);
  });
}

void ConsoleUpdateHost::SetStage(const std::wstring& stage) {
  CallOnMainThread([&] { m_stage = stage; });
}

void ConsoleUpdateHost::RefreshDeviceList() {
  CallOnMainThread([&] { m_devices.Refresh(); });  // the list box is this thread's
}

void ConsoleUpdateHost::SetUpdateRunning(bool running) {
  // Only the end is passed on, so RunControl learns that the update is over; a start changes
  // nothing here.
  if (!running) m_control.UpdateEnded();
}

DWORD WINAPI ConsoleUpdateHost::WorkerThread(LPVOID host) {
  auto* self = static_cast<ConsoleUpdateHost*>(host);
  // UpdateWorker's result becomes the thread's exit code.
  return UpdateWorker(*self, self->m_session);
}

bool ConsoleUpdateHost::StartWorker() {
  HANDLE worker = CreateThread(nullptr, 0, &ConsoleUpdateHost::WorkerThread, this, 0, nullptr);
  // Returns false only when the thread cannot be made; once it runs, the result is true whatever
  // the worker's result.
  if (worker == nullptr) return false;
  // This thread handles the library's notifications and the worker's calls until it ends.
  WaitAnsweringMessages(worker, INFINITE);
  CloseHandle(worker);
  return true;
}

void ConsoleUpdateHost::DeviceTypeUnknown(const std::wstring&) {
  CallOnMainThread([&] { m_out.Line(kDeviceTypeUnknown); });
}

void ConsoleUpdateHost::PackageAccepted(const std::wstring& signer) {
  // An empty signer prints "unsigned".
  CallOnMainThread([&] { m_out.Line(signer.empty() ? std::wstring(L"unsigned") : L"signed by " + signer); });
}

void ConsoleUpdateHost::RecordBegun(const HistoryRecord& record) { m_records.Begin(record); }

RecordKeeping ConsoleUpdateHost::RecordUpdate(const HistoryRecord& record, UpdateOutcome outcome) {
  return m_records.Add(record, outcome);
}
