// A small multicast DNS service browser of our own (no system daemon).
//
// It asks one-shot DNS-SD queries from a port of its own on 224.0.0.251:5353
// (PTR for the browsed type, then SRV and TXT for each instance, then A and
// AAAA for each host), so responders answer it directly, and it also listens
// on port 5353 for what responders multicast. It runs on its own thread and
// reports each service once it knows the service's port, TXT properties and
// at least one address, and again whenever that changes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/lan_interface.hpp"
#include "net/mdns/dns_message.hpp"

namespace qelvo::mdns {

struct ResolvedService {
  std::string full_name;     // "adb-XYZ._adb-tls-connect._tcp.local."
  std::string service_type;  // the browsed type, as given to browse()
  std::string host_name;     // the SRV target
  std::uint16_t port = 0;
  TxtData txt;                       // in record order
  std::vector<IpAddress> addresses;  // IPv4 first, then IPv6, each in arrival order

  // The value of the first TXT entry whose key matches (ASCII case ignored);
  // an entry without a value reads as the empty text. None when absent.
  std::optional<std::string> txt_value(std::string_view key) const;
  bool operator==(const ResolvedService& o) const;
};

struct ServiceEvent {
  enum class Kind { SearchStarted, ServiceFound, ServiceResolved, ServiceRemoved };
  Kind kind = Kind::SearchStarted;
  std::string full_name;    // Found, Removed
  ResolvedService service;  // Resolved
};

// The events of one browse. Thread-safe; the browser's thread fills it.
class EventStream {
 public:
  enum class Wait { Event, Timeout, Closed };
  // Waits at most `timeout` for the next event. Closed: the browser shut down
  // and every queued event was taken.
  Wait next(std::chrono::milliseconds timeout, ServiceEvent& out);
  // Without waiting; false when nothing is queued.
  bool try_next(ServiceEvent& out);

  // Used by the browser.
  void push(ServiceEvent e);
  void close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ServiceEvent> queue_;
  bool closed_ = false;
};

class Browser {
 public:
  // Opens the sockets and starts the browser's thread.
  static std::expected<std::unique_ptr<Browser>, std::string> create();
  ~Browser();  // shuts down and waits for the thread
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Interface choice (default: every up, multicast-capable IPv4 interface).
  // After disable_all_interfaces, only interfaces enabled by their address are used.
  bool disable_all_interfaces();
  bool enable_interface(const Ipv4& address);

  // Starts asking for one service type ("_adb-tls-connect._tcp.local.").
  std::expected<std::shared_ptr<EventStream>, std::string> browse(std::string_view service_type);

  // Asks the thread to stop; does not wait. Streams close once it has stopped.
  void shutdown();

 private:
  struct Impl;
  explicit Browser(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qelvo::mdns
