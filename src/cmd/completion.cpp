// `vantyx completion` and the hidden requests its scripts send; --output completes to its
// two formats.
#include "cli/completion.h"

#include "cmd/commands.h"

namespace cmd {

void addCompletionCommands(cli::Command& root) {
    cli::Completer& completer = cli::AddCompletionCommands(root);
    if (const cli::Flag* output = root.PersistentFlags().Lookup("output")) {
        completer.RegisterFlag(*output,
                               cli::FixedCompletions({"json", "table"}, cli::kShellCompNoFileComp));
    }
}

}  // namespace cmd
