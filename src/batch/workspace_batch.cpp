#include "batch/workspace_batch.hpp"

#include "async/runtime.hpp"
#include "batch/fan_out.hpp"
#include "provision/install.hpp"
#include "provision/launcher.hpp"
#include "provision/uninstall.hpp"

namespace qelvo {

namespace {

// The task of one TV: the job on the blocking pool, then its outcome to the sink.
asio::awaitable<ActionOutcome> run_workspace_device(std::string serial, std::shared_ptr<AdbBackend> backend,
                                                    std::shared_ptr<const BatchJob> job,
                                                    std::shared_ptr<const OutcomeSink> sink) {
  auto part = [serial, backend, job]() -> std::expected<ActionOutcome, std::string> {
    return (*job)(*backend, serial);
  };
  auto done = co_await run_blocking(std::move(part));
  // A job that ended without an outcome is answered like any failure of unknown cause.
  ActionOutcome outcome = done ? std::move(*done) : outcome_fail(serial, "unknown");
  (*sink)(outcome);
  co_return outcome;
}

}  // namespace

ActionOutcome run_batch_action(AdbBackend& backend, const std::string& serial, const BatchAction& action,
                               const std::filesystem::path& records) {
  // adb given an empty serial would act on whichever TV happens to be attached.
  if (serial.empty()) return outcome_fail(serial, "invalid_serial");
  switch (action.type) {
    case BatchActionType::Install:
      return install_action(backend, serial, action.apk_path, action.version_code, action.apk_named_as);
    case BatchActionType::Uninstall: return uninstall_action(backend, serial, records);
    case BatchActionType::LauncherOn: return launcher_on(backend, serial, records);
    case BatchActionType::LauncherOff: return launcher_off(backend, serial, records);
  }
  return outcome_fail(serial, "unknown");
}

asio::awaitable<std::vector<ActionOutcome>> run_workspace_batch(std::vector<std::string> serials,
                                                                std::uint64_t concurrency,
                                                                std::shared_ptr<AdbBackend> backend,
                                                                std::shared_ptr<const BatchJob> job,
                                                                std::shared_ptr<const OutcomeSink> sink) {
  auto body = [backend, job, sink](const std::string& serial) {
    return run_workspace_device(serial, backend, job, sink);
  };
  auto lost = [](const std::string& serial) { return outcome_fail(serial, "unknown"); };
  auto all = fan_out(std::move(serials), batch_permits(concurrency), std::move(body), std::move(lost));
  co_return co_await std::move(all);
}

}  // namespace qelvo
