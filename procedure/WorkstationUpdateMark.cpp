#include "procedure/WorkstationUpdateMark.h"

#include <sddl.h>

namespace {

constexpr wchar_t kDefaultName[] = L"Global\\QM_TWBootloader.UpdateUnderWay";
constexpr wchar_t kTakenSuffix[] = L".Taken";
// Everyone may wait for the mark and let it go, and set and reset its taken event: a program of
// another user on the same workstation updates the same USB bus.
constexpr wchar_t kEveryoneMayTakeIt[] = L"D:(A;;0x00100001;;;WD)";    // SYNCHRONIZE | MUTEX_MODIFY_STATE
constexpr wchar_t kEveryoneMaySignal[] = L"D:(A;;0x00100002;;;WD)";    // SYNCHRONIZE | EVENT_MODIFY_STATE
constexpr DWORD kTakeAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr DWORD kSignalAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;
constexpr DWORD kLookPassesMs = 250;

std::wstring& ConfiguredName() {
  static std::wstring name;
  return name;
}

struct HolderStart {
  HANDLE decided;
  HANDLE release;
  bool taken;
};

// A named object with a security descriptor that grants everyone what it names; null when it
// cannot be had, which includes an object made by another user's program that grants this one
// no access.
template <typename Create>
HANDLE OpenShared(const wchar_t* sddl, Create create) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    attributes.lpSecurityDescriptor = descriptor;
  }
  const HANDLE object = create(&attributes);
  if (descriptor != nullptr) LocalFree(descriptor);
  return object;
}

// Only the rights to wait and let go are asked for: an existing mark grants no more.
HANDLE OpenMark() {
  return OpenShared(kEveryoneMayTakeIt, [](SECURITY_ATTRIBUTES* attributes) {
    return CreateMutexExW(attributes, WorkstationUpdateMarkName().c_str(), 0, kTakeAccess);
  });
}

// The taken event, manual-reset: set by every taking, reset by lookers. A named event lives
// only while some program holds it open, so every program keeps its handle until it ends (one
// per name: tests name a workstation of their own). Null when it cannot be had.
HANDLE TakenEvent() {
  static SRWLOCK lock = SRWLOCK_INIT;
  static HANDLE event = nullptr;
  static std::wstring* openName = new std::wstring();  // kept to the process's end, as the handle
  const std::wstring name = WorkstationUpdateMarkName() + kTakenSuffix;
  AcquireSRWLockExclusive(&lock);
  if (event == nullptr || *openName != name) {
    if (event != nullptr) CloseHandle(event);
    event = OpenShared(kEveryoneMaySignal, [&](SECURITY_ATTRIBUTES* attributes) {
      return CreateEventExW(attributes, name.c_str(), CREATE_EVENT_MANUAL_RESET, kSignalAccess);
    });
    *openName = name;
  }
  const HANDLE current = event;
  ReleaseSRWLockExclusive(&lock);
  return current;
}

void AnnounceTaking() {
  const HANDLE taken = TakenEvent();
  if (taken != nullptr) SetEvent(taken);
}

class ExclusiveLock {
 public:
  explicit ExclusiveLock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
  ~ExclusiveLock() { ReleaseSRWLockExclusive(&m_lock); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SRWLOCK& m_lock;
};

}  // namespace

DWORD WINAPI WorkstationUpdateMark::HolderThread(LPVOID parameter) {
  auto* start = static_cast<HolderStart*>(parameter);
  const HANDLE release = start->release;
  const HANDLE mark = OpenMark();
  bool taken = false;
  if (mark != nullptr) {
    // A program that only looks whether the mark is free holds it for a moment: that passes.
    // An update holds it for seconds at least.
    const DWORD wait = WaitForSingleObject(mark, kLookPassesMs);
    taken = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  }
  start->taken = taken;
  SetEvent(start->decided);  // start is the taker's, and may be gone from here on
  if (taken) {
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(mark);
  }
  if (mark != nullptr) CloseHandle(mark);
  return 0;
}

WorkstationUpdateMark::WorkstationUpdateMark() { InitializeSRWLock(&m_lock); }

WorkstationUpdateMark::~WorkstationUpdateMark() { Release(); }

bool WorkstationUpdateMark::TryTake(Use use) {
  const ExclusiveLock lock(m_lock);
  return TakeUnlocked(use == Use::kUpdate);
}

bool WorkstationUpdateMark::TakeUnlocked(bool announce) {
  if (m_held) return true;
  HolderStart start = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                       false};
  HANDLE holder = start.decided != nullptr && start.release != nullptr
                      ? CreateThread(nullptr, 0, &WorkstationUpdateMark::HolderThread, &start, 0, nullptr)
                      : nullptr;
  if (holder != nullptr) {
    WaitForSingleObject(start.decided, INFINITE);
    if (!start.taken) {
      WaitForSingleObject(holder, INFINITE);
      CloseHandle(holder);
      holder = nullptr;
    }
  }
  if (start.decided != nullptr) CloseHandle(start.decided);
  if (holder == nullptr) {
    // Not taken, or no thread to hold it: no update may go on without it.
    if (start.release != nullptr) CloseHandle(start.release);
    return false;
  }
  m_holder = holder;
  m_release = start.release;
  m_held = true;
  if (announce) AnnounceTaking();
  return true;
}

void WorkstationUpdateMark::Release() {
  const ExclusiveLock lock(m_lock);
  if (!m_held) return;
  SetEvent(m_release);
  WaitForSingleObject(m_holder, INFINITE);
  CloseHandle(m_holder);
  CloseHandle(m_release);
  m_holder = nullptr;
  m_release = nullptr;
  m_held = false;
}

bool WorkstationUpdateMark::Held() const {
  AcquireSRWLockShared(&m_lock);
  const bool held = m_held;
  ReleaseSRWLockShared(&m_lock);
  return held;
}

bool WorkstationUpdateMark::HeldElsewhere() {
  WorkstationUpdateMark look;
  const ExclusiveLock lock(look.m_lock);
  return !look.TakeUnlocked(false);  // let go again as it goes
}

bool WorkstationUpdateMark::TakenSinceLastLook() {
  const HANDLE taken = TakenEvent();
  if (taken == nullptr || WaitForSingleObject(taken, 0) != WAIT_OBJECT_0) return false;
  ResetEvent(taken);
  return true;
}

void SetWorkstationUpdateMarkName(const std::wstring& name) { ConfiguredName() = name; }

std::wstring WorkstationUpdateMarkName() { return ConfiguredName().empty() ? kDefaultName : ConfiguredName(); }
