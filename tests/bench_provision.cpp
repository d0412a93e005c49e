// Provisioning many simulated TVs at once: wall time against the ideal.
//
// Every adb run of the simulated TV waits a fixed latency. One TV is provisioned
// alone first to measure one TV's time T; a batch of N TVs at concurrency C then
// ideally takes ceil(N / C) * T. Prints the measured/ideal ratio for N in {8, 32}
// and C in {1, 4, 8}. Not run by ctest: `build/tests/bench_provision [latency-ms]`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch/provision_batch.hpp"
#include "commands/runtime.hpp"
#include "support/fake_tv.hpp"
#include "support/https_server.hpp"
#include "support/tv_app_apk.hpp"

using namespace qelvo;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<ProvisionJob> jobs_for(test::FakeTv& tv, const std::filesystem::path& apk, int count, int round) {
  std::vector<ProvisionJob> jobs;
  for (int i = 0; i < count; ++i) {
    auto serial = "R" + std::to_string(round) + "TV" + std::to_string(i);
    tv.add_tv(serial);
    jobs.push_back(ProvisionJob{serial, "room", "101", apk, "K7QW3Z", "7f3c2a1e-55aa-4b0c-9d1e", 1005});
  }
  return jobs;
}

double provision_seconds(test::FakeTv& tv, std::vector<ProvisionJob> jobs, std::uint64_t concurrency, bool& all_ok) {
  auto start = Clock::now();
  auto work = run_provision_batch(std::move(jobs), concurrency, tv.backend(), [](auto&&...) {}, [](auto&&...) {});
  auto outcomes = asio::co_spawn(runtime_executor(), std::move(work), asio::use_future).get();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& o : outcomes) all_ok = all_ok && o.ok;
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  double latency = (argc > 1 ? std::atof(argv[1]) : 100.0) / 1000.0;
  test::TempDir tmp;
  auto apk = test::write_cached_apk(tmp.path(), 1005);
  int round = 0;
  auto fresh_tv = [&](test::FakeTv& tv) {
    tv.set_state(Json{{"adb", Json{{"latency", latency}}}, {"devices", Json::array()}});
  };

  bool all_ok = true;
  double one;
  {
    test::FakeTv tv;
    fresh_tv(tv);
    one = provision_seconds(tv, jobs_for(tv, apk.path, 1, round++), 1, all_ok);
  }
  std::printf("latency per adb run %.0f ms; one TV alone: %.2f s\n", latency * 1000, one);
  std::printf("%6s %12s %10s %10s %8s\n", "TVs", "concurrency", "wall s", "ideal s", "ratio");
  for (int count : {8, 32}) {
    for (int concurrency : {1, 4, 8}) {
      test::FakeTv tv;
      fresh_tv(tv);
      auto jobs = jobs_for(tv, apk.path, count, round++);
      double wall = provision_seconds(tv, std::move(jobs), concurrency, all_ok);
      double ideal = ((count + concurrency - 1) / concurrency) * one;
      std::printf("%6d %12d %10.2f %10.2f %8.3f\n", count, concurrency, wall, ideal, wall / ideal);
      std::fflush(stdout);
    }
  }
  if (!all_ok) std::printf("warning: some runs did not end ok\n");
  return all_ok ? 0 : 1;
}
