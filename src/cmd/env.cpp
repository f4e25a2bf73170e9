/*
 * Carries out the env commands: listing, setting, unsetting, exporting and importing the variables
 * of one application. Every handler gets its application from withApp and lists the variables
 * once. Set, unset and import turn that listing into a key-to-ID map, because updates and deletes
 * are addressed by ID, and the map is not refreshed while the command runs. Set and import share
 * setVariable and check their text for UTF-8 before withApp. Changes go out one request at a time,
 * and the first error ends the command with the earlier changes left in place.
 */
#include "cmd/env.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "base/path.h"
#include "base/sanitize.h"
#include "base/utf8.h"
#include "cmd/commands.h"
#include "cmd/run.h"
#include "config/dotenv.h"
#include "sys/input_file.h"
#include "ui/table.h"

namespace cmd {

// Decoding to code points first keeps the cut between characters, so a multi-byte character is
// never split in the preview.
std::string maskValue(std::string_view value) {
    std::vector<char32_t> runes;
    for (std::string_view rest = value; !rest.empty();) {
        auto [cp, n] = base::DecodeRune(rest);
        runes.push_back(cp);
        rest.remove_prefix(n);
    }
    const size_t n = runes.size();
    // With four or fewer, the two characters kept at each end would show the whole value. The
    // early return also keeps the unsigned n - 4 and n - 2 below from wrapping around.
    if (n <= 4) return std::string(n, '*');
    std::string out;
    base::AppendRune(out, runes[0]);
    base::AppendRune(out, runes[1]);
    // For "abcdef" n is 6: "ab", then 2 asterisks, then "ef".
    out.append(n - 4, '*');
    base::AppendRune(out, runes[n - 2]);
    base::AppendRune(out, runes[n - 1]);
    return out;
}

namespace {

// The most env import reads: far beyond any real dotenv file, small enough to hold.
constexpr size_t kMaxDotenvBytes = size_t{16} << 20;

// The platform stores text; a value that is not UTF-8 would arrive with its bytes
// replaced by U+FFFD, so it is refused instead.
bool isUTF8(std::string_view s) {
    while (!s.empty()) {
        auto [cp, n] = base::DecodeRune(s);
        if (cp == base::kRuneError && n == 1) return false;  // a genuine U+FFFD has n == 3
        s.remove_prefix(n);
    }
    // Empty text counts as valid, so KEY= can set an empty value.
    return true;
}

// Affects the table only; JSON output carries full values either way.
struct EnvListOptions {
    bool show = false;
};

// One flag for the whole command: it applies to every pair given.
struct EnvSetOptions {
    bool buildtime = false;
};

struct EnvImportOptions {
    bool buildtime = false;
};

// Key to variable ID over the listed variables; of a key listed twice the later wins.
using EnvLookup = std::map<std::string, std::string>;

EnvLookup lookupByKey(const api::List<api::EnvVariable>& vars) {
    EnvLookup ids;
    // Plain assignment overwrites an earlier ID for the same key; emplace would keep the first one
    // instead.
    for (const api::EnvVariable& v : api::Items(vars)) ids[v.EnvKey] = v.ID;
    return ids;
}

// Updates the variable when the key is listed, creates it otherwise.
base::Error setVariable(const Run& r, const EnvLookup& ids, const std::string& key,
                        const std::string& value, bool buildtime) {
    // The tests expect no buildtime field in the request when the flag is false, so an update
    // without --buildtime does not mention it.
    api::EnvVariableParams p{.EnvKey = key, .EnvVal = value, .Buildtime = buildtime};
    if (auto it = ids.find(key); it != ids.end()) {
        if (auto res = r.client.UpdateEnvVariable(r.ctx, r.appID, it->second, p); !res)
            return base::Wrap("update " + key, res.error());
        // A failed write is returned like a failed request, so the caller stops even though the
        // variable has already been changed.
        return r.out.Write("Updated " + key + "\n");
    }
    if (auto res = r.client.CreateEnvVariable(r.ctx, r.appID, p); !res)
        return base::Wrap("create " + key, res.error());
    return r.out.Write("Created " + key + "\n");
}

base::Error runEnvList(Session& s, EnvListOptions& o, cli::Command& cmd, const cli::Args&) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    ASSIGN_OR_RETURN(auto vars, r.client.ListEnvVariables(r.ctx, r.appID));
    // The masking sits in the table callback, so print can hand the unmasked list to JSON output.
    return r.print(vars, [&] {
        ui::Table t = ui::NewTable(r.out);
        t.Header({"KEY", "VALUE", "BUILDTIME"});
        for (const api::EnvVariable& v : api::Items(vars))
            t.AddRow(
                {v.EnvKey, o.show ? v.EnvVal : maskValue(v.EnvVal), v.Buildtime ? "yes" : "no"});
        return t.Flush();
    });
}

base::Error runEnvSet(Session& s, EnvSetOptions& o, cli::Command& cmd, const cli::Args& args) {
    // Nothing is sent when any pair would not arrive as given.
    for (const std::string& arg : args) {
        // Without an equals sign find gives npos, which min turns into the argument's length: the
        // whole argument is then checked as a key and the value part is empty. The missing sign
        // itself is reported by the second loop.
        size_t eq = std::min(arg.find('='), arg.size());
        std::string_view key = std::string_view(arg).substr(0, eq);
        if (!isUTF8(key))
            return base::Error::New("key " + base::Quote(key) + " is not valid UTF-8");
        // The part checked still starts with the equals sign, which is ASCII and cannot change the
        // result.
        if (!isUTF8(std::string_view(arg).substr(eq)))
            return base::Error::New("value of " + std::string(key) + " is not valid UTF-8");
    }
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    ASSIGN_OR_RETURN(auto vars, r.client.ListEnvVariables(r.ctx, r.appID));
    const EnvLookup ids = lookupByKey(vars);
    for (const std::string& arg : args) {
        // The first equals sign splits the pair, so NEW=a=b sets NEW to "a=b".
        size_t eq = arg.find('=');
        // The form of a pair is checked only when its turn comes: with A=1 =x B=2, A is created,
        // then the command stops and B is not sent.
        if (eq == std::string::npos || eq == 0)
            return base::Error::New("invalid pair " + base::Quote(arg) + ", expected KEY=VALUE");
        if (auto err = setVariable(r, ids, arg.substr(0, eq), arg.substr(eq + 1), o.buildtime))
            return err;
    }
    return {};
}

base::Error runEnvUnset(Session& s, cli::Command& cmd, const cli::Args& args) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    ASSIGN_OR_RETURN(auto vars, r.client.ListEnvVariables(r.ctx, r.appID));
    const EnvLookup ids = lookupByKey(vars);
    for (const std::string& key : args) {
        auto it = ids.find(key);
        if (it == ids.end()) {
            // An absent key is no failure. The notice goes through Note, which keeps it out of
            // standard output, where the deletions are reported.
            if (auto err = r.io.Note("Skipping " + key + " (not set)\n")) return err;
            continue;
        }
        // The ID stays in the map after a delete, so a key given twice sends a second DELETE and
        // the platform's answer decides the outcome.
        if (auto err = r.client.DeleteEnvVariable(r.ctx, r.appID, it->second))
            return base::Wrap("delete " + key, err);
        if (auto err = r.out.Write("Deleted " + key + "\n")) return err;
    }
    return {};
}

