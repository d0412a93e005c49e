// Reading the action of a workspace batch, repeated keys included.
#include <gtest/gtest.h>

#include "commands/batch_args.hpp"

namespace qelvo {
namespace {

// Reads `action` from the argument text the way the command does.
ArgResult<BatchAction> read(const std::string& args_text) {
  CommandContext ctx{"workspace_batch", Json::parse(args_text), nullptr, args_text};
  return read_batch_action(ctx);
}

constexpr const char* kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(BatchActionReading, AcceptedForms) {
  const auto only = [](BatchActionType type) {
    BatchAction action;
    action.type = type;
    return action;
  };
  struct Case {
    std::string action;
    BatchAction expected;
  } cases[] = {
      {R"({"type":"uninstall"})", only(BatchActionType::Uninstall)},
      {R"({"type":"launcher_on"})", only(BatchActionType::LauncherOn)},
      {R"({"type":"launcher_off","extra":{"a":1,"a":2}})", only(BatchActionType::LauncherOff)},
      {R"({"apkPath":"/x.apk","type":"uninstall","apkPath":"/y.apk"})", only(BatchActionType::Uninstall)},
      {std::string(R"({"versionCode":1005,"sha256":")") + kSha + R"(","apkPath":"/c/a.apk","type":"install"})",
       {BatchActionType::Install, "/c/a.apk", kSha, 1005, ""}},
      {std::string(R"({"type":"install","apkPath":"/c/a.apk","sha256":")") + kSha +
           R"(","versionCode":18446744073709551615})",
       {BatchActionType::Install, "/c/a.apk", kSha, 18446744073709551615ull, ""}},
  };
  for (const auto& c : cases) {
    auto got = read(R"({"serials":[],"action":)" + c.action + R"(,"concurrency":1})");
    ASSERT_TRUE(got) << c.action << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.action;
  }
}

TEST(BatchActionReading, RefusedForms) {
  const std::string install_head = std::string(R"({"type":"install","apkPath":"/c/a.apk","sha256":")") + kSha + "\"";
  struct Case {
    std::string action;
    std::string reason;
  } cases[] = {
      {R"("uninstall")", "invalid type: string \"uninstall\", expected an action object tagged by `type`"},
      {R"(["uninstall"])", "invalid type: sequence, expected an action object tagged by `type`"},
      {R"({})", "missing field `type`"},
      {R"({"type":"Install"})",
       "unknown variant `Install`, expected one of `install`, `uninstall`, `launcher_on`, `launcher_off`"},
      {R"({"type":"reboot"})",
       "unknown variant `reboot`, expected one of `install`, `uninstall`, `launcher_on`, `launcher_off`"},
      {R"({"type":7})", "invalid type: integer `7`, expected a string"},
      {R"({"type":"uninstall","type":"launcher_on"})", "duplicate field `type`"},
      {install_head + "}", "missing field `versionCode`"},
      {install_head + R"(,"versionCode":-1})", "invalid value: integer `-1`, expected u64"},
      {install_head + R"(,"versionCode":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {install_head + R"(,"versionCode":1e3})", "invalid type: floating point `1000`, expected u64"},
      {install_head + R"(,"versionCode":"1005"})", "invalid type: string \"1005\", expected u64"},
      {install_head + R"(,"versionCode":1,"versionCode":2})", "duplicate field `versionCode`"},
      {install_head + R"(,"apkPath":"/c/b.apk","versionCode":1})", "duplicate field `apkPath`"},
      {R"({"type":"install","apkPath":7,"sha256":"x","versionCode":1})",
       "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    auto got = read(R"({"serials":[],"action":)" + c.action + R"(,"concurrency":1})");
    ASSERT_FALSE(got) << c.action;
    EXPECT_EQ(got.error(), "invalid args `action` for command `workspace_batch`: " + c.reason) << c.action;
  }
}

TEST(BatchActionReading, RepeatedKeysOfTheKeptMemberOnly) {
  // The payload keeps the last `action`; only its keys count.
  EXPECT_EQ(repeated_keys_in_member(R"({"action":{"type":"a","type":"b"},"action":{"type":"c"}})", "action"),
            std::vector<std::string>{});
  EXPECT_EQ(repeated_keys_in_member(R"({"action":{"type":"c"},"action":{"type":"a","type":"b"}})", "action"),
            std::vector<std::string>{"type"});
  EXPECT_EQ(repeated_keys_in_member(R"({"other":{"type":"a","type":"b"},"action":{"x":{"y":1,"y":2}}})", "action"),
            std::vector<std::string>{});
  EXPECT_EQ(repeated_keys_in_member("not json", "action"), std::vector<std::string>{});
  // Without raw text the parsed payload is read as it is.
  CommandContext ctx{"workspace_batch", Json{{"action", {{"type", "uninstall"}}}}, nullptr};
  EXPECT_TRUE(read_batch_action(ctx));
  CommandContext missing{"workspace_batch", Json::object(), nullptr};
  EXPECT_EQ(read_batch_action(missing).error(),
            "invalid args `action` for command `workspace_batch`: command workspace_batch missing required key action");
}

}  // namespace
}  // namespace qelvo
