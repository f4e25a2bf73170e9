/*
 * Builds the roff source of a manual page by joining strings, with no state shared between calls.
 * ManPage lays out the sections in a fixed order and hands their contents to Prose, Options and
 * Section, which return whole lines ready to append. RoffText is the base escape under Code,
 * Quoted and Prose. It has to run before the other escapes, because it rewrites every backslash
 * and would spoil the ones they add. ManCommands walks the tree separately and picks the commands
 * to write pages for.
 */
#include "cli/man.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace cli {
namespace {

// The next code point of s at i (advancing i); U+FFFD for bytes that are no UTF-8.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length. Continuation bytes and 0xc0 and 0xc1, which could only start
    // overlong forms, get 0. Bytes from 0xf8 up fall into the 3 case and are turned away by the
    // next test.
    int len = b >= 0xf0 && b < 0xf8 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
    if (len == 0 || b >= 0xf8 || i + len > s.size()) {
        // Skips one byte only, so the bytes after a broken lead are looked at again on their own.
        ++i;
        return 0xfffd;
    }
    // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4.
    // For e2 86 92, cp goes 0x2, 0x86, 0x2192.
    uint32_t cp = b & (0x7f >> len);
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        cp = (cp << 6) | (c & 0x3f);
    }
    i += len;
    return cp;
}

