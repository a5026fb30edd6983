/*
 * Runs the idle watchdog on a second thread with real 5 ms ticks while the silence it measures
 * comes from a fake clock, so 90 seconds pass at once. The tests move that clock, lastCall or the
 * progress state, then check whether the watchdog has returned.
 */
#include "quit.h"

#include <gtest/gtest.h>

#include <future>

#include "progress.h"
#include "testsupport_host.h"

namespace {

using namespace std::chrono_literals;

class Watchdog : public ::testing::Test {
 protected:
  // Otherwise lastCall would be 0 and the silence would count from 1970.
  void SetUp() override { quit.lastCall.store(seconds()); }

  // The watchdog with a short tick, on a task of its own.
  std::future<void> start() {
    // A future from std::async waits for its task when destroyed, so a test must bring the
    // watchdog to its end before returning.
    return std::async(std::launch::async, [this] { runIdleWatchdog(quit, progress, 5ms, 90); });
  }
  static bool ends(std::future<void>& f) { return f.wait_for(5s) == std::future_status::ready; }
  // Some ticks pass and it is still going.
  static bool stillRuns(std::future<void>& f) {
    return f.wait_for(60ms) == std::future_status::timeout;
  }

  // The clock the watchdog reads, in whole seconds since 1970.
  int64_t seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  }

  FakeHost clock;  // moved by hand
  QuitWatch quit;
  Progress progress;
};

TEST_F(Watchdog, EndsOnlyWhenSilentForMoreThanTheLimit) {
  auto f = start();
  // Exactly 90 is not more than 90; the next second makes it 91.
  clock.advance(90s);
  EXPECT_TRUE(stillRuns(f));
  clock.advance(1s);
  EXPECT_TRUE(ends(f));
}

TEST_F(Watchdog, AnAuthorisedCallPutsTheEndOff) {
  auto f = start();
  clock.advance(80s);
  quit.lastCall.store(seconds());
  // 165 seconds since the start, but 85 since the last call; six more make 91.
  clock.advance(85s);
  EXPECT_TRUE(stillRuns(f));
  clock.advance(6s);
  EXPECT_TRUE(ends(f));
}

TEST_F(Watchdog, NeverEndsByIdlenessDuringARun) {
  ASSERT_TRUE(progress.start("official"));
  auto f = start();
  clock.advance(10'000s);
  EXPECT_TRUE(stillRuns(f));
  progress.finish(Error::make("конец"), "");
  EXPECT_TRUE(ends(f));
}

TEST_F(Watchdog, QuitSignalEndsAtOnceEvenDuringARun) {
  ASSERT_TRUE(progress.start("tlauncher"));
  auto f = start();
  startQuitSequence(quit, 0ms);
  EXPECT_TRUE(ends(f));
  // The sleep comes before the signal, so it is already recorded once the watchdog has ended.
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{0ms});
  progress.finish(Error::make("конец"), "");
}

TEST(QuitQueue, HoldsOneSignalAndDropsTheRest) {
  QuitQueue queue;
  queue.signal();
  queue.signal();
  EXPECT_TRUE(queue.waitFor(0ms));
  EXPECT_FALSE(queue.waitFor(10ms));
}

}  // namespace
