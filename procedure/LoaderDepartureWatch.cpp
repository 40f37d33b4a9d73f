/*
 * Watches on its own thread whether devices of one type have left their loader. The thread polls
 * the DFU product list every kPollMs until it finds no more matches than others, or until
 * kLeaveLoaderMs runs out. In either case it then calls left on that thread, unless stop was
 * signalled. The destructor signals stop and waits for the thread, so left never runs after
 * destruction.
 */
#include "procedure/LoaderDepartureWatch.h"

#include "procedure/DeviceMatch.h"
#include "procedure/DfuProduct.h"

LoaderDepartureWatch::LoaderDepartureWatch(std::wstring deviceType, std::size_t others, std::function<void()> left)
    : m_deviceType(std::move(deviceType)),
      m_others(others),
      m_left(std::move(left)),
      m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (m_stop != nullptr) m_thread = CreateThread(nullptr, 0, &LoaderDepartureWatch::Watch, this, 0, nullptr);
  // Without a thread nothing is let go early: the mark goes when the message is answered.
}

LoaderDepartureWatch::~LoaderDepartureWatch() {
  if (m_thread != nullptr) {
    SetEvent(m_stop);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
  }
  if (m_stop != nullptr) CloseHandle(m_stop);
}

bool LoaderDepartureWatch::StillInLoader() const {
  std::size_t waiting = 0;
  for (const std::wstring& product : ReadDfuProducts()) {
    if (MatchDeviceType(product, m_deviceType) == DeviceMatch::kMatch) ++waiting;
  }
  // For example, with others 1, two matching products mean it is still in the loader, and one
  // means it left.
  return waiting > m_others;
}

DWORD WINAPI LoaderDepartureWatch::Watch(LPVOID parameter) {
  const auto* watch = static_cast<const LoaderDepartureWatch*>(parameter);
  const ULONGLONG end = GetTickCount64() + kLeaveLoaderMs;
  while (watch->StillInLoader() && GetTickCount64() < end) {
    if (WaitForSingleObject(watch->m_stop, kPollMs) == WAIT_OBJECT_0) return 0;
  }
  if (WaitForSingleObject(watch->m_stop, 0) != WAIT_OBJECT_0) watch->m_left();
  return 0;
}
