#include "device/adb_exe/adb_exe.hpp"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "device/adb_exe/runner.hpp"
#include "net/port_scan.hpp"
#include "util/text.hpp"

namespace qelvo {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr Millis kAdbTimeout = 30s;
constexpr Millis kUninstallTimeout = 60s;
constexpr Millis kPairTimeout = 60s;
constexpr std::uint16_t kTcpipPort = 5555;

std::unexpected<AdbError> fail(AdbError e) { return std::unexpected(std::move(e)); }

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_';
}

bool is_prop_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.')) return false;
  return true;
}

class AdbExe final : public AdbBackend {
 public:
  AdbExe(fs::path path, AdbExeOptions options) : path_(std::move(path)), options_(options) {}

  AdbResult<std::vector<DeviceEntry>> list_devices() override {
    auto text = run({"devices", "-l"}, kAdbTimeout, "adb");
    if (!text) return fail(text.error());
    return parse_device_list(*text);
  }

  AdbResult<DeviceEntry> connect(const std::string& host, std::uint16_t port) override {
    std::string addr = adb_address(host, port);
    auto text = run({"connect", addr}, kAdbTimeout, "adb");
    if (!text) return fail(text.error());
    if (text->contains("failed to authenticate")) return fail(AdbError::unauthorized());
    if (text->contains("connected to") || text->contains("already connected")) {
      auto list = list_devices();
      if (!list) return fail(list.error());
      for (auto& e : *list)
        if (e.serial == addr) return e;
      return DeviceEntry{addr, true, DeviceState::Unknown, std::nullopt};
    }
    return fail(AdbError::connect_failed(std::string(cut_chars(trim(*text), 200))));
  }

  AdbResult<DeviceEntry> connect_and_wait(const std::string& host, std::uint16_t port, Millis wait,
                                          const ConnectProgress& progress) override {
    report(progress, ConnectStage::Connecting);
    auto first = connect(host, port);
    if (first && first->state != DeviceState::Unauthorized) return first;
    if (!first && first.error().kind != AdbError::Kind::Unauthorized) return first;
    report(progress, ConnectStage::AuthPending);
    std::string addr = adb_address(host, port);
    auto deadline = Clock::now() + wait;
    while (true) {
      if (Clock::now() >= deadline) return fail(AdbError::wireless_error(WirelessErrorKind::AuthPending));
      std::this_thread::sleep_for(options_.auth_poll);
      auto list = list_devices();
      if (!list) return fail(list.error());
      for (auto& e : *list)
        if (e.serial == addr && e.state == DeviceState::Device) return e;
    }
  }

  AdbResult<std::optional<std::string>> pair(const std::string& host, std::uint16_t port,
                                             const std::string& code) override {
    RunOptions opts = run_options(kPairTimeout);
    opts.joined_limit = true;
    opts.stdin_data = code + "\n";  // the code never appears on a command line
    auto out = run_process(path_, {"pair", adb_address(host, port)}, kPairTimeout, "pair", opts);
    if (!out) return fail(out.error());
    auto texts = output_texts(*out, opts.output_limit);
    if (!texts) return fail(texts.error());
    if (!texts->out.contains("Successfully paired"))
      return fail(can_pair(texts->err) ? AdbError::pair_failed()
                                       : AdbError::wireless_error(WirelessErrorKind::Unsupported));
    return pair_guid(texts->out);
  }

