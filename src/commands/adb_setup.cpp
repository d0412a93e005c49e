#include "commands/adb_setup.hpp"

#include <cstdio>
#include <future>
#include <map>
#include <mutex>

#include "async/runtime.hpp"
#include "device/adb_exe/adb_exe.hpp"

namespace qelvo {
namespace fs = std::filesystem;
namespace {

using SetupResult = std::expected<void, std::string>;

std::mutex setups_lock;
std::map<const AppState*, std::shared_future<SetupResult>> setups_running;

void log_to_stderr(const std::string& line) { std::fprintf(stderr, "qelvo-installer: %s\n", line.c_str()); }

asio::awaitable<SetupResult> run_setup(AppState& state, std::expected<fs::path, std::string> local_data,
                                       PlatformToolsSource source, AdbSetupLog log) {
  if (!local_data) co_return std::unexpected(local_data.error());
  auto prepare = prepare_adb(*local_data, std::move(source), log ? std::move(log) : AdbSetupLog(log_to_stderr));
  auto adb = co_await std::move(prepare);
  if (!adb) co_return std::unexpected(adb.error());

  auto start = [path = *adb]() -> std::expected<std::shared_ptr<AdbBackend>, std::string> {
    auto made = make_adb_exe(path);
    if (!made) return std::unexpected(std::string("adb backend could not be created"));
    // The first adb run starts adb's server and prints its start-up messages;
    // doing it here keeps them out of the first real command's output.
    (void)made->list_devices();
    return made;
  };
  auto backend = co_await run_blocking(std::move(start));
  if (!backend) co_return std::unexpected(backend.error());
  if (!install_adb(state, std::move(*backend))) co_return std::unexpected(std::string("state poisoned"));
  co_return SetupResult{};
}

}  // namespace

asio::awaitable<SetupResult> ensure_adb_ready(AppState& state, std::expected<fs::path, std::string> local_data,
                                              PlatformToolsSource source, AdbSetupLog log) {
  auto current = get_adb(state);
  if (current) co_return SetupResult{};
  // A poisoned state could never take the new backend: no setup is worth starting.
  if (current.error() == "state poisoned") co_return std::unexpected(current.error());

  std::promise<SetupResult> promise;
  std::shared_future<SetupResult> running;
  bool leader = false;
  {
    std::lock_guard guard(setups_lock);
    auto it = setups_running.find(&state);
    if (it != setups_running.end()) {
      running = it->second;
    } else {
      running = promise.get_future().share();
      setups_running.emplace(&state, running);
      leader = true;
    }
  }

  if (!leader) {
    auto wait = [running]() -> std::expected<SetupResult, std::string> { return running.get(); };
    auto shared = co_await run_blocking(std::move(wait));
    if (!shared) co_return std::unexpected(shared.error());
    co_return *shared;
  }

  SetupResult result;
  try {
    // A setup that finished just before this one became leader leaves nothing to do.
    if (!get_adb(state)) {
      auto setup = run_setup(state, std::move(local_data), std::move(source), std::move(log));
      result = co_await std::move(setup);
    }
  } catch (const std::exception& e) {
    result = std::unexpected(std::string(e.what()));
  } catch (...) {
    result = std::unexpected(std::string("adb setup failed"));
  }
  {
    std::lock_guard guard(setups_lock);
    setups_running.erase(&state);
  }
  promise.set_value(result);
  co_return result;
}

}  // namespace qelvo
