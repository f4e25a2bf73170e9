// Answers typed at the prompts. The first byte picks the question: a numbered choice of
// 1 to 12 options (Select), a line with a default (AskString), or the confirmations of
// `unlink` and `apps delete` run through the real commands (the delete against the
// in-process API fake). The rest is what arrives on
// standard input (a terminal). Each answer is checked against the rule written out a
// second way: which option, which text, removed or not.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "check.h"
#include "testing/command_harness.h"
#include "testing/fake_system.h"
#include "testing/http_fake.h"
#include "ui/prompt.h"

namespace {

// The lines as a terminal hands them over: each with its "\n"; the last one may lack it.
std::vector<std::string_view> Lines(std::string_view in) {
    std::vector<std::string_view> out;
    while (!in.empty()) {
        size_t nl = in.find('\n');
        size_t n = nl == std::string_view::npos ? in.size() : nl + 1;
        out.push_back(in.substr(0, n));
        in.remove_prefix(n);
    }
    return out;
}

// The choice a trimmed line names among n options: an optional sign, decimal digits
// only, a value from 1 to n however many leading zeros; 0 for none.
size_t ChoiceOf(std::string_view s, size_t n) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    for (char c : s)
        if (c < '0' || c > '9') return 0;
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    if (neg || s.size() > 2) return 0;
    size_t k = 0;
    for (char c : s) k = k * 10 + static_cast<size_t>(c - '0');
    return k <= n ? k : 0;
}

size_t Count(std::string_view hay, std::string_view needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string_view::npos;
         at = hay.find(needle, at + needle.size()))
        ++n;
    return n;
}

void CheckSelect(std::string_view answer, size_t n) {
    std::vector<ui::SelectOption> options;
    for (size_t i = 1; i <= n; ++i)
        options.push_back(
            {"Option " + std::to_string(i), i % 2 ? "" : "hint", "v" + std::to_string(i)});
    sys::FakeIn in(std::string(answer), true);
    sys::FakeOut err;
    auto got = ui::Select(in, err, "Pick one", options);

    // Lines are read until one names an option; a last line without "\n" is end of input.
    size_t rejected = 0;
    std::string want;
    for (std::string_view line : Lines(answer)) {
        if (line.back() != '\n') break;
        if (size_t k = ChoiceOf(base::TrimSpace(line), n)) {
            want = "v" + std::to_string(k);
            break;
        }
        ++rejected;
    }
    const std::string shown = err.str();
    if (want.empty()) {
        FUZZ_CHECK(!got && got.error().Text() == "aborted", std::string(answer).c_str());
    } else {
        FUZZ_CHECK(got && *got == want, std::string(answer).c_str());
    }
    FUZZ_CHECK(Count(shown, "Please enter a number between 1 and ") == rejected, shown.c_str());
    FUZZ_CHECK(Count(shown, "Choice [1-") == rejected + 1, shown.c_str());
}

void CheckAskString(std::string_view answer) {
    sys::FakeIn in(std::string(answer), true);
    sys::FakeOut err;
    auto got = ui::AskString(in, err, "Name", "web");
    const auto lines = Lines(answer);
    std::string_view first = base::TrimSpace(lines.empty() ? std::string_view() : lines[0]);
    FUZZ_CHECK(got && *got == (first.empty() ? "web" : first), std::string(answer).c_str());
    FUZZ_CHECK(err.str() == "Name [web]: ", err.str().c_str());
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void CheckConfirmation(cmd::harness::Harness& h, std::string_view answer, bool unlink) {
    const auto lines = Lines(answer);
    const std::string_view first = base::TrimSpace(lines.empty() ? std::string_view() : lines[0]);
    h.sys.in.SetInput(std::string(answer));
    h.sys.in.SetTerminal(true);
    if (unlink) {
        const std::string linked = h.workdir() + "/vantyx.yml";
        h.WriteFile(linked, "project_id: p1\napp_id: a1\n");
        auto r = h.Run({"unlink"});
        const bool yes = first == "y" || first == "Y";
        FUZZ_CHECK(Exists(linked) != yes, r.err.c_str());
        FUZZ_CHECK((r.code == 0) == yes, r.err.c_str());
        return;
    }
    auto& api = testkit::HttpFake::Plain();
    api.Reset();
    api.On("DELETE /v1/applications/a1", "", 204);
    h.WriteConfig("api_token: tok\nactive_project_id: proj-1\nactive_project_name: Web\n");
    h.sys.env.Set("VANTYX_API_URL", api.url());
    auto r = h.Run({"apps", "delete", "a1"});
    const bool confirmed = first == "a1";
    FUZZ_CHECK((r.code == 0) == confirmed, r.err.c_str());
    FUZZ_CHECK(api.requests().size() == (confirmed ? 1u : 0u), r.err.c_str());
    if (!confirmed) {
        FUZZ_CHECK(r.err.ends_with("confirmation mismatch, aborting\n"), r.err.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static cmd::harness::Harness h;
    const unsigned pick = data[0];
    std::string_view answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (pick % 4) {
        case 0:
            CheckSelect(answer, 1 + (pick / 4) % 12);
            break;
        case 1:
            CheckAskString(answer);
            break;
        default:
            CheckConfirmation(h, answer, pick % 4 == 2);
            break;
    }
    return 0;
}
