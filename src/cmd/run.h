#pragma once
// The one way a command is written:
//
//     struct FooOptions { bool yes = false; };                 // owns its flag values
//
//     base::Error runFoo(Session& s, FooOptions& o, cli::Command& cmd, const cli::Args& args) {
//         ASSIGN_OR_RETURN(Run r, withApp(s, cmd));             // client, app ID, output mode
//         ASSIGN_OR_RETURN(auto app, r.client.GetApplication(r.ctx, r.appID));
//         return r.print(app, [&] { ...table or lines... });
//     }
//
//     std::unique_ptr<cli::Command> fooCmd(Session& s) {
//         auto c = leafCommand<FooOptions>(s, "foo", "Do foo", runFoo);
//         c->Flags().Bool(&c->opts.yes, "yes", false, "Skip confirmation prompt");
//         return c;
//     }
//
// A command without flags of its own leaves out the options, both in the template argument
// and in its run function: leafCommand(s, "bar", "Do bar", runBar) with
// runBar(Session&, cli::Command&, const cli::Args&). Groups are made by groupCommand.
//
// A command whose argument is an application ID says so where it is built, which gives it
// the argument count and the completion of IDs, and reads it through the scaffold, which
// refuses an empty one:
//
//     auto c = leafCommand(s, "restart <id>", "Restart an application", runRestart);
//     firstArgIsAppID(*c, AppIDArg::kRequired);             // or kOptional: "get [id]"
//     ...
//     ASSIGN_OR_RETURN(Run r, withApp(s, cmd, args));       // in runRestart

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "api/client.h"
#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"
#include "cmd/session.h"
#include "ui/output.h"

namespace cmd {

// The options of a command without flags of its own.
struct NoOptions {};

// A command that owns its options; flags are bound to members of opts.
template <typename Options>
class CommandWith : public cli::Command {
  public:
    using cli::Command::Command;
    Options opts;
};

// A leaf command bound to the session: run is called as run(session, opts, command,
// arguments), or run(session, command, arguments) without options. The options live in the
// command, so the addresses given to its flags stay valid as long as the command does.
template <typename Options = NoOptions, typename F>
std::unique_ptr<CommandWith<Options>> leafCommand(Session& s, std::string use,
                                                  std::string shortHelp, F run) {
    auto c = std::make_unique<CommandWith<Options>>(std::move(use));
    c->short_help = std::move(shortHelp);
    c->run = [&s, &o = c->opts, run](cli::Command& cmd, const cli::Args& args) -> base::Error {
        if constexpr (std::is_same_v<Options, NoOptions>) {
            (void)o;
            return run(s, cmd, args);
        } else {
            return run(s, o, cmd, args);
        }
    };
    return c;
}

// A group of commands: it runs nothing itself, its help lists the subcommands.
inline std::unique_ptr<cli::Command> groupCommand(std::string use, std::string shortHelp) {
    auto g = std::make_unique<cli::Command>(std::move(use));
    g->short_help = std::move(shortHelp);
    return g;
}

// What one run of a command works with.
struct Run {
    Session& s;
    const base::Context& ctx;
    sys::OutStream& out;  // results
    ui::IOStreams& io;    // notes, warnings, prompts, progress
    bool json = false;    // --output json
    api::Client client;   // set by withClient/withApp
    std::string appID;    // set by withApp

    // Writes v as JSON in JSON mode, else calls human() for the table or lines.
    template <typename T, typename F>
    base::Error print(const T& v, F human) const {
        if (json) return ui::WriteJSON(out, api::ToJSON(v));
        return human();
    }

    // The same for a listing, which may be long: in JSON mode each record is turned into
    // text and cleared in turn, and the text is written in blocks, so that neither the
    // list as a JSON tree nor its whole text ever exists beside the records (v is left
    // with empty records). In table mode v is untouched for human().
    template <typename T, typename F>
    base::Error printList(api::List<T>&& v, F human) const {
        if (!json) return human();
        if (!v || v->empty()) return ui::WriteJSON(out, api::ToJSON(v));
        ui::BlockWriter text(out);
        text.Append("[\n");
        for (size_t i = 0; i < v->size() && !text.Failed(); ++i) {
            if (i > 0) text.Append(",\n");
            std::string item;
            try {
                item = base::json::Indent(api::ToJSON((*v)[i]));
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& e) {
                return base::Error::New(std::string("json: ") + e.what());
            }
            (*v)[i] = T{};
            // One level deeper: JSON text holds no raw line feeds inside strings.
            text.Append("  ");
            size_t from = 0;
            for (size_t nl; (nl = item.find('\n', from)) != std::string::npos; from = nl + 1) {
                text.Append(std::string_view(item).substr(from, nl + 1 - from));
                text.Append("  ");
            }
            text.Append(std::string_view(item).substr(from));
        }
        text.Append("\n]\n");
        return text.Finish();
    }

    // A listing handed over belongs to printList: this makes the choice explicit.
    template <typename T, typename F>
    base::Error print(api::List<T>&& v, F human) const = delete;
};

// What the first argument of a command names, declared where the command is built; the
// completion of that argument goes with the declaration (completion.cpp reads it from the
// tree), so a command that declares it is completed without being registered anywhere.
inline constexpr std::string_view kFirstArgAnnotation = "vantyx:first-arg";
inline constexpr std::string_view kFirstArgProject = "project";
inline constexpr std::string_view kFirstArgAppID = "application-id";

// The application ID argument of "get [id]" (without it: the resolved application) or of
// "restart <id>".
enum class AppIDArg { kOptional, kRequired };

// Declares c's first and only argument an application ID: its count (none or one with
// kOptional, exactly one with kRequired) and the completion of the resolved project's
// application IDs. The run function starts from withApp(s, cmd, args).
void firstArgIsAppID(cli::Command& c, AppIDArg kind);
// Declares c's first argument a project (UUID or name) for completion; the count is c's own.
void firstArgIsProject(cli::Command& c);

// The streams and output mode only.
Run startRun(Session& s, cli::Command& cmd);
// Plus a client scoped to the resolved project ("not logged in" without a token).
base::Result<Run> withClient(Session& s, cli::Command& cmd);
// Plus the resolved application (--app, VANTYX_APP_ID, vantyx.yml), for a command whose
// arguments name no application.
base::Result<Run> withApp(Session& s, cli::Command& cmd);
// Plus the application of a command declared with firstArgIsAppID: its argument as typed
// (never looked up by name), an empty one refused before anything else with "application ID
// must not be empty" (it would address the collection); without one, the resolved
// application. Each form refuses a command declared for the other.
base::Result<Run> withApp(Session& s, cli::Command& cmd, const cli::Args& args);

}  // namespace cmd
