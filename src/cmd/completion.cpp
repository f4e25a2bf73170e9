// `vantyx completion` and the hidden requests its scripts send. --output completes to its
// two formats; project names, application names and application IDs come from the API.
//
// A request runs without the root's hook, so the name completions read the configuration
// and the link file themselves. They never prompt and never write, and they stay within a
// fixed budget: whatever goes wrong (no token, a broken file, a failed or slow request),
// the answer is the one the position gets without them.
#include "cli/completion.h"

#include <cctype>
#include <chrono>

#include "base/sanitize.h"
#include "base/utf8.h"
#include "cmd/commands.h"
#include "cmd/resolve.h"
#include "cmd/root.h"
#include "cmd/run.h"

namespace cmd {
namespace {

// For the whole request, the requests to the API included.
constexpr auto kBudget = std::chrono::milliseconds(1500);

// What the position gets without a name completion: nothing, and file names.
cli::Completion defaultAnswer() {
    return {{}, cli::kShellCompDefault};
}

bool startsWithFold(std::string_view s, std::string_view prefix) {
    return base::ToLower(s).starts_with(base::ToLower(prefix));
}

// A name holding controls is left out: a shell would list it raw (a C1 or bidi control
// reaching the terminal), and nobody could type it anyway.
bool offerable(std::string_view name) {
    return !name.empty() && !base::HasControls(name);
}

// Hex digits with "-" where a UUID has them: the start of a UUID as typed.
bool looksLikeUUIDPrefix(std::string_view s) {
    if (s.empty() || s.size() > 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string candidate(std::string_view name, std::string_view description) {
    return std::string(name) + "\t" + base::Sanitize(description);
}

// Runs fill with the session's settings resolved and a context that ends with the
// budget; any failure gives the default answer.
template <typename F>
cli::Completion withinBudget(Session& s, cli::Command& cmd, F fill) {
    if (resolveGlobalOptions(s) || s.opts.token.empty()) return defaultAnswer();
    auto [ctx, cancel] = base::Context::WithTimeout(cmd.Context(), kBudget);
    base::Result<std::vector<std::string>> got = fill(ctx);
    cancel();
    if (!got) return defaultAnswer();
    return {std::move(*got), cli::kShellCompNoFileComp};
}

// Project names, with the identifier as description; identifiers too when the word is
// the start of one.
cli::CompletionFunc projectNames(Session& s) {
    return [&s](cli::Command& cmd, const cli::Args&, std::string_view word) {
        return withinBudget(
            s, cmd, [&](const base::Context& ctx) -> base::Result<std::vector<std::string>> {
                auto listed = newClient(s, s.opts.token, "", userAgent()).ListProjects(ctx);
                if (!listed) return base::Fail(listed.error());
                std::vector<std::string> out;
                const bool byID = looksLikeUUIDPrefix(word);
                for (const auto& p : api::Items(*listed)) {
                    const std::string id = preferUUID(p);
                    if (offerable(p.Name) && startsWithFold(p.Name, word)) {
                        out.push_back(candidate(p.Name, id));
                    }
                    if (byID && offerable(id) && id.starts_with(word)) {
                        out.push_back(candidate(id, p.Name));
                    }
                }
                return out;
            });
    };
}

// The applications of the project the command line resolves to, as name and ID.
base::Result<std::vector<api::Application>> listApps(Session& s, const base::Context& ctx) {
    std::string project;
    if (!s.opts.project.empty()) {
        auto id = resolveProject(s, ctx, s.opts.project);
        if (!id) return base::Fail(id.error());
        project = *id;
    } else {
        auto ref = resolveProjectRef(s, ctx);
        if (!ref) return base::Fail(ref.error());
        project = ref->id;
    }
    auto apps = newClient(s, s.opts.token, project, userAgent()).ListApplications(ctx);
    if (!apps) return base::Fail(apps.error());
    return api::Items(std::move(*apps));
}

// Applications of the resolved project: by name with the ID as description (--app takes
// names, looked up), or by ID with the name as description (an application ID argument is
// used as typed).
cli::CompletionFunc appCandidates(Session& s, bool byID) {
    return [&s, byID](cli::Command& cmd, const cli::Args&, std::string_view word) {
        return withinBudget(
            s, cmd, [&](const base::Context& ctx) -> base::Result<std::vector<std::string>> {
                ASSIGN_OR_RETURN(auto apps, listApps(s, ctx));
                std::vector<std::string> out;
                for (const auto& a : apps) {
                    const std::string& shown = byID ? a.ID : a.Name;
                    const bool fits = byID ? shown.starts_with(word) : startsWithFold(shown, word);
                    if (offerable(shown) && fits)
                        out.push_back(candidate(shown, byID ? a.Name : a.ID));
                }
                return out;
            });
    };
}

cli::CompletionFunc firstArgOnly(cli::CompletionFunc f) {
    return [f = std::move(f)](cli::Command& cmd, const cli::Args& args, std::string_view word) {
        return args.empty() ? f(cmd, args, word) : defaultAnswer();
    };
}

// The first arguments the commands below c declared when they were built (run.h).
void registerDeclaredArgs(Session& s, cli::Completer& completer, cli::Command& c) {
    if (auto it = c.annotations.find(std::string(kFirstArgAnnotation)); it != c.annotations.end()) {
        if (it->second == kFirstArgAppID) {
            completer.RegisterArgs(c, firstArgOnly(appCandidates(s, true)));
        } else if (it->second == kFirstArgProject) {
            completer.RegisterArgs(c, firstArgOnly(projectNames(s)));
        }
    }
    for (cli::Command* child : c.Commands()) registerDeclaredArgs(s, completer, *child);
}

}  // namespace

void addCompletionCommands(Session& s, cli::Command& root) {
    cli::Completer& completer = cli::AddCompletionCommands(root);
    cli::FlagSet& global = root.PersistentFlags();
    if (const cli::Flag* output = global.Lookup("output")) {
        completer.RegisterFlag(*output,
                               cli::FixedCompletions({"json", "table"}, cli::kShellCompNoFileComp));
    }
    if (const cli::Flag* project = global.Lookup("project")) {
        completer.RegisterFlag(*project, projectNames(s));
    }
    if (const cli::Flag* app = global.Lookup("app"))
        completer.RegisterFlag(*app, appCandidates(s, false));
    registerDeclaredArgs(s, completer, root);
}

}  // namespace cmd
