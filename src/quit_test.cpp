#include "quit.h"

#include <gtest/gtest.h>

#include <future>

#include "host.h"
#include "progress.h"

namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
class ClockHost : public Host {
 public:
  std::atomic<int64_t> seconds{1'700'000'000};
  std::chrono::system_clock::time_point now() override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds.load()));
  }
};

class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    setHost(&clock);
    while (quitQueue.waitFor(0ms)) {
    }
    lastCall.store(clock.seconds.load());
  }
  void TearDown() override { setHost(nullptr); }

  // The watchdog with a short tick, on a task of its own.
  std::future<void> start() {
    return std::async(std::launch::async, [] { runIdleWatchdog(5ms, 90); });
  }
  static bool ends(std::future<void>& f) { return f.wait_for(5s) == std::future_status::ready; }
  // Some ticks pass and it is still going.
  static bool stillRuns(std::future<void>& f) {
    return f.wait_for(60ms) == std::future_status::timeout;
  }

  ClockHost clock;
};

TEST_F(Watchdog, EndsOnlyWhenSilentForMoreThanTheLimit) {
  auto f = start();
  clock.seconds += 90;
  EXPECT_TRUE(stillRuns(f));
  clock.seconds += 1;
  EXPECT_TRUE(ends(f));
}

TEST_F(Watchdog, AnAuthorisedCallPutsTheEndOff) {
  auto f = start();
  clock.seconds += 80;
  lastCall.store(clock.seconds.load());
  clock.seconds += 85;
  EXPECT_TRUE(stillRuns(f));
  clock.seconds += 6;
  EXPECT_TRUE(ends(f));
}

TEST_F(Watchdog, NeverEndsByIdlenessDuringARun) {
  ASSERT_TRUE(progress().start("official"));
  auto f = start();
  clock.seconds += 10'000;
  EXPECT_TRUE(stillRuns(f));
  progress().finish(Error::make("конец"), "");
  EXPECT_TRUE(ends(f));
}

TEST_F(Watchdog, QuitSignalEndsAtOnceEvenDuringARun) {
  ASSERT_TRUE(progress().start("tlauncher"));
  auto f = start();
  startQuitSequence(0ms);
  EXPECT_TRUE(ends(f));
  progress().finish(Error::make("конец"), "");
}

TEST(QuitQueue, HoldsOneSignalAndDropsTheRest) {
  while (quitQueue.waitFor(0ms)) {
  }
  quitQueue.signal();
  quitQueue.signal();
  EXPECT_TRUE(quitQueue.waitFor(0ms));
  EXPECT_FALSE(quitQueue.waitFor(10ms));
}

}  // namespace
