// Build-time generator: writes a C++ source holding every file of a folder
// in gzip form (the page's build output) and one PNG as the window icon.
//
//   qelvo-embed-files <out.cpp> <page folder> <icon.png>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string gzip(const std::string& data) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  return out;
}

void write_bytes(std::ostream& os, const std::string& name, const std::string& bytes) {
  os << "alignas(16) const unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) os << "\n";
    os << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
  }
  if (bytes.empty()) os << "0";
  os << "\n};\n";
}

// Paths are ASCII from the bundler; anything needing escapes is refused.
std::string c_string(const std::string& s) {
  for (char c : s)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') throw std::runtime_error("unexpected file name " + s);
  return "\"" + s + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <out.cpp> <page folder> <icon.png>\n", argv[0]);
    return 2;
  }
  try {
    fs::path root = argv[2];
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      files.emplace_back("/" + fs::relative(e.path(), root).generic_string(), e.path());
    }
    std::sort(files.begin(), files.end());
    if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f.first == "/index.html"; }))
      throw std::runtime_error("no index.html in " + root.string());

    std::ostringstream os;
    os << "// Generated at build time from the page's build output. Do not edit.\n"
       << "#include \"shell/embedded.hpp\"\n\nnamespace qelvo::shell {\nnamespace {\n";
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string data = read_all(files[i].second);
      sizes.push_back(data.size());
      write_bytes(os, "file_" + std::to_string(i), gzip(data));
    }
    write_bytes(os, "icon_png", read_all(argv[3]));
    os << "const EmbeddedFile table[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
      os << "  {" << c_string(files[i].first) << ", {file_" << i << ", sizeof file_" << i << "}, " << sizes[i]
         << "},\n";
    os << "};\n}  // namespace\n\n"
       << "std::span<const EmbeddedFile> embedded_web_files() { return table; }\n"
       << "std::span<const unsigned char> embedded_window_icon() { return icon_png; }\n\n"
       << "}  // namespace qelvo::shell\n";

    // Only replace the output when it changed, so unchanged pages cause no rebuild.
    fs::path out = argv[1];
    std::string text = os.str();
    if (fs::exists(out) && read_all(out) == text) return 0;
    fs::path tmp = out;
    tmp += ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      f << text;
      if (!f) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, out);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qelvo-embed-files: %s\n", e.what());
    return 1;
  }
}
