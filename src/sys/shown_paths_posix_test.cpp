// Errors of this layer name paths escaped, whatever bytes a directory name holds.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "sys/atomic_file.h"
#include "sys/files.h"
#include "sys/input_file.h"
#include "sys/remove_on_signal.h"
#include "testing/files.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

TEST(ShownPathsTest, EveryErrorEscapesItsPaths) {
    testkit::TempDir d;
    // A terminal control, a C1 control sequence introducer as a lone byte, a bidi override.
    const std::string raw = d / "x\x1b[2J\x9b\xe2\x80\xae";
    const std::string shown = d.path() + "/x\\x1b[2J\\x9b\\u202e";
    fs::create_directories(raw);
    // A regular file in the middle of a path is what makes the mkdir case fail with "not a
    // directory".
    std::ofstream(raw + "/file") << "x";
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test; both FIFO cases therefore also show that the refusal comes without waiting.
    ASSERT_EQ(::mkfifo((raw + "/fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::function<base::Error()> fail;
        std::string want;
    } cases[] = {
        {"mkdir", [&] { return MkdirAll(raw + "/file/sub", 0700); },
         "mkdir " + shown + "/file: not a directory"},
        {"open", [&] { return File::OpenRead(raw + "/missing", raw + "/missing").error(); },
         "open " + shown + "/missing: no such file or directory"},
        {"rename", [&] { return Rename(raw + "/missing", raw + "/other"); },
         "rename " + shown + "/missing " + shown + "/other: no such file or directory"},
        {"not a regular file", [&] { return ReadWholeFile(raw + "/fifo", raw + "/fifo", 10).err; },
         "open " + shown + "/fifo: not a regular file"},
        {"an input that is a directory",
         [&] { return ReadWholeFile(raw, raw, 10, FileKinds::kRegularOrPipe).err; },
         "read " + shown + ": is a directory"},
        {"a FIFO where a device may stand",
         [&] {
             return ReadWholeFile(raw + "/fifo", raw + "/fifo", 10, FileKinds::kRegularOrDevice)
                 .err;
         },
         "open " + shown + "/fifo: not a regular file"},
        {"a temporary file",
         [&] {
             RemoveOnSignal guard;
             // The parent directory is missing, so no file is made. The expected text stops after
             // "t-" because the rest of the name varies from call to call.
             return guard.CreateTemp(raw + "/missing", "t-").error();
         },
         "open " + shown + "/missing/t-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::Error e = c.fail();
        ASSERT_TRUE(e);
        // Only the beginning is compared, to allow for that varying name. A text shorter than the
        // expected one still fails, since substr then returns all of it.
        EXPECT_EQ(e.Text().substr(0, c.want.size()), c.want) << e.Text();
    }
}

}  // namespace
}  // namespace sys
