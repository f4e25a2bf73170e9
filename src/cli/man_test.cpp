/*
 * Checks the escaping through a table of inputs and the page layout through a small command tree
 * with one visible and one hidden subcommand. The subcommand's page is compared whole, which pins
 * section order, spacing and escapes together. The root's page is searched for the fragments that
 * only a parent command shows.
 */
#include "cli/man.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// In the last row 0xff cannot start a character and gives one replacement. The cut e2 86 needs a
// third byte, so e2 fails alone, then 86 fails as a stray continuation byte: two replacements.
TEST(RoffText, Table) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\\b", "a\\eb"},
        // A leading dot or quote would be read as a request.
        {".hidden\n'quoted\nx.y", "\\&.hidden\n\\&'quoted\nx.y"},
        {"26.04.6 \xe2\x86\x92 26.05.1\xe2\x80\xa6", "26.04.6 \\[u2192] 26.05.1\\[u2026]"},
        {"\xf0\x9f\x9a\x80", "\\[u1F680]"},
        {"bad \xff byte, cut \xe2\x86", "bad \\[uFFFD] byte, cut \\[uFFFD]\\[uFFFD]"},
    };
    for (const auto& c : cases) EXPECT_EQ(RoffText(c.in), c.want) << c.in;
}

TEST(ManPage, ATreeOfTwoCommands) {
    Command root("tool");
    root.short_help = "Do things.";
    root.long_help = "Tool does things.\n\nTo start:\n\n\ttool run --fast\n\t  indented more\n";
    root.version = "tool 1.0";
    std::string api;
    root.PersistentFlags().String(&api, "api-url", "", "Override API base URL");
    auto run = std::make_unique<Command>("run <name> [args...]");
    run->short_help = "Run a thing";
    // The two leading spaces make this an indented block, so the page shows it between .nf and .fi
    // with the indentation removed.
    run->example = "  tool run x";
    run->run = [](Command&, const Args&) -> base::Error { return {}; };
    // The flags keep pointers to these variables, and defining a flag writes its default through
    // the pointer.
    int64_t limit = 0;
    std::string format;
    bool hiddenValue = false;
    // The back-quoted word becomes the placeholder and loses its quotes in the text; the backslash
    // tests escaping inside help text. The non-zero default 25 adds "(default 25)", while the
    // empty one of --format adds nothing.
    run->Flags().IntP(&limit, "limit", "l", 25, "Maximum `count` of \\ things");
    run->Flags().String(&format, "format", "", "Output format");
    run->Flags().Bool(&hiddenValue, "secret", false, "Not shown").hidden = true;
    auto hidden = std::make_unique<Command>("internal");
    hidden->hidden = true;
    // Copied before run is moved into the tree below, after which the pointer is null. With a run
    // function of its own, the command is left out because it is hidden, not because it does
    // nothing.
    hidden->run = run->run;
    Command& r = root.AddCommand(std::move(run));
    root.AddCommand(std::move(hidden));
    root.InitDefaultVersionFlag();
    root.InitDefaultHelpFlag();
    r.InitDefaultHelpFlag();

    std::vector<std::string> names;
    for (const Command* c : ManCommands(root)) names.push_back(ManName(*c));
    EXPECT_EQ(names, (std::vector<std::string>{"tool", "tool-run"}));

    ManInfo info{"2026-04-18",
                 "tool 1.0",
                 "Tool Manual",
                 {{"EXIT STATUS", "", {{"0", "ok"}}}},
                 {{"FILES", "Kept here:", {{"~/.tool", "state"}}}}};
    // The flags come out by name (format, help, limit), not in the order defined. FILES is missing
    // because it belongs to the root's page only, and the root's own help and version flags are
    // not inherited.
    EXPECT_EQ(ManPage(r, info),
              ".TH \"TOOL-RUN\" 1 \"2026-04-18\" \"tool 1.0\" \"Tool Manual\"\n"
              ".nh\n.ad l\n"
              ".SH NAME\ntool\\-run \\- Run a thing\n"
              ".SH SYNOPSIS\n\\fBtool run\\fR <name> [args...] [flags]\n"
              ".SH DESCRIPTION\nRun a thing\n"
              ".SH OPTIONS\n"
              ".TP\n\\fB\\-\\-format\\fR \\fIstring\\fR\nOutput format\n"
              ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nhelp for run\n"
              ".TP\n\\fB\\-l\\fR, \\fB\\-\\-limit\\fR \\fIcount\\fR\n"
              "Maximum count of \\e things (default 25)\n"
              ".SS \"Options inherited from parent commands\"\n"
              ".TP\n\\fB\\-\\-api\\-url\\fR \\fIstring\\fR\nOverride API base URL\n"
              ".SH EXAMPLES\n.RS 4\n.nf\ntool run x\n.fi\n.RE\n"
              ".SH \"EXIT STATUS\"\n.TP\n\\fB0\\fR\nok\n"
              ".SH \"SEE ALSO\"\n\\fBtool\\fR(1)\n");

    const std::string page = ManPage(root, info);
    // A group: its subcommand in the synopsis; paragraphs and an indented block kept as
    // typed; the root's own sections; the hidden command nowhere.
    EXPECT_NE(page.find(".SH SYNOPSIS\n\\fBtool\\fR [command]\n"), std::string::npos) << page;
    // The two indented lines share one tab, so the second keeps its two extra spaces. The final
    // newline of the long help adds no .PP.
    EXPECT_NE(page.find(".SH DESCRIPTION\nTool does things.\n.PP\nTo start:\n.PP\n.RS 4\n.nf\n"
                        "tool run \\-\\-fast\n  indented more\n.fi\n.RE\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find(".SH FILES\nKept here:\n.TP\n\\fB~/.tool\\fR\nstate\n"), std::string::npos)
        << page;
    EXPECT_NE(page.find("\\fB\\-v\\fR, \\fB\\-\\-version\\fR\nversion for tool\n"),
              std::string::npos);
    // Searches the whole page, so it covers the synopsis and SEE ALSO alike.
    EXPECT_EQ(page.find("internal"), std::string::npos);
    // The root has no parent, so its list starts with the subcommand; the newline right after
    // "(1)" shows that no other reference follows.
    EXPECT_NE(page.find(".SH \"SEE ALSO\"\n\\fBtool\\-run\\fR(1)\n"), std::string::npos);
}

}  // namespace
}  // namespace cli
