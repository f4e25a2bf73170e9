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
//         auto c = makeCmdWith<FooOptions>("foo", "Do foo");
//         c->Flags().Bool(&c->opts.yes, "yes", false, "Skip confirmation prompt");
//         bindRun(*c, s, c->opts, runFoo);
//         return c;
//     }

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "api/client.h"
#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"
#include "cmd/session.h"
#include "ui/output.h"

namespace cmd {

// A command that owns its options; flags are bound to members of opts.
template <typename Options>
class CommandWith : public cli::Command {
  public:
    using cli::Command::Command;
    Options opts;
};

template <typename Options>
std::unique_ptr<CommandWith<Options>> makeCmdWith(std::string use, std::string shortHelp) {
    auto c = std::make_unique<CommandWith<Options>>(std::move(use));
    c->short_help = std::move(shortHelp);
    return c;
}

// Binds a run function taking (session, options, command, arguments).
template <typename Options, typename F>
void bindRun(cli::Command& c, Session& s, Options& o, F f) {
    c.run = [&s, &o, f](cli::Command& cmd, const cli::Args& args) -> base::Error {
        return f(s, o, cmd, args);
    };
}

// Binds a run function taking (session, command, arguments), for a command without options.
template <typename F>
void bindRun(cli::Command& c, Session& s, F f) {
    c.run = [&s, f](cli::Command& cmd, const cli::Args& args) -> base::Error {
        return f(s, cmd, args);
    };
}

// What one run of a command works with.
struct Run {
    Session& s;
    const base::Context& ctx;
    sys::OutStream& out;  // results
    sys::OutStream& err;  // notes, prompts, progress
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
    // text and cleared in turn, so that the list never exists as a JSON tree beside its
    // records (v is left with empty records). In table mode v is untouched for human().
    template <typename T, typename F>
    base::Error print(api::List<T>&& v, F human) const {
        if (!json) return human();
        if (!v || v->empty()) return ui::WriteJSON(out, api::ToJSON(v));
        std::string text = "[\n";
        for (size_t i = 0; i < v->size(); ++i) {
            if (i > 0) text += ",\n";
            std::string item;
            try {
                item = base::json::Indent(api::ToJSON((*v)[i]));
            } catch (const std::exception& e) {
                return base::Error::New(std::string("json: ") + e.what());
            }
            (*v)[i] = T{};
            // One level deeper: JSON text holds no raw line feeds inside strings.
            text += "  ";
            for (char c : item) {
                text += c;
                if (c == '\n') text += "  ";
            }
        }
        text += "\n]\n";
        return out.Write(text);
    }
};

// The streams and output mode only.
Run startRun(Session& s, cli::Command& cmd);
// Plus a client scoped to the resolved project ("not logged in" without a token).
base::Result<Run> withClient(Session& s, cli::Command& cmd);
// Plus the application: explicitID when not empty, else the resolved application.
base::Result<Run> withApp(Session& s, cli::Command& cmd, std::string_view explicitID = {});

}  // namespace cmd
