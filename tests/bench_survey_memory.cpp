// Surveys of the thousand-TV hotel one after the other in one process, with
// the resident memory before each and what the allocator holds then (in use by
// the program, and free but kept), so that memory a survey leaves behind shows
// as a rise from one survey to the next. Needs root (network namespaces) and
// python3-zeroconf. Usage: bench_survey_memory [surveys, default 16]
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/app_state.hpp"
#include "support/dispatch.hpp"
#include "support/lan_tv_responder.hpp"
#include "support/mdns_responder.hpp"
#include "support/memory.hpp"
#include "support/netns.hpp"
#include "support/survey_hotel.hpp"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

int main(int argc, char** argv) {
  namespace test = qelvo::test;
  const int surveys = argc >= 2 ? std::max(2, std::atoi(argv[1])) : 16;
  // First, before any thread exists: the whole program moves into the test network.
  test::LanNamespaceEnvironment network;
  network.SetUp();
  auto* lan = test::lan_namespace();
  if (lan == nullptr) {
    std::fprintf(stderr, "bench_survey_memory: %s\n", test::lan_namespace_skip_reason().c_str());
    return 1;
  }
  const qelvo::Ipv4 first{10, 77, 4, 1};
  const char* const range = "10.77.4.0/22";
  if (!lan->add_far_block(range) || !lan->route_multicast()) {
    std::fprintf(stderr, "bench_survey_memory: could not set up the far side\n");
    network.TearDown();
    return 1;
  }
  int rc = 0;
  {
    test::MdnsLab::Responder tvs(lan->far_name(), test::LanNamespace::address(2), test::hotel_mdns(first));
    test::LanTvResponder replies({{"ssdp", test::hotel_ssdp(first)}}, lan->far_name());
    if (!tvs.ok() || !replies.ok()) {
      std::fprintf(stderr, "bench_survey_memory: the simulated hotel did not start\n");
      rc = 1;
    }
    std::vector<double> before;
    for (int i = 0; rc == 0 && i < surveys; ++i) {
      const double resident = static_cast<double>(test::resident_bytes()) / kMiB;
      const struct mallinfo2 heap = mallinfo2();
      before.push_back(resident);
      qelvo::AppState no_adb;
      auto reply = test::call(no_adb, "survey_scan", {{"ranges", {range}}});
      const std::size_t rows = reply.ok && reply.value.is_array() ? reply.value.size() : 0;
      std::printf("survey %2d: resident before %6.1f MiB (heap in use %6.1f, free in its lists %6.1f), rows %zu\n",
                  i + 1, resident, static_cast<double>(heap.uordblks + heap.hblkhd) / kMiB,
                  static_cast<double>(heap.fordblks) / kMiB, rows);
      std::fflush(stdout);
      if (rows < static_cast<std::size_t>(test::kHotelTvs)) rc = 1;
    }
    if (before.size() >= 8) {
      const auto last = std::vector<double>(before.end() - 8, before.end());
      const auto [lo, hi] = std::minmax_element(last.begin(), last.end());
      std::printf("resident before the last 8 surveys: min %.1f MiB, max %.1f MiB, spread %.1f MiB\n", *lo, *hi,
                  *hi - *lo);
    }
    if (rc != 0) std::fprintf(stderr, "bench_survey_memory: a survey did not list every TV\n");
  }
  network.TearDown();
  return rc;
}
