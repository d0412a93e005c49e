#include "support/fake_tv.hpp"

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "device/adb_exe/adb_exe.hpp"
#include "util/base64.hpp"

namespace qelvo::test {

namespace fs = std::filesystem;

namespace {

fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "qelvo-tv-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text_atomic(const fs::path& p, const std::string& text) {
  fs::path tmp = p;
  tmp += ".tmp-test";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::rename(tmp, p);
}

std::vector<Json> log_records(const fs::path& p) {
  std::vector<Json> out;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(Json::parse(line));
  return out;
}

}  // namespace

Json default_tv_props(const std::string& serial) {
  return Json{{"ro.serialno", serial},
              {"ro.product.model", "Hotel TV 55"},
              {"ro.product.manufacturer", "Sunvale"},
              {"ro.build.version.release", "11"},
              {"ro.build.version.sdk", "30"}};
}

FakeTv::FakeTv() : dir_(make_temp_dir()), owned_(true) { install(); }

FakeTv::FakeTv(fs::path folder) : dir_(std::move(folder)) {
  fs::create_directories(dir_);
  install();
}

FakeTv::~FakeTv() {
  if (owned_) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

void FakeTv::install() {
  std::error_code ec;
  fs::remove(adb_path(), ec);
  fs::create_symlink(fs::path(QELVO_TESTS_DIR) / "fake_adb" / "adb", adb_path());
  set_state(Json{{"adb", Json::object()}, {"devices", Json::array()}, {"network", Json::object()}});
}

std::shared_ptr<AdbBackend> FakeTv::backend() const { return make_adb_exe(adb_path()); }

Json FakeTv::state() const { return Json::parse(read_text(state_path())); }

void FakeTv::set_state(const Json& state) { write_text_atomic(state_path(), state.dump(1)); }

void FakeTv::edit(const std::function<void(Json&)>& change) {
  Json s = state();
  change(s);
  set_state(s);
}

Json FakeTv::add_tv(const std::string& serial, const Json& fields) {
  Json tv = {{"serial", serial},
             {"state", "device"},
             {"product", "sti6140d360"},
             {"model", "Hotel TV 55"},
             {"device", "sti6140d360"},
             {"props", default_tv_props(serial)},
             {"packages", Json::object()},
             {"owners", Json::array()},
             {"accounts", 0},
             {"users", Json::array({Json{{"id", 0}, {"name", "Owner"}, {"flags", "c13"}, {"running", true}}})}};
  for (auto& [key, value] : fields.items()) {
    if (key == "props" && value.is_object())
      for (auto& [pk, pv] : value.items()) tv["props"][pk] = pv;
    else
      tv[key] = value;
  }
  edit([&](Json& s) { s["devices"].push_back(tv); });
  return tv;
}

void FakeTv::set_network(const std::string& address, const Json& entry) {
  edit([&](Json& s) { s["network"][address] = entry; });
}

void FakeTv::add_response(const Json& response) {
  edit([&](Json& s) { s["responses"].push_back(response); });
}

void FakeTv::add_flooding_answer(const std::string& shell, std::string_view head, std::string_view repeated,
                                 std::size_t bytes) {
  auto b64 = [](std::string_view text) {
    return encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  add_response({{"shell", shell},
                {"stdout_b64", b64(head)},
                {"flood", {{"text_b64", b64(repeated)}, {"bytes", bytes > head.size() ? bytes - head.size() : 0}}}});
}

Json FakeTv::tv(const std::string& serial) const {
  Json s = state();
  for (const auto& d : s["devices"])
    if (d.value("serial", "") == serial) return d;
  return nullptr;
}

std::vector<std::string> FakeTv::installed_sha256(const std::string& serial) const {
  std::vector<std::string> out;
  Json d = tv(serial);
  if (d.is_object() && d.contains("installed_apks"))
    for (const auto& a : d["installed_apks"]) out.push_back(a.value("sha256", ""));
  return out;
}

std::vector<std::vector<std::string>> FakeTv::argv_log() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& r : log_records(dir_ / "adb-log.jsonl"))
    if (r.contains("argv")) out.push_back(r["argv"].get<std::vector<std::string>>());
  return out;
}

std::vector<std::string> FakeTv::shell_log() const {
  std::vector<std::string> out;
  for (const auto& argv : argv_log()) {
    auto it = std::find(argv.begin(), argv.end(), "shell");
    if (it == argv.end()) continue;
    std::string text;
    for (++it; it != argv.end(); ++it) text += (text.empty() ? "" : " ") + *it;
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> FakeTv::stdin_log() const {
  std::vector<std::string> out;
  for (const auto& r : log_records(dir_ / "adb-log.jsonl"))
    if (r.contains("stdin")) out.push_back(r["stdin"].get<std::string>());
  return out;
}

std::vector<Json> FakeTv::log() const { return log_records(dir_ / "adb-log.jsonl"); }

void FakeTv::clear_log() {
  std::error_code ec;
  fs::remove(dir_ / "adb-log.jsonl", ec);
}

}  // namespace qelvo::test
