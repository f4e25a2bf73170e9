// Completion of project and application names from the API as the real binary gives them:
// within its time budget, and through the scripts in real bash, zsh and fish.

#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "shell_drivers.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kProdAppIds = {
    "0f1e2d3c-4b5a-4697-8877-66554433a201", "0f1e2d3c-4b5a-4697-8877-66554433a202",
    "0f1e2d3c-4b5a-4697-8877-66554433a203", "0f1e2d3c-4b5a-4697-8877-66554433a204"};
const std::string kDefaultErr = "Completion ended with directive: ShellCompDirectiveDefault\n";

// Names without descriptions, sorted; bash's "compopt -o default" and the work
// directory's one file both stand for the shell's own file-name completion.
std::vector<std::string> Names(const std::vector<std::string>& got) {
    std::vector<std::string> out;
    for (const std::string& g : got) {
        // Other compopt entries are settings, not candidates, and would otherwise be compared as
        // names.
        if (g.starts_with("compopt ") && g != "compopt -o default") continue;
        // fish and zsh: "name<TAB>description"; bash lists "name  (description)".
        std::string name = g.substr(0, std::min(g.find('\t'), g.find("  (")));
        // Removes padding after the name. If only spaces are left, find_last_not_of gives npos,
        // npos + 1 wraps to 0 and the name becomes empty. An entry with neither separator was kept
        // whole above, and the single space in "Side Projects" does not cut it.
        name.erase(name.find_last_not_of(' ') + 1);
        if (name == "compopt -o default" || name == "notes.txt") name = "FILES";
        out.push_back(name);
    }
    // Sorting makes the order in which a shell lists its candidates irrelevant. Duplicates stay,
    // so a candidate offered twice fails the comparison.
    std::sort(out.begin(), out.end());
    return out;
}

class CompletionNamesTest : public E2E {
  protected:
    void SetUp() override {
        E2E::SetUp();
        fs::create_directories(root_ + "/bin");
        const char* bin = std::getenv("VANTYX_E2E_BIN");
        // The link gives the program the name typed in the test lines, whatever the real file is
        // called. VANTYX_E2E_BIN takes precedence over the path compiled in.
        fs::create_symlink(bin != nullptr ? bin : VANTYX_BIN, root_ + "/bin/vantyx");
        std::ofstream(work_dir_ + "/notes.txt") << "x\n";
    }

    // What a run could write to: configuration, update-check cache, link file, temp files.
    std::map<std::string, std::string> Files() {
        // merge skips a key that is already present, so the three trees must yield different keys
        // to be compared in full.
        auto out = Snapshot(home_);
        out.merge(Snapshot(work_dir_));
        out.merge(Snapshot(root_ + "/tmp"));
        return out;
    }

    // A completion request as a script sends it; standard error is kept apart.
    RunResult Complete(const std::vector<std::string>& words, const RunOptions& opts = {}) {
        // The last word is the one being completed. An empty string there means that a new word
        // has just begun, so {"projects", "use", ""} asks for every project.
        std::vector<std::string> args = {"__complete"};
        args.insert(args.end(), words.begin(), words.end());
        return Run(args, opts);
    }

    // Runs a shell driver in the test's directories with a plain environment.
    std::string Shell(const std::vector<std::string>& argv) {
        // The test's bin directory leads PATH, so `vantyx` resolves to the link made in SetUp.
        // VANTYX_CONFIG makes completions started by the shell use the test's own configuration
        // path.
        std::vector<std::string> env = {"PATH=" + root_ + "/bin:/usr/bin:/bin",
                                        "HOME=" + home_,
                                        "VANTYX_CONFIG=" + config_path_,
                                        "TERM=dumb",
                                        "LC_ALL=C.UTF-8",
                                        "COLUMNS=200"};
        RunResult r = RunProcess(argv, env, work_dir_, "", std::chrono::seconds(120));
        // This check does not stop the test: the output is still returned, and the comparisons
        // that follow report as well.
        EXPECT_EQ(r.code, 0) << r.err;
        return r.out;
    }

    std::string Script(const std::string& shell) {
        RunResult r = Run({"completion", shell});
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string path = root_ + "/script." + shell;
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before a shell loads it.
        std::ofstream(path) << r.out;
        return path;
    }

    std::string Driver(const std::string& name, const char* text) {
        const std::string path = root_ + "/driver." + name;
        std::ofstream(path) << text;
        return path;
    }

