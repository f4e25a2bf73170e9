// The completion scripts in the real shells, against the built program: each shell is
// driven without a terminal of ours (bash through its completion function, zsh inside a
// pseudo-terminal of its own, fish through `complete -C`) for a table of partial lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "shell_drivers.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

struct Case;

class CompletionShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantyx-completion-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "bin");
        fs::create_symlink(VantyxBin(), dir_ / "bin" / "vantyx");
        // The requests must not read these; a command that did would fail on them.
        WriteFile(dir_ / "config" / "config.yml", "api_token: [unclosed\n");
        WriteFile(dir_ / "work" / "vantyx.yml", "project: [unclosed\n");
        fs::create_directories(dir_ / "home");
        before_ = Snapshot(dir_ / "config");
        for (const char* d : {"home", "work"}) before_.merge(Snapshot(dir_ / d));
    }

    void TearDown() override {
        // Completion wrote nothing: no cache, no configuration, no link file.
        auto after = Snapshot(dir_ / "config");
        for (const char* d : {"home", "work"}) after.merge(Snapshot(dir_ / d));
        EXPECT_EQ(after, before_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs a command in the work directory with a clean environment; standard error goes
    // to a file, shown when a test fails.
    std::string Sh(const std::string& command) {
        const fs::path err = dir_ / "stderr.txt";
        const std::string full =
            "cd " + Quote((dir_ / "work").string()) +
            " && env -i PATH=" + Quote((dir_ / "bin").string() + ":/usr/bin:/bin") +
            " HOME=" + Quote((dir_ / "home").string()) +
            " XDG_CONFIG_HOME=" + Quote((dir_ / "xdg" / "config").string()) +
            " XDG_DATA_HOME=" + Quote((dir_ / "xdg" / "data").string()) +
            " XDG_CACHE_HOME=" + Quote((dir_ / "xdg" / "cache").string()) +
            " VANTYX_CONFIG=" + Quote((dir_ / "config" / "config.yml").string()) +
            " TERM=dumb LC_ALL=C.UTF-8 " + "timeout 120 " + command + " 2>" + Quote(err.string());
        std::string out;
        FILE* p = ::popen(full.c_str(), "r");
        if (p == nullptr) return out;
        std::array<char, 4096> buf;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        const int status = ::pclose(p);
        EXPECT_EQ(status, 0) << command << "\nstderr:\n" << ReadFile(err);
        return out;
    }

    // The script the program prints for a shell, saved to a file.
    fs::path Script(const std::string& shell, const std::string& extra = "") {
        const fs::path path = dir_ / "scripts" / (shell + extra);
        // `completion <shell>` runs the root's hook, which reads the configuration and
        // the link file: it gets readable ones here.
        const fs::path ok = dir_ / "ok";
        WriteFile(ok / "config.yml", "");
        WriteFile(path, Sh("sh -c " + Quote("cd " + Quote(ok.string()) + " && VANTYX_CONFIG=" +
                                            Quote((ok / "config.yml").string()) +
                                            " vantyx completion " + shell + extra)));
        return path;
    }

    static std::string Args(const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& l : lines) out += " " + Quote(l);
        return out;
    }

    std::map<std::string, std::vector<std::string>> Bash(const std::string& mode,
                                                         const fs::path& script,
                                                         const std::string& comp_type,
                                                         const std::vector<std::string>& lines,
                                                         const std::string& columns = "80") {
        WriteFile(dir_ / "drivers" / "bash", kBashDriver);
        return Sections(Sh("env COLUMNS=" + columns + " bash --norc --noprofile " +
                           Quote((dir_ / "drivers" / "bash").string()) + " " + mode + " " +
                           Quote(script.string()) + " " + comp_type + Args(lines)));
    }

    std::map<std::string, std::vector<std::string>> Zsh(const std::string& load,
                                                        const std::vector<std::string>& lines) {
        WriteFile(dir_ / "drivers" / "zsh", kZshDriver);
        const fs::path record = dir_ / "zsh-matches.txt";
        fs::remove(record);
        Sh("zsh -f " + Quote((dir_ / "drivers" / "zsh").string()) + " " + Quote(load) + " " +
           Quote(record.string()) + Args(lines));
        return Sections(ReadFile(record));
    }

    std::map<std::string, std::vector<std::string>> Fish(const fs::path& script,
                                                         const std::vector<std::string>& lines) {
        WriteFile(dir_ / "drivers" / "fish", kFishDriver);
        return Sections(Sh("fish --no-config " + Quote((dir_ / "drivers" / "fish").string()) + " " +
                           Quote(script.string()) + Args(lines)));
    }

    // The names the program itself answers for a line (`vantyx __completeNoDesc <words>`),
    // "FILES" when it leaves the word to the shell: what every shell must then offer.
    std::vector<std::string> ProgramAnswer(const std::string& line) {
        std::string words;
        size_t from = line.find(' ');
        while (from != std::string::npos) {
            const size_t next = line.find(' ', from + 1);
            words +=
                " " + Quote(line.substr(from + 1, next == std::string::npos ? std::string::npos
                                                                            : next - from - 1));
            from = next;
        }
        std::vector<std::string> names;
        int directive = -1;
        std::istringstream answer(Sh("vantyx __completeNoDesc" + words));
        for (std::string l; std::getline(answer, l);) {
            if (l.starts_with(":")) {
                directive = std::stoi(l.substr(1));
            } else {
                names.push_back(l);
            }
        }
        EXPECT_GE(directive, 0) << line;
        if (names.empty() && (directive & 4) == 0) names.push_back("FILES");
        return Sorted(names);
    }
    // What the shells must offer for a case.
    std::vector<std::string> Want(const Case& c);

    fs::path dir_;
    std::map<std::string, std::string> before_;
};

