// The one mark of an update under way on a workstation: taken in one step by one holder at a
// time, let go from any thread, and free again when its holder ended without letting go.
#include "procedure/WorkstationUpdateMark.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class WorkstationUpdateMarkTest : public ::testing::Test {
 protected:
  // A name of this test's own: nothing else on the machine holds it.
  void SetUp() override { SetWorkstationUpdateMarkName(L"Global\\QM_TWBootloader.UpdateUnderWay.test"); }
  void TearDown() override { SetWorkstationUpdateMarkName(std::wstring()); }
};

TEST_F(WorkstationUpdateMarkTest, OneHolderAtATime) {
  WorkstationUpdateMark mine, theirs;
  EXPECT_FALSE(WorkstationUpdateMark::HeldElsewhere());
  ASSERT_TRUE(mine.TryTake());
  EXPECT_TRUE(mine.Held());
  EXPECT_TRUE(mine.TryTake()) << "held already";
  EXPECT_FALSE(theirs.TryTake());
  EXPECT_FALSE(theirs.Held());
  EXPECT_TRUE(WorkstationUpdateMark::HeldElsewhere());
  mine.Release();
  EXPECT_FALSE(mine.Held());
  EXPECT_TRUE(theirs.TryTake());
  EXPECT_FALSE(mine.TryTake());
}

// The preparation takes the mark on the dialog's thread and the worker lets go of it on its own.
TEST_F(WorkstationUpdateMarkTest, TakenOnOneThreadLetGoOnAnother) {
  WorkstationUpdateMark mark;
  ASSERT_TRUE(mark.TryTake());
  std::thread([&] { mark.Release(); }).join();
  EXPECT_FALSE(mark.Held());
  WorkstationUpdateMark next;
  EXPECT_TRUE(next.TryTake()) << "not let go";
}

// The dialog gives its controls back before the worker lets go, and an instrument leaving its
// loader lets go from a watcher: takings and releases from several threads at once never leave
// the mark held by nobody's object, nor held twice.
TEST_F(WorkstationUpdateMarkTest, TakenAndLetGoFromSeveralThreadsAtOnce) {
  WorkstationUpdateMark mark;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go) Sleep(0);
      for (int i = 0; i < 25; ++i) {
        if ((i + t) % 2 == 0) {
          EXPECT_TRUE(mark.TryTake()) << "only this object takes it";
        } else {
          mark.Release();
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  mark.Release();
  EXPECT_FALSE(mark.Held());
  WorkstationUpdateMark next;
  EXPECT_TRUE(next.TryTake()) << "left held with nobody to let go";
}

// A station looks at the mark now and then: a taking between two looks is told at the next
// look, once; a look whether the mark is held is no taking.
TEST_F(WorkstationUpdateMarkTest, ATakingIsToldAtTheNextLookOnce) {
  WorkstationUpdateMark::TakenSinceLastLook();  // what earlier tests took
  EXPECT_FALSE(WorkstationUpdateMark::HeldElsewhere());
  EXPECT_FALSE(WorkstationUpdateMark::TakenSinceLastLook()) << "a look counted as a taking";
  {
    WorkstationUpdateMark other;
    ASSERT_TRUE(other.TryTake());
  }  // taken and let go between two looks
  EXPECT_TRUE(WorkstationUpdateMark::TakenSinceLastLook());
  EXPECT_FALSE(WorkstationUpdateMark::TakenSinceLastLook());
}

// A program that ended while it held the mark (its owning thread gone) leaves it abandoned:
// the next one takes it.
TEST_F(WorkstationUpdateMarkTest, AnAbandonedMarkIsFree) {
  std::thread([] {
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, WorkstationUpdateMarkName().c_str());
    ASSERT_NE(mutex, nullptr);
  }).join();  // ends owning it; the handle stays open, as a crashed program's until it is reaped
  WorkstationUpdateMark next;
  EXPECT_TRUE(next.TryTake());
}

}  // namespace
