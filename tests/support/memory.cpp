#include "support/memory.hpp"

#include <fstream>
#include <string>

namespace qelvo::test {
namespace {

std::uint64_t status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1)) * 1024;
  }
  return 0;
}

}  // namespace

std::uint64_t resident_bytes() { return status_kib("VmRSS"); }
std::uint64_t peak_resident_bytes() { return status_kib("VmHWM"); }

void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::uint64_t peak_growth_since(std::uint64_t before) {
  const auto peak = peak_resident_bytes();
  return peak > before ? peak - before : 0;
}

const char* memory_budget_skip_reason() {
#if defined(__SANITIZE_ADDRESS__)
  return "AddressSanitizer's shadow memory and freed-block quarantine inflate the resident size";
#else
  return nullptr;
#endif
}

}  // namespace qelvo::test
