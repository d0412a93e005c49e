// Readers of TV shell output, on output as real TVs print it.
#include <gtest/gtest.h>

#include "tv/parsers.hpp"
#include "tv/tv_app.hpp"

namespace qelvo {
namespace {

using Opt = std::optional<std::string>;

TEST(Parsers, DeviceOwner) {
  struct Case {
    std::string_view owners;
    Opt owner;
  } cases[] = {
      {"no owners\n", std::nullopt},
      {"", std::nullopt},
      {"User 0: admin=dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver,DeviceOwner\n",
       "dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver"},
      {"User 0: admin=dev.korumex.iptv/dev.korumex.iptv.app.device.IptvDeviceAdminReceiver,DeviceOwner,Affiliated\r\n",
       "dev.korumex.iptv/dev.korumex.iptv.app.device.IptvDeviceAdminReceiver"},
      {"User 0: admin=com.tcl.mdm/.MdmAdminReceiver,DeviceOwner\n", "com.tcl.mdm/.MdmAdminReceiver"},
      // A profile owner alone is no device owner.
      {"User 10: admin=com.work.app/.Admin,ProfileOwner\n", std::nullopt},
      // "DeviceOwner" without "admin=" is passed over; the next line counts.
      {"DeviceOwner info unavailable\nUser 0: admin=com.other/.R,DeviceOwner\n", "com.other/.R"},
      {"User 0: admin=,DeviceOwner\n", ""},
      {"User 0: admin=dev.korumex.iptv,DeviceOwner\n", "dev.korumex.iptv"},
      // The owner ends at the next "admin=" when no comma comes first.
      {"User 0: admin=a.b/.Xadmin=c.d/.Y,DeviceOwner\n", "a.b/.X"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_device_owner(c.owners), c.owner) << c.owners;
}

TEST(Parsers, InstalledPackage) {
  using P = std::optional<InstalledPackage>;
  struct Case {
    std::string_view dumpsys;
    P result;
  } cases[] = {
      {"  Package [dev.korumex.iptv] (3f2a1b0):\n    versionCode=10500 minSdk=24 targetSdk=33\n"
       "    versionName=1.5.0\n      User 0: ceDataInode=1234 installed=true hidden=false enabled=0\n",
       InstalledPackage{"1.5.0", 10500}},
      {"  Package [dev.korumex.iptv] (3f2a1b0):\r\n    versionCode=1234 minSdk=21 targetSdk=30\r\n"
       "    versionName=1.2.3\r\n",
       InstalledPackage{"1.2.3", 1234}},
      // A word that is no number, then a number; a later versionCode is ignored.
      {"Package [dev.korumex.iptv] (1):\nversionCode=abc\nversionCode=12 minSdk=24\nversionCode=99\n",
       InstalledPackage{std::nullopt, 12}},
      {"Package [dev.korumex.iptv] (1):\n  versionCode=+7\n", InstalledPackage{std::nullopt, 7}},
      {"Package [dev.korumex.iptv] (1):\n  versionCode=-7\n  versionName=1.0\n", std::nullopt},
      {"Package [dev.korumex.iptv] (1):\n  versionCode=\n", std::nullopt},
      {"Package [dev.korumex.iptv] (1):\n  versionName=1.0\n  enabled=1\n", std::nullopt},
      // An empty versionName is no versionName.
      {"Package [dev.korumex.iptv] (1):\n  versionCode=3\n  versionName=   \n", InstalledPackage{std::nullopt, 3}},
      {"", std::nullopt},
      {"    versionCode=10500 minSdk=24\n    versionName=1.5.0\n", std::nullopt},
      // A second section ends the TV app's.
      {"  Package [dev.korumex.iptv] (1):\n  Package [android.uid.shared] (2):\n    versionCode=29\n"
       "    versionName=10\n",
       std::nullopt},
      {"  Package [dev.korumex.iptv] (1):\n    versionCode=5\n  Package [other] (2):\n    versionName=9.9\n",
       InstalledPackage{std::nullopt, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_installed_package(c.dumpsys), c.result) << c.dumpsys;
}

TEST(Parsers, ResolvedHome) {
  struct Case {
    std::string_view resolve;
    Opt home;
  } cases[] = {
      {"priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=true\n"
       "dev.korumex.iptv/dev.korumex.iptv.app.MainActivity\n\n  \n",
       "dev.korumex.iptv/dev.korumex.iptv.app.MainActivity"},
      {"priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=true\r\n"
       "com.google.android.tvlauncher/.MainActivity\r\n",
       "com.google.android.tvlauncher/.MainActivity"},
      {"priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=false\n"
       "android/com.android.internal.app.ResolverActivity\n",
       std::nullopt},
      {"priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=true\n", std::nullopt},
      {"No activity found\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_resolved_home(c.resolve), c.home) << c.resolve;
}

TEST(Parsers, ExpandComponent) {
  EXPECT_EQ(expand_component("dev.korumex.iptv/.app.device.DebugClearDeviceOwnerReceiver"),
            "dev.korumex.iptv/dev.korumex.iptv.app.device.DebugClearDeviceOwnerReceiver");
  EXPECT_EQ(expand_component(kTvAppHomeActivity), kTvAppHomeActivity);
  EXPECT_EQ(expand_component("dev.korumex.iptv/"), "dev.korumex.iptv/");
  EXPECT_EQ(expand_component("no.slash"), "no.slash");
}

TEST(Parsers, ComponentAndPackageSyntax) {
  for (std::string_view good : {kTvAppHomeActivity, kTvAppAdminReceiver,
                                std::string_view("dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver"),
                                std::string_view("com.example.tv/MainActivity"),
                                std::string_view("com.example.tv/._Hidden.Main"), std::string_view("a.b/_x")})
    EXPECT_TRUE(is_valid_component(good)) << good;
  std::string long_package = std::string(127, 'a') + "." + std::string(128, 'b');  // 256 bytes
  const std::string long_component = long_package + "/.Main";
  for (std::string_view bad :
       {std::string_view("launcher/.Main"), std::string_view("com.example/."), std::string_view("com.example/"),
        std::string_view("com.1example/.Main"), std::string_view("com.example/.Main$Inner"),
        std::string_view("com.example/.Main Activity"), std::string_view("com.example/..Main"),
        std::string_view("com.example/.Main."), std::string_view("com.example/.a/b"),
        std::string_view("com._example/.Main"), std::string_view("com.example"), std::string_view(""),
        std::string_view("com.example/.1Main"), std::string_view(long_component)})
    EXPECT_FALSE(is_valid_component(bad)) << bad;
  EXPECT_TRUE(is_valid_package_name(std::string(127, 'a') + "." + std::string(127, 'b')));  // 255 bytes
  EXPECT_FALSE(is_valid_package_name(long_package));
  EXPECT_FALSE(is_valid_package_name("single"));
  EXPECT_FALSE(is_valid_package_name("a..b"));
  EXPECT_TRUE(is_valid_package_name(kTvAppPackage));
}

TEST(Parsers, HomeActivitiesInOutputOrder) {
  LineReader lines(
      "priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=false\n"
      "  com.google.android.tvlauncher/.MainActivity\n"
      "priority=2 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=true\r\n"
      "dev.korumex.iptv/dev.korumex.iptv.app.MainActivity\r\n"
      ".not.a.component/x\n"
      "garbage line\n"
      "\n"
      "com.google.android.tvlauncher/.MainActivity\n");
  std::vector<std::string> seen;
  while (auto c = next_home_activity(lines)) seen.push_back(*c);
  EXPECT_EQ(seen, (std::vector<std::string>{"com.google.android.tvlauncher/.MainActivity",
                                            "dev.korumex.iptv/dev.korumex.iptv.app.MainActivity",
                                            "com.google.android.tvlauncher/.MainActivity"}));
  EXPECT_EQ(next_home_activity(lines), std::nullopt);
}

constexpr std::string_view kOneUser = "Users:\n\tUserInfo{0:Owner:c13} running\n";

TEST(Parsers, PrecheckOwner) {
  struct Case {
    std::string_view owners;
    bool already;
    Opt other;
  } cases[] = {
      {"no owners\n", false, std::nullopt},
      {"User 0: admin=dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver,DeviceOwner\n", true, std::nullopt},
      {"User 0: admin=dev.korumex.iptv/dev.korumex.iptv.app.device.IptvDeviceAdminReceiver,DeviceOwner\n", true,
       std::nullopt},
      {"User 0: admin=com.hisense.mdm/.DeviceAdmin,DeviceOwner\n", false, "com.hisense.mdm/.DeviceAdmin"},
      // The bare package is not "package/": reported as another owner.
      {"User 0: admin=dev.korumex.iptv,DeviceOwner\n", false, "dev.korumex.iptv"},
      {"User 0: admin=dev.korumex.iptvx/.R,DeviceOwner\n", false, "dev.korumex.iptvx/.R"},
      {"User 0: admin=,DeviceOwner\n", false, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_precheck(c.owners, kOneUser, "", "");
    EXPECT_EQ(r.already_owner, c.already) << c.owners;
    EXPECT_EQ(r.other_owner, c.other) << c.owners;
  }
}

TEST(Parsers, PrecheckCounts) {
  struct Case {
    std::string_view accounts, users;
    std::uint32_t n_accounts, extra_users;
  } cases[] = {
      {"Accounts: 2\n    Account {\n    Account {\n", kOneUser, 2, 0},
      {"Accounts: none\nAccounts: 1\n    Account {\n    Account {\n", kOneUser, 1, 0},
      {"  Accounts:\n    Account {\n    Account {\n\tAccount {\n", kOneUser, 3, 0},
      {"Accounts: 4294967296\n    Account {\n", kOneUser, 1, 0},
      {"Accounts: +3\r\n", kOneUser, 3, 0},
      {"Accounts: 0\n", "", 0, 0},
      {"",
       "Users:\n\tUserInfo{0:Owner:c13} running\n\tUserInfo{10:Guest:404} running\n"
       "\tUserInfo{11:Second:410}\n",
       0, 2},
      {"", "Users:\n\tUserInfo{0:Owner:c13} running\tUserInfo{10:Guest:404}\n", 0, 1},
      {"", "Error: couldn't get users\n", 0, 0},
  };
  for (const auto& c : cases) {
    auto r = parse_precheck("no owners\n", c.users, c.accounts, "");
    EXPECT_EQ(r.accounts, c.n_accounts) << c.accounts;
    EXPECT_EQ(r.extra_users, c.extra_users) << c.users;
  }
}

TEST(Parsers, PrecheckAppVersion) {
  struct Case {
    std::string_view package;
    Opt version;
  } cases[] = {
      {"  Package [dev.korumex.iptv] (1):\n    versionCode=1234 minSdk=24 targetSdk=33\n    versionName=1.2.3\n",
       "1.2.3"},
      {"  Package [dev.korumex.iptv] (1):\n    versionCode=1\n    versionName=\n", ""},
      // No header needed; the first versionName line wherever it stands.
      {"  Package [dev.korumex.iptv] (1):\n    versionCode=1\n  Package [x.y] (2):\n    versionName=9.9\n", "9.9"},
      {"    versionName=2.0 \r\n", "2.0"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_precheck("", "", "", c.package).app_installed_version, c.version);
}

TEST(Parsers, PrecheckOfAnEmptyTvIsAllDefaults) {
  EXPECT_EQ(parse_precheck("", "", "", ""), PrecheckResult{});
  EXPECT_EQ(parse_precheck("no owners\n", kOneUser, "Accounts: 0\n", ""), PrecheckResult{});
}

}  // namespace
}  // namespace qelvo
