/*
 * Builds the JSON set-ups for the mDNS and SSDP responders, both sized by kHotelTvs and starting
 * at the same kind of address, so that passing one `first` to both describes the same TVs.
 */
#include "support/survey_hotel.hpp"

namespace qelvo::test {

// {n} stays literal text in the JSON built here; no number is filled in.
Json hotel_mdns(Ipv4 first) {
  return {{"hotel",
           {{"first", ipv4_text(first)},
            {"count", kHotelTvs},
            {"services", Json::parse(R"([
               {"type": "_googlecast._tcp.local.", "name": "Room {n}", "port": 8009,
                "txt": {"fn": "Room {n}", "md": "Chromecast"}},
               {"type": "_androidtvremote2._tcp.local.", "name": "Room {n}", "port": 6466},
               {"type": "_adb-tls-connect._tcp.local.", "name": "Room {n}", "port": 37000, "txt": {"v": "1"}}])")},
            {"delay", 0.3},
            {"round_pause", 1.0}}}};
}

// The brands are copied in the order of kHotelBrands, so the brand rule stated beside that array
// depends on this loop keeping it.
Json hotel_ssdp(Ipv4 first) {
  Json brands = Json::array();
  for (auto* b : kHotelBrands) brands.push_back(b);
  return {{"group_interface", "10.77.0.2"},
          {"replies", Json::array()},
          {"hotel",
           {{"first", ipv4_text(first)},
            {"count", kHotelTvs},
            {"headers", Json::array({Json::array({"SERVER", "Linux/5.4 UPnP/1.0 {brand}"}),
                                     Json::array({"USN", "uuid:tv-{n}::upnp:rootdevice"})})},
            {"st", Json::array({"ssdp:all", "urn:dial-multiscreen-org:service:dial:1"})},
            {"brands", brands},
            {"delay", 0.5},
            {"spread", 2.5},
            {"copies", 2}}}};
}

}  // namespace qelvo::test
