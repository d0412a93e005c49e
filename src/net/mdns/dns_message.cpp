/*
 * Turns mDNS datagrams into records and questions into datagrams. Parsing walks one position
 * through header, questions and records, and hands names to a reader that may jump backwards in
 * the packet while the position moves on only past the bytes in place. All functions are
 * stateless, and results own their strings, so the packet buffer can be reused once parsing
 * returns.
 */
#include "net/mdns/dns_message.hpp"

namespace qelvo::mdns {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxNameWire = 255;
constexpr int kMaxPointerJumps = 64;

// Like be32, this does no bounds check: the caller must have made sure that the bytes from `at` on
// exist.
std::uint16_t be16(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint16_t>((p[at] << 8) | p[at + 1]);
}
std::uint32_t be32(std::span<const std::uint8_t> p, std::size_t at) {
  return (std::uint32_t{p[at]} << 24) | (std::uint32_t{p[at + 1]} << 16) | (std::uint32_t{p[at + 2]} << 8) |
         std::uint32_t{p[at + 3]};
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A name inside RDATA must end within the RDATA (pointers may reach back anywhere earlier).
std::optional<std::string> read_rdata_name(std::span<const std::uint8_t> packet, std::size_t at, std::size_t end) {
  // The packet is cut at the end of the record but still starts at its first byte, so pointer
  // targets, which count from there, keep their meaning.
  auto name = read_name(packet.first(end), at);
  if (!name || at != end) return std::nullopt;
  return name;
}

}  // namespace

// On failure `offset` may already have moved, because it is set at the first pointer; callers must
// not go on from it.
std::optional<std::string> read_name(std::span<const std::uint8_t> packet, std::size_t& offset) {
  std::string name;
  std::size_t pos = offset;
  std::size_t segment_start = offset;  // every pointer must go strictly before this
  std::size_t wire = 0;
  bool jumped = false;
  int jumps = 0;
  for (;;) {
    if (pos >= packet.size()) return std::nullopt;
    const std::uint8_t len = packet[pos];
    if ((len & 0xC0) == 0xC0) {
      if (pos + 1 >= packet.size()) return std::nullopt;
      const std::size_t target = static_cast<std::size_t>(((len & 0x3F) << 8) | packet[pos + 1]);
      // Each jump must land before the start of the stretch being read, so the starts only fall
      // and the walk ends. With a name at 40 pointing to 12, a pointer met at 20 that leads back
      // to 12 is refused, since 12 is not before 12.
      if (target >= segment_start || ++jumps > kMaxPointerJumps) return std::nullopt;
      if (!jumped) offset = pos + 2;
      jumped = true;
      pos = segment_start = target;
      continue;
    }
    if ((len & 0xC0) != 0) return std::nullopt;  // 0x40 and 0x80 label kinds are not used
    if (len == 0) {
      if (!jumped) offset = pos + 1;
      // The root name has no labels and is returned as ".", so a successful read never gives an
      // empty string.
      if (name.empty()) name.push_back('.');
      return name;
    }
    wire += len + 1u;
    // The extra 1 is the closing zero byte, so the limit covers the whole uncompressed name.
    // Pointer bytes are not counted.
    if (wire + 1 > kMaxNameWire || pos + 1 + len > packet.size()) return std::nullopt;
    name.append(reinterpret_cast<const char*>(packet.data() + pos + 1), len);
    name.push_back('.');
    pos += 1 + len;
  }
}

std::optional<TxtData> parse_txt(std::span<const std::uint8_t> rdata) {
  TxtData out;
  std::size_t pos = 0;
  // Empty data gives an empty list, which is a valid result. A string that runs past the end
  // refuses the whole record, not just that entry.
  while (pos < rdata.size()) {
    const std::size_t len = rdata[pos];
    if (pos + 1 + len > rdata.size()) return std::nullopt;
    std::string_view s(reinterpret_cast<const char*>(rdata.data() + pos + 1), len);
    pos += 1 + len;
    if (s.empty()) continue;
    auto eq = s.find('=');
    if (eq == 0) continue;  // no key: ignored
    if (eq == std::string_view::npos) {
      out.push_back({std::string(s), std::nullopt});
    } else {
      out.push_back({std::string(s.substr(0, eq)), std::string(s.substr(eq + 1))});
    }
  }
  return out;
}

std::optional<Message> parse_message(std::span<const std::uint8_t> packet) {
  if (packet.size() < kHeaderSize) return std::nullopt;
  Message msg;
  msg.id = be16(packet, 0);
  const std::uint16_t flags = be16(packet, 2);
  msg.response = (flags & 0x8000) != 0;
  if (((flags >> 11) & 0xF) != 0 || (flags & 0xF) != 0) return std::nullopt;  // opcode and rcode must be 0
  const std::size_t questions = be16(packet, 4);
  // Added up as size_t because three 16-bit counts can reach 196605. The sum only bounds the loop;
  // nothing is reserved from it.
  const std::size_t records = std::size_t{be16(packet, 6)} + be16(packet, 8) + be16(packet, 10);

  std::size_t pos = kHeaderSize;
  for (std::size_t i = 0; i < questions; ++i) {
    // Questions are read only to step over them. The 4 bytes are type and class; without them the
    // first record could not be found.
    if (!read_name(packet, pos) || pos + 4 > packet.size()) return std::nullopt;
    pos += 4;
  }
  for (std::size_t i = 0; i < records; ++i) {
    auto name = read_name(packet, pos);
    // The fixed part after the name takes 10 bytes: type 2, class 2, TTL 4 and data length 2.
    if (!name || pos + 10 > packet.size()) break;
    ResourceRecord rr;
    rr.name = std::move(*name);
    rr.type = be16(packet, pos);
    const std::uint16_t cls = be16(packet, pos + 2);
    rr.rrclass = cls & 0x7FFF;
    rr.cache_flush = (cls & 0x8000) != 0;
    rr.ttl = be32(packet, pos + 4);
    const std::size_t rdlen = be16(packet, pos + 8);
    const std::size_t start = pos + 10;
    const std::size_t end = start + rdlen;
    if (end > packet.size()) break;  // truncated: nothing after it can be located
    // Moved on before the data is looked at, so a record with malformed data can be skipped and
    // the next one still starts at the right byte.
    pos = end;
    auto rdata = packet.subspan(start, rdlen);
    bool ok = true;
    switch (static_cast<RecordType>(rr.type)) {
      case RecordType::A:
        if (rdlen == 4) {
          rr.data = Ipv4{rdata[0], rdata[1], rdata[2], rdata[3]};
        } else {
          ok = false;
        }
        break;
      case RecordType::Aaaa:
        if (rdlen == 16) {
          Ipv6 a{};
          for (std::size_t k = 0; k < 16; ++k) a[k] = rdata[k];
          rr.data = a;
        } else {
          ok = false;
        }
        break;
      case RecordType::Ptr:
        if (auto target = read_rdata_name(packet, start, end)) {
          rr.data = std::move(*target);
        } else {
          ok = false;
        }
        break;
      case RecordType::Srv:
        // Three 16-bit numbers take 6 bytes and the shortest name, the root, takes 1.
        if (rdlen < 7) {
          ok = false;
        } else if (auto target = read_rdata_name(packet, start + 6, end)) {
          rr.data = SrvData{be16(packet, start), be16(packet, start + 2), be16(packet, start + 4), std::move(*target)};
        } else {
          ok = false;
        }
        break;
      case RecordType::Txt:
        if (auto txt = parse_txt(rdata)) {
          rr.data = std::move(*txt);
        } else {
          ok = false;
        }
        break;
      // A record of another type is kept without data.
      default: break;
    }
    if (ok) msg.records.push_back(std::move(rr));
  }
  return msg;
}

std::vector<std::uint8_t> build_query(const std::vector<Question>& questions) {
  std::vector<std::uint8_t> out(kHeaderSize, 0);
  std::uint16_t count = 0;
  for (const auto& q : questions) {
    std::vector<std::uint8_t> encoded;
    std::string_view rest = q.name;
    if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
    bool ok = !rest.empty();
    while (ok && !rest.empty()) {
      auto dot = rest.find('.');
      auto label = rest.substr(0, dot);
      if (label.empty() || label.size() > 63) {
        ok = false;
        break;
      }
      encoded.push_back(static_cast<std::uint8_t>(label.size()));
      encoded.insert(encoded.end(), label.begin(), label.end());
      rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    encoded.push_back(0);
    // A refused name adds no bytes and is not counted, so the count written into the header
    // matches the questions that follow. "a..b" ends here through its empty label.
    if (!ok || encoded.size() > kMaxNameWire) continue;
    out.insert(out.end(), encoded.begin(), encoded.end());
    put16(out, static_cast<std::uint16_t>(q.type));
    put16(out, 1);  // class IN
    ++count;
  }
  out[4] = static_cast<std::uint8_t>(count >> 8);
  out[5] = static_cast<std::uint8_t>(count & 0xFF);
  return out;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string with_trailing_dot(std::string_view name) {
  std::string out(name);
  if (out.empty() || out.back() != '.') out.push_back('.');
  return out;
}

}  // namespace qelvo::mdns
