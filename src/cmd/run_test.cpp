// The rules the scaffold carries, checked on every command of the tree, so that a new
// command is held to them without a test of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/root.h"
#include "cmd/run.h"
#include "testing/command_cases.h"

namespace cmd {
namespace {

using Commands = std::vector<std::pair<std::vector<std::string>, const cli::Command*>>;

// Every command below c with the words that reach it (the root's name left out).
void walk(const cli::Command& c, const std::vector<std::string>& path, Commands& out) {
    // Depth first, with each parent ahead of its children, so groups are listed as well as leaves.
    // The pointers belong to the tree, which must outlive out.
    for (const cli::Command* child : c.Commands()) {
        auto p = path;
        p.push_back(child->Name());
        out.emplace_back(p, child);
        walk(*child, p, out);
    }
}

// The second word of a use line ("get [id]" -> "[id]").
std::string firstArgOf(const std::string& use) {
    const size_t from = use.find(' ');
    if (from == std::string::npos) return "";
    // For "get [id]" from is 3 and there is no second space, so the length is npos - 4, which
    // substr cuts at the end of the string.
    return use.substr(from + 1, use.find(' ', from + 1) - from - 1);
}

bool takesAppID(const cli::Command& c) {
    auto it = c.annotations.find(std::string(kFirstArgAnnotation));
    return it != c.annotations.end() && it->second == kFirstArgAppID;
}

TEST(RunTest, EveryApplicationIDArgumentIsDeclaredRefusesEmptyAndCompletes) {
    sys::FakeSystem fake;
    Session s(fake.sys());
    auto root = newRoot(s);
    const std::string kApps =
        R"({"applications":[{"id":"a1","name":"web"},{"id":"b2","name":"api"}]})";
    std::vector<harness::Case> cases;
    int declared = 0;
    Commands all;
    walk(*root, {}, all);
    for (const auto& [path, c] : all) {
        const std::string first = firstArgOf(c->use);
        const std::string line = ::testing::PrintToString(path);
        // Compared both ways: a use line with an ID but no declaration fails, and so does a
        // declaration whose use line shows something else.
        EXPECT_EQ(first == "<id>" || first == "[id]", takesAppID(*c))
            << line << " \"" << c->use << "\": an ID argument is declared by firstArgIsAppID";
        if (!takesAppID(*c)) continue;
        ++declared;
        auto empty = path;
        empty.push_back("");
        // The expected request list is empty because withApp refuses the argument before it makes
        // a client.
        cases.push_back({.name = line + " refuses an empty ID",
                         .args = empty,
                         .err = "application ID must not be empty\n",
                         .code = 1,
                         .requests = std::vector<std::string>{}});
        // The last word is the one being completed. The prefix "a" fits the ID a1 and also the
        // name of b2, "api"; only a1 is expected, so candidates are matched by ID and the name is
        // just their description.
        std::vector<std::string> complete = {"__complete"};
        complete.insert(complete.end(), path.begin(), path.end());
        complete.push_back("a");
        cases.push_back({.name = line + " completes application IDs",
                         .args = complete,
                         .api = {harness::Reply("GET /v1/applications?page=1", kApps)},
                         .out = "a1\tweb\n:4\n",
                         .err = "Completion ended with directive: ShellCompDirectiveNoFileComp\n"});
        // Only the first argument is an ID.
        complete.insert(complete.end() - 1, "a1");
        // The words now end in "a1", "a", which makes the prefix a second argument: no candidate
        // and no request is expected.
        cases.push_back({.name = line + " completes nothing after the ID",
                         .args = complete,
                         .out = ":0\n",
                         .err = "Completion ended with directive: ShellCompDirectiveDefault\n",
                         .requests = std::vector<std::string>{}});
    }
    // Keeps the test from passing on nothing: with no declared command found, the loop would add
    // no cases to run.
    EXPECT_GE(declared, 2) << "apps get and apps delete at least";
    harness::RunCases(cases);
}

TEST(RunTest, ARunFunctionThatReadsTheArgumentsOtherwiseThanDeclaredFails) {
    sys::FakeSystem fake;
    Session s(fake.sys());
    cli::Command restart("restart <id>");
    firstArgIsAppID(restart, AppIDArg::kRequired);
    // Fails on the annotation alone, so this bare session needs neither a token nor replies.
    auto linked = withApp(s, restart);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().Text(),
              "internal error: restart: its application ID argument is read by withApp(s, cmd, "
              "args)");

    cli::Command scale("scale");
    // The opposite mismatch: without an annotation firstArg gives an empty view, so even a
    // well-formed ID is refused.
    auto byArg = withApp(s, scale, {"a1"});
    ASSERT_FALSE(byArg);
    EXPECT_EQ(byArg.error().Text(),
              "internal error: scale: withApp(s, cmd, args) needs firstArgIsAppID");
}

}  // namespace
}  // namespace cmd
