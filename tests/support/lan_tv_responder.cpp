#include "support/lan_tv_responder.hpp"

namespace qelvo::test {

LanTvResponder::LanTvResponder(const Json& config, const std::string& netns)
    : child_({"/usr/bin/python3", std::string(QELVO_TESTS_DIR) + "/support/lan_tv_responder.py", config.dump()},
             netns) {}

}  // namespace qelvo::test
