// Action outcomes: detail rule, adb error mapping and the JSON form.
#include <gtest/gtest.h>

#include "provision/outcome.hpp"

namespace qelvo {
namespace {

std::string text_of(const ActionOutcome& o) { return to_json_text(serialize_action_outcome(o)); }

TEST(Outcome, PlainVerdictsLeaveAbsentKeysOut) {
  EXPECT_EQ(text_of(outcome_ok("192.168.1.20:5555")), R"({"serial":"192.168.1.20:5555","status":"ok"})");
  EXPECT_EQ(text_of(outcome_warn("s", "unknown")), R"({"serial":"s","status":"warn","code":"unknown"})");
  EXPECT_EQ(text_of(set_outcome_detail(outcome_fail("s", "launch_failed"), "boom")),
            R"({"serial":"s","status":"fail","code":"launch_failed","detail":"boom"})");
  EXPECT_EQ(outcome_status_word(OutcomeStatus::Skipped), "skipped");
}

TEST(Outcome, DetailIsTrimmedCutAndNeverEmpty) {
  std::string two_byte;
  for (int i = 0; i < 300; ++i) two_byte += "\u00fc";
  struct Case {
    std::string in;
    std::optional<std::string> detail;
  } cases[] = {
      {std::string(301, 'x'), std::string(300, 'x')},
      {two_byte, two_byte},
      {two_byte + "tail", two_byte},
      {"  \r\n \n\t", std::nullopt},
      {"\nError: no activity   ", "Error: no activity"},
      {"\u00a0nbsp\u3000", "nbsp"},
  };
  for (const auto& c : cases) EXPECT_EQ(set_outcome_detail(outcome_fail("s", "c"), c.in).detail, c.detail) << c.in;
  // An empty text drops a detail set before.
  auto o = set_outcome_detail(outcome_fail("s", "c"), "first");
  EXPECT_EQ(set_outcome_detail(o, "").detail, std::nullopt);
}

TEST(Outcome, AdbErrorsMapByKind) {
  struct Case {
    AdbError error;
    const char* code;
    const char* detail;
  } cases[] = {
      {AdbError::adb_missing("No such file or directory"), "unknown",
       "adb is not available: No such file or directory"},
      {AdbError::device_not_found("192.168.1.20:5555"), "offline", "device 192.168.1.20:5555 not found"},
      {AdbError::unauthorized(), "unauthorized", "device unauthorized: accept the debugging prompt on the TV"},
      {AdbError::offline(), "offline", "device offline"},
      {AdbError::connect_failed("refused"), "unknown", "connect failed: refused"},
      {AdbError::pair_failed(), "unknown", "pairing failed"},
      {AdbError::wireless_error(WirelessErrorKind::Tls), "unknown", "wireless debugging: tls"},
      {AdbError::io("no output"), "unknown", "io: no output"},
      {AdbError::timeout("uninstall", 60), "timeout", "timeout: uninstall (60 s)"},
  };
  for (const auto& c : cases) {
    auto o = outcome_from_adb_error("tv1", c.error);
    EXPECT_EQ(o.status, OutcomeStatus::Fail);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.detail, c.detail);
    EXPECT_EQ(o.serial, "tv1");
  }
  EXPECT_EQ(text_of(outcome_from_adb_error("tv1", AdbError::unauthorized())),
            R"({"serial":"tv1","status":"fail","code":"unauthorized",)"
            R"("detail":"device unauthorized: accept the debugging prompt on the TV"})");
  // A long io text is cut like any detail.
  auto long_io = outcome_from_adb_error("tv1", AdbError::io(std::string(400, 'e') + "  "));
  EXPECT_EQ(long_io.detail->size(), 300u);
  EXPECT_TRUE(long_io.detail->starts_with("io: e"));
}

}  // namespace
}  // namespace qelvo
