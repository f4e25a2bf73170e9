#pragma once
// Manual pages (man(7) roff) made from a command tree: one page a command, from the same
// use lines, help texts and flags as the help screens, so that the two never disagree.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace cli {

// A section of tagged paragraphs ("0" and what it means, a variable and its effect).
struct ManSection {
    std::string title;  // "EXIT STATUS"
    std::string intro;  // a paragraph before the items; may be empty
    std::vector<std::pair<std::string, std::string>> items;
};

struct ManInfo {
    std::string date;               // the page's date on its title line (may be empty)
    std::string source;             // "vantyx 26.04.6"
    std::string manual;             // "Vantyx Manual"
    std::vector<ManSection> every;  // on every page, after the options
    std::vector<ManSection> root;   // on the root's page only, after those
};

// The page name: the command path with "-" between the words ("vantyx-apps-create").
std::string ManName(const Command& cmd);

// root and every command below it that help lists (hidden ones and `help` left out), in
// the order of the tree.
std::vector<const Command*> ManCommands(const Command& root);

// The page of cmd in section 1: NAME, SYNOPSIS (the use line), DESCRIPTION (the long
// help, else the short one), OPTIONS (local flags, then inherited ones), EXAMPLES when
// it has some, the sections of info, SEE ALSO (its parent and its subcommands). Help
// flags appear as in the help screens only when InitDefaultHelpFlag was called.
std::string ManPage(const Command& cmd, const ManInfo& info);

// Text as roff prints it: backslashes escaped, a leading "." or "'" made harmless,
// characters outside ASCII as \[uXXXX].
std::string RoffText(std::string_view text);

}  // namespace cli
