#include "commands/reply.hpp"

#include <fmt/format.h>

namespace qelvo {

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Reply not_available(std::string_view command) {
  return Reply::failure(fmt::format("command `{}` is not available yet", command));
}

}  // namespace qelvo
