// SPDX-License-Identifier: BSD-3-Clause
//
// Run with the heap probe preloaded (alloc_probe.c, counting every thread
// but the first): the core's threads make no heap call of their own, with
// or without a team, nested or not, stopped or not; so work that allocates
// nothing leaves no heap arena behind. A worker that does allocate is
// counted, which shows that the probe sees the workers.
#include <dlfcn.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "parcelon/threads/threads.h"

namespace {

using KDTreeSpace::forEachBlock;
using KDTreeSpace::Parallel;
using KDTreeSpace::runSideBySide;
using KDTreeSpace::StopRequest;
using KDTreeSpace::ThreadTeam;

using Counts = void (*)(long* threads, long* workerCalls, long* otherCalls);

long workerHeapCalls(const Counts counts) {
  long threads = 0;
  long worker = 0;
  long other = 0;
  counts(&threads, &worker, &other);
  return worker;
}

// Squares into out, block by block: nothing allocated.
void squares(std::vector<std::size_t>& out, const Parallel& parallel) {
  forEachBlock(out.size(), 1000, parallel,
               [&out](const std::size_t begin, const std::size_t end) {
                 for (std::size_t i = begin; i < end; ++i) {
                   out[i] = i * i;
                 }
               });
}

// Halves [begin, end) side by side down to depth, squares at the leaves.
void nested(std::vector<std::size_t>& out, const std::size_t begin,
            const std::size_t end, const int depth, const Parallel& parallel) {
  if (depth == 0) {
    for (std::size_t i = begin; i < end; ++i) {
      out[i] = i * i;
    }
    return;
  }
  const std::size_t middle = begin + (end - begin) / 2;
  const auto lower = [&]() { nested(out, begin, middle, depth - 1, parallel); };
  const auto upper = [&]() { nested(out, middle, end, depth - 1, parallel); };
  if (!runSideBySide(parallel, lower, upper)) {
    lower();
    upper();
  }
}

bool raisedAtOnce(void* /*context*/) { return true; }

// Where an allocation goes, so that the compiler keeps it.
void* volatile g_sink = nullptr;

}  // namespace

int main() {
  const auto counts = reinterpret_cast<Counts>(
      dlsym(RTLD_DEFAULT, "parcelon_probe_counts"));
  if (counts == nullptr) {
    std::fprintf(stderr, "threads_heap_check: run it with alloc_probe "
                         "preloaded (LD_PRELOAD)\n");
    return 2;
  }
  std::vector<std::size_t> out(1 << 20);
  const std::vector<std::size_t> expected = [&out]() {
    std::vector<std::size_t> v(out.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      v[i] = i * i;
    }
    return v;
  }();
  ThreadTeam team(16);
  const StopRequest stop(&raisedAtOnce, nullptr);
  struct Case {
    const char* name;
    std::function<void()> run;
    bool allocates;
  };
  const Case cases[] = {
      {"forEachBlock on threads of its own",
       [&]() { squares(out, Parallel{16}); }, false},
      {"forEachBlock on a team, twice",
       [&]() {
         squares(out, Parallel{16, nullptr, &team});
         squares(out, Parallel{16, nullptr, &team});
       },
       false},
      {"runSideBySide nested on a team",
       [&]() { nested(out, 0, out.size(), 4, Parallel{16, nullptr, &team}); },
       false},
      {"forEachBlock stopped",
       [&]() {
         try {
           squares(out, Parallel{16, &stop, &team});
         } catch (const KDTreeSpace::Interrupted&) {
           return;
         }
         std::fprintf(stderr, "  the stop did not end the work\n");
         std::exit(1);
       },
       false},
      {"a worker that allocates (the probe sees it)",
       [&]() {
         forEachBlock(64, 1, Parallel{4}, [](std::size_t, std::size_t) {
           g_sink = std::malloc(1000);
           std::free(g_sink);
           // Slow enough that the workers take blocks too.
           std::this_thread::sleep_for(std::chrono::milliseconds(1));
         });
       },
       true},
  };
  int failures = 0;
  for (const Case& c : cases) {
    const long before = workerHeapCalls(counts);
    c.run();
    const long made = workerHeapCalls(counts) - before;
    const bool ok = c.allocates ? made > 0 : made == 0 && out == expected;
    std::printf("%s  %s: %ld heap calls on workers\n", ok ? "ok  " : "FAIL",
                c.name, made);
    failures += ok ? 0 : 1;
  }
  return failures == 0 ? 0 : 1;
}
