// The simulated TV: a folder holding a fake `adb` program (tests/fake_adb/adb) and the TV state
// it answers from. The state schema is documented at the top of tests/fake_adb/adb.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/reply.hpp"
#include "device/backend.hpp"

namespace qelvo::test {

class FakeTv {
 public:
  // A new temporary folder, removed again by the destructor.
  FakeTv();
  // The fake put into `folder` (created when missing; kept afterwards), for example the
  // platform-tools folder of an end-to-end run.
  explicit FakeTv(std::filesystem::path folder);
  ~FakeTv();
  FakeTv(const FakeTv&) = delete;
  FakeTv& operator=(const FakeTv&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path adb_path() const { return dir_ / "adb"; }
  std::filesystem::path state_path() const { return dir_ / "tv-state.json"; }
  // A backend running this fake.
  std::shared_ptr<AdbBackend> backend() const;

  // The state as the fake last saved it.
  Json state() const;
  // Reads the state, lets `change` edit it, writes it back.
  void edit(const std::function<void(Json&)>& change);
  void set_state(const Json& state);

  // Appends a TV that answers as "device" over USB (or tcp for host:port serials) with the usual
  // properties; `fields` override or add state keys of that TV. Answers the stored entry.
  Json add_tv(const std::string& serial, const Json& fields = Json::object());
  // What `connect`/`pair` meet at "host:port": see the "network" key of the schema.
  void set_network(const std::string& address, const Json& entry);
  // A canned answer (the "responses" key of the schema), tried before all else.
  void add_response(const Json& response);
  // The shell command `shell` (a regular expression) answers `head`, then `repeated` over and
  // over until `bytes` bytes are out in all; any bytes, streamed, never held whole.
  void add_flooding_answer(const std::string& shell, std::string_view head, std::string_view repeated,
                           std::size_t bytes);
  // The stored entry of one TV (null when it is not listed).
  Json tv(const std::string& serial) const;
  // The SHA-256 of every APK this TV was given, read when the install ran, in order.
  std::vector<std::string> installed_sha256(const std::string& serial) const;

  // Every command line the fake received, in order, and what it read on standard input.
  std::vector<std::vector<std::string>> argv_log() const;
  std::vector<std::string> stdin_log() const;
  // The text of every `shell` command, its words joined by spaces, in order.
  std::vector<std::string> shell_log() const;
  // The raw log records ({"argv"|"stdin", "pid"}), in order.
  std::vector<Json> log() const;
  void clear_log();

 private:
  std::filesystem::path dir_;
  bool owned_ = false;
  void install();
};

// Default system properties of a simulated TV with this serial.
Json default_tv_props(const std::string& serial);

}  // namespace qelvo::test
