#include "download/download.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include "async/runtime.hpp"
#include "platform/files.hpp"
#include "util/text.hpp"

namespace qelvo {
namespace fs = std::filesystem;

std::string download_error_message(const DownloadError& e) {
  switch (e.kind) {
    case DownloadError::Kind::Download: return fmt::format("download failed: {}", e.detail);
    case DownloadError::Kind::ChecksumMismatch: return "checksum mismatch";
    case DownloadError::Kind::SizeMismatch: return fmt::format("size mismatch: expected {}, got {}", e.expected, e.got);
    case DownloadError::Kind::InvalidSha256: return "invalid sha256";
    case DownloadError::Kind::HttpsOnly: return "only https URLs are allowed";
    case DownloadError::Kind::Io: return fmt::format("io: {}", e.detail);
  }
  return "download failed";
}

namespace {

using platform::errno_text;
using platform::UniqueFd;

std::string hex_lower(const unsigned char* data, unsigned len) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0f]);
  }
  return out;
}

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void update(const void* data, std::size_t len) { EVP_DigestUpdate(ctx_.get(), data, len); }
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx_.get(), md, &len);
    return hex_lower(md, len);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

// A part-file name no other download uses: "<digest>.apk.<random>.part".
std::string unique_part_name(std::string_view digest) {
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t r;
  {
    std::lock_guard g(m);
    r = rng();
  }
  return fmt::format("{}.apk.{:016x}.part", digest, r);
}

// libcurl is loaded at the first download, not with the program: it brings TLS,
// LDAP, Kerberos and SSH libraries whose loading and set-up cost every start some
// 20 ms and over a megabyte although most starts download nothing.
struct Curl {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*setopt)(CURL*, CURLoption, ...);
  CURLcode (*getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*perform)(CURL*);
  const char* (*strerror)(CURLcode);
};

template <typename F>
bool find_symbol(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

// The loaded and initialised library, or why it could not be; tried once per process.
const std::expected<Curl, std::string>& curl_library() {
  static const std::expected<Curl, std::string> loaded = []() -> std::expected<Curl, std::string> {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
      return std::unexpected(fmt::format("the HTTPS client library could not be loaded ({})", dlerror()));
    Curl c{};
    if (!find_symbol(lib, "curl_global_init", c.global_init) || !find_symbol(lib, "curl_easy_init", c.easy_init) ||
        !find_symbol(lib, "curl_easy_cleanup", c.easy_cleanup) || !find_symbol(lib, "curl_easy_setopt", c.setopt) ||
        !find_symbol(lib, "curl_easy_getinfo", c.getinfo) || !find_symbol(lib, "curl_easy_perform", c.perform) ||
        !find_symbol(lib, "curl_easy_strerror", c.strerror)) {
      return std::unexpected(fmt::format("the HTTPS client library lacks {}", dlerror()));
    }
    if (CURLcode rc = c.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      return std::unexpected(fmt::format("the HTTPS client library could not start ({})", c.strerror(rc)));
    }
    return c;  // kept loaded for the life of the process
  }();
  return loaded;
}

void replace_all(std::string& s, const std::string& what, std::string_view with) {
  if (what.empty()) return;
  for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size())) {
    s.replace(pos, what.size(), with);
  }
}

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  fs::path part_path;
  std::string digest_hex;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  Sha256 sha;
  UniqueFd fd;
  bool headers_done = false;
  std::string status_line;
  std::optional<DownloadError> stopped;  // why a callback ended the transfer

  bool open_part() {
    if (fd.valid()) return true;
    fd = UniqueFd(::open(part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) {
      stopped = DownloadError::io(errno_text(errno));
      return false;
    }
    return true;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->status_line = std::string(line);
    t->headers_done = false;
  } else if (line == "\r\n" || line == "\n") {
    t->headers_done = true;
  }
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  if (!t->open_part()) return 0;
  t->count += len;
  if (t->size != 0 && t->count > t->size) {
    t->stopped = DownloadError::size_mismatch(t->size, t->count);
    return 0;
  }
  t->sha.update(data, len);
  if (auto written = platform::write_all(t->fd.get(), data, len); !written) {
    t->stopped = DownloadError::io(errno_text(written.error()));
    return 0;
  }
  return len;
}

