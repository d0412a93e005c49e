#include "tv/home.hpp"

#include "tv/parsers.hpp"
#include "tv/shell_commands.hpp"
#include "tv/tv_shell.hpp"
#include "util/text.hpp"

namespace qelvo {

namespace {

// Above this sdk level the HOME role decides the home launcher.
constexpr std::uint32_t kLastSdkWithoutHomeRole = 28;

}  // namespace

AdbResult<std::optional<std::string>> read_resolved_home(AdbBackend& backend, const std::string& serial,
                                                         const TvDeadline& deadline) {
  auto out = tv_shell(backend, serial, kResolveHomeCommand, kTvCommandTimeout, deadline);
  if (!out) return std::unexpected(std::move(out.error()));
  return parse_resolved_home(*out);
}

AdbResult<std::vector<std::string>> list_home_activities(AdbBackend& backend, const std::string& serial,
                                                         const TvDeadline& deadline) {
  auto out = tv_shell(backend, serial, kQueryHomeCommand, kTvCommandTimeout, deadline);
  if (!out) return std::unexpected(std::move(out.error()));
  std::vector<std::string> found;
  LineReader lines(*out);
  while (auto component = next_home_activity(lines)) found.push_back(std::move(*component));
  return found;
}

AdbResult<std::string> set_home_activity(AdbBackend& backend, const std::string& serial, const std::string& component,
                                         const TvDeadline& deadline) {
  if (!is_valid_component(component)) return std::unexpected(AdbError::io("invalid component"));
  auto set = tv_shell(backend, serial, set_home_command(component), kTvCommandTimeout, deadline);
  if (!set) return set;
  if (set->find("Success") != std::string::npos) return set;
  auto sdk_text = tv_shell(backend, serial, get_prop_command("ro.build.version.sdk"), kTvCommandTimeout, deadline);
  if (!sdk_text) return std::unexpected(sdk_text.error());
  auto sdk = parse_unsigned<std::uint32_t>(trim(*sdk_text));
  if (!sdk || *sdk <= kLastSdkWithoutHomeRole) return set;
  auto package = std::string_view(component).substr(0, component.find('/'));
  return tv_shell(backend, serial, home_role_command(package), kTvCommandTimeout, deadline);
}

AdbResult<bool> home_is(AdbBackend& backend, const std::string& serial, const std::string& component,
                        const TvDeadline& deadline) {
  auto resolved = read_resolved_home(backend, serial, deadline);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return *resolved && expand_component(**resolved) == expand_component(component);
}

}  // namespace qelvo
