#include "provision/launcher_records.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "util/json.hpp"

namespace qelvo {
namespace fs = std::filesystem;
using platform::os_error_text;

namespace {

// The one lock around every read-modify-write of the file. It is poisoned for
// good when an operation ends by an exception while holding it.
struct RecordsLock {
  std::mutex mu;
  bool poisoned = false;  // guarded by mu
};

RecordsLock& records_lock() {
  static RecordsLock lock;
  return lock;
}

class HeldLock {
 public:
  HeldLock() : guard_(records_lock().mu), uncaught_(std::uncaught_exceptions()) {}
  ~HeldLock() {
    if (std::uncaught_exceptions() > uncaught_) records_lock().poisoned = true;
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool poisoned() const { return records_lock().poisoned; }

 private:
  std::lock_guard<std::mutex> guard_;
  int uncaught_;
};

std::uint64_t unix_seconds_now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return secs.count() < 0 ? 0 : static_cast<std::uint64_t>(secs.count());
}

bool is_record(const Json& v) {
  if (!v.is_object()) return false;
  auto prev = v.find("previous");
  auto at = v.find("recorded_at");
  return prev != v.end() && prev->is_string() && at != v.end() && at->is_number_unsigned();
}

// Parses the file's text; none when it is not a records object.
std::optional<LauncherRecordStore> parse_records(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the format has no byte order mark
  bool bad_member = false;
  // Every member value is judged as it is read, so an earlier bad member is
  // not hidden by a later one of the same key.
  Json::parser_callback_t check = [&bad_member](int depth, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    if (depth == 1 && (event == E::value || event == E::object_end || event == E::array_end) && !is_record(parsed))
      bad_member = true;
    return true;
  };
  Json doc = Json::parse(text, check, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object() || bad_member) return std::nullopt;
  LauncherRecordStore out;
  for (auto& [key, value] : doc.items()) {
    out[key] = LauncherRecord{value["previous"].get<std::string>(), value["recorded_at"].get<std::uint64_t>()};
  }
  return out;
}

// Keeps a damaged file beside the real one, so the next save cannot lose it.
RecordsResult keep_damaged(const fs::path& path) {
  std::error_code ec;
  fs::copy_file(path, damaged_records_path(path), fs::copy_options::overwrite_existing, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(os_error_text(ec));
  return {};
}

RecordsResult save_after_read(const fs::path& path, const LoadedRecords& loaded) {
  if (loaded.damaged) {
    if (auto kept = keep_damaged(path); !kept) return kept;
  }
  return save_launcher_records(path, loaded.records);
}

}  // namespace

std::expected<fs::path, std::string> launcher_records_path() {
  auto dir = platform::roaming_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / std::string(kLauncherRecordsFile);
}

std::string launcher_records_text(const LauncherRecordStore& records) {
  Json doc = Json::object();
  for (const auto& [key, record] : records) {
    doc[key] = Json{{"previous", record.previous}, {"recorded_at", record.recorded_at}};
  }
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

fs::path damaged_records_path(const fs::path& path) {
  fs::path out = path;
  out += ".bad";
  return out;
}

LoadedRecords read_launcher_records(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // A file that is there but cannot be opened counts as damaged.
    return LoadedRecords{{}, fs::exists(path, ec)};
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return LoadedRecords{{}, true};
  auto parsed = parse_records(ss.str());
  if (!parsed) return LoadedRecords{{}, true};
  return LoadedRecords{std::move(*parsed), false};
}

LauncherRecordStore load_launcher_records(const fs::path& path) { return read_launcher_records(path).records; }

RecordsResult save_launcher_records(const fs::path& path, const LauncherRecordStore& records) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(os_error_text(ec));
  }
  // One temporary name per process: two running instances never write the same file.
  fs::path tmp = path;
  tmp += fmt::format(".{}.tmp", ::getpid());
  auto file = platform::AtomicFile::create(path, std::move(tmp), 0644, false);
  if (!file) return std::unexpected(os_error_text(file.error()));
  if (auto written = file->write(launcher_records_text(records)); !written)
    return std::unexpected(os_error_text(written.error()));
  if (auto renamed = file->commit({.sync = false}); !renamed) return std::unexpected(os_error_text(renamed.error()));
  return {};
}

std::optional<LauncherRecord> find_launcher_record(const fs::path& path, const std::string& key) {
  HeldLock held;
  if (held.poisoned()) return std::nullopt;
  auto records = load_launcher_records(path);
  auto it = records.find(key);
  if (it == records.end()) return std::nullopt;
  return std::move(it->second);
}

RecordsResult store_launcher_record(const fs::path& path, const std::string& key, const std::string& previous) {
  HeldLock held;
  if (held.poisoned()) return std::unexpected(std::string("lock"));
  auto loaded = read_launcher_records(path);
  loaded.records[key] = LauncherRecord{previous, unix_seconds_now()};
  return save_after_read(path, loaded);
}

RecordsResult remove_launcher_record(const fs::path& path, const std::string& key) {
  HeldLock held;
  if (held.poisoned()) return std::unexpected(std::string("lock"));
  auto loaded = read_launcher_records(path);
  if (loaded.records.erase(key) == 0) return {};
  return save_after_read(path, loaded);
}

}  // namespace qelvo
