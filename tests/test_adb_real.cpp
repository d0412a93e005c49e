// The backend against Debian's real adb client, with a private server and a temporary HOME.
// Targets are on loopback only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "device/adb_exe/adb_exe.hpp"
#include "device/adb_exe/runner.hpp"

using namespace qelvo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kRealAdb = "/usr/bin/adb";

// A loopback port that nothing listens on (bound once to find it, then closed).
std::uint16_t free_port(const char* ip) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class RealAdb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kRealAdb)) GTEST_SKIP() << "no adb client installed";
    std::string tmpl = (fs::temp_directory_path() / "qelvo-adb-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(free_port("127.0.0.1")).c_str(), 1);
    adb_ = make_adb_exe(kRealAdb);
  }
  void TearDown() override {
    if (home_.empty()) return;
    (void)run_adb(kRealAdb, {"kill-server"}, 30s, "adb");
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  fs::path home_;
  std::shared_ptr<AdbBackend> adb_;
};

}  // namespace

TEST_F(RealAdb, EmptyDeviceListEvenWhenTheServerStartsFirst) {
  auto list = adb_->list_devices();  // this run starts the private server and prints its notices
  ASSERT_TRUE(list.has_value()) << adb_error_message(list.error());
  EXPECT_TRUE(list->empty());
}

TEST_F(RealAdb, ConnectToAClosedPortIsRefused) {
  auto port = free_port("127.0.0.1");
  auto r = adb_->connect("127.0.0.1", port);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(adb_error_message(r.error()),
            "connect failed: failed to connect to '127.0.0.1:" + std::to_string(port) + "': Connection refused");

  std::vector<ConnectStage> stages;
  auto t = adb_->tcpip_connect("127.0.0.1", port, 1s, [&](ConnectStage s) { stages.push_back(s); });
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), AdbError::wireless_error(WirelessErrorKind::ConnectRefused));
  EXPECT_EQ(stages, std::vector<ConnectStage>{ConnectStage::Tcpip});
}

TEST_F(RealAdb, UnknownSerialIsDeviceNotFound) {
  auto r = adb_->shell_with_timeout("bogus", "true", 30s);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AdbError::device_not_found());
  EXPECT_EQ(adb_->get_prop("bogus", "ro.serialno").error(), AdbError::device_not_found());
  EXPECT_EQ(adb_->screencap("bogus").error(), AdbError::device_not_found());
}

TEST_F(RealAdb, ThisClientHasNoPairCommand) {
  auto r = adb_->pair("127.0.0.1", free_port("127.0.0.1"), "123456");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AdbError::wireless_error(WirelessErrorKind::Unsupported));
}

// The first command starts adb's server. The server leaves the run's process group and its pipes,
// so the run ends with the client (not after the drain) and the server lives on for the next one.
TEST_F(RealAdb, TheServerAFirstCommandStartsOutlivesTheRun) {
  RunOptions opts;
  opts.pipe_grace = 20s;
  const auto start = std::chrono::steady_clock::now();
  auto first = run_process(kRealAdb, {"devices"}, 30s, "adb", opts);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(first.has_value()) << adb_error_message(first.error());
  const std::string started(first->stderr_bytes.begin(), first->stderr_bytes.end());
  EXPECT_TRUE(started.contains("daemon started successfully")) << started;
  EXPECT_LT(took, 15s) << "the run waited for pipes the server held";

  auto second = run_process(kRealAdb, {"devices"}, 30s, "adb");
  ASSERT_TRUE(second.has_value()) << adb_error_message(second.error());
  const std::string again(second->stderr_bytes.begin(), second->stderr_bytes.end());
  EXPECT_FALSE(again.contains("daemon not running")) << "the server ended with the first run";
  EXPECT_EQ(std::string(second->stdout_bytes.begin(), second->stdout_bytes.end()), "List of devices attached\n\n");
}