// "404 Not Found" from "HTTP/1.1 404 Not Found\r\n".
std::string status_and_reason(const std::string& status_line, long code) {
  std::string_view s = status_line;
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  auto sp = s.find(' ');
  if (sp == std::string_view::npos) return std::to_string(code);
  auto rest = s.substr(sp + 1);
  return rest.empty() ? std::to_string(code) : std::string(rest);
}

// The client's failure text, led by the kind of failure, without any address.
std::string client_failure_text(const Curl& c, CURLcode code, const char* errbuf, CURL* curl, std::string_view url,
                                bool response_started) {
  long redirects = 0;
  c.getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
  const char* kind = "error sending request";
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_FAILED_INIT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNSUPPORTED_PROTOCOL: kind = redirects > 0 ? "error following redirect" : "builder error"; break;
    case CURLE_TOO_MANY_REDIRECTS: kind = "error following redirect"; break;
    case CURLE_BAD_CONTENT_ENCODING: kind = "error decoding response body"; break;
    default:
      if (response_started) kind = "request or response body error";
      break;
  }
  std::string text = fmt::format("{}: {}", kind, c.strerror(code));
  if (errbuf != nullptr && *errbuf != '\0' && std::string_view(errbuf) != c.strerror(code)) {
    text += fmt::format(" ({})", errbuf);
  }
  // No address may reach the text: neither the one asked for nor one redirected to.
  std::vector<std::string> addresses{std::string(url)};
  char* effective = nullptr;
  if (c.getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) addresses.emplace_back(effective);
  char* redirect = nullptr;
  if (c.getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) addresses.emplace_back(redirect);
  for (const auto& a : addresses) replace_all(text, a, "<address>");
  return text;
}

}  // namespace

DownloadResult<std::string> normalize_sha256(std::string_view text) {
  std::string s = ascii_lowercase(trim(text));
  if (s.size() != 64) return std::unexpected(DownloadError::invalid_sha256());
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::unexpected(DownloadError::invalid_sha256());
  }
  return s;
}

namespace {

// Reads `path` to its end in 64 KiB pieces, hashing each one and handing it to `sink`, which
// answers an errno to stop; answers the lowercase hexadecimal digest.
template <class Sink>
DownloadResult<std::string> hash_file(const fs::path& path, Sink&& sink) {
  UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return std::unexpected(DownloadError::io(errno_text(errno)));
  Sha256 sha;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(DownloadError::io(errno_text(errno)));
    }
    if (n == 0) break;
    sha.update(buf.data(), static_cast<std::size_t>(n));
    if (auto taken = sink(buf.data(), static_cast<std::size_t>(n)); !taken)
      return std::unexpected(DownloadError::io(errno_text(taken.error())));
  }
  return sha.hex();
}

}  // namespace

DownloadResult<void> verify_file_sha256(const fs::path& path, std::string_view expected) {
  auto digest = normalize_sha256(expected);
  if (!digest) return std::unexpected(digest.error());
  auto hex = hash_file(path, [](const char*, std::size_t) -> std::expected<void, int> { return {}; });
  if (!hex) return std::unexpected(hex.error());
  if (*hex != *digest) return std::unexpected(DownloadError::checksum_mismatch());
  return {};
}

DownloadResult<void> copy_file_sha256(const fs::path& source, const fs::path& copy, std::string_view expected) {
  auto digest = normalize_sha256(expected);
  if (!digest) return std::unexpected(digest.error());
  UniqueFd out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.valid()) return std::unexpected(DownloadError::io(errno_text(errno)));
  auto fail = [&](DownloadError e) -> DownloadResult<void> {
    std::error_code ec;
    fs::remove(copy, ec);
    return std::unexpected(std::move(e));
  };
  auto hex =
      hash_file(source, [&](const char* data, std::size_t n) { return platform::write_all(out.get(), data, n); });
  if (!hex) return fail(hex.error());
  if (int err = out.close(); err != 0) return fail(DownloadError::io(errno_text(err)));
  if (*hex != *digest) return fail(DownloadError::checksum_mismatch());
  return {};
}

std::chrono::seconds download_deadline(std::uint64_t size, const DownloadOptions& options) {
  if (size == 0) return options.deadline_unsized;
  const std::uint64_t rate = std::max<std::uint64_t>(options.deadline_floor_rate, 1);
  return options.deadline_base + std::chrono::seconds((size + rate - 1) / rate);
}

