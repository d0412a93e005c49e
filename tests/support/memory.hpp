// This process's resident memory, for tests that show a flood leaves it flat.
#pragma once

#include <cstdint>

namespace qelvo::test {

// Resident bytes now (VmRSS).
std::uint64_t resident_bytes();
// The highest resident bytes since the last reset_peak_resident (VmHWM).
std::uint64_t peak_resident_bytes();
// Starts a new peak from the current resident size.
void reset_peak_resident();
// How far the peak rose above `before` (zero when it reads below it: the kernel updates the
// peak lazily, and a process that gave pages back can read a peak under a size read earlier).
std::uint64_t peak_growth_since(std::uint64_t before);

// Why a budget on resident memory cannot be judged in this build, or null when it can. A test
// that holds the process to such a budget starts with
//   if (const char* why = test::memory_budget_skip_reason()) GTEST_SKIP() << why;
const char* memory_budget_skip_reason();

}  // namespace qelvo::test
