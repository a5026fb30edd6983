#include "mods.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "digest.h"
#include "download.h"
#include "fsutil.h"
#include "host.h"
#include "log.h"
#include "pack.h"
#include "progress.h"

namespace {

constexpr int kWorkers = 4;
constexpr int64_t kMB = 1048576;

struct Shared {
  Progress& progress;
  std::mutex mu;  // guards everything below; taken before the tracker's lock
  int64_t received = 0;
  int64_t finished = 0;
  std::vector<Error> errors;  // in the order the failures happened

  int64_t total = 0;
  size_t listed = 0;

  // Call with mu held.
  void report() {
    std::string detail = fmt::format("Скачано {} из {} модов · {} из {} МБ", finished, listed,
                                     received / kMB, total / kMB);
    progress.set(detail, double(received) * 100 / (double(total) + 1));
  }
};

}  // namespace

ModPlan planMods(const std::string& modsDir, const std::vector<Mod>& mods, unsigned threads) {
  // Each file's verdict on its own; the plan is put together afterwards in
  // manifest order, so the order in which files are hashed changes nothing.
  std::vector<size_t> order(mods.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return mods[a].Size > mods[b].Size; });
  std::vector<char> inPlace(mods.size(), 0);  // char, not bool: written from several threads
  std::atomic<size_t> next{0};
  auto hasher = [&] {
    for (size_t k; (k = next.fetch_add(1)) < order.size();) {
      const Mod& m = mods[order[k]];
      auto sum = fileSHA1(joinPath({modsDir, m.File}));
      inPlace[order[k]] = !sum.err && sum.value == m.SHA1;
    }
  };
  // One per core, but a small pool: past eight, a player's disk, not SHA-1,
  // sets the pace.
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  size_t n = std::min<size_t>(threads, mods.size());
  std::vector<std::thread> pool;
  for (size_t i = 1; i < n; i++) {
    Result<std::thread> t = host().startThread(hasher);
    if (t.err) {
      // Fewer threads only take longer: the ones there are hash the rest.
      logf("поток для хешей модов не запустился, считают {} из {}: {}", i, n, t.err.text());
      break;
    }
    pool.push_back(std::move(t.value));
  }
  hasher();  // the calling thread is one of the pool
  for (auto& t : pool) t.join();

  ModPlan plan;
  for (size_t i = 0; i < mods.size(); i++) {
    if (inPlace[i]) continue;
    plan.work.push_back(mods[i]);
    plan.total += mods[i].Size;
  }
  return plan;
}

Error downloadMods(const InstallRun& run, const std::string& modsDir,
                   const std::function<void(const Mod&)>& placing) {
  const std::vector<Mod>& mods = run.pack.Mods;
  for (const Mod& m : mods) {
    if (!plainFileName(m.File)) return errorf("Недопустимое имя файла мода: {}", m.File);
  }

  // Only the content decides whether a mod is in place.
  ModPlan plan = planMods(modsDir, mods);
  const std::vector<Mod>& work = plan.work;
  Shared s{run.progress};
  s.total = plan.total;
  if (work.empty()) {
    run.progress.set("Все моды на месте", 100);
    return {};
  }
  s.listed = work.size();

  const HttpAgent agent = run.agent();
  // Workers take the next mod of the list in turn, so downloads begin in
  // manifest order and at most four run at once.
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (;;) {
      size_t i = next.fetch_add(1);
      if (i >= work.size()) return;
      const Mod& m = work[i];
      int64_t mine = 0;  // what this mod has added to s.received
      auto count = [&](int64_t got, int64_t) {
        std::lock_guard<std::mutex> lock(s.mu);
        s.received += got - mine;
        mine = got;
        s.report();
      };
      // Named before its ".part" exists, so that a run stopped mid-download
      // leaves a name a later run can clean up after, even once the manifest
      // has dropped the mod.
      if (placing) placing(m);
      Error err = download(agent, m.URL, joinPath({modsDir, m.File}), m.SHA1, count);
      std::lock_guard<std::mutex> lock(s.mu);
      if (err) {
        s.received -= mine;
        s.errors.push_back(wrapf(err, "Не скачался мод {}: {}", m.File));
      } else {
        s.finished++;
        logf("мод {}", m.File);
      }
      s.report();
    }
  };
  // Three threads and the calling one are the four workers. A thread the
  // system refuses leaves its share to the others: slower, but the run goes
  // on, down to the calling thread alone.
  std::vector<std::thread> threads;
  for (int i = 1; i < kWorkers; i++) {
    Result<std::thread> t = host().startThread(worker);
    if (t.err) {
      logf("поток загрузки модов не запустился, качают {} из {}: {}", i, kWorkers, t.err.text());
      break;
    }
    threads.push_back(std::move(t.value));
  }
  worker();
  for (auto& t : threads) t.join();

  if (!s.errors.empty()) return s.errors.front();
  return {};
}
