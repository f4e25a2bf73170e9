/*
 * Signs a user in and out and shows who is signed in, all around the one configuration in
 * s.opts.config. A login gets a key from auth::LoginFlow, stores it there, uses it to look for an
 * active project and then saves; a logout clears the configuration and saves. Both go through
 * saveConfig, which also deals with a file that failed to load, as recorded in configLoadError.
 * runWhoami changes nothing: it joins the stored project with the user the service reports.
 */
#include <chrono>

#include "api/client.h"
#include "auth/browser.h"
#include "auth/login.h"
#include "base/sanitize.h"
#include "base/scope_exit.h"
#include "cmd/commands.h"
#include "cmd/resolve.h"
#include "cmd/root.h"
#include "cmd/run.h"
#include "sys/files.h"
#include "ui/output.h"
#include "ui/table.h"

namespace cmd {

// The platform dashboard, opened in the browser during login.
constexpr std::string_view defaultAppURL = "https://app.vantyx.dev";

namespace {

struct LoginOptions {
    bool force = false;
    // Has no initializer because its default comes with the --app-url flag in newLoginCmd.
    std::string appURL;
    base::Duration timeout = std::chrono::minutes(5);
};

// Saves the configuration ("save config: ..."). A file that could not be loaded may hold
// what its user still needs (a custom api_url, for one): it is kept beside the new one.
base::Error saveConfig(Session& s) {
    // Stays empty unless an unreadable file was set aside; the later steps test this and not the
    // load error.
    std::string kept;
    if (s.opts.configLoadError) {
        // Checked before KeepBroken, so that a configuration that cannot be saved is refused while
        // the old file is still untouched.
        if (auto e = config::CheckSavable(s.opts.configPath, s.sys.env))
            return base::Wrap("save config", e);
        auto k = config::KeepBroken(s.opts.configPath);
        if (!k) return base::Wrap("save config", k.error());
        kept = std::move(*k);
    }
    if (auto e = s.opts.config.Save(s.sys.env, s.sys.host, s.sys.files)) {
        // Without a new file there is nothing to keep this one beside. The result of the removal
        // is not looked at; the caller gets the save's error.
        if (!kept.empty()) sys::RemoveQuietly(kept);
        return base::Wrap("save config", e);
    }
    // The save has succeeded by now, so a note that cannot be written does not turn it into a
    // failure.
    if (!kept.empty()) (void)s.io.Note("The old file is kept as " + base::ShownPath(kept) + ".\n");
    return {};
}

base::Error runLogin(Session& s, LoginOptions& o, cli::Command& cmd, const cli::Args&) {
    auto& cfg = s.opts.config;
    // Bounds the whole command, not just the browser part: when the flow takes four of five
    // minutes, WhoAmI and ListProjects share the last one. It also ends when the command's own
    // context does.
    auto [ctx, cancel] = base::Context::WithTimeout(cmd.Context(), o.timeout);
    base::ScopeExit cancelOnReturn(cancel);

    // Only the presence of a token counts; whether the service still accepts it is not asked.
    if (!cfg.APIToken.empty() && !o.force) {
        return base::Error::New("already logged in; pass --force to replace the existing token");
    }
    // Refused before the browser is sent for a key that could not be stored.
    if (auto e = config::CheckSavable(s.opts.configPath, s.sys.env))
        return base::Wrap("save config", e);

    ui::IOStreams& io = s.io;
    if (const auto& loadErr = s.opts.configLoadError) {
        (void)io.Warn(loadErr.Text() + "\n" + "Logging in replaces " +
                      base::ShownPath(s.opts.configPath) + ".\n");
    }
    auto progress = io.StartProgress("Starting login\u2026");

    const net::HttpClient http(s.sys.env, net::HttpOptions{.timeout = auth::kRequestTimeout});
    auth::LoginFlow flow{http, s.sys.clock, s.sys.browser};
    flow.APIURL = s.opts.apiURL;
    flow.AppURL = o.appURL;
    flow.UserAgent = userAgent();
    flow.Timeout = o.timeout;
    // Sorts the flow's messages by how they begin. Browser notes and the text for opening the URL
    // by hand are printed to stay, while anything else just replaces the spinner's message.
    auto result = flow.Run(ctx, [&](const std::string& text) {
        if (std::string_view(text).starts_with(auth::kBrowserNotePrefix)) {
            // A note stays on a line of its own; the spinner goes on with its message.
            (void)io.Note(base::Sanitize(text) + "\n");
            return;
        }
        if (std::string_view(text).starts_with(auth::kManualOpenText)) {
            // The URL must stay readable while the flow waits: put the text on lines of its
            // own and keep only its first line as the spinner's message.
            (void)io.Prompt(text + "\n");
            // For "a\nb" the spinner shows "a". Without a newline find returns npos, and substr
            // then takes the whole text.
            progress.Update(text.substr(0, text.find('\n')));
            return;
        }
        progress.Update(text);
    });
    // Returning here leaves the key and URL in cfg as they were, as both are assigned only after a
    // successful flow.
    if (!result) return result.error();
    progress.Stop();

    // The key is stored together with the URL it was obtained from, so that the two stay a pair.
    cfg.APIToken = result->APIKey;
    cfg.APIURL = s.opts.apiURL;

    api::Client client = newClient(s, result->APIKey, "", userAgent());
    // From here on the lookups are a convenience: the key is already in hand, so an error from
    // either request is passed over and the login still succeeds.
    if (auto user = client.WhoAmI(ctx); user && !user->CurrentProjectID.empty()) {
        cfg.ActiveProjectID = user->CurrentProjectID;
        cfg.ActiveProjectName = user->CurrentProjectName;
    }
    // Tells "more than one project" apart from "none" and from a failed listing, so the hint to
    // choose one appears only when there is a choice.
    bool several = false;
    if (cfg.ActiveProjectID.empty()) {
        if (auto list = client.ListProjects(ctx)) {
            const auto& projects = api::Items(*list);
            // A single project leaves nothing to choose and becomes the active one; an empty list
            // leaves the fields empty.
            if (projects.size() == 1) {
                cfg.ActiveProjectID = preferUUID(projects[0]);
                cfg.ActiveProjectName = projects[0].Name;
            } else if (projects.size() > 1) {
                several = true;
            }
        }
    }

    // Saved once, after the lookups, so that key and project reach the file together, and before
    // any success message is printed.
    if (auto e = saveConfig(s)) return e;

    sys::OutStream& out = s.io.Out();
    std::string msg = "Logged in successfully.\n";
    if (!cfg.ActiveProjectName.empty()) {
        msg += "Active project: " + base::Sanitize(cfg.ActiveProjectName) + " (" +
               base::Sanitize(cfg.ActiveProjectID) + ")\n";
    } else if (several) {
        msg += "You have multiple projects. Select one with `vantyx projects use <name>`.\n";
    }
    return out.Write(msg);
}

base::Error runLogout(Session& s, cli::Command&, const cli::Args&) {
    auto& cfg = s.opts.config;
    sys::OutStream& out = s.io.Out();
    const base::Error& loadErr = s.opts.configLoadError;
    if (cfg.APIToken.empty() && !loadErr) return out.Write("Not logged in.\n");
    // A file that cannot be read may still hold a token: replace it with one that holds
    // none, or say how to get rid of it.
    const base::ShownPath shownPath(s.opts.configPath);
    if (loadErr) {
        (void)s.io.Warn(loadErr.Text() + "\nReplacing " + shownPath +
                        " with a configuration without credentials.\n");
    }
    // Clears the configuration in memory; the file changes only with the save that follows.
    cfg.Clear();
    if (auto e = saveConfig(s)) {
        if (loadErr) {
            return base::Error::Wrapped(
                e.Text() + "; delete " + shownPath + " by hand to remove the token", e);
        }
        return e;
    }
    return out.Write(
        "Logged out. Revoke the server-side token via the Vantyx dashboard if needed.\n");
}

base::Error runWhoami(Session& s, cli::Command& cmd, const cli::Args&) {
    ASSIGN_OR_RETURN(Run r, withClient(s, cmd));
    ASSIGN_OR_RETURN(auto user, r.client.WhoAmI(r.ctx));

    const auto& cfg = s.opts.config;
    sys::OutStream& out = r.out;
    if (r.json) {
        // The project's id and name are written even when empty, so the JSON keeps its shape with
        // no project selected. The table shows a hint in that case.
        base::json::Value v = base::json::Value::object();
        v["project"] = base::json::Value::object();
        v["project"]["id"] = cfg.ActiveProjectID;
        v["project"]["name"] = cfg.ActiveProjectName;
        v["user"] = api::ToJSON(user);
        return ui::WriteJSON(out, v);
    }
    ui::Table t(out);
    t.Header({"FIELD", "VALUE"});
    t.AddRow({"User", user.Email});
    if (!user.Name.empty()) t.AddRow({"Name", user.Name});
    t.AddRow({"Project", cfg.ActiveProjectID.empty()
                             ? "(none selected, run `vantyx projects use <name>`)"
                             : cfg.ActiveProjectName + " (" + cfg.ActiveProjectID + ")"});
    t.AddRow({"API", s.opts.apiURL});
    return t.Flush();
}

}  // namespace

std::unique_ptr<cli::Command> newLoginCmd(Session& s) {
    auto c = leafCommand<LoginOptions>(s, "login", "Authenticate against Vantyx via the browser",
                                       runLogin);
    auto* o = &c->opts;
    c->Flags().Bool(&o->force, "force", false, "Replace an existing token");
    c->Flags().String(&o->appURL, "app-url", std::string(defaultAppURL),
                      "Vantyx dashboard URL used for the browser flow");
    // Repeats the five minutes of the initializer in LoginOptions; a new default belongs in both
    // places.
    c->Flags().Duration(&o->timeout, "timeout", std::chrono::minutes(5),
                        "How long to wait for the browser login");
    // Lets the command run although the configuration could not be loaded, which the handling of
    // configLoadError in runLogin depends on.
    c->annotations[std::string(kRunsWithUnreadableConfig)] = "true";
    return c;
}

std::unique_ptr<cli::Command> newLogoutCmd(Session& s) {
    auto c = leafCommand(s, "logout", "Clear the locally stored API token", runLogout);
    // Needed here as well, since runLogout has its own path for replacing an unreadable file.
    c->annotations[std::string(kRunsWithUnreadableConfig)] = "true";
    return c;
}

std::unique_ptr<cli::Command> newWhoamiCmd(Session& s) {
    return leafCommand(s, "whoami", "Show the authenticated user and active project", runWhoami);
}

}  // namespace cmd
