// The command tree of the resource commands: use lines, aliases, help texts, flags and
// argument rules. Bodies live with their families.
#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> makeCmd(std::string use, std::string shortHelp) {
    auto c = std::make_unique<cli::Command>(std::move(use));
    c->short_help = std::move(shortHelp);
    return c;
}

}  // namespace cmd
