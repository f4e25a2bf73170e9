// The manual pages against the help screens: the same commands, use lines and options.
#include "cmd/man.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "testing/command_harness.h"

namespace cmd {
namespace {

// The parts that a help screen and a manual page have in common. Usage lines keep their order when
// compared; flags are sets, so the two may list them in different orders.
struct Screen {
    std::vector<std::string> usage;  // the lines under "Usage:"
    std::vector<std::string> subcommands;
    std::set<std::string> local, inherited;  // "--name" and "-x" of each flag
};

// A page name as roff writes it.
std::string Roff(const std::string& name) {
    // Each dash gets a backslash, so "apps-create" becomes "apps\-create".
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// The parts of a help screen: each "Heading:" up to the next blank line.
Screen ParseHelp(const std::string& help) {
    Screen s;
    std::istringstream in(help);
    std::string line, heading;
    // Group 1 is the optional one-letter form, group 2 the long name: "  -h, --help" gives "h" and
    // "help".
    static const std::regex flag(R"(^\s+(?:-(\w), )?--([\w-]+).*)");
    // Exactly two spaces, then the name: a line indented further does not count as a command.
    static const std::regex command(R"(^  (\S+)\s.*)");
    while (std::getline(in, line)) {
        if (line.empty()) {
            heading.clear();
        } else if (!line.starts_with(' ')) {
            // A line that does not start with a space becomes the current heading and decides how
            // the indented lines after it are read.
            heading = line;
        } else if (heading == "Usage:") {
            s.usage.push_back(line.substr(2));
        } else if (std::smatch m;
                   heading == "Available Commands:" && std::regex_match(line, m, command)) {
            // The help command is left out because it has no manual page; following it would make
            // the final comparison of names fail.
            if (m[1] != "help") s.subcommands.push_back(m[1]);
        } else if (std::regex_match(line, m, flag)) {
            // Flags under any heading other than "Flags:" are counted as inherited.
            auto& set = heading == "Flags:" ? s.local : s.inherited;
            set.insert("--" + m[2].str());
            if (m[1].matched) set.insert("-" + m[1].str());
        }
    }
    return s;
}

// The same parts of a page.
Screen ParsePage(const std::string& page) {
    Screen s;
    std::istringstream in(page);
    std::string line, section;
    // Matches a bold option name with its dashes escaped. From \fB\-\-api\-url\fR the group takes
    // \-\-api\-url, which plain turns into --api-url.
    static const std::regex names(R"(\\fB(\\-(?:\\-)?[\w\\-]+)\\fR)");
    // The flag tagged means that the previous line was .TP, so the current one is the tag with the
    // option names. Without it, options mentioned in bold inside a description would be counted
    // too.
    bool synopsis = false, tagged = false;
    while (std::getline(in, line)) {
        if (line.starts_with(".SH ") || line.starts_with(".SS ")) {
            section = line;
            synopsis = line == ".SH SYNOPSIS";
            continue;
        }
        // Removes the three-character font escapes whole, but only the backslash of an escaped
        // dash, so the dash itself stays.
        auto plain = [](std::string t) {
            for (std::string from : {"\\fB", "\\fR", "\\fI"}) {
                for (size_t at; (at = t.find(from)) != std::string::npos;) t.erase(at, 3);
            }
            for (size_t at; (at = t.find("\\-")) != std::string::npos;) t.erase(at, 1);
            return t;
        };
        // The .br lines only separate the usage lines and are no usage themselves.
        if (synopsis && line != ".br") s.usage.push_back(plain(line));
        const bool local = section == ".SH OPTIONS";
        const bool inherited =
            section.starts_with(".SS") && section.find("inherited") != std::string::npos;
        if (tagged && (local || inherited)) {
            auto& set = local ? s.local : s.inherited;
            for (std::sregex_iterator it(line.begin(), line.end(), names), end; it != end; ++it)
                set.insert(plain((*it)[1]));
        }
        // Set after the checks above, so that it describes this line when the next one is read.
        tagged = line == ".TP";
    }
    return s;
}

TEST(ManPages, SayWhatTheHelpScreensSay) {
    harness::Harness h;
    // ManPages needs a session, and h.last() has one to give only after a run.
    h.Run({});
    std::map<std::string, std::string> pages;
    for (auto& [name, page] : ManPages(h.last())) pages[name] = page;

    // Every command that help lists, from the root down, has its page; no other has one.
    std::set<std::string> reached;
    // The commands still to visit, each as its path of words; the empty path is the root. The loop
    // finds subcommands by reading help screens, independently of the tree walk that made the
    // pages.
    std::vector<std::vector<std::string>> todo{{}};
    while (!todo.empty()) {
        auto path = todo.back();
        todo.pop_back();
        std::string name = "vantyx";
        // The path {"apps", "create"} gives "vantyx-apps-create.1".
        for (const auto& w : path) name += "-" + w;
        name += ".1";
        reached.insert(name);
        SCOPED_TRACE(name);

        auto args = path;
        args.push_back("--help");
        auto r = h.Run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Screen help = ParseHelp(r.out);
        // Must stop the test here: pages[name] below would insert an empty page for a missing
        // name, and the comparison of names at the end would then miss the gap.
        ASSERT_TRUE(pages.contains(name));
        const Screen page = ParsePage(pages[name]);
        EXPECT_EQ(page.usage, help.usage);
        EXPECT_EQ(page.local, help.local);
        EXPECT_EQ(page.inherited, help.inherited);
        // Two empty sets would compare equal, so this also catches a parser that finds no flags at
        // all.
        EXPECT_FALSE(help.local.empty()) << "every command has --help";
        for (const auto& sub : help.subcommands) {
            auto next = path;
            next.push_back(sub);
            todo.push_back(next);
            // SEE ALSO names it.
            EXPECT_THAT(
                pages[name],
                ::testing::HasSubstr("\\fB" + Roff(name.substr(0, name.size() - 2) + "-" + sub) +
                                     "\\fR(1)"));
        }
    }
    std::set<std::string> made;
    for (const auto& [name, page] : pages) made.insert(name);
    // The loop proves that each listed command has a page; this comparison also finds pages that
    // no help screen leads to.
    EXPECT_EQ(made, reached);
    EXPECT_TRUE(made.contains("vantyx-apps-create.1"));
    EXPECT_THAT(pages["vantyx.1"], ::testing::HasSubstr(".SH ENVIRONMENT\n"));
    EXPECT_THAT(pages["vantyx.1"], ::testing::HasSubstr(".SH FILES\n"));
    // This heading is in quotes because it contains a space; ENVIRONMENT and FILES need none.
    EXPECT_THAT(pages["vantyx-deploy.1"], ::testing::HasSubstr(".SH \"EXIT STATUS\"\n"));
    EXPECT_THAT(pages["vantyx-deploy.1"], ::testing::Not(::testing::HasSubstr(".SH FILES")));
}

}  // namespace
}  // namespace cmd
