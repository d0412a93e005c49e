// Provisioning many simulated TVs at once: wall time against the ideal.
//
// Every adb run of the simulated TV waits a fixed latency. One TV is provisioned
// alone first to measure one TV's time T; a batch of N TVs at concurrency C then
// ideally takes ceil(N / C) * T. Prints the measured/ideal ratio for N in {8, 32}
// and C in {1, 4, 8}. Each TV has a simulated TV folder of its own, so the
// simulated TVs do not queue behind one shared state file as no real TVs would.
// Not run by ctest: `build/tests/bench_provision [latency-ms]` (default 100).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "async/runtime.hpp"
#include "batch/provision_batch.hpp"
#include "support/fake_tv.hpp"
#include "support/https_server.hpp"
#include "support/tv_app_apk.hpp"

using namespace qelvo;
using Clock = std::chrono::steady_clock;

namespace {

// Sends each serial's operations to that TV's own backend.
class RoutedBackend final : public AdbBackend {
 public:
  std::map<std::string, std::shared_ptr<AdbBackend>> tvs;

  AdbResult<std::vector<DeviceEntry>> list_devices() override { return none<std::vector<DeviceEntry>>(); }
  AdbResult<DeviceEntry> connect(const std::string&, std::uint16_t) override { return none<DeviceEntry>(); }
  AdbResult<DeviceEntry> connect_and_wait(const std::string&, std::uint16_t, Millis, const ConnectProgress&) override {
    return none<DeviceEntry>();
  }
  AdbResult<std::optional<std::string>> pair(const std::string&, std::uint16_t, const std::string&) override {
    return none<std::optional<std::string>>();
  }
  AdbResult<DeviceEntry> tcpip_connect(const std::string&, std::uint16_t, Millis, const ConnectProgress&) override {
    return none<DeviceEntry>();
  }
  AdbResult<std::string> install_apk(const std::string& s, const std::filesystem::path& apk, bool d,
                                     std::optional<Millis> at_most) override {
    return at(s).install_apk(s, apk, d, at_most);
  }
  AdbResult<std::string> shell_with_timeout(const std::string& s, const std::string& c, Millis t) override {
    return at(s).shell_with_timeout(s, c, t);
  }
  AdbResult<std::string> uninstall_package(const std::string& s, const std::string& p,
                                           std::optional<Millis> at_most) override {
    return at(s).uninstall_package(s, p, at_most);
  }
  AdbResult<std::vector<std::uint8_t>> screencap(const std::string& s) override { return at(s).screencap(s); }
  AdbResult<void> reboot(const std::string& s) override { return at(s).reboot(s); }
  AdbResult<std::string> install_apk_no_downgrade(const std::string& s, const std::filesystem::path& apk) override {
    return at(s).install_apk_no_downgrade(s, apk);
  }
  AdbResult<std::string> get_prop(const std::string& s, const std::string& n) override { return at(s).get_prop(s, n); }
  AdbResult<DeviceInfo> read_device_info(const std::string& s) override { return at(s).read_device_info(s); }

 private:
  AdbBackend& at(const std::string& serial) { return *tvs.at(serial); }
  template <class T>
  static AdbResult<T> none() {
    return std::unexpected(AdbError::io("not used by the benchmark"));
  }
};

struct Fleet {
  std::vector<std::unique_ptr<test::FakeTv>> tvs;
  std::shared_ptr<RoutedBackend> backend = std::make_shared<RoutedBackend>();
  std::vector<ProvisionJob> jobs;
};

Fleet make_fleet(int count, double latency, const std::filesystem::path& apk) {
  Fleet fleet;
  for (int i = 0; i < count; ++i) {
    auto serial = "TV" + std::to_string(i);
    auto tv = std::make_unique<test::FakeTv>();
    tv->set_state(Json{{"adb", Json{{"latency", latency}}}, {"devices", Json::array()}});
    tv->add_tv(serial);
    fleet.backend->tvs[serial] = tv->backend();
    fleet.tvs.push_back(std::move(tv));
    fleet.jobs.push_back(ProvisionJob{serial, "room", "101", apk, "K7QW3Z", "7f3c2a1e-55aa-4b0c-9d1e", 1005, {}});
  }
  return fleet;
}

double provision_seconds(Fleet fleet, std::uint64_t concurrency, bool& all_ok) {
  auto start = Clock::now();
  auto work = run_provision_batch(
      std::move(fleet.jobs), concurrency, fleet.backend, [](auto&&...) {}, [](auto&&...) {});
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
  bool all_ok = true;

  // One TV's time: the mean of three lone runs.
  double one = 0;
  for (int i = 0; i < 3; ++i) one += provision_seconds(make_fleet(1, latency, apk.path), 1, all_ok) / 3;
  std::printf("latency per adb run %.0f ms; one TV alone: %.2f s\n", latency * 1000, one);
  std::printf("%6s %12s %10s %10s %8s\n", "TVs", "concurrency", "wall s", "ideal s", "ratio");
  for (int count : {8, 32}) {
    for (int concurrency : {1, 4, 8}) {
      double wall = provision_seconds(make_fleet(count, latency, apk.path), concurrency, all_ok);
      double ideal = ((count + concurrency - 1) / concurrency) * one;
      std::printf("%6d %12d %10.2f %10.2f %8.3f\n", count, concurrency, wall, ideal, wall / ideal);
      std::fflush(stdout);
    }
  }
  if (!all_ok) std::printf("warning: some runs did not end ok\n");
  return all_ok ? 0 : 1;
}
