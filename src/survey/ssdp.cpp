#include "survey/ssdp.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "net/lan_interface.hpp"
#include "survey/brand.hpp"
#include "util/text.hpp"

namespace qelvo {

namespace {

// One datagram fits; longer replies are cut, as the search reads only headers.
constexpr std::size_t kReceiveBufferSize = 2048;

}  // namespace

std::string ssdp_request(std::string_view search_target) {
  return fmt::format(
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: {}\r\n\r\n",
      search_target);
}

std::map<std::string, std::string> parse_ssdp_headers(std::string_view text) {
  std::map<std::string, std::string> headers;
  bool first = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      first = false;
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers[ascii_lowercase(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
  }
  return headers;
}

std::optional<SsdpReply> read_ssdp_reply(const asio::ip::address& sender, std::string_view datagram) {
  if (!sender.is_v4()) return std::nullopt;
  const auto bytes = sender.to_v4().to_bytes();
  const Ipv4 v4{bytes[0], bytes[1], bytes[2], bytes[3]};
  if (!is_private_ipv4(v4)) return std::nullopt;
  const auto headers = parse_ssdp_headers(utf8_lossy(datagram));
  SsdpReply reply{ipv4_text(v4), {}, std::nullopt};
  for (auto name : kSsdpHintHeaders) {
    auto it = headers.find(std::string(name));
    if (it == headers.end()) continue;
    reply.hints.emplace_back(cut_bytes(it->second, kMaxSsdpHintBytes));
    if (!reply.brand) reply.brand = brand_from_text(reply.hints.back());
  }
  return reply;
}

void SsdpReplyFold::add(SsdpReply reply) {
  auto it = index_.find(reply.ip);
  if (it == index_.end()) {
    const auto sender = parse_ipv4(reply.ip);
    if (!sender || !senders_.take(IpAddress{*sender}, "ssdp")) return;
    if (reply.hints.size() > hint_limit_) reply.hints.resize(hint_limit_);
    index_.emplace(reply.ip, replies_.size());
    replies_.push_back(std::move(reply));
    return;
  }
  auto& known = replies_[it->second];
  for (auto& hint : reply.hints) {
    if (known.hints.size() >= hint_limit_) break;
    if (std::find(known.hints.begin(), known.hints.end(), hint) == known.hints.end())
      known.hints.push_back(std::move(hint));
  }
  if (!known.brand) known.brand = std::move(reply.brand);
}

namespace {

// Runs on a strand of its own, so the socket and the timer never see two
// handlers at once on the multi-threaded runtime.
asio::awaitable<std::vector<SsdpReply>> search_on_strand(std::chrono::milliseconds window, std::vector<Ipv4> targets) {
  using namespace asio::experimental::awaitable_operators;
  using asio::ip::udp;
  SsdpReplyFold found(std::move(targets));
  auto ex = co_await asio::this_coro::executor;
  udp::socket socket(ex);
  std::error_code ec;
  socket.open(udp::v4(), ec);
  if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
  if (ec) co_return found.take();

  const udp::endpoint group(asio::ip::make_address_v4(kSsdpGroup), kSsdpPort);
  for (auto st : kSsdpSearchTargets) {
    const std::string request = ssdp_request(st);
    auto [send_error, sent] =
        co_await socket.async_send_to(asio::buffer(request), group, asio::experimental::as_tuple(asio::use_awaitable));
    (void)send_error;  // a failed send is skipped; the next target is still asked for
    (void)sent;
  }

  std::array<char, kReceiveBufferSize> buffer{};
  asio::steady_timer timer(ex);
  const auto deadline = std::chrono::steady_clock::now() + window;
  timer.expires_at(deadline);
  // A datagram that is already waiting wins the race against the timer, so the
  // deadline is looked at on every pass, not only when the timer fires.
  while (std::chrono::steady_clock::now() < deadline) {
    udp::endpoint sender;
    auto receiving =
        socket.async_receive_from(asio::buffer(buffer), sender, asio::experimental::as_tuple(asio::use_awaitable));
    auto waiting = timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    auto either = std::move(receiving) || std::move(waiting);
    auto result = co_await std::move(either);
    if (result.index() == 1) break;  // the window has passed
    auto [receive_error, size] = std::get<0>(result);
    if (receive_error) break;
    if (auto reply = read_ssdp_reply(sender.address(), std::string_view(buffer.data(), size)))
      found.add(std::move(*reply));
  }
  co_return found.take();
}

}  // namespace

asio::awaitable<std::vector<SsdpReply>> search_ssdp(std::chrono::milliseconds window, std::vector<Ipv4> targets) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto search = asio::co_spawn(strand, search_on_strand(window, std::move(targets)), asio::use_awaitable);
  co_return co_await std::move(search);
}

}  // namespace qelvo
