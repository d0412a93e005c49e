#include "survey/host_check.hpp"

#include <vector>

#include "async/runtime.hpp"
#include "net/port_scan.hpp"
#include "tv/parsers.hpp"
#include "tv/readers.hpp"

namespace qelvo {

namespace {

bool is_unauthorized(const AdbError& e) { return e.kind == AdbError::Kind::Unauthorized; }

}  // namespace

SurveyHost survey_probe_host(const std::string& ip, AdbBackend& adb, const TvDeadline& deadline) {
  SurveyHost host(ip);

  auto entry = adb.connect(ip, kAdbTcpPort);
  if (!entry) {
    host.adb_state = is_unauthorized(entry.error()) ? DeviceState::Unauthorized : DeviceState::Offline;
    return host;
  }
  host.adb_state = entry->state;
  host.model = entry->model;
  if (entry->state != DeviceState::Device) return host;
  const std::string& serial = entry->serial;

  if (auto info = read_tv_props(adb, serial, deadline)) {
    if (!info->model.empty()) host.model = info->model;
    if (!info->manufacturer.empty()) host.brand = info->manufacturer;
    if (!info->android_version.empty()) host.android_version = info->android_version;
  } else if (is_unauthorized(info.error())) {
    host.adb_state = DeviceState::Unauthorized;
    return host;
  }

  std::vector<std::string> outputs;
  for (const auto& command : kSurveyPrecheckCommands) {
    auto out = tv_shell(adb, serial, command.text, command.timeout, deadline);
    if (!out) {
      if (is_unauthorized(out.error())) host.adb_state = DeviceState::Unauthorized;
      return host;
    }
    outputs.push_back(std::move(*out));
  }
  host.precheck = parse_precheck(outputs[0], outputs[1], outputs[2], outputs[3]);
  return host;
}

asio::awaitable<std::optional<SurveyHost>> survey_host_task(std::string ip, Semaphore& permits,
                                                            std::shared_ptr<AdbBackend> adb) {
  auto permit = co_await permits.acquire();
  if (!adb) {
    SurveyHost host(std::move(ip));
    host.adb_state = DeviceState::Unknown;
    co_return host;
  }
  auto part = [ip = std::move(ip), adb = std::move(adb)]() -> std::expected<SurveyHost, std::string> {
    return survey_probe_host(ip, *adb);
  };
  auto result = co_await run_blocking(std::move(part));
  if (!result) co_return std::nullopt;
  co_return std::move(*result);
}

}  // namespace qelvo
