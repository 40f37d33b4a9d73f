// After a successful update whose final message may wait for the user: the workstation's mark
// is let go as soon as the updated instrument has left its DFU loader. Until then another
// program would take it for one of the type waiting there; after it, a message box left open in
// one user's session must not keep every other program on the workstation waiting. A console
// waits for the instrument itself and keeps the mark meanwhile; the dialog uses this.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

class LoaderDepartureWatch {
 public:
  // How long the instrument may take to leave its loader once it is told to restart (as
  // knupdate waits), and how often the loader is looked at meanwhile.
  static constexpr DWORD kLeaveLoaderMs = 30000;
  static constexpr DWORD kPollMs = 250;

  // Watches on a thread of its own until no more than `others` instruments of deviceType wait
  // in their loader (or kLeaveLoaderMs have passed); then runs left there, once. The DFU library
  // is used by that thread only until the watch has been destroyed.
  LoaderDepartureWatch(std::wstring deviceType, std::size_t others, std::function<void()> left);
  // Stops the watch (left is not run if it has not yet) and waits for its thread.
  ~LoaderDepartureWatch();
  LoaderDepartureWatch(const LoaderDepartureWatch&) = delete;
  LoaderDepartureWatch& operator=(const LoaderDepartureWatch&) = delete;

 private:
  static DWORD WINAPI Watch(LPVOID watch);
  bool StillInLoader() const;

  const std::wstring m_deviceType;
  const std::size_t m_others;
  const std::function<void()> m_left;
  HANDLE m_stop;
  HANDLE m_thread = nullptr;
};
