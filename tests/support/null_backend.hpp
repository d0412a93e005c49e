// A backend whose every operation fails: for tests that only need one installed.
#pragma once

#include "device/backend.hpp"

namespace qelvo::test {

// Stands in where code needs an AdbBackend object but the test never expects an adb command to
// work. Each operation ignores its arguments and wraps err() in std::unexpected, so no process
// starts, nothing is waited for, and callers see their error path at once.
class NullBackend : public AdbBackend {
 public:
  // Builds the one error that every override returns, so a test can compare a result with
  // AdbError::io("null backend") whichever operation was called.
  AdbError err() const { return AdbError::io("null backend"); }
  AdbResult<std::vector<DeviceEntry>> list_devices() override { return std::unexpected(err()); }
  AdbResult<DeviceEntry> connect(const std::string&, std::uint16_t) override { return std::unexpected(err()); }
  // The progress callback is not called, so a test that records stages gets an empty list together
  // with the error.
  AdbResult<DeviceEntry> connect_and_wait(const std::string&, std::uint16_t, Millis, const ConnectProgress&) override {
    return std::unexpected(err());
  }
  AdbResult<std::optional<std::string>> pair(const std::string&, std::uint16_t, const std::string&) override {
    return std::unexpected(err());
  }
  AdbResult<DeviceEntry> tcpip_connect(const std::string&, std::uint16_t, Millis, const ConnectProgress&) override {
    return std::unexpected(err());
  }
  AdbResult<std::string> install_apk(const std::string&, const std::filesystem::path&, bool,
                                     std::optional<Millis>) override {
    return std::unexpected(err());
  }
  AdbResult<std::string> shell_with_timeout(const std::string&, const std::string&, Millis) override {
    return std::unexpected(err());
  }
  AdbResult<std::string> uninstall_package(const std::string&, const std::string&, std::optional<Millis>) override {
    return std::unexpected(err());
  }
  AdbResult<std::vector<std::uint8_t>> screencap(const std::string&) override { return std::unexpected(err()); }
  // The result carries no value on success, so only has_value() or error() tells a caller that
  // this failed.
  AdbResult<void> reboot(const std::string&) override { return std::unexpected(err()); }
  AdbResult<std::string> install_apk_no_downgrade(const std::string&, const std::filesystem::path&) override {
    return std::unexpected(err());
  }
  AdbResult<std::string> get_prop(const std::string&, const std::string&) override { return std::unexpected(err()); }
  AdbResult<DeviceInfo> read_device_info(const std::string&) override { return std::unexpected(err()); }
};

}  // namespace qelvo::test
