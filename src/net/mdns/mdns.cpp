/*
 * Finds services by multicast DNS on one background thread and reports them through event streams.
 * Each pass of the thread takes over what callers asked for, sends the queries that are due within
 * a rate limit, and reads both sockets. A response updates instances, then their records, then
 * host addresses, and each changed instance is then given a place, put back to wait or dropped.
 * The few fields shared with callers are guarded by one mutex and announced through a pipe; the
 * tables of instances, hosts and places belong to the thread alone and need no lock.
 */
#include "net/mdns/mdns.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "net/address_budget.hpp"
#include "platform/files.hpp"

namespace qelvo::mdns {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint16_t kMdnsPort = 5353;
constexpr Ipv4 kMdnsGroup{224, 0, 0, 251};
constexpr std::size_t kMaxDatagram = 9000;
constexpr std::size_t kMaxAddressesPerFamily = 16;
// After this many queries without the missing records, an instance or host is no longer asked
// about, though records that still arrive are used.
constexpr int kMaxResolveQueries = 6;
constexpr auto kTick = 250ms;
constexpr auto kResolveScan = 100ms;
constexpr double kQueryBurst = 4;
// Questions are gathered into datagrams of at most about this many bytes.
constexpr std::size_t kQueryBytes = 1200;

// Keys of `instances` and `hosts` are made with this, so spellings that differ in case or in the
// trailing dot meet in one entry.
std::string lower_name(std::string_view name) {
  std::string out(name);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return with_trailing_dot(out);
}

bool ends_with_type(std::string_view instance_lower, std::string_view type_lower) {
  return instance_lower.size() > type_lower.size() + 1 &&
         instance_lower.substr(instance_lower.size() - type_lower.size()) == type_lower &&
         instance_lower[instance_lower.size() - type_lower.size() - 1] == '.';
}

// The entries of a TXT record, in order, while they fit kMaxTxtBytes.
TxtData cap_txt(const TxtData& txt) {
  TxtData out;
  std::size_t bytes = 0;
  for (const auto& e : txt) {
    // The extra 1 is the "=" sign. The first entry that does not fit ends the copy, so the result
    // is a leading part of the record and a later, shorter entry is not taken.
    bytes += e.key.size() + (e.value ? e.value->size() + 1 : 0);
    if (bytes > kMaxTxtBytes) break;
    out.push_back(e);
  }
  return out;
}

in_addr to_in_addr(const Ipv4& a) {
  in_addr out{};
  std::memcpy(&out.s_addr, a.data(), 4);
  return out;
}

Ipv4 from_in_addr(const in_addr& a) {
  Ipv4 out{};
  std::memcpy(out.data(), &a.s_addr, 4);
  return out;
}

using Fd = platform::UniqueFd;

std::string errno_text(std::string_view what) { return fmt::format("{}: {}", what, platform::errno_text(errno)); }

std::expected<Fd, std::string> open_udp(std::uint16_t port, bool reuse) {
  Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return std::unexpected(errno_text("socket"));
  int one = 1;
  // Sharing lets this socket bind port 5353 beside another mDNS program on the same computer. The
  // IP_PKTINFO option set further down is what lets drain tell the arrival interface; without it
  // each datagram would be dropped there.
  if (reuse) {
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  }
  ::setsockopt(s.get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
  // A LAN of many TVs answers a query all at once: room for the burst (the system caps the size).
  int receive_buffer = 1 << 20;
  ::setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  int ttl = 255;
  ::setsockopt(s.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::unexpected(errno_text("bind"));
  return s;
}

struct Interface {
  unsigned index = 0;
  Ipv4 address{};
  bool operator==(const Interface&) const = default;
};

// Up IPv4 interfaces; by default those that can multicast (loopback excluded),
// when restricted exactly those holding one of the enabled addresses.
std::vector<Interface> list_interfaces(bool all, const std::vector<Ipv4>& enabled) {
  std::vector<Interface> out;
  ifaddrs* list = nullptr;
  // A failed listing gives no interfaces, and then nothing is sent and nothing received is
  // accepted until the next interface change.
  if (::getifaddrs(&list) != 0) return out;
  for (auto* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP)) continue;
    Interface iface{::if_nametoindex(it->ifa_name),
                    from_in_addr(reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr)};
    // The adapter went away between the listing and the lookup. Index 0 must stay out of the list,
    // because drain uses it for "arrival interface unknown".
    if (iface.index == 0) continue;
    bool use = all ? ((it->ifa_flags & IFF_MULTICAST) && !(it->ifa_flags & IFF_LOOPBACK))
                   : std::find(enabled.begin(), enabled.end(), iface.address) != enabled.end();
    if (use && std::find(out.begin(), out.end(), iface) == out.end()) out.push_back(iface);
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace

// The first entry with the key decides, in any letter case. A bare "key" gives an empty string,
// the same as "key=", while a missing key gives none.
std::optional<std::string> ResolvedService::txt_value(std::string_view key) const {
  for (const auto& e : txt) {
    if (same_name(e.key, key)) return e.value.value_or(std::string{});
  }
  return std::nullopt;
}

// Addresses are compared in order, so the same set in another order counts as different.
bool ResolvedService::operator==(const ResolvedService& o) const {
  if (full_name != o.full_name || service_type != o.service_type || host_name != o.host_name || port != o.port ||
      txt != o.txt || sender != o.sender || addresses.size() != o.addresses.size())
    return false;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (addresses[i].value != o.addresses[i].value) return false;
  }
  return true;
}

// ---- EventStream ----

bool EventStream::take_front(ServiceEvent& out) {
  // The caller must hold mu_. found_ and resolved_ keep iterators into queue_, so both have to
  // forget an element that leaves it, or a later push would write to or erase a dead one. found_
  // follows queue order, so only its front can be the element taken.
  if (queue_.empty()) return false;
  if (!found_.empty() && found_.front() == queue_.begin()) found_.pop_front();
  out = std::move(queue_.front());
  queue_.pop_front();
  if (out.kind == ServiceEvent::Kind::ServiceResolved) {
    resolved_.erase(out.full_name);
  } else {
    --notices_;
  }
  return true;
}

EventStream::Wait EventStream::next(std::chrono::milliseconds timeout, ServiceEvent& out) {
  std::unique_lock g(mu_);
  // Events already queued are still delivered after close; Closed is returned only once the queue
  // is empty.
  cv_.wait_for(g, timeout, [&] { return !queue_.empty() || closed_; });
  if (take_front(out)) return Wait::Event;
  return closed_ ? Wait::Closed : Wait::Timeout;
}

bool EventStream::try_next(ServiceEvent& out) {
  std::lock_guard g(mu_);
  return take_front(out);
}

void EventStream::push(ServiceEvent e) {
  {
    std::lock_guard g(mu_);
    if (closed_) return;
    if (e.kind == ServiceEvent::Kind::ServiceResolved) {
      // At most one resolved event waits for each name: a newer one overwrites it in its place in
      // the queue. A slow reader thus gets the latest state, not a backlog.
      if (auto waiting = resolved_.find(e.full_name); waiting != resolved_.end()) {
        *waiting->second = std::move(e);
        // No wake-up is needed, because the event just replaced was announced when it was queued.
        return;
      }
      auto name = e.full_name;
      queue_.push_back(std::move(e));
      resolved_.emplace(std::move(name), std::prev(queue_.end()));
    } else if (e.kind == ServiceEvent::Kind::ServiceRemoved) {
      // Counted in both branches: when the removal overwrites a waiting resolved event, that
      // element turns into a notice, which take_front will later count down.
      ++notices_;
      if (auto waiting = resolved_.find(e.full_name); waiting != resolved_.end()) {
        *waiting->second = std::move(e);
        // The name is forgotten so that a service coming back is queued behind its removal instead
        // of overwriting it.
        resolved_.erase(waiting);
      } else {
        // A removal is never refused. At the limit the oldest unread ServiceFound makes room for
        // it, whereas other notices are themselves dropped when the queue is full.
        if (notices_ > kMaxQueuedNotices && !found_.empty()) {
          queue_.erase(found_.front());
          found_.pop_front();
          --notices_;
        }
        queue_.push_back(std::move(e));
      }
    } else {
      if (notices_ >= kMaxQueuedNotices) return;
      queue_.push_back(std::move(e));
      ++notices_;
      if (queue_.back().kind == ServiceEvent::Kind::ServiceFound) found_.push_back(std::prev(queue_.end()));
    }
  }
  cv_.notify_all();
}

void EventStream::close() {
  {
    std::lock_guard g(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

// ---- Browser ----

struct Browser::Impl {
  explicit Impl(Intake in)
      : keep_name(std::move(in.keep_name)),
        budget(std::move(in.addresses), in.other_addresses, kServicesPerAddress, kClaimsPerSender) {}

  Fd query;   // one-shot queries go out from here; responders answer it directly
  Fd listen;  // port 5353, joined to the group; may be absent when the port is taken
  // The read end sits in the thread's poll, and callers write to the other end after changing a
  // field under `mu`.
  Fd wake_read, wake_write;
  std::thread thread;

  // Shared with callers, under mu.
  std::mutex mu;
  // Never goes back to false, so a browser that was shut down stays so.
  bool stop = false;
  bool all_interfaces = true;
  std::vector<Ipv4> enabled;
  // Starts true so that the thread's first pass lists the interfaces without being asked.
  bool interfaces_changed = true;
  std::vector<std::pair<std::string, std::shared_ptr<EventStream>>> new_browses;

  // The thread's own state.
  struct Browse {
    std::string type;        // as given
    std::string type_lower;  // compared against
    std::shared_ptr<EventStream> stream;
    Clock::time_point next_query{};
    Clock::duration interval = 1s;
  };
  // A service instance is either waiting (no address known yet, in `waiting`)
  // or held at one of its host's addresses (its `place`).
  struct Instance {
    std::uint64_t id = 0;  // its entry in `budget`
    Ipv4 sender{};         // who announced it: only its records count
    std::string full_name;
    std::string type_lower;
    std::optional<SrvData> srv;
    std::optional<TxtData> txt;
    std::string host;  // lower-case SRV target, a key of `hosts`; empty without SRV
    std::optional<IpAddress> place;
    bool place_from_budget = false;  // a kept name takes no place from the budget
    // Its number in `waiting` and `waiting_by_sender`; set exactly while it is listed in both.
    std::optional<std::uint64_t> waiting_since;
    // Set with the first ServiceResolved. Only a reported instance sends ServiceRemoved when it is
    // dropped.
    bool reported = false;
    Clock::time_point next_query{};
    int queries = 0;
  };
  // An address of a host and the sender that gave it.
  template <class A>
  struct Heard {
    A address;
    Ipv4 from;
    bool operator==(const Heard&) const = default;
  };
  // A host some instance's SRV record points to; gone with its last instance.
  struct Host {
    std::string name;  // as the SRV record gave it
    std::vector<Heard<Ipv4>> v4;
    std::vector<Heard<Ipv6>> v6;
    std::set<std::string> users;  // instance keys
    Clock::time_point next_query{};
    int queries = 0;
  };
  std::vector<Browse> browses;
  // A std::map keeps references to its elements valid while others come and go. The code relies on
  // this when it holds an Instance& and drops a different instance.
  std::map<std::string, Instance> instances;           // by lower-case full name
  std::map<std::string, Host> hosts;                   // by lower-case host name
  std::map<std::uint64_t, std::string> instance_keys;  // by id
  std::uint64_t instance_count = 0;
  std::map<std::uint64_t, std::string> waiting;  // instance keys without a place, oldest first
  std::map<Ipv4, std::map<std::uint64_t, std::string>> waiting_by_sender;  // the same, by sender
  std::uint64_t waiting_count = 0;
  // Query datagrams that may be sent now; refilled at kQueryPacketsPerSecond.
  double query_tokens = kQueryBurst;
  Clock::time_point tokens_at = Clock::now();
  std::set<std::string> touched;  // instances whose records changed in the packet at hand
  Clock::time_point next_resolve_scan{};
  std::function<bool(std::string_view)> keep_name;
  PlaceBook budget;
  std::vector<Interface> interfaces;
  std::vector<Ipv4> joined;

  // The pipe does not block. If it is full, a wake-up is already pending, so a failed write loses
  // nothing.
  void wake() {
    char b = 1;
    [[maybe_unused]] auto n = ::write(wake_write.get(), &b, 1);
  }

  void run();
  void apply_changes();
  void refresh_interfaces(bool all, const std::vector<Ipv4>& only);
  void send_due_queries(Clock::time_point now);
  void send_query(const std::vector<Question>& questions);
  void drain(int fd);
  void handle(const Message& msg, const Ipv4& sender);

  void add_instance(std::string key, const std::string& full_name, const std::string& type_lower, const Ipv4& sender);
  void leave_waiting(Instance& inst);
  void drop_instance(const std::string& key);
  void set_srv(const std::string& key, Instance& inst, std::optional<SrvData> srv);
  void make_waiting(const std::string& key, Instance& inst);
  void give_back_place(Instance& inst);
  void settle(const std::string& key);
  bool find_place(Instance& inst, std::vector<IpAddress> addresses);
  std::vector<IpAddress> addresses_of(const Instance& inst) const;
  std::optional<ResolvedService> view(const Instance& inst) const;
  // Each browse of the type gets its own copy, and a resolved service carries the type as that
  // caller spelled it.
  void emit(const std::string& type_lower, const ServiceEvent& e) {
    for (auto& b : browses) {
      if (b.type_lower != type_lower) continue;
      auto copy = e;
      if (copy.kind == ServiceEvent::Kind::ServiceResolved) copy.service.service_type = b.type;
      b.stream->push(std::move(copy));
    }
  }
};

std::expected<std::unique_ptr<Browser>, std::string> Browser::create(Intake intake) {
  auto impl = std::make_unique<Impl>(std::move(intake));
  auto query = open_udp(0, false);
  if (!query) return std::unexpected(query.error());
  impl->query = std::move(*query);
  // Failing to open this socket is accepted: answers sent directly to the query socket are still
  // received.
  if (auto listen = open_udp(kMdnsPort, true)) impl->listen = std::move(*listen);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe"));
  impl->wake_read = Fd(pipe_fds[0]);
  impl->wake_write = Fd(pipe_fds[1]);
  try {
    // Started last because the thread polls the sockets and the pipe at once. The pointer stays
    // good when the unique_ptr is moved into the Browser, since the Impl itself does not move.
    impl->thread = std::thread([p = impl.get()] { p->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("thread: ") + e.what());
  }
  return std::unique_ptr<Browser>(new Browser(std::move(impl)));
}

Browser::Browser(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The thread works on the Impl, so it has to end before that is freed. `keep_name` is called on
// this thread, so whatever it refers to must live until the join is done.
Browser::~Browser() {
  shutdown();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool Browser::disable_all_interfaces() {
  {
    std::lock_guard g(impl_->mu);
    if (impl_->stop) return false;
    // From here on only addresses enabled later are used. Clearing the list also forgets the ones
    // enabled before, so callers disable first and then enable.
    impl_->all_interfaces = false;
    impl_->enabled.clear();
    impl_->interfaces_changed = true;
  }
  impl_->wake();
  return true;
}

bool Browser::enable_interface(const Ipv4& address) {
  {
    std::lock_guard g(impl_->mu);
    if (impl_->stop) return false;
    // While all interfaces are in use the address is only remembered and restricts nothing.
    if (std::find(impl_->enabled.begin(), impl_->enabled.end(), address) == impl_->enabled.end())
      impl_->enabled.push_back(address);
    impl_->interfaces_changed = true;
  }
  impl_->wake();
  return true;
}

std::expected<std::shared_ptr<EventStream>, std::string> Browser::browse(std::string_view service_type) {
  auto type = with_trailing_dot(service_type);
  // A query of just the 12 header bytes means that build_query left the name out, as it does for
  // "a..b".
  if (build_query({{type, RecordType::Ptr}}).size() <= 12) return std::unexpected(std::string("invalid service type"));
  auto stream = std::make_shared<EventStream>();
  {
    std::lock_guard g(impl_->mu);
    if (impl_->stop) return std::unexpected(std::string("browser is shut down"));
    impl_->new_browses.emplace_back(type, stream);
  }
  impl_->wake();
  return stream;
}

// Returns without waiting. The thread closes the streams when it notices `stop`, and calling this
// again changes nothing.
void Browser::shutdown() {
  {
    std::lock_guard g(impl_->mu);
    impl_->stop = true;
  }
  impl_->wake();
}

void Browser::Impl::run() {
  for (;;) {
    {
      std::lock_guard g(mu);
      if (stop) break;
    }
    // Comes before the queries, so a new browse is asked about in the same pass and over the
    // current interfaces.
    apply_changes();
    auto now = Clock::now();
    send_due_queries(now);

    auto next = now + kTick;
    for (auto& b : browses) next = std::min(next, b.next_query);
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    // A due time already past would give a negative number, which poll takes as "wait for ever";
    // the clamp turns it into 0.
    int timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, kTick.count()));

    pollfd fds[3] = {{wake_read.get(), POLLIN, 0}, {query.get(), POLLIN, 0}, {listen.get(), POLLIN, 0}};
    // The listening socket stands last in the array so that it can be left out by passing 2 when
    // it is absent.
    int n = ::poll(fds, listen.get() >= 0 ? 3 : 2, timeout);
    // Covers a timeout as well as an interrupted poll; both go back to look at `stop` and at what
    // is due.
    if (n <= 0) continue;
    if (fds[0].revents) {
      char buf[64];
      // Emptied completely, otherwise the next poll would return at once for wake-ups already
      // dealt with.
      while (::read(wake_read.get(), buf, sizeof buf) > 0) {
      }
    }
    if (fds[1].revents & POLLIN) drain(query.get());
    if (listen.get() >= 0 && (fds[2].revents & POLLIN)) drain(listen.get());
  }
  for (auto& b : browses) b.stream->close();
  std::lock_guard g(mu);
  // Streams handed in but not yet taken over are closed as well. browse checks `stop` under the
  // same mutex, so a stream is either refused there or closed here, and no reader is left waiting
  // on it.
  for (auto& [type, stream] : new_browses) stream->close();
  new_browses.clear();
}

void Browser::Impl::apply_changes() {
  std::vector<std::pair<std::string, std::shared_ptr<EventStream>>> added;
  bool changed = false;
  bool all = true;
  std::vector<Ipv4> only;
  {
    std::lock_guard g(mu);
    // Requests are taken out under the lock and handled after it, so callers do not wait while
    // adapters are listed or events pushed.
    added.swap(new_browses);
    changed = std::exchange(interfaces_changed, false);
    all = all_interfaces;
    only = enabled;
  }
  if (changed) refresh_interfaces(all, only);
  for (auto& [type, stream] : added) {
    stream->push(ServiceEvent{ServiceEvent::Kind::SearchStarted, type, {}});
    browses.push_back(Browse{type, lower_name(type), stream, Clock::now(), 1s});
    // Services already known for this type are reported to the new stream at once.
    for (auto& [key, inst] : instances) {
      // Only instances reported before are replayed. One still incomplete reaches this stream
      // through emit once it is settled.
      if (inst.type_lower != browses.back().type_lower || !inst.reported) continue;
      if (auto svc = view(inst)) {
        svc->service_type = type;
        stream->push(ServiceEvent{ServiceEvent::Kind::ServiceResolved, inst.full_name, std::move(*svc)});
      }
    }
  }
}

void Browser::Impl::refresh_interfaces(bool all, const std::vector<Ipv4>& only) {
  interfaces = list_interfaces(all, only);
  // The list above is needed even without the listening socket, because queries go out by it and
  // drain filters by it.
  if (listen.get() < 0) return;
  std::vector<Ipv4> wanted;
  for (auto& i : interfaces) wanted.push_back(i.address);
  for (auto& a : joined) {
    if (std::find(wanted.begin(), wanted.end(), a) != wanted.end()) continue;
    ip_mreq m{to_in_addr(kMdnsGroup), to_in_addr(a)};
    ::setsockopt(listen.get(), IPPROTO_IP, IP_DROP_MEMBERSHIP, &m, sizeof m);
  }
  std::vector<Ipv4> now_joined;
  for (auto& a : wanted) {
    ip_mreq m{to_in_addr(kMdnsGroup), to_in_addr(a)};
    bool had = std::find(joined.begin(), joined.end(), a) != joined.end();
    // A group already joined is not joined again, since a second join fails and the address would
    // then drop out of `joined`. An address whose join failed is left out and tried again at the
    // next change.
    if (had || ::setsockopt(listen.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0) now_joined.push_back(a);
  }
  joined = std::move(now_joined);
}

void Browser::Impl::send_query(const std::vector<Question>& questions) {
  if (questions.empty()) return;
  auto packet = build_query(questions);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kMdnsPort);
  to.sin_addr = to_in_addr(kMdnsGroup);
  for (auto& iface : interfaces) {
    in_addr a = to_in_addr(iface.address);
    // Without this skip the datagram would leave through the interface set before it.
    if (::setsockopt(query.get(), IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a) != 0) continue;
    ::sendto(query.get(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
}

void Browser::Impl::send_due_queries(Clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - tokens_at).count();
  tokens_at = now;
  // Unused allowance builds up only to the burst. One datagram costs one token per interface: with
  // 2 interfaces and 4 tokens two datagrams may go out, and a third would need 6.
  query_tokens = std::min(kQueryBurst, query_tokens + elapsed * static_cast<double>(kQueryPacketsPerSecond));
  const std::size_t per_datagram = std::max<std::size_t>(interfaces.size(), 1);
  // Questions are taken while the datagrams they fill may be sent; what does not fit waits
  // for the next scan, still due.
  std::vector<std::vector<Question>> datagrams;
  // Starts as if a datagram were full, so the first question opens one and `datagrams.back()`
  // always has something to refer to.
  std::size_t bytes = kQueryBytes;
  // Slightly high for a name with a trailing dot: "tv.local." has 9 characters and takes 10 bytes
  // plus 4 for type and class, and is counted as 15.
  auto size_of = [](const std::string& name) { return name.size() + 6; };  // name, type and class
  auto fits = [&](std::size_t size) {
    const std::size_t more = bytes + size > kQueryBytes ? 1 : 0;
    return static_cast<double>((datagrams.size() + more) * per_datagram) <= query_tokens;
  };
  auto ask = [&](const std::string& name, RecordType type) {
    const std::size_t size = size_of(name);
    if (bytes + size > kQueryBytes) {
      datagrams.emplace_back();
      bytes = 12;
    }
    datagrams.back().push_back({name, type});
    bytes += size;
  };
  for (auto& b : browses) {
    if (now < b.next_query || !fits(size_of(b.type))) continue;
    ask(b.type, RecordType::Ptr);
    // The wait is used before it is doubled, so a browse is asked again after 1, 2, 4, 8, 16, 32
    // and then every 60 seconds at the earliest.
    b.next_query = now + b.interval;
    b.interval = std::min<Clock::duration>(b.interval * 2, 60s);
  }
  // Instances and hosts are asked about at most once a second each, so looking
  // them over a few times a second is enough, however busy the network. The
  // longest due go first, so names that keep coming never starve older ones.
  if (now >= next_resolve_scan) {
    next_resolve_scan = now + kResolveScan;
    struct Due {
      Clock::time_point since;
      Instance* inst = nullptr;
      Host* host = nullptr;
    };
    std::vector<Due> due;
    for (auto& [key, inst] : instances) {
      if ((inst.srv && inst.txt) || inst.queries >= kMaxResolveQueries || now < inst.next_query) continue;
      due.push_back({inst.next_query, &inst, nullptr});
    }
    for (auto& [key, host] : hosts) {
      // One address of either family is enough to stop asking about a host.
      if (!host.v4.empty() || !host.v6.empty() || host.queries >= kMaxResolveQueries || now < host.next_query) continue;
      due.push_back({host.next_query, nullptr, &host});
    }
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.since < b.since; });
    for (auto& d : due) {
      // Room is checked for both questions together, even if an instance lacks only one record.
      // The loop stops instead of trying a shorter name, so later entries cannot overtake the one
      // that has waited longest.
      if (!fits(2 * size_of(d.inst ? d.inst->full_name : d.host->name))) break;
      if (d.inst) {
        if (!d.inst->srv) ask(d.inst->full_name, RecordType::Srv);
        if (!d.inst->txt) ask(d.inst->full_name, RecordType::Txt);
        d.inst->next_query = now + 1s;
        ++d.inst->queries;
      } else {
        ask(d.host->name, RecordType::A);
        ask(d.host->name, RecordType::Aaaa);
        d.host->next_query = now + 1s;
        ++d.host->queries;
      }
    }
  }
  for (const auto& questions : datagrams) {
    send_query(questions);
    query_tokens -= static_cast<double>(per_datagram);
  }
}

void Browser::Impl::drain(int fd) {
  std::vector<std::uint8_t> buf(kMaxDatagram);
  // A bounded number of reads per call lets the thread get back to `stop` and its queries on a
  // busy network. Datagrams left over make the next poll return at once.
  for (int count = 0; count < 64; ++count) {
    sockaddr_in from{};
    iovec iov{buf.data(), buf.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &msg, 0);
    if (n < 0) return;
    if (msg.msg_flags & MSG_TRUNC) continue;  // larger than any mDNS datagram we accept
    // mDNS responses come from port 5353, so anything sent from another port is ignored.
    if (ntohs(from.sin_port) != kMdnsPort) continue;
    unsigned ifindex = 0;
    for (auto* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        ifindex = static_cast<unsigned>(info.ipi_ifindex);
      }
    }
    // A datagram without the packet information keeps index 0, which matches no listed interface.
    bool ours = std::any_of(interfaces.begin(), interfaces.end(), [&](auto& i) { return i.index == ifindex; });
    if (!ours) continue;
    auto parsed = parse_message(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
    // Queries from others are ignored. The source address taken here is the identity by which
    // instances, addresses and places are attributed from now on.
    if (parsed && parsed->response) handle(*parsed, from_in_addr(from.sin_addr));
  }
}

void Browser::Impl::handle(const Message& msg, const Ipv4& sender) {
  // Instances first, so that their SRV and TXT records in the same packet count,
  // then their records, then the addresses of their hosts; where each changed
  // instance is held is settled once the whole packet is read.
  for (const auto& rr : msg.records) {
    auto* target = std::get_if<std::string>(&rr.data);
    if (rr.type != static_cast<std::uint16_t>(RecordType::Ptr) || rr.rrclass != 1 || !target) continue;
    auto type_lower = lower_name(rr.name);
    auto it = std::find_if(browses.begin(), browses.end(), [&](auto& b) { return b.type_lower == type_lower; });
    if (it == browses.end()) continue;
    auto key = lower_name(*target);
    if (!ends_with_type(key, type_lower)) continue;
    auto known = instances.find(key);
    // A TTL of 0 withdraws the service, and only the sender it is attributed to can do that. A
    // repeated announcement of a known instance changes nothing here.
    if (rr.ttl == 0) {
      if (known != instances.end() && known->second.sender == sender) drop_instance(key);
    } else if (known == instances.end()) {
      add_instance(std::move(key), *target, type_lower, sender);
    }
  }
  for (const auto& rr : msg.records) {
    if (rr.rrclass != 1) continue;
    auto it = instances.find(lower_name(rr.name));
    if (it == instances.end()) continue;
    auto& inst = it->second;
    auto* srv = std::get_if<SrvData>(&rr.data);
    if (inst.sender != sender) {
      // Another sender's word about the service: it counts only when it announces the service
      // anew and the service is not held as its device's own.
      if (!srv || rr.ttl == 0 || budget.own(inst.id)) continue;
      // Both calls must come before the sender is changed: leave_waiting looks up the per-sender
      // list by `inst.sender`, and under the new address the old entry would stay behind.
      give_back_place(inst);
      leave_waiting(inst);
      inst.sender = sender;
      // The TXT data was the previous sender's word. The SRV data needs no reset because set_srv
      // below replaces it.
      inst.txt.reset();
      inst.queries = 0;
      inst.next_query = Clock::now();
      make_waiting(it->first, inst);
      // Marked here as well, because set_srv returns early without marking when the new sender
      // repeats the same SRV data.
      touched.insert(it->first);
    }
    if (srv) {
      set_srv(it->first, inst, rr.ttl == 0 ? std::nullopt : std::optional<SrvData>(*srv));
    } else if (auto* txt = std::get_if<TxtData>(&rr.data)) {
      auto kept = rr.ttl == 0 ? std::nullopt : std::optional<TxtData>(cap_txt(*txt));
      // Compared after capping, so a repeated record causes no new event even when it is longer
      // than what is kept.
      if (inst.txt == kept) continue;
      inst.txt = std::move(kept);
      touched.insert(it->first);
    }
  }
  std::vector<std::string> flushed;  // host/family pairs replaced by this packet
  for (const auto& rr : msg.records) {
    auto* v4 = std::get_if<Ipv4>(&rr.data);
    auto* v6 = std::get_if<Ipv6>(&rr.data);
    if (rr.rrclass != 1 || (!v4 && !v6)) continue;
    auto key = lower_name(rr.name);
    auto found = hosts.find(key);
    if (found == hosts.end()) continue;  // nobody's host: not kept
    auto& host = found->second;
    // Copies from before the record, so that a record which clears the list and adds the same
    // address back does not count as a change.
    const auto before_v4 = host.v4;
    const auto before_v6 = host.v6;
    auto flush_key = key + (v4 ? "/4" : "/6");
    // A sender replaces or withdraws only the addresses it gave itself; an address given by
    // the device that holds it is its own word and stays with it.
    auto from_sender = [&](const auto& heard) { return heard.from == sender; };
    // Clears once per host and family in a packet. Of two A records that both carry the flag, the
    // first removes the sender's old addresses and the second is added beside it.
    if (rr.cache_flush && std::find(flushed.begin(), flushed.end(), flush_key) == flushed.end()) {
      flushed.push_back(flush_key);
      if (v4)
        std::erase_if(host.v4, from_sender);
      else
        std::erase_if(host.v6, from_sender);
    }
    auto update = [&](auto& list, const auto& addr) {
      auto pos = std::find_if(list.begin(), list.end(), [&](const auto& heard) { return heard.address == addr; });
      if (rr.ttl == 0) {
        if (pos != list.end() && pos->from == sender) list.erase(pos);
      } else if (pos == list.end()) {
        if (list.size() < kMaxAddressesPerFamily) list.push_back({addr, sender});
      } else if (IpAddress{addr}.value == IpAddress{sender}.value) {
        pos->from = sender;
      }
    };
    if (v4)
      update(host.v4, *v4);
    else
      update(host.v6, *v6);
    if (host.v4 != before_v4 || host.v6 != before_v6) touched.insert(host.users.begin(), host.users.end());
  }
  // The set is moved out first because settling can drop instances, and drop_instance erases from
  // `touched`. Keys dropped along the way are skipped by settle.
  auto settling = std::exchange(touched, {});
  for (const auto& key : settling) settle(key);
}

void Browser::Impl::add_instance(std::string key, const std::string& full_name, const std::string& type_lower,
                                 const Ipv4& sender) {
  auto it = instances.emplace(std::move(key), Instance{}).first;
  auto& inst = it->second;
  // Numbers are not reused, so an id returned by the budget cannot come to mean a later instance.
  inst.id = instance_count++;
  inst.sender = sender;
  instance_keys.emplace(inst.id, it->first);
  inst.full_name = full_name;
  inst.type_lower = type_lower;
  inst.next_query = Clock::now();
  make_waiting(it->first, inst);
}

void Browser::Impl::make_waiting(const std::string& key, Instance& inst) {
  if (inst.waiting_since) return;
  // The sender's own oldest gives way first, so one sender never pushes out another's.
  const auto sender = inst.sender;
  // The list is looked up anew each round because dropping its last entry removes it.
  for (;;) {
    auto mine = waiting_by_sender.find(sender);
    if (mine == waiting_by_sender.end() || mine->second.size() < kMaxWaitingPerSender) break;
    // The key is copied because drop_instance erases the very map entry it comes from.
    drop_instance(std::string(mine->second.begin()->second));
  }
  while (waiting.size() >= kMaxWaitingServices) drop_instance(std::string(waiting.begin()->second));
  // Numbers only rise, so the first entry of each map is the oldest.
  inst.waiting_since = waiting_count++;
  waiting.emplace(*inst.waiting_since, key);
  waiting_by_sender[sender].emplace(*inst.waiting_since, key);
}

void Browser::Impl::leave_waiting(Instance& inst) {
  if (!inst.waiting_since) return;
  waiting.erase(*inst.waiting_since);
  if (auto mine = waiting_by_sender.find(inst.sender); mine != waiting_by_sender.end()) {
    mine->second.erase(*inst.waiting_since);
    // Empty lists are removed, so senders without a waiting instance leave nothing behind.
    if (mine->second.empty()) waiting_by_sender.erase(mine);
  }
  inst.waiting_since.reset();
}

void Browser::Impl::give_back_place(Instance& inst) {
  if (inst.place && inst.place_from_budget) budget.give_back(inst.id);
  inst.place.reset();
  inst.place_from_budget = false;
}

void Browser::Impl::set_srv(const std::string& key, Instance& inst, std::optional<SrvData> srv) {
  if (inst.srv == srv) return;
  // A withdrawn SRV record gives an empty key. It matches no host, because lower_name always ends
  // its result with a dot.
  auto host_key = srv ? lower_name(srv->target) : std::string();
  // A new port or priority on the same target leaves the host, its addresses and its query count
  // as they are.
  if (host_key != inst.host) {
    if (auto old = hosts.find(inst.host); old != hosts.end()) {
      old->second.users.erase(key);
      if (old->second.users.empty()) hosts.erase(old);
    }
    if (srv) {
      auto& host = hosts[host_key];
      // An empty name marks a host just created, as a parsed target is at least ".". Only then is
      // it made due at once; a further user does not restart its schedule.
      if (host.name.empty()) {
        host.name = srv->target;
        host.next_query = Clock::now();
      }
      host.users.insert(key);
    }
    inst.host = std::move(host_key);
  }
  inst.srv = std::move(srv);
  touched.insert(key);
}

// `key` must not refer into `waiting`, `waiting_by_sender` or `instance_keys`: their entries are
// erased here while the key is still needed.
void Browser::Impl::drop_instance(const std::string& key) {
  auto it = instances.find(key);
  if (it == instances.end()) return;
  auto& inst = it->second;
  leave_waiting(inst);
  give_back_place(inst);
  instance_keys.erase(inst.id);
  if (auto host = hosts.find(inst.host); host != hosts.end()) {
    host->second.users.erase(key);
    if (host->second.users.empty()) hosts.erase(host);
  }
  touched.erase(key);
  if (inst.reported) emit(inst.type_lower, ServiceEvent{ServiceEvent::Kind::ServiceRemoved, inst.full_name, {}});
  instances.erase(it);
}

// IPv4 addresses come first, which decides the place of a kept name, as find_place takes the front
// one.
std::vector<IpAddress> Browser::Impl::addresses_of(const Instance& inst) const {
  std::vector<IpAddress> out;
  auto h = hosts.find(inst.host);
  if (!inst.srv || h == hosts.end()) return out;
  for (auto& heard : h->second.v4) out.push_back(IpAddress{heard.address});
  for (auto& heard : h->second.v6) out.push_back(IpAddress{heard.address});
  return out;
}

std::optional<ResolvedService> Browser::Impl::view(const Instance& inst) const {
  auto addresses = addresses_of(inst);
  // A service is complete with a place, SRV and TXT data and at least one address; an empty TXT
  // record counts as data.
  if (!inst.place || !inst.srv || !inst.txt || addresses.empty()) return std::nullopt;
  ResolvedService svc;
  svc.full_name = inst.full_name;
  svc.host_name = inst.srv->target;
  svc.port = inst.srv->port;
  svc.txt = *inst.txt;
  svc.addresses = std::move(addresses);
  svc.sender = inst.sender;
  return svc;
}

// Keeps the place of a changed instance while its host still has that address,
// otherwise finds it a new one: back among the waiting without an address,
// forgotten when no address has room. Reports it once it is complete.
void Browser::Impl::settle(const std::string& key) {
  auto it = instances.find(key);
  if (it == instances.end()) return;
  auto& inst = it->second;
  auto addresses = addresses_of(inst);
  // Further addresses of the host do not move an instance: it changes place only when its own
  // address is gone.
  const bool keeps_place = inst.place && std::any_of(addresses.begin(), addresses.end(),
                                                     [&](const IpAddress& a) { return a.value == inst.place->value; });
  if (!keeps_place) {
    // Remembered before the place is cleared, so that moving from one address to another is not
    // announced as a new find.
    const bool was_held = inst.place.has_value();
    give_back_place(inst);
    if (addresses.empty()) {
      make_waiting(key, inst);
      return;
    }
    if (!find_place(inst, std::move(addresses))) {
      drop_instance(key);
      return;
    }
    leave_waiting(inst);
    if (!was_held && !inst.reported)
      emit(inst.type_lower, ServiceEvent{ServiceEvent::Kind::ServiceFound, inst.full_name, {}});
  }
  // A change that leaves the service incomplete sends nothing, and the last report stands.
  if (auto svc = view(inst)) {
    inst.reported = true;
    emit(inst.type_lower, ServiceEvent{ServiceEvent::Kind::ServiceResolved, inst.full_name, std::move(*svc)});
  }
}

bool Browser::Impl::find_place(Instance& inst, std::vector<IpAddress> addresses) {
  // Needs at least one address, which settle makes sure of before calling. Kept names bypass the
  // budget, so its limits cannot turn them away.
  if (keep_name && keep_name(inst.full_name)) {
    inst.place = addresses.front();
    return true;
  }
  // The sender's own address first (its own word), then addresses looked for, so a service
  // never spends an other place it does not need.
  const IpAddress sender{inst.sender};
  // The second partition keeps the order of the first. With .9, .5 (looked for) and .7 (the
  // sender), the first gives .5, .9, .7 and the second .7, .5, .9.
  std::stable_partition(addresses.begin(), addresses.end(), [&](const IpAddress& a) { return budget.wanted(a); });
  std::stable_partition(addresses.begin(), addresses.end(),
                        [&](const IpAddress& a) { return a.value == sender.value; });
  std::vector<PlaceBook::Id> gave_way;
  bool placed = false;
  for (const auto& a : addresses) {
    if (!budget.take(inst.id, a, inst.type_lower, inst.sender, gave_way)) continue;
    inst.place = a;
    inst.place_from_budget = true;
    placed = true;
    break;
  }
  // These entries have already lost their places in the book, so their instances must go too. They
  // are dropped whether or not this one was placed.
  for (auto id : gave_way) {
    if (auto key = instance_keys.find(id); key != instance_keys.end()) drop_instance(std::string(key->second));
  }
  return placed;
}

}  // namespace qelvo::mdns
