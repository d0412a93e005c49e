// The shape every command that works on TVs shares: arguments, own checks,
// the adb backend, one blocking part, one answer.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "async/runtime.hpp"
#include "commands/app_state.hpp"
#include "commands/command.hpp"
#include "commands/reply.hpp"
#include "device/backend.hpp"

namespace qelvo {

// What a one-TV command moves into its blocking part.
struct DeviceHandle {
  std::string serial;
  std::shared_ptr<AdbBackend> adb;
};

// The value a blocking part hands back: the answer's JSON or a failure text.
using BlockingResult = std::expected<Json, std::string>;

// An address that is exactly a dotted-decimal IPv4 text of at most 15 bytes
// (no leading zeros, no spaces), and a port that is not 0.
bool valid_ipv4_text(std::string_view address);
bool valid_target(std::string_view address, std::uint16_t port);

// The code word of an adb error for the wireless connect and pair commands.
std::string adb_error_code(const AdbError& e);

// Own check of every command that takes a serial: an empty serial would let
// adb pick whichever TV is attached, so it never reaches adb.
std::optional<std::string> check_serial(std::string_view serial);

// Steps 4 to 6 of the frame: the backend, then `part(backend)` on the
// blocking pool, then the answer. `part` returns a BlockingResult.
template <class F>
asio::awaitable<Reply> run_device_part(const CommandContext& ctx, F part) {
  auto adb = get_adb(*ctx.state);
  if (!adb) co_return Reply::failure(adb.error());
  auto blocking = [adb = std::move(*adb), part = std::move(part)]() mutable -> BlockingResult { return part(adb); };
  auto result = co_await run_blocking(std::move(blocking));
  co_return result ? Reply::success(std::move(*result)) : Reply::failure(std::move(result.error()));
}

// How a command on one TV treats an empty serial.
enum class SerialCheck : std::uint8_t {
  Own,        // check_serial: answered "invalid_serial" before the backend is asked
  ByBackend,  // handed on: the backend refuses it with its own "device not found" failure
};

// The frame of every command on one TV: the serial check the command names,
// then run_device_part with `part(DeviceHandle)` or `part(backend, serial)`.
template <class F>
asio::awaitable<Reply> run_on_device(const CommandContext& ctx, SerialCheck check, std::string serial, F part) {
  if (check == SerialCheck::Own) {
    if (auto bad = check_serial(serial)) co_return Reply::failure(std::move(*bad));
  }
  auto on_backend = [serial = std::move(serial), part = std::move(part)](std::shared_ptr<AdbBackend>& adb) mutable {
    if constexpr (std::is_invocable_v<F&, AdbBackend&, const std::string&>) {
      return part(*adb, serial);
    } else {
      return part(DeviceHandle{std::move(serial), std::move(adb)});
    }
  };
  co_return co_await run_device_part(ctx, std::move(on_backend));
}

}  // namespace qelvo
