// report_save: file names, the Downloads folder and byte-exact writing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/report_file.hpp"
#include "support/dispatch.hpp"
#include "support/temp_home.hpp"

namespace qelvo {
namespace {
namespace fs = std::filesystem;

// Pins the cleaning rules on clean_report_name alone, then runs the whole report_save command
// through test::call and compares its reply with what landed on disk. The ReportSave cases share a
// fixture that holds a temporary home and derives the expected folder from its path. Each save
// builds a new AppState, so a case sets up folders, links or variables first, saves, and then
// checks reply and files.
TEST(ReportName, CleaningTable) {
  // Spaces, slashes, colons, control characters and non-ASCII bytes vanish, and so do leading
  // dots: "../../etc/x.csv" without its slashes is "....etcx.csv" and ends as "etcx.csv". Dots
  // further in stay. A result without a lower-case .csv ending, or with nothing before it, gives
  // way to the fixed name.
  struct Case {
    const char* wanted;
    const char* name;
  } cases[] = {
      {"install report 2024.csv", "installreport2024.csv"},
      {"../../etc/x.csv", "etcx.csv"},
      {"C:\\Users\\tech\\..\\r.csv", "CUserstech..r.csv"},
      {"/tmp/a b/survey_list-1.csv", "tmpabsurvey_list-1.csv"},
      {"...hidden.csv", "hidden.csv"},
      {"a.csv", "a.csv"},
      {".csv", "qelvo-install-report.csv"},
      {"X.CSV", "qelvo-install-report.csv"},
      {"report.txt", "qelvo-install-report.csv"},
      {"report.csv.txt", "qelvo-install-report.csv"},
      {"", "qelvo-install-report.csv"},
      {" /\\: ", "qelvo-install-report.csv"},
      {"\xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.csv", "qelvo-install-report.csv"},
      {"r\xC3\xA9sum\xC3\xA9.csv", "rsum.csv"},
      {"a\nb\tc.csv", "abc.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_report_name(c.wanted), c.name) << c.wanted;
}

TEST(ReportName, LongNamesKeepTheirStartAndEnding) {
  const std::string at_limit = std::string(kMaxReportName - 4, 'a') + ".csv";
  EXPECT_EQ(clean_report_name(at_limit), at_limit);
  // 429 characters go in: 14, then 400 b's, 11 more and the ending. The expected tail "bbb.csv"
  // means the cut falls in the stem, so the 11 characters after the b's are lost while .csv
  // survives.
  const std::string cleaned = clean_report_name("qelvo-install-" + std::string(400, 'b') + "-2026-12-21.csv");
  EXPECT_EQ(cleaned.size(), kMaxReportName);
  EXPECT_TRUE(cleaned.starts_with("qelvo-install-bbb"));
  EXPECT_TRUE(cleaned.ends_with("bbb.csv"));
}

// A file that cannot be opened also yields an empty string, so an empty result alone does not
// prove that the file exists.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ReportSave : public testing::Test {
 protected:
  Reply save(const std::string& name, const std::string& contents) {
    AppState state;
    return test::call(state, "report_save", {{"fileName", name}, {"contents", contents}});
  }
  fs::path downloads() const { return home_ / "Downloads"; }
  test::TempHome temp_;
  // Initialised from temp_, which must stay declared above it because members are built in
  // declaration order.
  const fs::path home_ = temp_.path();
};

TEST_F(ReportSave, WritesBytesAsGivenAndReplaces) {
  // A byte order mark, CRLF line ends, a bare newline inside quotes and a two-byte letter would
  // each expose a conversion on the way to disk.
  const std::string csv = "\xEF\xBB\xBFserial,status\r\nTV-1,ok\r\n\"a\nb\",\xC3\xA9\r\n";
  auto r = save("Install Report.csv", csv);
  ASSERT_TRUE(r.ok) << r.error;
  const fs::path file = downloads() / "InstallReport.csv";
  EXPECT_EQ(r.value, file.string());
  EXPECT_EQ(read_all(file), csv);

  // One byte over a longer file: without truncation the old tail would still follow the "x".
  auto again = save("Install Report.csv", "x");
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value, r.value);
  EXPECT_EQ(read_all(file), "x");

  ASSERT_TRUE(save("Install Report.csv", "").ok);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(ReportSave, AVeryLongNameIsSavedUnderItsCappedName) {
  // 629 characters, far above the 255 bytes that common Linux file systems allow for one name.
  auto r = save("qelvo-install-" + std::string(600, 'g') + "-2026-12-21.csv", "a\r\n");
  ASSERT_TRUE(r.ok) << r.error;
  const fs::path file(r.value.get<std::string>());
  EXPECT_EQ(file.filename().string().size(), kMaxReportName);
  EXPECT_EQ(read_all(file), "a\r\n");
}

TEST_F(ReportSave, CreatesTheConfiguredDownloadFolder) {
  fs::create_directories(home_ / "config");
  // The temporary stream closes at the end of this statement, so the setting is on disk before the
  // save. Neither deep nor Unduhan exists yet.
  std::ofstream(home_ / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/deep/Unduhan\"\n";
  auto r = save("../../etc/x.csv", "a,b\r\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, (home_ / "deep" / "Unduhan" / "etcx.csv").string());
  EXPECT_EQ(read_all(home_ / "deep" / "Unduhan" / "etcx.csv"), "a,b\r\n");
}

TEST_F(ReportSave, OperatingSystemFailures) {
  fs::create_directories(downloads() / "taken.csv");
  auto dir = save("taken.csv", "x");
  EXPECT_FALSE(dir.ok);
  EXPECT_EQ(dir.error, "Is a directory (os error 21)");

  // A link planted at the name is not followed; its target stays as it was.
  const fs::path outside = home_ / "outside.txt";
  std::ofstream(outside) << "precious";
  fs::create_symlink(outside, downloads() / "link.csv");
  auto link = save("link.csv", "overwritten");
  EXPECT_FALSE(link.ok);
  EXPECT_EQ(link.error, "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_all(outside), "precious");

  // The folder cannot be made where a file stands; the name does not matter.
  fs::remove_all(downloads());
  std::ofstream(downloads()) << "file";
  auto folder = save("", "x");
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.error, "Not a directory (os error 20)");
}

TEST_F(ReportSave, UnknownDownloadsFolder) {
  unsetenv("HOME");
  auto r = save("a.csv", "x");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "unknown path");
}

TEST_F(ReportSave, ArgumentErrors) {
  AppState state;
  auto missing = test::call(state, "report_save", {{"contents", "x"}});
  EXPECT_EQ(missing.error,
            "invalid args `fileName` for command `report_save`: command report_save missing required key fileName");
  auto wrong = test::call(state, "report_save", {{"fileName", "a.csv"}, {"contents", nullptr}});
  EXPECT_EQ(wrong.error, "invalid args `contents` for command `report_save`: invalid type: null, expected a string");
  // Calls refused for their arguments must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(downloads()));
}

}  // namespace
}  // namespace qelvo
