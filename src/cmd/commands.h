#pragma once
// Constructors of the command families; the root adds them in this order.

#include <memory>
#include <string>

#include "cli/command.h"
#include "cmd/session.h"

namespace cmd {

std::unique_ptr<cli::Command> newLoginCmd(Session& s);
std::unique_ptr<cli::Command> newLogoutCmd(Session& s);
std::unique_ptr<cli::Command> newWhoamiCmd(Session& s);
std::unique_ptr<cli::Command> newProjectsCmd(Session& s);
std::unique_ptr<cli::Command> newAppsCmd(Session& s);
// `apps create`, added to the apps group (apps_create.cpp).
std::unique_ptr<cli::Command> appsCreateCmd(Session& s);
std::unique_ptr<cli::Command> newDeployCmd(Session& s);
std::unique_ptr<cli::Command> newDeploymentsCmd(Session& s);
std::unique_ptr<cli::Command> newEnvCmd(Session& s);
std::unique_ptr<cli::Command> newDomainsCmd(Session& s);
std::unique_ptr<cli::Command> newLinkCmd(Session& s);
std::unique_ptr<cli::Command> newUnlinkCmd(Session& s);
std::unique_ptr<cli::Command> newStatusCmd(Session& s);
std::unique_ptr<cli::Command> newUpgradeCmd(Session& s);

// The `completion` command and the hidden completion requests, with the completion of
// project and application names through the session's API settings.
void addCompletionCommands(Session& s, cli::Command& root);

}  // namespace cmd
