/*
 * Reduces a wanted report name to one plain path component, creates the target folder and writes
 * the contents. System failures come back as error text.
 */
#include "host/report_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/files.hpp"

namespace qelvo {

using platform::os_error_text;

std::string clean_report_name(std::string_view wanted) {
  std::string name;
  for (char c : wanted) {
    bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (keep) name += c;
  }
  // Slashes are already gone, so "../a b.csv" is "..ab.csv" here and ends as "ab.csv". A name of
  // full stops only becomes empty and gets the default.
  name.erase(0, name.find_first_not_of('.'));
  constexpr std::string_view kEnding = ".csv";
  if (name.size() <= kEnding.size() || !name.ends_with(kEnding)) return std::string(kDefaultReportName);
  // A 300-byte name keeps its first 251 bytes and gains ".csv", 255 in all. Only ASCII is left, so
  // the cut splits no character.
  if (name.size() > kMaxReportName) name.replace(kMaxReportName - kEnding.size(), std::string::npos, kEnding);
  return name;
}

std::expected<void, std::string> make_report_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  return {};
}

std::expected<void, std::string> write_report_file(const std::filesystem::path& file, std::string_view contents) {
  platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) return std::unexpected(os_error_text(errno));
  if (auto written = platform::write_all(fd.get(), contents); !written)
    return std::unexpected(os_error_text(written.error()));
  if (int err = fd.close(); err != 0 && err != EINTR) return std::unexpected(os_error_text(err));
  return {};
}

}  // namespace qelvo