// A name as roff prints it for typing: "-" as a minus sign, so that it can be copied.
std::string Dashes(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Code(std::string_view s) {
    // Dashes comes second: the other way round, RoffText would turn the backslash of "\-" into
    // "\e".
    return Dashes(RoffText(s));
}

// A text for a macro's quoted argument.
std::string Quoted(std::string_view s) {
    std::string out = "\"";
    // A bare double quote would end the macro argument early, hence \(dq, put in after RoffText so
    // that its backslash survives.
    for (char c : RoffText(s)) {
        if (c == '"') {
            out += "\\(dq";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The views point into text, which must outlive them. Text ending in "\n" gives a last empty line,
// and empty text gives one empty line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool Indented(std::string_view line) {
    return line.starts_with('\t') || line.starts_with(' ');
}

// Text that may hold paragraphs (split by blank lines) and indented lines, which are
// kept as they are (commands to type).
std::string Prose(std::string_view text) {
    std::string out;
    bool needBreak = false;  // a blank line came since the last text
    const auto lines = Lines(text);
    for (size_t i = 0; i < lines.size();) {
        std::string_view line = lines[i];
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            // Blank lines before the first text ask for no break, and a run of them gives a single
            // .PP. Trailing ones leave the flag set with nothing left to use it.
            needBreak = !out.empty();
            ++i;
            continue;
        }
        if (needBreak) out += ".PP\n";
        needBreak = false;
        if (!Indented(line)) {
            out += RoffText(line) + "\n";
            ++i;
            continue;
        }
        // A block of indented lines, without the indentation they share.
        size_t end = i;
        // The first line of the block is not blank, so indent always ends up a real column. A line
        // of only spaces or tabs yields npos, the largest size_t, and cannot lower the minimum; an
        // entirely empty line ends the block.
        size_t indent = SIZE_MAX;
        for (; end < lines.size() && Indented(lines[end]); ++end)
            indent = std::min(indent, lines[end].find_first_not_of(" \t"));
        out += ".RS 4\n.nf\n";
        // A whitespace-only line may be shorter than the shared indentation, and substr throws
        // when it starts past the end, hence the inner min.
        for (; i < end; ++i) out += Code(lines[i].substr(std::min(indent, lines[i].size()))) + "\n";
        out += ".fi\n.RE\n";
    }
    return out;
}

std::string Options(const std::vector<Flag*>& flags) {
    std::string out;
    for (const Flag* f : flags) {
        if (f->hidden) continue;
        FlagHelpParts h = FlagHelp(*f);
        out += ".TP\n";
        if (!f->shorthand.empty()) out += "\\fB" + Code("-" + f->shorthand) + "\\fR, ";
        out += "\\fB" + Code("--" + f->name) + "\\fR";
        // A placeholder that opens with "[" is an optional "=value" part and joins the name
        // directly; others are set off by a space.
        if (!h.value.empty())
            out += (h.value.starts_with('[') ? "" : " ") + std::string("\\fI") + Code(h.value) +
                   "\\fR";
        out += "\n" + Prose(h.text);
    }
    return out;
}

std::string Section(const ManSection& s) {
    // A title with a space is quoted to stay one argument: EXIT STATUS becomes "EXIT STATUS",
    // while FILES stays bare.
    std::string out =
        ".SH " + (s.title.find(' ') == std::string::npos ? RoffText(s.title) : Quoted(s.title)) +
        "\n";
    if (!s.intro.empty()) out += Prose(s.intro);
    for (const auto& [term, text] : s.items)
        out += ".TP\n\\fB" + Code(term) + "\\fR\n" + Prose(text);
    return out;
}

std::string PageRef(const Command& c) {
    return "\\fB" + Dashes(ManName(c)) + "\\fR(1)";
}

std::string Upper(std::string s) {
    for (char& c : s) {
        // Only ASCII letters change, so the bytes of multi-byte characters stay intact.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

void Collect(const Command& cmd, std::vector<const Command*>& out) {
    out.push_back(&cmd);
    for (const Command* c : cmd.Commands()) {
        // An unavailable command takes its whole subtree with it. The starting command is added
        // without this test.
        if (c->IsAvailableCommand()) Collect(*c, out);
    }
}

}  // namespace

std::string RoffText(std::string_view text) {
    std::string out;
    bool lineStart = true;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        // "\&" prints nothing but keeps the dot or quote from being the first character, where
        // roff would read a request.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        lineStart = c == '\n';
        if (static_cast<unsigned char>(c) >= 0x80) {
            // NextCodePoint has already moved i, so the loop must skip its own ++i. Four digits
            // are the minimum: U+1F680 keeps all five.
            out += fmt::format("\\[u{:04X}]", NextCodePoint(text, i));
            continue;
        }
        if (c == '\\') {
            out += "\\e";
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

std::string ManName(const Command& cmd) {
    std::string name = cmd.CommandPath();
    std::replace(name.begin(), name.end(), ' ', '-');
    return name;
}

std::vector<const Command*> ManCommands(const Command& root) {
    std::vector<const Command*> out;
    Collect(root, out);
    return out;
}

std::string ManPage(const Command& cmd, const ManInfo& info) {
    const std::string name = ManName(cmd);
    // Upper runs before Quoted, since uppercasing an escape such as \(dq would change its meaning.
    // An empty date still yields "", which holds its place so the later arguments do not shift.
    std::string out = ".TH " + Quoted(Upper(name)) + " 1 " + Quoted(info.date) + " " +
                      Quoted(info.source) + " " + Quoted(info.manual) + "\n";
    // Names and flags are never hyphenated at a line end, where they would be misread.
    out += ".nh\n.ad l\n";
    out += ".SH NAME\n" + Dashes(name) + " \\- " + RoffText(cmd.short_help) + "\n";

    out += ".SH SYNOPSIS\n";
    const std::string path = cmd.CommandPath();
    std::vector<std::string> uses;
    if (cmd.Runnable()) uses.push_back(cmd.UseLine());
    if (cmd.HasAvailableSubCommands()) uses.push_back(path + " [command]");
    for (size_t i = 0; i < uses.size(); ++i) {
        // Roff would otherwise fill both use lines into one.
        if (i > 0) out += ".br\n";
        // Each use begins with the command path, so cutting path.size() characters leaves the part
        // not set in bold: "tool run <name>" with path "tool run" leaves " <name>".
        std::string_view rest = std::string_view(uses[i]).substr(path.size());
        out += "\\fB" + Code(path) + "\\fR" + Code(rest) + "\n";
    }

    out += ".SH DESCRIPTION\n" + Prose(cmd.long_help.empty() ? cmd.short_help : cmd.long_help);

    const auto local = cmd.LocalFlags();
    const auto inherited = cmd.InheritedFlags();
    // Options skips hidden flags, so a list holding nothing else must not get a heading.
    auto visible = [](const std::vector<Flag*>& flags) {
        return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden; });
    };
    if (visible(local) || visible(inherited)) {
        out += ".SH OPTIONS\n" + Options(local);
        if (visible(inherited))
            out += ".SS \"Options inherited from parent commands\"\n" + Options(inherited);
    }
    if (!cmd.example.empty()) out += ".SH EXAMPLES\n" + Prose(cmd.example);

    for (const auto& s : info.every) out += Section(s);
    if (cmd.Parent() == nullptr) {
        for (const auto& s : info.root) out += Section(s);
    }

    std::vector<std::string> refs;
    if (cmd.Parent() != nullptr) refs.push_back(PageRef(*cmd.Parent()));
    for (const Command* c : cmd.Commands()) {
        // The same test as in Collect, so a hidden subcommand is not referred to.
        if (c->IsAvailableCommand()) refs.push_back(PageRef(*c));
    }
    if (!refs.empty()) {
        out += ".SH \"SEE ALSO\"\n";
        for (size_t i = 0; i < refs.size(); ++i)
            out += refs[i] + (i + 1 < refs.size() ? ",\n" : "\n");
    }
    return out;
}

}  // namespace cli