  AdbResult<DeviceEntry> tcpip_connect(const std::string& host, std::uint16_t port, Millis wait,
                                       const ConnectProgress& progress) override {
    report(progress, ConnectStage::Tcpip);
    std::string addr = adb_address(host, port);
    auto text = run({"connect", addr}, kAdbTimeout, "adb");
    if (!text) return fail(text.error());
    if (!text->contains("connected to") && !text->contains("already connected"))
      return fail(AdbError::wireless_error(text->contains("refused") ? WirelessErrorKind::ConnectRefused
                                                                     : WirelessErrorKind::Network));
    auto restart = run({"-s", addr, "tcpip", std::to_string(kTcpipPort)}, kAdbTimeout, "adb");
    if (!restart) return fail(restart.error());
    (void)run({"disconnect", addr}, kAdbTimeout, "adb");
    if (!restart->contains("restarting in TCP mode"))
      return fail(AdbError::wireless_error(WirelessErrorKind::TcpipFailed));
    report(progress, ConnectStage::PortWait);

    auto sock = socket_address(host, kTcpipPort);
    if (!sock) return fail(AdbError::connect_failed("invalid ip"));
    auto port_deadline = Clock::now() + options_.port_wait;
    while (true) {
      auto remaining = std::chrono::duration_cast<Millis>(port_deadline - Clock::now());
      if (remaining <= 0ms) return fail(AdbError::wireless_error(WirelessErrorKind::TcpipFailed));
      if (tcp_port_open(*sock, std::min<Millis>(remaining, 1s))) break;
      remaining = std::chrono::duration_cast<Millis>(port_deadline - Clock::now());
      std::this_thread::sleep_for(std::clamp(remaining, 0ms, options_.port_retry));
    }

    auto deadline = Clock::now() + options_.reconnect_window;
    while (true) {
      auto entry = connect_and_wait(host, kTcpipPort, wait, progress);
      if (entry) return entry;
      const auto& e = entry.error();
      bool final_error = e.kind == AdbError::Kind::AdbMissing || e.kind == AdbError::Kind::Unauthorized ||
                         (e.kind == AdbError::Kind::Wireless &&
                          (e.wireless == WirelessErrorKind::AuthPending || e.wireless == WirelessErrorKind::Key ||
                           e.wireless == WirelessErrorKind::Unsupported));
      if (final_error || Clock::now() >= deadline) return entry;
      std::this_thread::sleep_for(options_.reconnect_retry);
    }
  }

  AdbResult<std::string> install_apk(const std::string& serial, const fs::path& apk, bool allow_downgrade,
                                     std::optional<Millis> at_most) override {
    return install(serial, apk, allow_downgrade, at_most);
  }

  AdbResult<std::string> install_apk_no_downgrade(const std::string& serial, const fs::path& apk) override {
    return install(serial, apk, false, std::nullopt);
  }

  AdbResult<std::string> shell_with_timeout(const std::string& serial, const std::string& command,
                                            Millis timeout) override {
    if (serial.empty()) return fail(AdbError::device_not_found());
    return run({"-s", serial, "shell", command}, timeout, shell_timeout_label(command));
  }

  AdbResult<std::string> uninstall_package(const std::string& serial, const std::string& package,
                                           std::optional<Millis> at_most) override {
    if (serial.empty()) return fail(AdbError::device_not_found());
    return run({"-s", serial, "uninstall", package}, cut(kUninstallTimeout, at_most), "uninstall");
  }

  AdbResult<std::vector<std::uint8_t>> screencap(const std::string& serial) override {
    if (serial.empty()) return fail(AdbError::device_not_found());
    auto out = run_process(path_, {"-s", serial, "exec-out", "screencap", "-p"}, kAdbTimeout, "screencap",
                           run_options(kAdbTimeout));
    if (!out) return fail(out.error());
    if (out->exit_code == 0 && !out->stdout_bytes.empty()) return std::move(out->stdout_bytes);
    std::vector<std::uint8_t>().swap(out->stdout_bytes);
    auto texts = output_texts(*out, kDefaultOutputLimit);
    if (!texts) return fail(texts.error());
    auto classified = classify_adb_output(std::move(texts->err));
    if (!classified) return fail(classified.error());
    return fail(AdbError::io("no output"));
  }

  AdbResult<void> reboot(const std::string& serial) override {
    if (serial.empty()) return fail(AdbError::device_not_found());
    auto text = run({"-s", serial, "reboot"}, kAdbTimeout, "adb");
    if (!text) return fail(text.error());
    return {};
  }

