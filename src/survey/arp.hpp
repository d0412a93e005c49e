// The computer's ARP table: IPv4 address text -> MAC text.
//
// Read from the kernel's table file first; when that cannot be read, from the
// output of `arp -a` in its Windows form ("  192.168.1.1   aa-bb-cc-dd-ee-ff   dynamic").
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelvo {

// Keys ordered as byte strings; MAC texts lowercase.
using ArpMap = std::map<std::string, std::string>;
using ArpPair = std::pair<std::string, std::string>;

// One line of the kernel table after its header: word 1 is the address, word 4
// the MAC; an incomplete entry (all-zero MAC) gives nothing.
std::optional<ArpPair> parse_proc_arp_line(std::string_view line);

// One line of `arp -a` output: a dotted-decimal address and a 17-byte MAC with
// five ':' or '-' separators; the broadcast entry gives nothing.
std::optional<ArpPair> parse_arp_a_line(std::string_view line);

// Pairs in source order; for a repeated address the later pair wins.
ArpMap build_arp_map(std::vector<ArpPair> pairs);

// The kernel table text (header line first) as a map.
ArpMap parse_proc_arp(std::string_view text);
// Every line of `arp -a` output as a map.
ArpMap parse_arp_a(std::string_view output);

struct ArpSources {
  std::string table_file = "/proc/net/arp";
  std::vector<std::string> arp_command = {"arp", "-a"};  // found through PATH
  // A hung `arp` is killed at this point and gives an empty map.
  std::chrono::milliseconds arp_timeout{std::chrono::seconds(5)};
};

// Blocking; never fails: every problem gives a smaller or an empty map.
ArpMap read_arp_table(const ArpSources& sources = {});

}  // namespace qelvo
