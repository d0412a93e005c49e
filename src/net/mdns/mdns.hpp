// A small multicast DNS service browser of our own (no system daemon).
//
// It asks one-shot DNS-SD queries from a port of its own on 224.0.0.251:5353
// (PTR for the browsed type, then SRV and TXT for each instance, then A and
// AAAA for each host), so responders answer it directly, and it also listens
// on port 5353 for what responders multicast. It runs on its own thread and
// reports each service once it knows the service's port, TXT properties and
// at least one address, and again whenever that changes.
//
// What it holds is bounded by address and by sender, not by arrival (see
// Intake), so a network full of announcements cannot push out the devices a
// caller looks for, and a device that speaks for itself comes before whatever
// others say about it. Queries are spaced as a busy network can bear: each
// name is asked for at most once a second, many questions to a datagram, and
// at most kQueryPacketsPerSecond datagrams a second in all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/lan_interface.hpp"
#include "net/mdns/dns_message.hpp"

namespace qelvo::mdns {

// A service is held at one of its addresses; one address holds at most this
// many services of one type.
inline constexpr std::size_t kServicesPerAddress = 2;
// Addresses outside Intake::addresses that hold services, unless told otherwise.
inline constexpr std::size_t kDefaultOtherAddresses = 4096;
// Services whose address is not known yet; past this the oldest gives way.
inline constexpr std::size_t kMaxWaitingServices = 1024;
// Of those, one sender's at most; past this that sender's own oldest gives way.
inline constexpr std::size_t kMaxWaitingPerSender = 64;
// Places one sender's claims about addresses other than its own (and not
// looked for) take among the other addresses; past this its own oldest gives way.
inline constexpr std::size_t kClaimsPerSender = 16;
// Query datagrams sent a second, on average over every interface (a few more at once).
inline constexpr std::size_t kQueryPacketsPerSecond = 20;
// TXT entries are kept while their keys and values add up to at most this.
inline constexpr std::size_t kMaxTxtBytes = 1300;

// What a browser keeps when more services answer than it has room for.
//
// A service is announced by the sender of its records (the address the
// datagram came from). Held at that same address it is the device's own word;
// held at any other it is a claim. The addresses listed always have room
// (kServicesPerAddress of each type); every other address takes one of
// `other_addresses` places and gives it back when its last service goes. At
// every address the device's own services come first: they take a place even
// when the address or the pool is full, and a claim gives way to them, never
// the other way round. One sender's claims take at most kClaimsPerSender of
// the other places, and its services without an address at most
// kMaxWaitingPerSender places among the waiting; past either, its own oldest
// gives way. Records and goodbyes of a service count only from the sender that
// announced it; another sender's SRV record takes over a service not held as
// its device's own.
// A service whose full name `keep_name` accepts is held whatever its address.
// A service that finds no room is forgotten, as if it had never answered.
struct Intake {
  std::vector<Ipv4> addresses;
  std::function<bool(std::string_view full_name)> keep_name;
  std::size_t other_addresses = kDefaultOtherAddresses;
};

struct ResolvedService {
  std::string full_name;     // "adb-XYZ._adb-tls-connect._tcp.local."
  std::string service_type;  // the browsed type, as given to browse()
  std::string host_name;     // the SRV target
  std::uint16_t port = 0;
  TxtData txt;                       // in record order
  std::vector<IpAddress> addresses;  // IPv4 first, then IPv6, each in arrival order
  std::optional<Ipv4> sender;        // who announced it; own word at that address (PlaceBook)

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
//
// A resolved event still waiting replaces the older one of the same service
// (the reader gets the latest news), and a removal takes its place, so the
// queue holds at most one resolved event per service the browser holds. A
// removal is never dropped: while kMaxQueuedNotices other events wait, a
// waiting "found" notice gives way to it. Other events are dropped while
// kMaxQueuedNotices of them wait.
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

  static constexpr std::size_t kMaxQueuedNotices = 1024;

 private:
  bool take_front(ServiceEvent& out);  // under mu_

  std::mutex mu_;
  std::condition_variable cv_;
  std::list<ServiceEvent> queue_;
  std::unordered_map<std::string, std::list<ServiceEvent>::iterator> resolved_;  // waiting, by full name
  std::list<std::list<ServiceEvent>::iterator> found_;                           // waiting, oldest first
  std::size_t notices_ = 0;                                                      // waiting events of other kinds
  bool closed_ = false;
};

class Browser {
 public:
  // Opens the sockets and starts the browser's thread.
  static std::expected<std::unique_ptr<Browser>, std::string> create(Intake intake = {});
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