  AdbResult<std::string> get_prop(const std::string& serial, const std::string& name) override {
    if (!is_prop_name(name)) return fail(AdbError::io("invalid property name"));
    auto text = shell_with_timeout(serial, "getprop " + name, kAdbTimeout);
    if (!text) return text;
    return std::string(trim(*text));
  }

  AdbResult<DeviceInfo> read_device_info(const std::string& serial) override {
    std::array<std::string, kDeviceInfoProps.size()> values;
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto v = get_prop(serial, std::string(kDeviceInfoProps[i]));
      if (!v) return fail(v.error());
      values[i] = std::move(*v);
    }
    return device_info_from_props(serial, std::move(values));
  }

 private:
  fs::path path_;
  AdbExeOptions options_;

  RunOptions run_options(Millis timeout) const {
    RunOptions opts;
    opts.pipe_grace = options_.pipe_grace;
    if (options_.time_scale != 1.0) opts.kill_after = std::chrono::duration_cast<Millis>(timeout * options_.time_scale);
    return opts;
  }

  AdbResult<std::string> run(const std::vector<std::string>& args, Millis timeout, std::string_view label) const {
    return run_adb(path_, args, timeout, label, run_options(timeout));
  }

  // After a failed pairing: whether this adb has pairing at all. One older than 30 answers
  // "unknown command pair".
  bool can_pair(std::string_view pair_errors) const {
    if (pair_errors.contains("unknown command")) return false;
    auto version = run({"version"}, kAdbTimeout, "adb");
    if (!version) return true;
    auto major = adb_client_major_version(*version);
    return !major || *major >= kFirstPairingAdb;
  }

  static void report(const ConnectProgress& progress, ConnectStage stage) {
    if (progress) progress(stage);
  }

  static Millis cut(Millis timeout, std::optional<Millis> at_most) {
    return at_most ? std::min(timeout, std::max(*at_most, Millis(0))) : timeout;
  }

  AdbResult<std::string> install(const std::string& serial, const fs::path& apk, bool allow_downgrade,
                                 std::optional<Millis> at_most) {
    std::string path = apk.string();
    if (!is_valid_utf8(path)) return fail(AdbError::io("apk path is not UTF-8"));
    if (serial.empty()) return fail(AdbError::device_not_found());
    std::error_code ec;
    auto size = fs::file_size(apk, ec);
    Millis timeout = cut(install_timeout(ec ? std::nullopt : std::optional<std::uintmax_t>(size)), at_most);
    std::vector<std::string> args = {"-s", serial, "install", "-r", "-t"};
    if (allow_downgrade) args.push_back("-d");
    args.push_back(path);
    return run(args, timeout, "install");
  }
};

}  // namespace

std::shared_ptr<AdbBackend> make_adb_exe(fs::path adb_path) { return make_adb_exe(std::move(adb_path), {}); }

std::shared_ptr<AdbBackend> make_adb_exe(fs::path adb_path, AdbExeOptions options) {
  return std::make_shared<AdbExe>(std::move(adb_path), options);
}

std::string adb_address(std::string_view host, std::uint16_t port) {
  bool v6 = host.contains(":") && !host.starts_with("[");
  return v6 ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

std::string shell_timeout_label(std::string_view command) {
  std::string_view t = trim(command);
  std::size_t limit = t.starts_with("input ") ? 2 : 3;
  std::string label;
  std::size_t taken = 0;
  for (auto word : split_words(command)) {
    if (taken >= limit || word.starts_with("-")) break;
    bool ok = true;
    for (char c : word) ok = ok && is_label_char(c);
    if (!ok) break;
    if (taken++) label += ' ';
    label += word;
  }
  return taken ? label : "adb";
}

Millis install_timeout(std::optional<std::uintmax_t> size) {
  return std::chrono::seconds(120 + (size ? *size / 524288 : 0));
}

}  // namespace qelvo
