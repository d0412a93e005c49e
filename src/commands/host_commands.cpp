// Session store, report files and self-update commands.
#include <cstdint>
#include <exception>

#include "async/runtime.hpp"
#include "commands/commands.hpp"
#include "host/report_file.hpp"
#include "host/self_update_dir.hpp"
#include "host/session_store.hpp"
#include "platform/folders.hpp"

namespace qelvo {
namespace {

Reply secure_failure(SecureError e) { return Reply::failure(std::string(secure_error_word(e))); }

// File work for reports: a worker that dies without an answer reads as one
// fixed text rather than the runtime's task text.
template <class F>
auto report_file_work(F work) {
  return [work = std::move(work)]() -> std::expected<void, std::string> {
    try {
      return work();
    } catch (...) {
      return std::unexpected(std::string("background task failed"));
    }
  };
}

}  // namespace

Reply cmd_secure_get(const CommandContext&) {
  auto r = session_store().get();
  if (!r) return secure_failure(r.error());
  return Reply::success(*r ? Json(**r) : Json(nullptr));
}

Reply cmd_secure_set(const CommandContext& ctx) {
  auto value = ctx.args().required<std::string>("value");
  if (!value) return Reply::failure(value.error());
  auto r = session_store().set(*value);
  if (!r) return secure_failure(r.error());
  return Reply::success();
}

Reply cmd_secure_clear(const CommandContext&) {
  auto r = session_store().clear();
  if (!r) return secure_failure(r.error());
  return Reply::success();
}

Reply cmd_secure_status(const CommandContext&) { return Reply::success(secure_status_json(session_store().status())); }

namespace {

struct ReportSaveArgs {
  std::string file_name;
  std::string contents;
};

ArgResult<ReportSaveArgs> read_report_save_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto file_name = args.required<std::string>("fileName");
  if (!file_name) return std::unexpected(file_name.error());
  auto contents = args.required<std::string>("contents");
  if (!contents) return std::unexpected(contents.error());
  return ReportSaveArgs{std::move(*file_name), std::move(*contents)};
}

struct SelfUpdateArgs {
  std::string url;  // self_update_download only
  std::string sha256;
  std::uint64_t size_bytes = 0;
};

ArgResult<SelfUpdateArgs> read_self_update_download_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto url = args.required<std::string>("url");
  if (!url) return std::unexpected(url.error());
  auto sha = args.required<std::string>("sha256");
  if (!sha) return std::unexpected(sha.error());
  auto size = args.required<std::uint64_t>("sizeBytes");
  if (!size) return std::unexpected(size.error());
  return SelfUpdateArgs{std::move(*url), std::move(*sha), *size};
}

ArgResult<SelfUpdateArgs> read_self_update_install_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto sha = args.required<std::string>("sha256");
  if (!sha) return std::unexpected(sha.error());
  auto size = args.required<std::uint64_t>("sizeBytes");
  if (!size) return std::unexpected(size.error());
  return SelfUpdateArgs{{}, std::move(*sha), *size};
}

}  // namespace

Task cmd_report_save(CommandContext ctx) {
  auto args = read_report_save_args(ctx);
  if (!args) co_return Reply::failure(args.error());

  auto folder = platform::downloads_dir();
  if (!folder) co_return Reply::failure("unknown path");
  auto make_folder = report_file_work([dir = *folder] { return make_report_folder(dir); });
  auto made = co_await run_blocking(std::move(make_folder));
  if (!made) co_return Reply::failure(made.error());

  auto path = *folder / clean_report_name(args->file_name);
  auto write_file =
      report_file_work([path, data = std::move(args->contents)] { return write_report_file(path, data); });
  auto written = co_await run_blocking(std::move(write_file));
  if (!written) co_return Reply::failure(written.error());
  co_return Reply::success(path.string());
}

Task cmd_self_update_download(CommandContext ctx) {
  if (auto args = read_self_update_download_args(ctx); !args) co_return Reply::failure(args.error());
  // This build does not update itself: nothing is fetched.
  co_return Reply::failure("unsupported");
}

Task cmd_self_update_install(CommandContext ctx) {
  if (auto args = read_self_update_install_args(ctx); !args) co_return Reply::failure(args.error());
  if (auto dir = self_update::self_update_dir(); !dir) co_return Reply::failure(dir.error());
  co_return Reply::failure("unsupported");
}

Task cmd_self_update_cleanup(CommandContext) {
  auto dir = self_update::self_update_dir();
  if (!dir) co_return Reply::failure(dir.error());
  auto remove_folder = [d = *dir] { return self_update::remove_self_update_dir(d); };
  auto removed = co_await run_blocking(std::move(remove_folder));
  if (!removed) co_return Reply::failure(removed.error());
  co_return Reply::success();
}

}  // namespace qelvo
