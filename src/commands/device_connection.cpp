// Listing, connecting and pairing TVs, and finding a TV's wireless-debugging port.
#include "commands/device_connection.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "async/runtime.hpp"
#include "commands/commands.hpp"
#include "commands/device_frame.hpp"
#include "commands/events.hpp"
#include "device/connect_port.hpp"

namespace qelvo {
namespace {

// The call's progress reporter: runs on the thread doing the connect.
ConnectProgress progress_reporter(std::string target, std::uint64_t wait_secs) {
  return [target = std::move(target), wait_secs](ConnectStage stage) {
    emit_app_event(kConnectProgressEvent, connect_progress_payload(target, stage, wait_secs));
  };
}

using PortSearch = std::expected<std::optional<std::uint16_t>, std::string>;

asio::awaitable<PortSearch> search_in_pool(Ipv4 address, std::optional<std::string> guid) {
  auto part = [address, guid = std::move(guid)]() -> PortSearch { return find_connect_port(address, guid); };
  co_return co_await run_blocking(std::move(part));
}

}  // namespace

std::uint64_t clamp_wait_secs(std::optional<std::uint64_t> wait_secs) {
  if (!wait_secs) return 60;
  return std::clamp<std::uint64_t>(*wait_secs, 10, 180);
}

std::string connect_target(std::string_view ip, std::uint16_t port) { return fmt::format("{}:{}", ip, port); }

Json connect_progress_payload(const std::string& target, ConnectStage stage, std::uint64_t wait_secs) {
  Json j = Json::object();
  j["target"] = target;
  j["stage"] = std::string(connect_stage_word(stage));
  j["waitSecs"] = wait_secs;
  return j;
}

std::string connect_error_text(const AdbError& e) {
  if (e.kind == AdbError::Kind::Unauthorized) return "unauthorized";
  if (e.kind == AdbError::Kind::Wireless) return std::string(wireless_error_word(e.wireless));
  return adb_error_message(e);
}

std::string pair_error_code(const AdbError& e) {
  if (e.kind == AdbError::Kind::Wireless && e.wireless == WirelessErrorKind::Unsupported) return "adb_too_old";
  return adb_error_code(e);
}

bool valid_pairing_code(std::string_view code) {
  return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Task cmd_device_list(CommandContext ctx) {
  co_return co_await run_device_part(ctx, [](std::shared_ptr<AdbBackend>& adb) -> BlockingResult {
    auto list = adb->list_devices();
    if (!list) return std::unexpected(adb_error_message(list.error()));
    Json out = Json::array();
    for (const auto& e : *list) out.push_back(serialize_device_entry(e));
    return out;
  });
}

namespace {

struct ConnectArgs {
  std::string ip;
  std::uint16_t port = 0;
  std::uint64_t wait_secs = 60;  // clamped
};

ArgResult<ConnectArgs> read_connect_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto ip = args.required<std::string>("ip");
  if (!ip) return std::unexpected(ip.error());
  auto port = args.required<std::uint16_t>("port");
  if (!port) return std::unexpected(port.error());
  auto wait = args.optional<std::uint64_t>("waitSecs");
  if (!wait) return std::unexpected(wait.error());
  return ConnectArgs{std::move(*ip), *port, clamp_wait_secs(*wait)};
}

// The blocking part of a connect: `op` is the backend operation, `failure` turns its error into the answer.
template <class Op, class Failure>
auto connect_part(ConnectArgs a, Op op, Failure failure) {
  auto progress = progress_reporter(connect_target(a.ip, a.port), a.wait_secs);
  return [a = std::move(a), progress = std::move(progress), op,
          failure](std::shared_ptr<AdbBackend>& adb) -> BlockingResult {
    auto entry = op(*adb, a.ip, a.port, std::chrono::seconds(a.wait_secs), progress);
    if (!entry) return std::unexpected(failure(entry.error()));
    return serialize_device_entry(*entry);
  };
}

}  // namespace

Task cmd_device_connect(CommandContext ctx) {
  auto args = read_connect_args(ctx);
  if (!args) co_return Reply::failure(args.error());
  auto part = connect_part(
      std::move(*args),
      [](AdbBackend& adb, const std::string& ip, std::uint16_t port, Millis wait, const ConnectProgress& p) {
        return adb.connect_and_wait(ip, port, wait, p);
      },
      connect_error_text);
  co_return co_await run_device_part(ctx, std::move(part));
}

Task cmd_device_wireless_connect(CommandContext ctx) {
  auto args = read_connect_args(ctx);
  if (!args) co_return Reply::failure(args.error());
  if (!valid_target(args->ip, args->port)) co_return Reply::failure("invalid_target");
  auto part = connect_part(
      std::move(*args),
      [](AdbBackend& adb, const std::string& ip, std::uint16_t port, Millis wait, const ConnectProgress& p) {
        return adb.tcpip_connect(ip, port, wait, p);
      },
      adb_error_code);
  co_return co_await run_device_part(ctx, std::move(part));
}

namespace {

struct PairArgs {
  std::string ip;
  std::uint16_t port = 0;
  std::string code;
};

ArgResult<PairArgs> read_pair_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto ip = args.required<std::string>("ip");
  if (!ip) return std::unexpected(ip.error());
  auto port = args.required<std::uint16_t>("port");
  if (!port) return std::unexpected(port.error());
  auto code = args.required<std::string>("code");
  if (!code) return std::unexpected(code.error());
  return PairArgs{std::move(*ip), *port, std::move(*code)};
}

struct FindPortArgs {
  std::string ip;
  std::optional<std::string> guid;
};

ArgResult<FindPortArgs> read_find_port_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto ip = args.required<std::string>("ip");
  if (!ip) return std::unexpected(ip.error());
  auto guid = args.optional<std::string>("guid");
  if (!guid) return std::unexpected(guid.error());
  return FindPortArgs{std::move(*ip), std::move(*guid)};
}

}  // namespace

Task cmd_device_pair(CommandContext ctx) {
  auto args = read_pair_args(ctx);
  if (!args) co_return Reply::failure(args.error());
  if (!valid_pairing_code(args->code)) co_return Reply::failure("invalid_code");
  if (!valid_target(args->ip, args->port)) co_return Reply::failure("invalid_target");

  auto part = [ip = args->ip, port = args->port,
               code = args->code](std::shared_ptr<AdbBackend>& adb) -> BlockingResult {
    auto guid = adb->pair(ip, port, code);
    if (!guid) return std::unexpected(pair_error_code(guid.error()));
    Json out = Json::object();
    out["guid"] = *guid ? Json(**guid) : Json(nullptr);
    return out;
  };
  co_return co_await run_device_part(ctx, std::move(part));
}

Task cmd_device_find_connect_port(CommandContext ctx) {
  auto args = read_find_port_args(ctx);
  if (!args) co_return Reply::failure(args.error());
  if (!valid_ipv4_text(args->ip)) co_return Reply::failure("invalid_target");
  std::optional<std::string> usable_guid;
  if (args->guid && valid_pairing_guid(*args->guid)) usable_guid = *args->guid;

  auto search = search_in_pool(*parse_ipv4(args->ip), std::move(usable_guid));
  auto found = co_await std::move(search);
  // A search whose worker failed found nothing.
  if (!found || !*found) co_return Reply::success(nullptr);
  co_return Reply::success(Json(**found));
}

}  // namespace qelvo