// The partial lines and the candidates every shell offers for them; "FILES" stands for
// the shell's own file-name completion (the work directory holds vantyx.yml only). These
// test what the shells do with the words and the answer; which commands there are is the
// in-process tests' to pin, so lines of command names expect what the program answers.
struct Case {
    std::string line;
    std::optional<std::vector<std::string>> want;  // none: the program's own answer
    std::vector<std::string> fish = {};            // when fish differs
};

const std::vector<std::string> kDomainsAddFlags = {
    "--api-url", "--app", "--help", "--no-color", "--output", "--project", "--token", "-h"};

const Case kCases[] = {
    // A prefix, a group, an alias, a flag with its value before the words.
    {"vantyx dep", std::nullopt},
    {"vantyx apps ", std::nullopt},
    {"vantyx app l", std::nullopt},
    {"vantyx --project p1 deployments l", std::nullopt},
    {"vantyx apps list --output ", {{"json", "table"}}},
    {"vantyx env list --output=j", {{"json"}}, {"--output=json"}},
    {"vantyx --ap", {{"--api-url", "--app"}}},
    {"vantyx domains add -", kDomainsAddFlags},
    {"vantyx help dom", std::nullopt},
    {"vantyx completion ", {{"bash", "fish", "powershell", "zsh"}}},
    // No candidate, and no file names either.
    {"vantyx --no-color --no", {{}}},
    {"vantyx completion bash ", {{}}},
    {"vantyx zz", {{}}},
    {"vantyx __", {{}}},
    // Positional arguments and failed requests leave it to the shell.
    {"vantyx login ", {{"FILES"}}},
    {"vantyx apps get ", {{"FILES"}}},
    {"vantyx bogus ", {{"FILES"}}},
};

std::vector<std::string> CompletionShellTest::Want(const Case& c) {
    if (c.want) return Sorted(*c.want);
    std::vector<std::string> names = ProgramAnswer(c.line);
    EXPECT_FALSE(names.empty() || names[0] == "FILES") << c.line << ": a line of command names";
    return names;
}

std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const Case& c : kCases) out.push_back(c.line);
    return out;
}

// A bash reply entry "name  (description)" shows the name first.
std::vector<std::string> BashNames(const std::vector<std::string>& reply) {
    std::vector<std::string> out;
    for (const std::string& r : reply) {
        if (r == "compopt -o default") {
            out.push_back("FILES");
        } else if (!r.starts_with("compopt ")) {
            out.push_back(r.substr(0, r.find(' ')));
        }
    }
    return Sorted(out);
}

std::vector<std::string> Names(const std::vector<std::string>& got) {
    std::vector<std::string> out;
    for (const std::string& g : got) {
        std::string name = g.substr(0, g.find('\t'));
        out.push_back(name == "vantyx.yml" ? "FILES" : name);
    }
    return Sorted(out);
}

TEST_F(CompletionShellTest, Bash) {
    const fs::path script = Script("bash");
    for (const char* mode : {"full", "bare"}) {
        auto got = Bash(mode, script, "9", Lines());
        for (const Case& c : kCases) {
            EXPECT_EQ(BashNames(got[c.line]), Want(c)) << mode << ": " << c.line;
        }
    }
}

// On the subcommands of `completion`, which the command framework fixes: one for each
// shell it writes scripts for.
TEST_F(CompletionShellTest, BashDescriptionsOnlyWhenListing) {
    const std::vector<std::string> lines = {"vantyx completion ", "vantyx completion b"};
    const std::vector<std::string> names = {"bash", "fish", "powershell", "zsh"};
    auto pad = [](std::string s, size_t width) { return s + std::string(width - s.size(), ' '); };
    // Each described entry fills a line of the terminal, so the list shows one a line.
    auto got = Bash("full", Script("bash"), "9", lines);
    EXPECT_EQ(got["vantyx completion "],
              (std::vector<std::string>{
                  pad("bash        (Generate the autocompletion script for bash)", 79),
                  pad("fish        (Generate the autocompletion script for fish)", 79),
                  pad("powershell  (Generate the autocompletion script for powershell)", 79),
                  pad("zsh         (Generate the autocompletion script for zsh)", 79)}));
    // One candidate is inserted as it is.
    EXPECT_EQ(got["vantyx completion b"], std::vector<std::string>{"bash"});
    // Descriptions too long for the terminal (of 40 columns here) are cut.
    got = Bash("full", Script("bash"), "9", lines, "40");
    EXPECT_EQ(
        got["vantyx completion "],
        (std::vector<std::string>{
            "bash        (Generate the autocompl...)", "fish        (Generate the autocompl...)",
            "powershell  (Generate the autocompl...)", "zsh         (Generate the autocompl...)"}));
    // Menu completion inserts each entry in turn: names only.
    got = Bash("full", Script("bash"), "37", lines);
    EXPECT_EQ(got["vantyx completion "], names);
    // Without descriptions from the program, none are shown.
    got = Bash("full", Script("bash", " --no-descriptions"), "9", lines);
    EXPECT_EQ(got["vantyx completion "], names);
}

