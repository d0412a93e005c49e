// The launcher records file: for every TV on which the TV app took over as
// home launcher, the launcher it had before, so it can be given back.
//
// One JSON file in the roaming folder, read and written only under one
// process-wide lock that is never held during adb work.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qelvo {

inline constexpr std::string_view kLauncherRecordsFile = "launcher-records.json";

struct LauncherRecord {
  std::string previous;           // the home component before the TV app took over
  std::uint64_t recorded_at = 0;  // unix seconds
  bool operator==(const LauncherRecord&) const = default;
};

// Device key to record. The order is of no meaning to readers of the file.
using LauncherRecordStore = std::map<std::string, LauncherRecord>;

// Failure of a records-file write: the I/O error's text ("lock" for a poisoned lock).
using RecordsResult = std::expected<void, std::string>;

// The roaming folder joined with the file name, or the folder resolver's text.
// Creates nothing.
std::expected<std::filesystem::path, std::string> launcher_records_path();

// The file as written: indented by two spaces per level, "{}" when empty,
// no line break at the end.
std::string launcher_records_text(const LauncherRecordStore& records);

// What a read found: the records, and whether a file was there that could not
// be read as records (it is then kept beside the file before the next save).
struct LoadedRecords {
  LauncherRecordStore records;
  bool damaged = false;
};
LoadedRecords read_launcher_records(const std::filesystem::path& path);

// Never fails: a missing or damaged file reads as empty. Call under the lock.
LauncherRecordStore load_launcher_records(const std::filesystem::path& path);

// Creates the folder, writes a temporary file of this process beside the file
// and renames it over the file. Call under the lock.
RecordsResult save_launcher_records(const std::filesystem::path& path, const LauncherRecordStore& records);

// Where a damaged file is kept: the path with ".bad" appended.
std::filesystem::path damaged_records_path(const std::filesystem::path& path);

// These three take the lock themselves.
std::optional<LauncherRecord> find_launcher_record(const std::filesystem::path& path, const std::string& key);
RecordsResult store_launcher_record(const std::filesystem::path& path, const std::string& key,
                                    const std::string& previous);
RecordsResult remove_launcher_record(const std::filesystem::path& path, const std::string& key);

}  // namespace qelvo