std::string download_target_name(std::string_view canonical_digest) { return fmt::format("{}.apk", canonical_digest); }

DownloadResult<fs::path> download_verified_blocking(std::string_view url, std::string_view expected,
                                                    const fs::path& folder, std::uint64_t size,
                                                    const DownloadOptions& options) {
  if (url.size() < 8 || !url.starts_with("https://")) return std::unexpected(DownloadError::https_only());
  auto digest = normalize_sha256(expected);
  if (!digest) return std::unexpected(digest.error());

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(DownloadError::io(ec.message()));

  fs::path target = folder / download_target_name(*digest);
  {
    std::error_code sec;
    auto st = fs::status(target, sec);
    if (!sec && fs::exists(st) && verify_file_sha256(target, *digest)) return target;
  }

  const auto& library = curl_library();
  if (!library) return std::unexpected(DownloadError::download(library.error()));
  const Curl& c = *library;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(c.easy_init(), c.easy_cleanup);
  if (!curl) return std::unexpected(DownloadError::download("builder error: the HTTPS client could not be created"));

  Transfer t;
  t.part_path = folder / unique_part_name(*digest);
  t.size = size;
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string url_text(url);
  CURL* h = curl.get();
  c.setopt(h, CURLOPT_URL, url_text.c_str());
  c.setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  c.setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  c.setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  c.setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  c.setopt(h, CURLOPT_MAXREDIRS, 10L);
  c.setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  c.setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  c.setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  c.setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  std::string ca_text = options.ca_file.string();
  if (!ca_text.empty()) {
    c.setopt(h, CURLOPT_CAINFO, ca_text.c_str());
    c.setopt(h, CURLOPT_CAPATH, nullptr);
  }
  c.setopt(h, CURLOPT_FAILONERROR, 1L);
  c.setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  c.setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  c.setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  const auto deadline_ms = std::chrono::duration_cast<std::chrono::milliseconds>(download_deadline(size, options));
  c.setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline_ms.count()));
  c.setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  c.setopt(h, CURLOPT_HEADERDATA, &t);
  c.setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  c.setopt(h, CURLOPT_WRITEDATA, &t);

  CURLcode rc = c.perform(h);

  auto fail = [&](DownloadError e) -> DownloadResult<fs::path> {
    t.fd.reset();
    std::error_code rec;
    fs::remove(t.part_path, rec);
    return std::unexpected(std::move(e));
  };

  if (t.stopped) return fail(*t.stopped);
  if (rc == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    c.getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const char* kind = status < 500 ? "HTTP status client error" : "HTTP status server error";
    return fail(DownloadError::download(fmt::format("{} ({})", kind, status_and_reason(t.status_line, status))));
  }
  if (rc != CURLE_OK) return fail(DownloadError::download(client_failure_text(c, rc, errbuf, h, url, t.headers_done)));

  // An empty body still leaves an (empty) part file to prove.
  if (!t.open_part()) return fail(*t.stopped);
  if (::fsync(t.fd.get()) != 0) return fail(DownloadError::io(errno_text(errno)));
  if (int err = t.fd.close(); err != 0) return fail(DownloadError::io(errno_text(err)));

  if (size != 0 && t.count != size) return fail(DownloadError::size_mismatch(size, t.count));
  if (t.sha.hex() != *digest) return fail(DownloadError::checksum_mismatch());

  fs::rename(t.part_path, target, ec);
  // The part file's name is never used again, so it is not kept after a failed rename.
  if (ec) return fail(DownloadError::io(ec.message()));
  return target;
}

asio::awaitable<DownloadResult<fs::path>> download_verified(std::string url, std::string expected, fs::path folder,
                                                            std::uint64_t size, DownloadOptions options) {
  auto part = [url = std::move(url), expected = std::move(expected), folder = std::move(folder), size,
               options = std::move(options)]() -> std::expected<DownloadResult<fs::path>, std::string> {
    return download_verified_blocking(url, expected, folder, size, options);
  };
  auto r = co_await run_blocking(std::move(part));
  if (!r) co_return std::unexpected(DownloadError::download(r.error()));
  co_return std::move(*r);
}

}  // namespace qelvo
