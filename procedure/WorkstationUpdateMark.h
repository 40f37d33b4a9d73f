// One update at a time on a workstation, whichever program runs it: the dialog and every form
// of knupdate hold this mark from before an instrument is switched into its DFU loader (or a
// loader entry is opened for writing) until that update has ended. Two updates at once could
// each take the other's instrument in the loader, where only product texts tell instruments
// apart.
//
// The mark is one named mutex in the global namespace, so programs of other sessions count
// too, taken in one step: a program has it or learns that another has it. It is held by a
// thread of the mark's own, because an update takes it on one thread and ends on another (the
// worker's), and Windows lets a mutex go only on the thread that owns it. A program that ends
// without letting go leaves the mutex abandoned, which the next one takes as free.
//
// Every taking also sets a named event beside the mutex, which only lookers reset: a station
// that looks at the mark now and then learns of an update that began and ended between two of
// its looks.
#pragma once

#include <windows.h>

#include <string>

class WorkstationUpdateMark {
 public:
  WorkstationUpdateMark();
  ~WorkstationUpdateMark();
  WorkstationUpdateMark(const WorkstationUpdateMark&) = delete;
  WorkstationUpdateMark& operator=(const WorkstationUpdateMark&) = delete;

  // What the mark is taken for: an update, which lookers are told of (TakenSinceLastLook), or
  // other work that must not run beside one (recording what earlier runs left, installing
  // drivers), which they are not.
  enum class Use { kUpdate, kOther };

  // True when this object holds the mark now (taken now, or before); false when another
  // program (or another object of this one) holds it. Waits a quarter of a second at most.
  // TryTake, Release and Held may be called from any thread at any time: the worker lets go
  // at the update's end while the dialog's thread may look, and an instrument leaving its
  // loader lets go from a watcher's thread.
  bool TryTake(Use use = Use::kUpdate);
  void Release();
  bool Held() const;

  // Whether another program holds the mark now. Looked at by taking it for a moment, which
  // the takers above let pass, and which counts as no taking.
  static bool HeldElsewhere();
  // Whether a program (this one included) has taken the mark since the last call of this, in
  // any program. The event lives while a program holds it open, and every program that takes
  // the mark or looks keeps it open until it ends.
  static bool TakenSinceLastLook();

 private:
  bool TakeUnlocked(bool announce);
  static DWORD WINAPI HolderThread(LPVOID start);

  mutable SRWLOCK m_lock;      // guards the three members below
  HANDLE m_holder = nullptr;   // the thread that owns the mutex while the mark is held
  HANDLE m_release = nullptr;  // set: the holder lets go and ends
  bool m_held = false;
};

// The name of the mark, "Global\..."; bench builds and their tests give each virtual bench (a
// workstation of its own) a name of its own. Set before any update runs; empty: the default.
void SetWorkstationUpdateMarkName(const std::wstring& name);
std::wstring WorkstationUpdateMarkName();