    std::map<std::string, std::vector<std::string>> Bash(const std::vector<std::string>& lines) {
        // After the driver come the mode, the script and the completion type; everything after
        // those is a line to complete.
        std::vector<std::string> argv = {
            "/bin/bash",    "--norc", "--noprofile", Driver("bash", kBashDriver), "full",
            Script("bash"), "9"};
        argv.insert(argv.end(), lines.begin(), lines.end());
        return Sections(Shell(argv));
    }

    std::map<std::string, std::vector<std::string>> Zsh(const std::vector<std::string>& lines) {
        // The zsh driver leaves its matches in this file, so the result is read from there and the
        // output of Shell is ignored.
        const std::string record = root_ + "/zsh-matches.txt";
        std::vector<std::string> argv = {"/usr/bin/zsh", "-f", Driver("zsh", kZshDriver),
                                         "source:" + Script("zsh"), record};
        argv.insert(argv.end(), lines.begin(), lines.end());
        Shell(argv);
        return Sections(ReadFile(record));
    }

    std::map<std::string, std::vector<std::string>> Fish(const std::vector<std::string>& lines) {
        std::vector<std::string> argv = {"/usr/bin/fish", "--no-config",
                                         Driver("fish", kFishDriver), Script("fish")};
        argv.insert(argv.end(), lines.begin(), lines.end());
        return Sections(Shell(argv));
    }
};

// Past the budget the position gets its default answer, which the names would otherwise
// have replaced after the delay, and nothing is written (every other failure, and the
// answers themselves: src/cmd/completion_test.cpp).
TEST_F(CompletionNamesTest, ASlowServerGivesTheDefaultAnswerAndWritesNothing) {
    LoginAs();
    sandbox().Fault({{"delay_ms", 4000}, {"times", 0}});
    const auto before = Files();
    for (const auto& words : {std::vector<std::string>{"projects", "use", ""},
                              std::vector<std::string>{"apps", "get", "--app", ""},
                              std::vector<std::string>{"apps", "delete", ""}}) {
        RunResult r = Complete(words);
        EXPECT_EQ(r.code, 0) << words[1];
        EXPECT_EQ(r.out, ":0\n") << words[1];
        EXPECT_EQ(r.err, kDefaultErr) << words[1];
    }
    EXPECT_EQ(Files(), before);
}

TEST_F(CompletionNamesTest, InRealShells) {
    LoginAs();
    // These strings are also the keys of the result maps. The trailing space in the last one
    // starts an empty word, so all four IDs are expected, just as for the prefix they share.
    const std::vector<std::string> lines = {
        "vantyx projects use Side",
        "vantyx --app w",
        "vantyx apps get 0f1e2d3c-4b5a-4697-8877-66554433a20",
        "vantyx apps delete ",
    };
    const std::map<std::string, std::vector<std::string>> want = {
        {lines[0], {"Side Projects"}},
        {lines[1], {"web", "worker"}},
        {lines[2], kProdAppIds},
        {lines[3], kProdAppIds},
    };
    RunResult probe = Run({"projects", "list"});

    auto bash = Bash(lines);
    auto zsh = Zsh(lines);
    auto fish = Fish(lines);
    for (const auto& line : lines) {
        std::vector<std::string> expected = want.at(line);
        // bash inserts the name as one word of the line.
        std::vector<std::string> bashWant = expected;
        if (line == lines[0]) bashWant = {"Side\\ Projects"};
        // A line missing from the shell's result yields an empty list here, and so a failed
        // comparison.
        EXPECT_EQ(Names(bash[line]), bashWant) << "bash: " << line;
        EXPECT_EQ(Names(zsh[line]), expected) << "zsh: " << line;
        EXPECT_EQ(Names(fish[line]), expected) << "fish: " << line;
    }
}

TEST_F(CompletionNamesTest, SlowServerLeavesTheShellsTheirFileNames) {
    LoginAs();
    RunResult probe = Run({"projects", "list"});
    // The delay outlasts the time completion waits, so the program gives its default answer and
    // each shell falls back to file names, which Names reports as FILES.
    sandbox().Fault({{"delay_ms", 4000}, {"times", 0}});
    const std::vector<std::string> lines = {"vantyx projects use "};
    const std::vector<std::string> files = {"FILES"};
    EXPECT_EQ(Names(Bash(lines)[lines[0]]), files);
    EXPECT_EQ(Names(Zsh(lines)[lines[0]]), files);
    EXPECT_EQ(Names(Fish(lines)[lines[0]]), files);
}

}  // namespace
}  // namespace e2e
