// CSV report files the page hands over for the Downloads folder.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qelvo {

// The name used when the wanted name gives nothing usable.
inline constexpr std::string_view kDefaultReportName = "qelvo-install-report.csv";

// The longest name the file systems take (bytes of one path component).
inline constexpr std::size_t kMaxReportName = 255;

// Keeps ASCII letters, digits, '-', '_' and '.', drops leading full stops,
// and insists on a lower-case ".csv" ending; otherwise the default name.
// A longer name than kMaxReportName keeps its start and its ".csv" ending.
std::string clean_report_name(std::string_view wanted);

// Creates the folder and its missing parents.
std::expected<void, std::string> make_report_folder(const std::filesystem::path& folder);

// Creates or truncates the file and writes every byte. A symbolic link at the
// name is not followed: the open fails and the link's target stays untouched.
std::expected<void, std::string> write_report_file(const std::filesystem::path& file, std::string_view contents);

}  // namespace qelvo
