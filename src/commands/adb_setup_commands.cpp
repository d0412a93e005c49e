// ensure_adb and apk_fetch.
#include "commands/adb_setup.hpp"
#include "commands/commands.hpp"
#include "download/apk_cache.hpp"
#include "download/download.hpp"
#include "platform/folders.hpp"

namespace qelvo {

Task cmd_ensure_adb(CommandContext ctx) {
  if (ctx.state == nullptr) co_return Reply::failure("state poisoned");
  auto setup = ensure_adb_ready(*ctx.state, platform::local_data_dir(), configured_platform_tools());
  auto done = co_await std::move(setup);
  if (!done) co_return Reply::failure(done.error());
  co_return Reply::success(nullptr);
}

namespace {

struct ApkFetchArgs {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
};

ArgResult<ApkFetchArgs> read_apk_fetch_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto url = args.required<std::string>("url");
  if (!url) return std::unexpected(url.error());
  auto sha256 = args.required<std::string>("sha256");
  if (!sha256) return std::unexpected(sha256.error());
  auto size = args.required<std::uint64_t>("size");
  if (!size) return std::unexpected(size.error());
  // Required, though the cached file is named by its digest alone.
  auto version = args.required<std::string>("version");
  if (!version) return std::unexpected(version.error());
  return ApkFetchArgs{std::move(*url), std::move(*sha256), *size};
}

}  // namespace

Task cmd_apk_fetch(CommandContext ctx) {
  auto args = read_apk_fetch_args(ctx);
  if (!args) co_return Reply::failure(args.error());

  auto cache = apk_cache_dir();
  if (!cache) co_return Reply::failure(cache.error());
  auto fetch = download_verified(std::move(args->url), std::move(args->sha256), std::move(*cache), args->size);
  auto stored = co_await std::move(fetch);
  if (!stored) co_return Reply::failure(download_error_message(stored.error()));
  co_return Reply::success(stored->string());
}

}  // namespace qelvo
