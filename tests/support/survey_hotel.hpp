// The hotel of the survey tests and benchmarks: a thousand TVs on the far side
// of the test network, each announcing three mDNS services and answering SSDP.
#pragma once

#include "net/lan_interface.hpp"
#include "util/json.hpp"

namespace qelvo::test {

inline constexpr int kHotelTvs = 1000;
// The brand of TV n is kHotelBrands[(n - 1) % 4], from its SSDP reply.
inline constexpr const char* kHotelBrands[] = {"Philips", "Hisense", "TCL", "Sharp"};

// The mDNS responder's set-up: every TV from `first` on announces a cast
// receiver, a remote and wireless debugging in one packet.
Json hotel_mdns(Ipv4 first);

// The SSDP responder's set-up: every TV answers the search for every device and
// the one for DIAL receivers, later than a flood's first replies, sending each
// answer twice as UPnP devices do.
Json hotel_ssdp(Ipv4 first);

}  // namespace qelvo::test
