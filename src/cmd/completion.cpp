#include "cmd/commands.h"

namespace cmd {

void addCompletionCommands(cli::Command&) {}

}  // namespace cmd
