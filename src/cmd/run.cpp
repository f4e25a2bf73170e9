#include "cmd/run.h"

#include "cmd/resolve.h"

namespace cmd {

Run startRun(Session& s, cli::Command& cmd) {
    return Run{.s = s,
               .ctx = cmd.Context(),
               .out = s.io.Out(),
               .io = s.io,
               .json = ui::ParseMode(s.opts.output) == ui::ModeJSON,
               .client = {},
               .appID = {}};
}

base::Result<Run> withClient(Session& s, cli::Command& cmd) {
    Run r = startRun(s, cmd);
    ASSIGN_OR_RETURN(r.client, clientFor(s, r.ctx));
    return r;
}

base::Result<Run> withApp(Session& s, cli::Command& cmd, std::string_view explicitID) {
    ASSIGN_OR_RETURN(Run r, withClient(s, cmd));
    if (!explicitID.empty()) {
        r.appID = std::string(explicitID);
    } else {
        ASSIGN_OR_RETURN(r.appID, resolveAppID(s, r.ctx, r.client));
    }
    return r;
}

}  // namespace cmd
