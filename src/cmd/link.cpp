#include "cmd/commands.h"
#include "cmd/run.h"

namespace cmd {
namespace {

struct LinkOptions {
    bool force = false;
};

struct UnlinkOptions {
    bool yes = false;
};

}  // namespace

std::unique_ptr<cli::Command> newLinkCmd(Session&) {
    auto c = makeCmdWith<LinkOptions>(
        "link", "Link the current directory to a Vantyx project and application");
    auto* o = &c->opts;
    c->long_help =
        "Writes a vantyx.yml into the current directory pinning it to a specific\n"
        "project and application. Subsequent commands will use those IDs automatically\n"
        "so flags like --app can be omitted.";
    c->Flags().Bool(&o->force, "force", false, "Overwrite existing vantyx.yml");
    c->run = notAvailable();
    return c;
}

std::unique_ptr<cli::Command> newUnlinkCmd(Session&) {
    auto c = makeCmdWith<UnlinkOptions>("unlink", "Remove the vantyx.yml in the current directory");
    auto* o = &c->opts;
    c->Flags().Bool(&o->yes, "yes", false, "Skip confirmation prompt");
    c->run = notAvailable();
    return c;
}

}  // namespace cmd
