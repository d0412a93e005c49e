// provision_batch and app_install.
#include "download/apk_cache.hpp"
#include "batch/provision_batch.hpp"
#include "commands/commands.hpp"
#include "commands/device_frame.hpp"
#include "provision/install.hpp"

namespace qelvo {

Task cmd_provision_batch(CommandContext ctx) { co_return co_await provision_batch(std::move(ctx)); }

Task cmd_app_install(CommandContext ctx) {
  auto args = ctx.args();
  auto serial = args.required<std::string>("serial");
  if (!serial) co_return Reply::failure(std::move(serial.error()));
  auto apk_path = args.required<std::string>("apkPath");
  if (!apk_path) co_return Reply::failure(std::move(apk_path.error()));
  auto sha256 = args.required<std::string>("sha256");
  if (!sha256) co_return Reply::failure(std::move(sha256.error()));
  auto version_code = args.required<std::uint64_t>("versionCode");
  if (!version_code) co_return Reply::failure(std::move(version_code.error()));
  auto part = [apk = std::filesystem::path(std::move(*apk_path)), sha256 = std::move(*sha256),
               version = *version_code](DeviceHandle device) -> BlockingResult {
    auto cache_dir = apk_cache_dir();
    if (!cache_dir) return std::unexpected(std::move(cache_dir.error()));
    // adb installs the private copy that was proven; it goes when this part ends.
    auto copies = ProvenApks::create(proven_apks_parent(*cache_dir));
    auto proven = verify_apk_in_cache(apk, *cache_dir, sha256, *copies);
    if (!proven) return std::unexpected(std::move(proven.error()));
    return serialize_action_outcome(install_action(*device.adb, device.serial, *proven, version));
  };
  co_return co_await run_on_device(ctx, std::move(*serial), std::move(part));
}

}  // namespace qelvo
