// The executable itself: version line, help, unknown commands.

#include <gmock/gmock.h>

#include "harness.h"

namespace e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the program with different arguments and compares its standard output, standard error and
// exit code with fixed text. The help tests take one run without arguments as the reference: its
// text is checked piece by piece, and the explicit help requests are then compared with it as a
// whole. Wording, spacing and line ends are all part of what is checked.
class BasicsTest : public E2E {};

TEST_F(BasicsTest, VersionLine) {
    for (const char* flag : {"--version", "-v"}) {
        RunResult r = Run({flag});
        // The adjacent literals are joined at compile time, so the three macros must expand to
        // string literals and carry the same values as the program under test.
        EXPECT_EQ(r.out, "vantyx version vantyx " VANTYX_TEST_VERSION " (" VANTYX_TEST_COMMIT
                         ", " VANTYX_TEST_DATE ")\n")
            << flag;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);
    }
    EXPECT_EQ(ReadConfig(), "") << "--version reads and writes no configuration";
}

TEST_F(BasicsTest, RootHelp) {
    RunResult bare = Run({});
    EXPECT_EQ(bare.code, 0);
    EXPECT_EQ(bare.err, "");
    EXPECT_THAT(bare.out,
                StartsWith("The vantyx CLI lets humans and AI coding tools manage Vantyx "
                           "applications, deployments, env vars, projects and domains via the "
                           "public API.\n\nUsage:\n  vantyx [command]\n\nAvailable Commands:\n"));
    // Rows are searched for one at a time, so other commands may stand between them. The padding
    // and the newline belong to the match, so a shifted column or a longer description fails.
    for (const char* line : {
             "  apps        Manage applications\n",
             "  deploy      Trigger a new deployment for an application\n",
             "  deployments Inspect deployments\n",
             "  help        Help about any command\n",
             "  link        Link the current directory to a Vantyx project and application\n",
             "  login       Authenticate against Vantyx via the browser\n",
             "  status      Show which Vantyx project/app this directory is linked to\n",
             "  whoami      Show the authenticated user and active project\n",
         })
        EXPECT_THAT(bare.out, HasSubstr(line));
    // Matched as one block: adding, removing or reordering a flag breaks it, since the text runs
    // from the "Flags:" heading to the blank line after the last entry.
    EXPECT_THAT(bare.out,
                HasSubstr("\nFlags:\n"
                          "      --api-url string   Override API base URL (env VANTYX_API_URL)\n"
                          "      --app string       Application UUID or name; overrides "
                          "vantyx.yml (env VANTYX_APP_ID)\n"
                          "  -h, --help             help for vantyx\n"
                          "      --no-color         Disable ANSI colors in output\n"
                          "      --output string    Output format: table or json (default "
                          "\"table\")\n"
                          "      --project string   Project UUID or name; overrides vantyx.yml "
                          "and active project\n"
                          "      --token string     API token (env VANTYX_API_TOKEN); overrides "
                          "config\n"
                          "  -v, --version          version for vantyx\n\n"));
    EXPECT_THAT(bare.out, EndsWith("\nUse \"vantyx [command] --help\" for more information about a "
                                   "command.\n"));

    // The same text however help is asked for.
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        RunResult r = Run(args);
        // Equality with the first run carries all the checks above over to this spelling.
        EXPECT_EQ(r.out, bare.out) << args[0];
        EXPECT_EQ(r.code, 0) << args[0];
    }
}

TEST_F(BasicsTest, UnknownCommandFailsWithoutUsage) {
    RunResult r = Run({"bogus"});
    EXPECT_EQ(r.out, "");
    // The exact comparison is what rules out usage text: anything printed after the message would
    // fail here.
    EXPECT_EQ(r.err, "unknown command \"bogus\" for \"vantyx\"\n");
    EXPECT_EQ(r.code, 1);
}

}  // namespace
}  // namespace e2e
