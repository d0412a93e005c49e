#include "shell/asset_server.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "app_config.hpp"
#include "shell/embedded.hpp"
#include "util/text.hpp"

namespace qelvo::shell {
namespace {

struct MimeEntry {
  std::string_view ext;
  std::string_view type;
};

constexpr std::array<MimeEntry, 18> mime_table{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a path; none for a malformed escape or an encoded NUL or slash.
std::optional<std::string> decode_path(std::string_view p) {
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') {
      out += p[i];
      continue;
    }
    if (i + 2 >= p.size()) return std::nullopt;
    int hi = hex_value(p[i + 1]), lo = hex_value(p[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0' || c == '/') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

const EmbeddedFile* find_file(std::string_view path) {
  auto files = embedded_web_files();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

// A file's inflated bytes, made at its first request and kept for the
// process (the map's nodes, and so the texts, never move).
std::optional<std::string_view> inflated(const EmbeddedFile& f) {
  static std::mutex lock;
  static std::unordered_map<const EmbeddedFile*, std::string> done;
  std::lock_guard hold(lock);
  if (auto it = done.find(&f); it != done.end()) return it->second;
  auto body = gunzip(f.gzip, f.size);
  if (!body) return std::nullopt;
  return done.emplace(&f, std::move(*body)).first->second;
}

AssetResponse response(int status, std::string reason, std::string content_type, std::string_view body) {
  AssetResponse r;
  r.status = status;
  r.reason = std::move(reason);
  // nosniff without a Content-Type makes the engine refuse scripts and styles,
  // so every answer names its type.
  r.headers = {
      {"Content-Type", std::move(content_type)},
      {"Content-Security-Policy", std::string(config::content_security_policy)},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-cache"},
  };
  r.body = body;
  return r;
}

AssetResponse not_found() { return response(404, "Not Found", "text/plain; charset=utf-8", "not found"); }

}  // namespace

std::string mime_type_for(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = ascii_lowercase(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (const auto& m : mime_table) {
    if (name.size() > m.ext.size() && name.ends_with(m.ext)) return std::string(m.type);
  }
  return "application/octet-stream";
}

std::expected<std::string, std::string> gunzip(std::span<const unsigned char> data, std::size_t size_hint) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return std::unexpected("inflateInit2 failed");
  std::string out;
  out.resize(size_hint ? size_hint : data.size() * 4 + 64);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (zs.total_out == out.size()) out.resize(out.size() * 2 + 64);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR && zs.avail_out != 0) break;  // input ended early
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  std::size_t produced = zs.total_out;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::unexpected("corrupt compressed data");
  out.resize(produced);
  return out;
}

AssetResponse serve_asset(std::string_view uri) {
  const std::string_view origin = config::app_origin;
  if (!uri.starts_with(origin)) return not_found();
  std::string_view rest = uri.substr(origin.size());
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  if (rest.empty() || rest == "/") rest = "/index.html";
  if (rest.front() != '/') return not_found();  // another host such as qelvo://apple/
  auto path = decode_path(rest);
  if (!path) return not_found();
  const EmbeddedFile* f = find_file(*path);
  if (!f) return not_found();
  auto body = inflated(*f);
  if (!body) return response(500, "Internal Server Error", "text/plain; charset=utf-8", "damaged file");
  return response(200, "OK", mime_type_for(f->path), *body);
}

}  // namespace qelvo::shell