TEST_F(CompletionShellTest, Zsh) {
    const fs::path script = Script("zsh");
    auto got = Zsh("source:" + script.string(), Lines());
    for (const Case& c : kCases) {
        EXPECT_EQ(Names(got[c.line]), Want(c)) << c.line;
    }
}

TEST_F(CompletionShellTest, ZshFromFpath) {
    // Installed as _vantyx in a directory of $fpath, the file is the function itself.
    const fs::path script = Script("zsh");
    fs::create_directories(dir_ / "zfunc");
    fs::copy_file(script, dir_ / "zfunc" / "_vantyx");
    auto got = Zsh("fpath:" + (dir_ / "zfunc").string(),
                   {"vantyx completion ", "vantyx apps list --output "});
    EXPECT_EQ(Names(got["vantyx completion "]),
              (std::vector<std::string>{"bash", "fish", "powershell", "zsh"}));
    EXPECT_EQ(Names(got["vantyx apps list --output "]),
              (std::vector<std::string>{"json", "table"}));
}

TEST_F(CompletionShellTest, Fish) {
    auto got = Fish(Script("fish"), Lines());
    for (const Case& c : kCases) {
        EXPECT_EQ(Names(got[c.line]), c.fish.empty() ? Want(c) : Sorted(c.fish)) << c.line;
    }
}

TEST_F(CompletionShellTest, FishDescriptions) {
    const std::vector<std::string> lines = {"vantyx completion "};
    EXPECT_EQ(
        Fish(Script("fish"), lines)["vantyx completion "],
        (std::vector<std::string>{"bash\tGenerate the autocompletion script for bash",
                                  "fish\tGenerate the autocompletion script for fish",
                                  "powershell\tGenerate the autocompletion script for powershell",
                                  "zsh\tGenerate the autocompletion script for zsh"}));
    EXPECT_EQ(Fish(Script("fish", " --no-descriptions"), lines)["vantyx completion "],
              (std::vector<std::string>{"bash", "fish", "powershell", "zsh"}));
}

// Brackets and quotes pair up in the PowerShell script, outside its strings and comments.
std::string PowerShellImbalance(const std::string& s) {
    std::string stack;
    const std::map<char, char> close = {{')', '('}, {']', '['}, {'}', '{'}};
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '#') {
            i = s.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '\'') {
            // '' inside a single-quoted string is a quote.
            for (++i; i < s.size(); ++i) {
                if (s[i] == '\'' && (i + 1 >= s.size() || s[i + 1] != '\'')) break;
                if (s[i] == '\'') ++i;
            }
            if (i >= s.size()) return "unclosed '";
        } else if (c == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '`') ++i;
            }
            if (i >= s.size()) return "unclosed \"";
        } else if (c == '(' || c == '[' || c == '{') {
            stack += c;
        } else if (close.contains(c)) {
            if (stack.empty() || stack.back() != close.at(c)) {
                return "unexpected " + std::string(1, c) + " at " + std::to_string(i);
            }
            stack.pop_back();
        }
    }
    return stack.empty() ? "" : "unclosed " + stack;
}

TEST_F(CompletionShellTest, PowerShellScriptIsWellFormed) {
    // PowerShell itself is not available here.
    for (const char* extra : {"", " --no-descriptions"}) {
        const std::string script = ReadFile(Script("powershell", extra));
        EXPECT_TRUE(script.starts_with("# powershell completion for vantyx\n")) << script;
        EXPECT_NE(script.find("Register-ArgumentCompleter -Native -CommandName 'vantyx', "
                              "'vantyx.exe' -ScriptBlock {\n"),
                  std::string::npos);
        EXPECT_NE(script.find(std::string("& $program ") +
                              (*extra ? "__completeNoDesc" : "__complete") + " @typed $current"),
                  std::string::npos)
            << script;
        EXPECT_EQ(PowerShellImbalance(script), "") << script;
        EXPECT_EQ(PowerShellImbalance("{ ( 'a)' \"b`\"]\" ) # }\n"), "unclosed {");
    }
}

TEST_F(CompletionShellTest, ScriptsParse) {
    EXPECT_EQ(Sh("bash -n " + Quote(Script("bash").string()) + " && zsh -n " +
                 Quote(Script("zsh").string()) + " && fish --no-execute " +
                 Quote(Script("fish").string()) + " && echo ok"),
              "ok\n");
}

}  // namespace
}  // namespace e2e
