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

}  // namespace qelvo::test