base::Error runEnvExport(Session& s, cli::Command& cmd, const cli::Args&) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    ASSIGN_OR_RETURN(auto vars, r.client.ListEnvVariables(r.ctx, r.appID));
    // The text is gathered here and written only once every key has passed, so a refused export
    // prints no partial file.
    std::string text;
    std::vector<std::string> bad;
    for (const api::EnvVariable& v : api::Items(vars)) {
        if (!config::validDotenvKey(v.EnvKey)) {
            // Bad keys are collected instead of stopping at the first, so one message names them
            // all.
            bad.push_back(base::Quote(v.EnvKey));
            continue;
        }
        text += config::formatDotenvLine(v.EnvKey, v.EnvVal);
    }
    if (!bad.empty()) {
        std::string list;
        for (const std::string& k : bad) list += (list.empty() ? "" : ", ") + k;
        return base::Error::New("cannot export as a dotenv file: invalid key" +
                                std::string(bad.size() > 1 ? "s " : " ") + list +
                                " (keys must match [A-Za-z_][A-Za-z0-9_]*)");
    }
    if (text.empty()) return {};
    return r.out.Write(text);
}

// The whole file, or standard input for "-"; a pipe named as the file is read like
// standard input. Anything else than a regular file or a pipe is refused unread.
base::Result<std::string> readDotenvSource(Session& s, const std::string& file) {
    sys::Input in;
    if (file == "-") {
        in = s.io.In().ReadAll(kMaxDotenvBytes);
    } else {
        std::string path = file;
        // A relative name is resolved against the directory the session's seam reports. Errors
        // from opening or reading therefore show the absolute path.
        if (!base::IsAbsPath(path)) {
            ASSIGN_OR_RETURN(std::string wd, s.sys.wd.Getwd());
            path = base::ResolvePath(wd, path);
        }
        in = sys::ReadWholeFile(path, path, kMaxDotenvBytes, sys::FileKinds::kRegularOrPipe);
    }
    // Errors from a file already name its path, while those from standard input need the prefix to
    // say where they come from.
    if (in.err) return base::Fail(file == "-" ? base::Wrap("read standard input", in.err) : in.err);
    if (in.too_large)
        return base::Fail(base::Error::New(
            (file == "-" ? std::string("standard input") : base::ShownPath(file).str()) +
            " is larger than 16 MiB, the most env import reads"));
    // A member of a local is not moved implicitly on return; without std::move up to 16 MiB would
    // be copied.
    return std::move(in.data);
}

