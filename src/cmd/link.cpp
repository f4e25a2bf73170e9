/*
 * Ties the working directory to a project and application through a single file there, and removes
 * that tie again. Both commands join config::ProjectFileName to the directory Getwd returns and
 * look at no parent directory. Linking tests for the file, has pickProjectAndApp settle the two
 * names, then writes; unlinking tests for it, asks for consent, then removes it. Both tests go
 * through statPath.
 */
#include <cerrno>

#include "base/path.h"
#include "base/sanitize.h"
#include "base/utf8.h"
#include "cmd/commands.h"
#include "cmd/resolve.h"
#include "cmd/run.h"
#include "config/config.h"
#include "sys/files.h"

namespace cmd {
namespace {

struct LinkOptions {
    bool force = false;
};

struct UnlinkOptions {
    bool yes = false;
};

// stat(2) of path: no error when it exists (of any kind), else the errno-based error.
base::Error statPath(const std::string& path, int& errnum) {
    auto found = sys::Stat(path, path);
    // Set on success too, so a caller never reads a value left over from before.
    errnum = found ? 0 : sys::ErrnoOf(found.error());
    return found ? base::Error() : found.error();
}

base::Error runLink(Session& s, LinkOptions& o, cli::Command& cmd, const cli::Args&) {
    Run r = startRun(s, cmd);
    ASSIGN_OR_RETURN(auto wd, s.sys.wd.Getwd());
    // Checked before any request: an existing link is never replaced by accident.
    int errnum = 0;
    // An empty Error means that the stat succeeded, so the negation reads as "something is there".
    if (!statPath(base::JoinPath(wd, config::ProjectFileName), errnum) && !o.force) {
        return base::Error::New(std::string(config::ProjectFileName) +
                                " already exists. Use --force to overwrite");
    }
    // A failure here, such as having no terminal to ask on, returns before the write and leaves
    // the directory as it was.
    ASSIGN_OR_RETURN(auto pf, pickProjectAndApp(s, r.ctx));
    if (auto written = pf.WriteInCwd(s.sys.wd, s.sys.files); !written) {
        // File-system errors name the working directory, whose name is outside text.
        return base::Error::New(base::Sanitize(written.error().Text()));
    }
    // Sanitizing touches this message only; the names in pf stay as they are.
    return r.out.Write("Linked to " + base::Sanitize(pf.Project.Name) + " / " +
                       base::Sanitize(pf.App.Name) + " (written to " +
                       std::string(config::ProjectFileName) + ")\n");
}

base::Error runUnlink(Session& s, UnlinkOptions& o, cli::Command& cmd, const cli::Args&) {
    Run r = startRun(s, cmd);
    ASSIGN_OR_RETURN(auto wd, s.sys.wd.Getwd());
    const std::string path = base::JoinPath(wd, config::ProjectFileName);
    int errnum = 0;
    if (auto e = statPath(path, errnum)) {
        // Absence alone gets the plain message. After another error, such as EACCES, the file may
        // well exist, so that error is returned unchanged.
        if (errnum == ENOENT) {
            return base::Error::New("no " + std::string(config::ProjectFileName) + " in " +
                                    base::ShownPath(wd));
        }
        return e;
    }
    if (!o.yes) {
        // Asked with or without a terminal, so that a piped answer works.
        ASSIGN_OR_RETURN(const sys::Line answer,
                         r.io.AskLine("Remove " + base::ShownPath(path) + "? [y/N]: "));
        // An answer that came with an error counts as empty and aborts, as a bare Enter does.
        // After trimming, one letter must remain: "  y " removes the file, "yes" does not.
        const std::string text = answer.err ? "" : std::string(base::TrimSpace(answer.text));
        if (text != "y" && text != "Y") return base::Error::New("aborted");
    }
    if (auto e = sys::Remove(path)) return e;
    return r.out.Write("Removed.\n");
}

}  // namespace

std::unique_ptr<cli::Command> newLinkCmd(Session& s) {
    auto c = leafCommand<LinkOptions>(
        s, "link", "Link the current directory to a Vantyx project and application", runLink);
    c->long_help =
        "Writes a vantyx.yml into the current directory pinning it to a specific\n"
        "project and application. Subsequent commands will use those IDs automatically\n"
        "so flags like --app can be omitted.";
    // The flag writes into the options inside the command object, which stays in place when the
    // pointer c is returned.
    c->Flags().Bool(&c->opts.force, "force", false, "Overwrite existing vantyx.yml");
    return c;
}

std::unique_ptr<cli::Command> newUnlinkCmd(Session& s) {
    auto c = leafCommand<UnlinkOptions>(
        s, "unlink", "Remove the vantyx.yml in the current directory", runUnlink);
    c->Flags().Bool(&c->opts.yes, "yes", false, "Skip confirmation prompt");
    return c;
}

}  // namespace cmd
