// A local HTTPS server on 127.0.0.1 with a certificate authority made for it
// at start-up. Tests hand ca_file() to the downloader as its trust anchors.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

namespace qelvo::test {

// A fresh temporary folder, removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);
std::string sha256_hex(const std::string& data);
// Files in `folder` (names only, sorted).
std::vector<std::string> list_folder(const std::filesystem::path& folder);

class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // "https://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path) const;
  // Puts a file where /files/NAME serves it.
  void serve(const std::string& name, const std::string& content) const;
  // The certificate authority that signed the server's certificate.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // Request paths received so far, in order.
  std::vector<std::string> requests() const;

 private:
  TempDir dir_;
  std::filesystem::path ca_file_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace qelvo::test
