#pragma once
// The manual pages of the command tree, for the build-time generator (src/gen_man.cpp):
// never a command of vantyx itself.

#include <string>
#include <utility>
#include <vector>

#include "cmd/session.h"

namespace cmd {

// Every page as (file name "vantyx-apps-create.1", roff text), the root's first, with the
// help flags of the help screens, the exit codes on every page and the environment and
// files on vantyx(1).
std::vector<std::pair<std::string, std::string>> ManPages(Session& s);

}  // namespace cmd
