// Reading the arguments of the two batch commands: the workspace batch's
// `action` (an object tagged by `type`) and provision_batch's `jobs`.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_action.hpp"
#include "commands/args.hpp"
#include "commands/command.hpp"
#include "provision/provision.hpp"

namespace qelvo {

// The keys that occur more than once in the object given as the top-level
// member `member` of the JSON object text `raw` (its last occurrence, as the
// parsed payload keeps it). Empty when there are none or the text is no such object.
std::vector<std::string> repeated_keys_in_member(std::string_view raw, std::string_view member);

// Reads one action value; `repeated` lists the keys that the sender wrote
// twice. The error is the bare reason.
ArgResult<BatchAction> parse_batch_action(const Json& value, const std::vector<std::string>& repeated);

// Reads the required `action` argument of the call, seeing repeated keys in
// the raw argument text when the shell handed it in. The error is the full
// argument failure text.
ArgResult<BatchAction> read_batch_action(const CommandContext& ctx);

// One job object; the error is the bare reason (missing key, wrong type).
std::expected<ProvisionJob, std::string> parse_provision_job(const Json& value);

// The `jobs` argument: an array of job objects. The error is the full argument text.
ArgResult<std::vector<ProvisionJob>> read_provision_jobs(const Args& args);

}  // namespace qelvo
