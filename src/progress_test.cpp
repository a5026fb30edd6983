/*
 * Takes one tracker through a failed run and then a successful one, checking what each call
 * changes and what it leaves, and what a new start resets. Further tests pin how percentages are
 * written in the JSON and that racing starts admit a single run.
 */
#include "progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(Progress, StateMachine) {
  Progress p;
  Snapshot s = p.snapshot();
  EXPECT_FALSE(s.Running);
  EXPECT_FALSE(s.Done);
  EXPECT_EQ(s.Steps, stepNames());
  EXPECT_EQ(s.Percent, 0);
  // The page reads these keys, so the whole text is pinned, order included.
  EXPECT_EQ(
      writeJson(snapshotToJson(s)),
      R"({"running":false,"done":false,"mode":"","steps":["Java","NeoForge","Моды","Настройки","Лаунчер"],"step":0,"percent":0,"detail":"","waiting":"","error":"","message":"","memory":0})");

  ASSERT_TRUE(p.start("official"));
  p.step(RunStep::Mods, "Проверяю моды");
  p.set("Скачано", 80);
  p.wait("Закрой лаунчер");
  p.setMemory(6);
  EXPECT_FALSE(p.start("tlauncher"));  // refused, nothing changes
  s = p.snapshot();
  EXPECT_EQ(s.Mode, "official");
  EXPECT_EQ(s.Memory, 6);
  p.set("", 42.5);
  EXPECT_EQ(p.snapshot().Detail, "Скачано");
  EXPECT_EQ(p.snapshot().Percent, 42.5);
  p.step(RunStep::Settings, "Настройки");
  s = p.snapshot();
  EXPECT_EQ(s.Percent, -1);
  EXPECT_EQ(s.Waiting, "");
  p.set("", 37);  // so that the percent left by the error is not step's -1

  p.finish(Error::make("сломалось"), "");
  s = p.snapshot();
  EXPECT_FALSE(s.Running);
  EXPECT_FALSE(s.Done);
  EXPECT_EQ(s.Error, "сломалось");
  // The index of RunStep::Settings, the step in progress when the run failed.
  EXPECT_EQ(s.Step, 3);
  EXPECT_EQ(s.Percent, 37);
  EXPECT_EQ(s.Detail, "Настройки");

  ASSERT_TRUE(p.start("tlauncher"));
  s = p.snapshot();
  EXPECT_EQ(s.Error, "");
  EXPECT_EQ(s.Step, 0);
  EXPECT_EQ(s.Percent, -1);
  EXPECT_EQ(s.Memory, 0);
  p.step(RunStep::Launcher, "Лаунчер");
  p.finish(Error(), "Готово!");
  s = p.snapshot();
  EXPECT_TRUE(s.Done);
  EXPECT_EQ(s.Percent, 100);
  EXPECT_EQ(s.Step, 4);
  EXPECT_EQ(s.Message, "Готово!");
}

TEST(Progress, PercentInShortestForm) {
  Snapshot s;
  // Whole numbers lose their ".0", and 0.1 + 0.2 keeps the 17 digits needed to read back the same
  // double.
  for (auto [v, text] : {std::pair{-1.0, "-1"},
                         {100.0, "100"},
                         {37.5, "37.5"},
                         {100.04, "100.04"},
                         {0.1 + 0.2, "0.30000000000000004"}}) {
    s.Percent = v;
    std::string j = writeJson(snapshotToJson(s));
    // The comma after the number makes the match exact: without it, "100" would also be found in
    // "100.04".
    EXPECT_NE(j.find(std::string("\"percent\":") + text + ","), std::string::npos) << j;
  }
}

TEST(Progress, StartAdmitsExactlyOneOfManyRacingCallers) {
  Progress p;
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 32; i++) {
    threads.emplace_back([&] {
      // No thread calls finish, so the first run stays open and late callers are refused too,
      // however the threads interleave.
      if (p.start("official")) admitted++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(admitted.load(), 1);
}

}  // namespace
