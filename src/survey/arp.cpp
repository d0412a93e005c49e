#include "survey/arp.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "net/lan_interface.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "util/text.hpp"

namespace qelvo {

std::optional<ArpPair> parse_proc_arp_line(std::string_view line) {
  auto words = split_words(line);
  if (words.size() < 4) return std::nullopt;
  if (words[3] == "00:00:00:00:00:00") return std::nullopt;
  return ArpPair{std::string(words[0]), ascii_lowercase(words[3])};
}

std::optional<ArpPair> parse_arp_a_line(std::string_view line) {
  auto words = split_words(line);
  if (words.size() < 2) return std::nullopt;
  if (words[0].size() > 15) return std::nullopt;
  auto address = parse_ipv4(words[0]);
  if (!address) return std::nullopt;
  const std::string_view mac = words[1];
  if (mac.size() != 17) return std::nullopt;
  if (std::count_if(mac.begin(), mac.end(), [](char c) { return c == ':' || c == '-'; }) != 5) return std::nullopt;
  if (mac == "ff-ff-ff-ff-ff-ff") return std::nullopt;
  std::string out = ascii_lowercase(mac);
  std::replace(out.begin(), out.end(), '-', ':');
  return ArpPair{ipv4_text(*address), std::move(out)};
}

ArpMap build_arp_map(std::vector<ArpPair> pairs) {
  ArpMap map;
  for (auto& [ip, mac] : pairs) map[std::move(ip)] = std::move(mac);  // later pairs win
  return map;
}

ArpMap parse_proc_arp(std::string_view text) {
  auto lines = split_lines(text);
  std::vector<ArpPair> pairs;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (auto p = parse_proc_arp_line(lines[i])) pairs.push_back(std::move(*p));
  }
  return build_arp_map(std::move(pairs));
}

ArpMap parse_arp_a(std::string_view output) {
  std::vector<ArpPair> pairs;
  for (auto line : split_lines(output)) {
    if (auto p = parse_arp_a_line(line)) pairs.push_back(std::move(*p));
  }
  return build_arp_map(std::move(pairs));
}

namespace {

std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(buf).str();
}

// Runs the program with empty standard input and answers its standard output
// (standard error is drained and dropped). None when it cannot be started or
// does not end in time (then it is killed).
std::optional<std::string> run_capture(const std::vector<std::string>& command, std::chrono::milliseconds timeout) {
  if (command.empty()) return std::nullopt;
  std::optional<std::filesystem::path> program;
  if (command[0].find('/') != std::string::npos) {
    program = std::filesystem::path(command[0]);
  } else {
    program = platform::find_program_on_path(command[0]);
  }
  if (!program) return std::nullopt;
  const std::vector<std::string> args(command.begin() + 1, command.end());
  auto out = platform::run_process(*program, args, timeout);
  if (!out) return std::nullopt;
  return std::string(out->stdout_bytes.begin(), out->stdout_bytes.end());
}

}  // namespace

ArpMap read_arp_table(const ArpSources& sources) {
  if (auto text = read_whole_file(sources.table_file); text && is_valid_utf8(*text)) {
    return parse_proc_arp(*text);
  }
  auto output = run_capture(sources.arp_command, sources.arp_timeout);
  if (!output) return {};
  return parse_arp_a(utf8_lossy(*output));
}

}  // namespace qelvo
