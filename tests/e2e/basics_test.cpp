// The executable itself: the build strings in its version line (help and parse errors:
// src/cmd/root_test.cpp).

#include <gmock/gmock.h>

#include "harness.h"

namespace e2e {
namespace {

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

}  // namespace
}  // namespace e2e
