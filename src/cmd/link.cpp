#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newLinkCmd(Session&) {
    auto c = makeCmd("link", "Link the current directory to a Vantyx project and application");
    c->long_help =
        "Writes a vantyx.yml into the current directory pinning it to a specific\n"
        "project and application. Subsequent commands will use those IDs automatically\n"
        "so flags like --app can be omitted.";
    auto force = std::make_shared<bool>(false);
    c->Flags().Bool(force.get(), "force", false, "Overwrite existing vantyx.yml");
    c->run = notAvailable(force);
    return c;
}

std::unique_ptr<cli::Command> newUnlinkCmd(Session&) {
    auto c = makeCmd("unlink", "Remove the vantyx.yml in the current directory");
    auto yes = std::make_shared<bool>(false);
    c->Flags().Bool(yes.get(), "yes", false, "Skip confirmation prompt");
    c->run = notAvailable(yes);
    return c;
}

}  // namespace cmd
