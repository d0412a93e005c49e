#include "provision/install.hpp"

#include <fmt/format.h>

#include "device/adb_exe/adb_exe.hpp"
#include "tv/parsers.hpp"
#include "tv/readers.hpp"
#include "util/text.hpp"

namespace qelvo {

namespace {

std::string with_version_suffix(std::string_view text, std::optional<std::uint64_t> installed) {
  std::string detail(trim(text));
  if (installed) detail += fmt::format(" · versionCode={}", *installed);
  return detail;
}

std::optional<std::uint64_t> read_installed_version(AdbBackend& backend, const std::string& serial,
                                                    const TvDeadline& deadline) {
  auto pkg = read_tv_app_package(backend, serial, deadline);
  if (!pkg || !*pkg) return std::nullopt;  // a lost read only removes the suffix and the rescue
  return (*pkg)->version_code;
}

}  // namespace

InstallVerdict judge_install_output(std::string_view output, std::optional<std::uint64_t> installed,
                                    std::optional<std::uint64_t> expected) {
  bool matched = expected && installed && *expected == *installed;
  InstallVerdict verdict;
  verdict.detail = with_version_suffix(output, installed);
  if (has_success_line(output)) {
    verdict.status = OutcomeStatus::Ok;
    return verdict;
  }
  std::string candidate = output.contains("INSUFFICIENT_STORAGE") ? "insufficient_storage"
                          : output.contains("VERSION_DOWNGRADE")  ? "version_downgrade"
                                                                  : "install_failed";
  if (output.contains("Failure") || output.contains("Error")) {
    verdict.code = std::move(candidate);
  } else if (matched) {
    verdict.status = OutcomeStatus::Ok;
  } else {
    verdict.code = "install_failed";
  }
  return verdict;
}

AdbResult<InstallVerdict> install_and_verify(AdbBackend& backend, const std::string& serial,
                                             const std::filesystem::path& apk, bool allow_downgrade,
                                             std::optional<std::uint64_t> expected_version_code,
                                             const InstallProgress& progress, const std::filesystem::path& named_as,
                                             const TvDeadline& deadline) {
  progress("install");
  if (deadline.passed()) return std::unexpected(deadline.expired("install"));
  auto installed_output = backend.install_apk(serial, apk, allow_downgrade, deadline.left());
  progress("dumpsys package");
  auto installed = read_installed_version(backend, serial, deadline);
  if (!installed_output) {
    bool matched = expected_version_code && installed && *expected_version_code == *installed;
    if (!matched) return std::unexpected(std::move(installed_output.error()));
    return InstallVerdict{std::nullopt, OutcomeStatus::Ok,
                          with_version_suffix(adb_error_message(installed_output.error()), installed)};
  }
  auto verdict = judge_install_output(*installed_output, installed, expected_version_code);
  if (!named_as.empty()) verdict.detail = replace_all(verdict.detail, apk.string(), named_as.string());
  return verdict;
}

Millis install_action_budget(const std::filesystem::path& apk) {
  std::error_code ec;
  auto size = std::filesystem::file_size(apk, ec);
  return install_timeout(ec ? std::nullopt : std::optional<std::uintmax_t>(size)) + kInstallReadsBudget;
}

ActionOutcome install_action(AdbBackend& backend, const std::string& serial, const std::filesystem::path& apk,
                             std::uint64_t requested_version_code, const std::filesystem::path& named_as,
                             const TvDeadline& deadline) {
  auto current = read_tv_app_package(backend, serial, deadline);
  if (!current) return outcome_from_adb_error(serial, current.error());
  bool allow_downgrade = *current && (*current)->version_code > requested_version_code;
  auto verdict = install_and_verify(
      backend, serial, apk, allow_downgrade, requested_version_code, [](std::string_view) {}, named_as, deadline);
  if (!verdict) return outcome_from_adb_error(serial, verdict.error());
  if (verdict->status == OutcomeStatus::Ok) return outcome_ok(serial);
  auto outcome = outcome_fail(serial, verdict->code.value_or("install_failed"));
  return set_outcome_detail(std::move(outcome), verdict->detail);
}

}  // namespace qelvo