base::Error runEnvImport(Session& s, EnvImportOptions& o, cli::Command& cmd,
                         const cli::Args& args) {
    const std::string& file = args[0];
    // Every line is checked before the first request.
    ASSIGN_OR_RETURN(std::string text, readDotenvSource(s, file));
    // The file's name as messages show it.
    const std::string name = file == "-" ? "<stdin>" : base::ShownPath(file).str();
    ASSIGN_OR_RETURN(auto entries, config::parseDotenv(text, name));
    // This runs before duplicates are merged, so a bad value is reported with its own line even
    // when a later line would replace it. Keys need no such check, as the parser accepts only
    // ASCII ones.
    for (const config::DotenvEntry& e : entries)
        if (!isUTF8(e.value))
            return base::Error::New(name + ":" + std::to_string(e.line) + ": value of " + e.key +
                                    " is not valid UTF-8");
    // A merged key keeps its first position and takes its last value. Without the merge, a new key
    // given twice would be created twice, because ids is not updated between requests.
    entries = config::mergeDuplicateKeys(std::move(entries));
    // Returning before withApp means that a file without variables sends no request and still
    // succeeds.
    if (entries.empty())
        return s.io.Note("No variables in " + base::ShownPath(file) + "; nothing to import.\n");
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    ASSIGN_OR_RETURN(auto vars, r.client.ListEnvVariables(r.ctx, r.appID));
    const EnvLookup ids = lookupByKey(vars);
    for (const config::DotenvEntry& e : entries)
        if (auto err = setVariable(r, ids, e.key, e.value, o.buildtime)) return err;
    return {};
}

std::unique_ptr<cli::Command> envListCmd(Session& s) {
    auto c =
        leafCommand<EnvListOptions>(s, "list", "List env variables for an application", runEnvList);
    // The flag writes into opts inside the command object. Returning the unique_ptr does not move
    // that object, so the address stays valid.
    c->Flags().Bool(&c->opts.show, "show-values", false,
                    "Show full values instead of masked previews");
    return c;
}

std::unique_ptr<cli::Command> envSetCmd(Session& s) {
    auto c = leafCommand<EnvSetOptions>(s, "set KEY=VALUE [KEY=VALUE ...]",
                                        "Set one or more env variables", runEnvSet);
    c->args = cli::MinimumNArgs(1);
    c->Flags().Bool(&c->opts.buildtime, "buildtime", false,
                    "Expose variable at build time as well");
    return c;
}

std::unique_ptr<cli::Command> envUnsetCmd(Session& s) {
    auto c = leafCommand(s, "unset KEY [KEY ...]", "Delete env variables by key", runEnvUnset);
    c->args = cli::MinimumNArgs(1);
    return c;
}

std::unique_ptr<cli::Command> envExportCmd(Session& s) {
    auto c = leafCommand(s, "export", "Print env variables as a dotenv file", runEnvExport);
    c->long_help =
        "Print every env variable of the application to standard output as a dotenv file,\n"
        "one KEY=VALUE line each, in the order the platform lists them.\n"
        "\n"
        "Values are printed in full, not masked: keep the file private.\n"
        "The build-time flag of a variable is not part of a dotenv file and is not printed\n"
        "(pass --buildtime to `env import` to set it).";
    c->example = "  vantyx env export > .env";
    return c;
}

std::unique_ptr<cli::Command> envImportCmd(Session& s) {
    auto c = leafCommand<EnvImportOptions>(s, "import FILE", "Set env variables from a dotenv file",
                                           runEnvImport);
    // The 16 MiB below and in the message of readDotenvSource are written by hand, so both must
    // follow a change of kMaxDotenvBytes.
    c->long_help =
        "Set env variables from a dotenv file (\"-\" reads standard input), like `env set`:\n"
        "variables that exist are updated, the others created.\n"
        "\n"
        "The whole file is checked before anything is sent. Blank lines and lines starting\n"
        "with # are skipped and an \"export \" prefix is allowed. A value is bare (blanks\n"
        "around it trimmed, \" #\" starts a comment), 'single-quoted' (taken literally) or\n"
        "\"double-quoted\" (with \\\\ \\\" \\$ \\` \\n \\r \\t escapes; may span lines).\n"
        "A key given more than once is set once, to its last value. Values must be UTF-8 text.\n"
        "\n"
        "FILE is a regular file or a pipe, of at most 16 MiB.";
    c->example =
        "  vantyx env import .env\n  vantyx env export --app web | vantyx env import --app "
        "web-preview -";
    // This rule is what lets runEnvImport read args[0] without checking the count.
    c->args = cli::ExactArgs(1);
    c->Flags().Bool(&c->opts.buildtime, "buildtime", false,
                    "Expose every variable of the file at build time as well");
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newEnvCmd(Session& s) {
    auto g = groupCommand("env", "Manage environment variables");
    g->AddCommand(envListCmd(s));
    g->AddCommand(envSetCmd(s));
    g->AddCommand(envUnsetCmd(s));
    g->AddCommand(envExportCmd(s));
    g->AddCommand(envImportCmd(s));
    return g;
}

}  // namespace cmd
