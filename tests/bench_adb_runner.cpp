// Prints the time the adb runner adds to one run, against a bare spawn-and-wait of the same
// command. Usage: bench_adb_runner [program [runs]] (default /bin/true, 400 runs).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/adb_exe/runner.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double bare_run(const std::string& program) {
  auto t0 = Clock::now();
  pid_t pid;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&fa);
  int status;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double runner_run(const std::string& program) {
  auto t0 = Clock::now();
  auto r = qelvo::run_process(program, {}, std::chrono::seconds(30), "adb");
  if (!r) std::exit(1);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : "/bin/true";
  int runs = argc > 2 ? std::atoi(argv[2]) : 400;
  std::vector<double> bare, runner;
  for (int i = 0; i < runs; ++i) {  // interleaved, so both see the same machine load
    bare.push_back(bare_run(program));
    runner.push_back(runner_run(program));
  }
  double b = median_ms(bare), r = median_ms(runner);
  std::printf("%s, %d runs: bare spawn+wait median %.3f ms, runner median %.3f ms, added %.3f ms\n", program.c_str(),
              runs, b, r, r - b);
  return 0;
}
