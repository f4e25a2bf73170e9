/*
 * Checks the masking function directly and runs the env commands through the harness against
 * canned API replies. A case gives the arguments, replies and input files, then the expected
 * output, exit code and requests. The shared constants describe one linked application and one
 * listing, so an ID in an expected request, such as v1 or v6, leads back to kVars. Most failure
 * cases also pin how far a command got: what was printed and sent before it stopped.
 */
#include "cmd/env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/command_cases.h"
#include "testing/special_files.h"

namespace cmd {
namespace {

// The rule changes between 4 and 5 characters: "abcd" is all asterisks, while "abcde" is the
// shortest value that shows anything, with 5 - 4 = 1 asterisk in the middle.
TEST(MaskValueTest, KeepsTheLengthInCodePoints) {
    struct Case {
        std::string value;
        std::string preview;
    };
    // Counts are in characters, not bytes: "héllo wörld" is 13 bytes but 11 characters and gets 7
    // asterisks, and the Japanese text is 21 bytes but 7 characters and gets 3. An invalid byte
    // takes one place, shown as U+FFFD at the ends and hidden by an asterisk in the middle. Some
    // literals are split after a hex escape because the letters that follow, such as "bcd", are
    // hex digits and would be read as part of it.
    const std::vector<Case> cases = {
        {"", ""},
        {"a", "*"},
        {"abcd", "****"},
        {"abcde", "ab*de"},
        {"abcdef", "ab**ef"},
        {"postgres://x", "po********/x"},
        {"héllo wörld", "hé*******ld"},
        {"日本語テキスト", "日本***スト"},
        {"\xff"
         "bcd\xfe",
         "\xEF\xBF\xBD"
         "b*d\xEF\xBF\xBD"},
        {"ab\xff\xfe"
         "cd",
         "ab**cd"},
        {"\xe6\x97", "**"},  // a cut character: two invalid bytes
    };
    for (const Case& c : cases) EXPECT_EQ(maskValue(c.value), c.preview) << c.value;
}

// ---- the commands, against the stub API ----

using harness::Case;
using harness::Reply;

// The application ID a1 must agree with the one in kPath, or the linked commands would ask for a
// path that has no reply.
const std::string kLink = harness::LinkFile("proj-1", "Web", "a1");
// The constants below are built from this one at start-up in the order they are written, so it has
// to stay above them.
const std::string kPath = "/v1/applications/a1/env_variables";
// A request is written as method, space and path, and one with a body adds another space and the
// JSON, as post does.
const std::string kList = "GET " + kPath;
// Each entry serves a branch: a value long enough to be masked in part, one of exactly 4
// characters that also has the build-time flag, an empty one, and one of 6 characters. The IDs do
// not simply count up: SIX has v6, which the unset cases expect in the DELETE path.
const std::string kVars =
    R"({"env_variables":[{"id":"v1","env_key":"NODE_ENV","env_val":"production"},)"
    R"({"id":"v2","env_key":"PIN","env_val":"abcd","buildtime":true},)"
    R"({"id":"v3","env_key":"EMPTY","env_val":""},{"id":"v6","env_key":"SIX","env_val":"abcdef"}]})";
// setVariable looks only at whether the call succeeded and takes the key it prints from the
// arguments, so this one body can answer the create or update of any key.
const std::string kCreated = R"({"env_variable":{"id":"n","env_key":"K","env_val":""}})";
const auto kCreate = Reply("POST " + kPath, kCreated, 201);
// Answers only for v1, which is NODE_ENV; a case that updates another variable needs a reply of
// its own.
const auto kUpdate = Reply("PATCH " + kPath + "/v1", kCreated);
// States that no request may be sent. Leaving .requests out does not say the same: the
// --show-values case omits it and still fetches the list.
const std::vector<std::string> kNone = {};

// The body has to be given as the client writes it: env_key, env_val, then buildtime only when it
// is true.
std::string post(const std::string& body) {
    return "POST " + kPath + " " + body;
}

// Extra arguments are accepted because list sets no argument rule, unlike set, unset and import.
TEST(EnvCommandsTest, List) {
    // One header fits both the masked and the full table, because masking keeps the length:
    // "production" and "pr******on" are both 10 characters, which makes the column 12 wide with
    // its padding.
    const std::string border = "+----------+------------+-----------+\n";
    const std::string head = border + "| KEY      | VALUE      | BUILDTIME |\n" + border;
    harness::RunCases({
        {.name = "masked previews keep the length",
         .args = {"env", "list"},
         .api = {Reply(kList, kVars)},
         .link = kLink,
         .out = head +
                "| NODE_ENV | pr******on | no        |\n"
                "| PIN      | ****       | yes       |\n"
                "| EMPTY    | -          | no        |\n"
                "| SIX      | ab**ef     | no        |\n" +
                border,
         .requests = {{kList}}},
        {.name = "--show-values, extra arguments ignored",
         .args = {"env", "list", "--show-values", "extra"},
         .api = {Reply(kList, kVars)},
         .link = kLink,
         .out = head +
                "| NODE_ENV | production | no        |\n"
                "| PIN      | abcd       | yes       |\n"
                "| EMPTY    | -          | no        |\n"
                "| SIX      | abcdef     | no        |\n" +
                border},
        {.name = "json: full values, buildtime only when set",
         .args = {"env", "list", "--output", "json"},
         .api = {Reply(kList, R"({"env_variables":[{"id":"v1","env_key":"A","env_val":"secret"},)"
                              R"({"id":"v2","env_key":"B","env_val":"","buildtime":true}]})")},
         .link = kLink,
         .out = "[\n  {\n    \"id\": \"v1\",\n    \"env_key\": \"A\",\n    \"env_val\": "
                "\"secret\"\n  },\n  {\n    \"id\": \"v2\",\n    \"env_key\": \"B\",\n    "
                "\"env_val\": \"\",\n    \"buildtime\": true\n  }\n]\n"},
        {.name = "json is HTML-safe",
         .args = {"env", "list", "--output", "json"},
         .api = {Reply(kList, R"({"env_variables":[{"id":"v","env_key":"H","env_val":"<a&b>"}]})")},
         .link = kLink,
         .out = "[\n  {\n    \"id\": \"v\",\n    \"env_key\": \"H\",\n    \"env_val\": "
                "\"\\u003ca\\u0026b\\u003e\"\n  }\n]\n"},
        {.name = "the application by name",
         .args = {"env", "list", "--app", "WEB"},
         .api = {Reply("GET /v1/applications?page=1",
                       R"({"applications":[{"id":"a1","name":"web"}]})"),
                 Reply(kList, R"({"env_variables":[]})")},
         .out = "+-----+-------+-----------+\n| KEY | VALUE | BUILDTIME |\n"
                "+-----+-------+-----------+\n+-----+-------+-----------+\n",
         .requests = {{"GET /v1/applications?page=1", kList}}},
        harness::NoApplication({"env", "list"}),
        harness::NotLoggedIn({"env", "list"}),
        harness::Refused({"env", "list"}, kList, 404, "gone", kLink),
    });
}

// The exit code tells the kinds of failure apart: 1 for arguments refused by the command itself, 2
// for an API 403 and 3 for an API 422. Standard output keeps the lines of the pairs applied before
// the failure.
TEST(EnvCommandsTest, Set) {
    // The first case mixes the ways a pair is read: NEW=a=b splits at the first equals sign,
    // EMPTY_TOO= sets an empty value and the blanks in "SP= x " are kept. Only NODE_ENV is in the
    // listing, so it alone becomes a PATCH. For DUP the two replies are used in turn, 201 and then
    // 422, since the second pair is also sent as a create. In the UTF-8 cases the bad argument
    // comes after a good one, so kNone shows that all arguments are checked before anything is
    // sent.
    harness::RunCases({
        {.name = "updates existing keys and creates the others, in argument order",
         .args = {"env", "set", "NEW=a=b", "NODE_ENV=staging", "EMPTY_TOO=", "SP= x "},
         .api = {Reply(kList, kVars), kCreate, kUpdate},
         .link = kLink,
         .out = "Created NEW\nUpdated NODE_ENV\nCreated EMPTY_TOO\nCreated SP\n",
         .requests = {{kList, post(R"({"env_key":"NEW","env_val":"a=b"})"),
                       "PATCH " + kPath + R"(/v1 {"env_key":"NODE_ENV","env_val":"staging"})",
                       post(R"({"env_key":"EMPTY_TOO","env_val":""})"),
                       post(R"({"env_key":"SP","env_val":" x "})")}}},
        {.name = "--buildtime for every pair, json changes nothing",
         .args = {"env", "set", "--buildtime", "NODE_ENV=prod", "FRESH=1", "--output", "json"},
         .api = {Reply(kList, kVars), kCreate, kUpdate},
         .link = kLink,
         .out = "Updated NODE_ENV\nCreated FRESH\n",
         .requests = {{kList,
                       "PATCH " + kPath +
                           R"(/v1 {"env_key":"NODE_ENV","env_val":"prod","buildtime":true})",
                       post(R"({"env_key":"FRESH","env_val":"1","buildtime":true})")}}},
        {.name = "keys match with their letter case",
         .args = {"env", "set", "node_env=x"},
         .api = {Reply(kList, kVars), kCreate},
         .link = kLink,
         .out = "Created node_env\n"},
        {.name = "a pair without key stops, earlier pairs stay applied",
         .args = {"env", "set", "A=1", "=x", "B=2"},
         .api = {Reply(kList, kVars), kCreate},
         .link = kLink,
         .out = "Created A\n",
         .err = "invalid pair \"=x\", expected KEY=VALUE\n",
         .code = 1,
         .requests = {{kList, post(R"({"env_key":"A","env_val":"1"})")}}},
        {.name = "a pair without equals sign",
         .args = {"env", "set", "A=1", "NOEQUALS"},
         .api = {Reply(kList, kVars), kCreate},
         .link = kLink,
         .out = "Created A\n",
         .err = "invalid pair \"NOEQUALS\", expected KEY=VALUE\n",
         .code = 1},
        {.name = "a key given twice is created twice",
         .args = {"env", "set", "DUP=1", "DUP=2"},
         .api = {Reply(kList, kVars),
                 {"POST " + kPath,
                  {{201, kCreated}, {422, R"({"errors":["env_key has already been taken"]})"}}}},
         .link = kLink,
         .out = "Created DUP\n",
         .err = "create DUP: API 422: env_key has already been taken\n",
         .code = 3,
         .requests = {{kList, post(R"({"env_key":"DUP","env_val":"1"})"),
                       post(R"({"env_key":"DUP","env_val":"2"})")}}},
        {.name = "a refused create ends the command",
         .args = {"env", "set", "X=1", "Y=2"},
         .api = {Reply(kList, kVars), Reply("POST " + kPath, R"({"error":"denied"})", 403)},
         .link = kLink,
         .err = "create X: API 403: denied\n",
         .code = 2,
         .requests = {{kList, post(R"({"env_key":"X","env_val":"1"})")}}},
        {.name = "a failed update",
         .args = {"env", "set", "NODE_ENV=1"},
         .api = {Reply(kList, kVars),
                 Reply("PATCH " + kPath + "/v1", R"({"errors":["bad"]})", 422)},
         .link = kLink,
         .err = "update NODE_ENV: API 422: bad\n",
         .code = 3,
         .requests = {{kList, "PATCH " + kPath + R"(/v1 {"env_key":"NODE_ENV","env_val":"1"})"}}},
        {.name = "a value that is not UTF-8 is refused before any request",
         .args = {"env", "set", "A=1", "B=\xff\xfe"},
         .link = kLink,
         .err = "value of B is not valid UTF-8\n",
         .code = 1,
         .requests = kNone},
        {.name = "a key that is not UTF-8 is refused before any request",
         .args = {"env", "set", "A=1", "\xc3=1"},
         .link = kLink,
         .err = "key \"\\xc3\" is not valid UTF-8\n",
         .code = 1,
         .requests = kNone},
        {.name = "no arguments",
         .args = {"env", "set"},
         .link = kLink,
         .err = "requires at least 1 arg(s), only received 0\n",
         .code = 1,
         .requests = kNone},
        harness::NotLoggedIn({"env", "set", "A=1"}),
    });
}

// Keys are matched against the listing exactly, so node_env does not delete NODE_ENV. Skipped keys
// are reported on standard error and leave the exit code at 0.
TEST(EnvCommandsTest, Unset) {
    // NODE_ENV given twice sends DELETE for v1 twice, because the map of IDs is built once; the
    // 404 to the second ends the command with code 3. After the refused delete SIX is not tried,
    // which the single DELETE in the requests shows. An ID of ".." put unescaped into the path
    // would be a dot segment, meaning the parent path instead of a variable, hence the expected
    // %2E%2E.
    harness::RunCases({
        {.name = "absent keys are skipped, letter case included",
         .args = {"env", "unset", "MISSING", "node_env", "SIX"},
         .api = {Reply(kList, kVars), Reply("DELETE " + kPath + "/v6", "", 204)},
         .link = kLink,
         .out = "Deleted SIX\n",
         .err = "Skipping MISSING (not set)\nSkipping node_env (not set)\n",
         .requests = {{kList, "DELETE " + kPath + "/v6"}}},
        {.name = "a key given twice is deleted twice",
         .args = {"env", "unset", "NODE_ENV", "NODE_ENV"},
         .api = {Reply(kList, kVars),
                 {"DELETE " + kPath + "/v1",
                  {{204, ""}, {404, R"({"error":"env variable \"v1\" not found"})"}}}},
         .link = kLink,
         .out = "Deleted NODE_ENV\n",
         .err = "delete NODE_ENV: API 404: env variable \"v1\" not found\n",
         .code = 3,
         .requests = {{kList, "DELETE " + kPath + "/v1", "DELETE " + kPath + "/v1"}}},
        {.name = "a refused delete ends the command",
         .args = {"env", "unset", "NODE_ENV", "SIX"},
         .api = {Reply(kList, kVars), Reply("DELETE " + kPath + "/v1", R"({"error":"no"})", 401)},
         .link = kLink,
         .err = "delete NODE_ENV: API 401: no\n",
         .code = 2,
         .requests = {{kList, "DELETE " + kPath + "/v1"}}},
        {.name = "an ID of two dots is sent escaped, never as a dot segment",
         .args = {"env", "unset", "A"},
         .api = {Reply(kList, R"({"env_variables":[{"id":"..","env_key":"A","env_val":"1"}]})"),
                 Reply("DELETE " + kPath + "/%2E%2E", "", 204)},
         .link = kLink,
         .out = "Deleted A\n",
         .requests = {{kList, "DELETE " + kPath + "/%2E%2E"}}},
        {.name = "no arguments",
         .args = {"env", "unset"},
         .link = kLink,
         .err = "requires at least 1 arg(s), only received 0\n",
         .code = 1,
         .requests = kNone},
    });
}

// Export is checked for exact text and for printing nothing when a key is invalid. The import
// cases mostly check that a faulty file is refused as a whole: good lines before the bad one must
// not lead to a request.
TEST(EnvCommandsTest, ExportAndImport) {
    // Covers a comment, the export prefix, both kinds of quotes, a blank line and a note after a
    // closing quote. NEW appears twice on purpose: its quoted value is dropped for "last", yet it
    // is still created before OTHER, where it first stood.
    const std::string dotenv =
        "# settings\n"
        "export NODE_ENV=staging\n"
        "NEW=\"two\\nlines\"\n"
        "\n"
        "OTHER='x y' # note\n"
        "NEW=last\n";
    harness::RunCases({
        {.name = "export",
         .args = {"env", "export"},
         .api = {Reply(kList, kVars)},
         .link = kLink,
         .out = "NODE_ENV=production\nPIN=abcd\nEMPTY=\nSIX=abcdef\n",
         .requests = {{kList}}},
        {.name = "export refuses keys a dotenv file cannot hold",
         .args = {"env", "export"},
         .api = {Reply(kList, R"({"env_variables":[{"id":"1","env_key":"MY-KEY","env_val":"x"},)"
                              R"({"id":"2","env_key":"OK","env_val":"1"},)"
                              R"({"id":"3","env_key":"9LIVES","env_val":"y"}]})")},
         .link = kLink,
         .err = "cannot export as a dotenv file: invalid keys \"MY-KEY\", \"9LIVES\" (keys must "
                "match [A-Za-z_][A-Za-z0-9_]*)\n",
         .code = 1},
        {.name = "import applies the file like set; a repeated key once, with its last value",
         .args = {"env", "import", ".env", "--buildtime"},
         .api = {Reply(kList, kVars), kCreate, kUpdate},
         .link = kLink,
         .files = {{".env", dotenv}},
         .out = "Updated NODE_ENV\nCreated NEW\nCreated OTHER\n",
         .requests = {{kList,
                       "PATCH " + kPath +
                           R"(/v1 {"env_key":"NODE_ENV","env_val":"staging","buildtime":true})",
                       post(R"({"env_key":"NEW","env_val":"last","buildtime":true})"),
                       post(R"({"env_key":"OTHER","env_val":"x y","buildtime":true})")}}},
        {.name = "import from standard input",
         .args = {"env", "import", "-"},
         .api = {Reply(kList, kVars), kCreate},
         .link = kLink,
         .in = "A=\"x\\ny\"\n",
         .out = "Created A\n",
         .requests = {{kList, post(R"({"env_key":"A","env_val":"x\ny"})")}}},
        {.name = "a file written by Windows PowerShell's > (UTF-16 with a byte order mark)",
         .args = {"env", "import", "ps.env"},
         .api = {Reply(kList, kVars), kCreate},
         .link = kLink,
         .files = {{"ps.env", std::string("\xFF\xFE"
                                          "A\0=\0\xFC\0\r\0\n\0",
                                          12)}},
         .out = "Created A\n",
         .requests = {{kList, post(R"({"env_key":"A","env_val":"ü"})")}}},
        {.name = "a file without variables sends nothing",
         .args = {"env", "import", "empty.env"},
         .link = kLink,
         .files = {{"empty.env", "# nothing here yet\n\n"}},
         .err = "No variables in empty.env; nothing to import.\n",
         .requests = kNone},
        {.name = "an invalid key sends nothing",
         .args = {"env", "import", "-"},
         .link = kLink,
         .in = "A=1\n2B=x\n",
         .err = "<stdin>:2: invalid key \"2B\", keys must match [A-Za-z_][A-Za-z0-9_]*\n",
         .code = 1,
         .requests = kNone},
        {.name = "text after a closing quote",
         .args = {"env", "import", "bad.env"},
         .link = kLink,
         .files = {{"bad.env", "A=1\nB=\"ok\"\nC=\"x\" y\nD=4\n"}},
         .err = "bad.env:3: unexpected text after closing quote\n",
         .code = 1,
         .requests = kNone},
        {.name = "a value that is not UTF-8 in a file",
         .args = {"env", "import", "latin1.env"},
         .link = kLink,
         .files = {{"latin1.env", "A=1\nB=\"ok\"\nC=caf\xe9\nD=4\n"}},
         .err = "latin1.env:3: value of C is not valid UTF-8\n",
         .code = 1,
         .requests = kNone},
        {.name = "a quoted value with a character cut short, after one over two lines",
         .args = {"env", "import", "-"},
         .link = kLink,
         .in = "A=\"x\ny\"\nB=\"\xe6\x97\"\nC=\xef\xbf\xbd\n",
         .err = "<stdin>:3: value of B is not valid UTF-8\n",
         .code = 1,
         .requests = kNone},
        {.name = "a directory",
         .args = {"env", "import", "."},
         .link = kLink,
         .err = "read {work}: is a directory\n",
         .code = 1,
         .requests = kNone},
        {.name = "a file one byte over 16 MiB",
         .args = {"env", "import", "big.env"},
         .link = kLink,
         .files = {{"big.env", std::string((16 << 20) + 1, '#')}},
         .err = "big.env is larger than 16 MiB, the most env import reads\n",
         .code = 1,
         .requests = kNone},
        {.name = "a file of exactly 16 MiB is read",
         .args = {"env", "import", "full.env"},
         .api = {Reply(kList, kVars), kCreate},
         .link = kLink,
         .files = {{"full.env", std::string((16 << 20) - 8, '#') + "\nFULL=1\n"}},
         .out = "Created FULL\n",
         .requests = {{kList, post(R"({"env_key":"FULL","env_val":"1"})")}}},
        {.name = "a missing file",
         .args = {"env", "import", "missing.env"},
         .link = kLink,
         .err = "open {work}/missing.env: no such file or directory\n",
         .code = 1,
         .requests = kNone},
        {.name = "no file argument",
         .args = {"env", "import"},
         .link = kLink,
         .err = "accepts 1 arg(s), received 0\n",
         .code = 1,
         .requests = kNone},
        harness::NotLoggedIn({"env", "export"}),
    });
}

// The argument rules come before the login is checked.
TEST(EnvCommandsTest, ArgumentRulesBeforeTheLogin) {
    // The config here sets only the API address and there is no link file. A command that looked
    // for the login or the application first would fail with another message than the one
    // expected.
    auto without = [](std::vector<std::string> args, std::string err) {
        // The fields are initialised in the order written, so name copies args[1] before the next
        // line moves args away. Reading args after that move would find a moved-from vector.
        return Case{.name = args[1],
                    .args = std::move(args),
                    .config = "api_url: http://127.0.0.1:1\n",
                    .err = std::move(err),
                    .code = 1,
                    .requests = kNone};
    };
    // list and export are absent because they set no argument rule that could fail.
    harness::RunCases({
        without({"env", "set"}, "requires at least 1 arg(s), only received 0\n"),
        without({"env", "unset"}, "requires at least 1 arg(s), only received 0\n"),
        without({"env", "import"}, "accepts 1 arg(s), received 0\n"),
    });
}

// A file's name may hold terminal controls and bytes that are not UTF-8: every message
// shows it escaped.
TEST(EnvCommandsTest, ImportShowsTheFileNameEscaped) {
    // The name below contains a byte that is not valid UTF-8 by itself, so the test needs a file
    // system that takes names as plain bytes.
    if (!testkit::kAnyByteNames) GTEST_SKIP() << "names here are UTF-16";
    // An escape sequence that sets a terminal's title, ended by the bell character, followed by
    // the lone byte 0x9b. Printed raw, the sequence would act on the terminal instead of being
    // shown.
    const std::string raw = "\x1b]0;x\a\x9b";
    // The same name as messages must print it: the bell has the short form \a, while the escape
    // character and the stray byte appear in hex.
    const std::string shown = "\\x1b]0;x\\a\\x9b";
    using Files = std::map<std::string, std::string>;
    // The name is given as raw bytes in the arguments and files, and only the expected message has
    // the escaped form. The default code of 1 suits all but the file without variables, which is a
    // notice and passes 0.
    auto importing = [&](std::string name, std::string file, Files files, std::string err,
                         int code = 1) {
        // No case here has API replies, since each one ends before the first request.
        return harness::Case{.name = std::move(name),
                             .args = {"env", "import", std::move(file)},
                             .link = kLink,
                             .files = std::move(files),
                             .err = std::move(err),
                             .code = code,
                             .requests = kNone};
    };
    // Two forms of the name are covered. Errors from opening or reading show the absolute path,
    // starting with the working directory {work}, while the messages of the import itself show the
    // name as it was typed. The directory is made by placing a file called keep inside it.
    harness::RunCases({
        importing("a missing file", raw + ".env", {},
                  "open {work}/" + shown + ".env: no such file or directory\n"),
        importing("a directory", raw, {{raw + "/keep", ""}},
                  "read {work}/" + shown + ": is a directory\n"),
        importing("no variables", raw + ".env", {{raw + ".env", "# none\n"}},
                  "No variables in " + shown + ".env; nothing to import.\n", 0),
        importing("a bad line", raw + ".env", {{raw + ".env", "A=1\n2B=x\n"}},
                  shown + ".env:2: invalid key \"2B\", keys must match [A-Za-z_][A-Za-z0-9_]*\n"),
        importing("a value that is not UTF-8", raw + ".env", {{raw + ".env", "A=\xff\n"}},
                  shown + ".env:1: value of A is not valid UTF-8\n"),
    });
}

}  // namespace
}  // namespace cmd
