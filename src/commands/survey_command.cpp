// survey_scan.
#include "commands/commands.hpp"
#include "survey/survey.hpp"

namespace qelvo {

Task cmd_survey_scan(CommandContext ctx) {
  auto ranges = ctx.args().optional<std::vector<std::string>>("ranges");
  if (!ranges) co_return Reply::failure(std::move(ranges.error()));
  // Without a ready backend the survey still runs; its adb checks say "unknown".
  std::shared_ptr<AdbBackend> adb;
  if (auto got = get_adb(*ctx.state)) adb = std::move(*got);
  auto survey = run_survey(std::move(adb), std::move(*ranges));
  auto rows = co_await std::move(survey);
  if (!rows) co_return Reply::failure(std::move(rows.error()));
  co_return Reply::success(survey_rows_json(*rows));
}

}  // namespace qelvo
