/*
 * Builds the Run value that a command's run function works with, in steps that each add to the one
 * before: startRun takes the streams and output mode, withClient adds a client, and the two
 * withApp forms add an application ID. The annotation written while the command is built decides
 * which withApp form it may use, and that check comes first, so a mismatch fails before a client
 * is made.
 */
#include "cmd/run.h"

#include "cmd/resolve.h"

namespace cmd {

namespace {

std::string_view firstArg(const cli::Command& c) {
    auto it = c.annotations.find(std::string(kFirstArgAnnotation));
    // Both arms are views: a plain string in one of them would make the result a temporary and
    // leave the returned view dangling.
    return it == c.annotations.end() ? std::string_view() : std::string_view(it->second);
}

// A run function that reads the arguments another way than its command was declared with
// (see run.h): a slip in the code, shown at its first run.
base::Error misdeclared(const cli::Command& cmd, std::string_view fix) {
    return base::Error::New("internal error: " + cmd.CommandPath() + ": " + std::string(fix));
}

}  // namespace

void firstArgIsAppID(cli::Command& c, AppIDArg kind) {
    c.annotations[std::string(kFirstArgAnnotation)] = std::string(kFirstArgAppID);
    c.args = kind == AppIDArg::kOptional ? cli::MaximumNArgs(1) : cli::ExactArgs(1);
}

void firstArgIsProject(cli::Command& c) {
    c.annotations[std::string(kFirstArgAnnotation)] = std::string(kFirstArgProject);
}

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

base::Result<Run> withApp(Session& s, cli::Command& cmd) {
    if (firstArg(cmd) == kFirstArgAppID)
        return base::Fail(
            misdeclared(cmd, "its application ID argument is read by withApp(s, cmd, args)"));
    ASSIGN_OR_RETURN(Run r, withClient(s, cmd));
    ASSIGN_OR_RETURN(r.appID, resolveAppID(s, r.ctx, r.client));
    return r;
}

base::Result<Run> withApp(Session& s, cli::Command& cmd, const cli::Args& args) {
    if (firstArg(cmd) != kFirstArgAppID)
        return base::Fail(misdeclared(cmd, "withApp(s, cmd, args) needs firstArgIsAppID"));
    // Refused ahead of withClient, so the message is the same with or without a login. An empty
    // list is another case: it goes on to the resolved application.
    if (!args.empty() && args[0].empty()) return base::Fail("application ID must not be empty");
    ASSIGN_OR_RETURN(Run r, withClient(s, cmd));
    if (args.empty()) {
        ASSIGN_OR_RETURN(r.appID, resolveAppID(s, r.ctx, r.client));
    } else {
        r.appID = args[0];
    }
    return r;
}

}  // namespace cmd
