// ReadWholeFile: what each kind of file gives to each reader, and that nothing is waited on
// but a pipe that the reader accepts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sys/files.h"
#include "sys/input_file.h"
#include "testing/files.h"

namespace sys {
namespace {

using K = FileKinds;

// Runs one table under a limit of 10 bytes, which "abc" fits and the 11 bytes of big exceed by
// one.
TEST(ReadWholeFileTest, EachKindOfFileForEachReader) {
    testkit::TempDir d;
    const std::string file = d.Write("file", "abc");
    const std::string big = d.Write("big", std::string(11, 'x'));
    const std::string fifo = d / "fifo";
    // No writer ever opens this FIFO, so a blocking open in ReadWholeFile would hang the test
    // instead of failing a case.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = d.path();
    const std::string missing = d / "missing";
    struct Case {
        std::string path;
        FileKinds kinds;
        std::string err;  // empty: no error
        // Stays 0 for the refusals too: they are worded from the file type, not from a failed
        // system call, so ErrnoOf has no number to give.
        int errnum = 0;
        size_t size = 0;  // of the data
        bool too_large = false;
    } cases[] = {
        {file, K::kRegular, "", 0, 3},
        {file, K::kRegularOrDevice, "", 0, 3},
        {file, K::kRegularOrPipe, "", 0, 3},
        // Larger than the limit: known from its size, never read.
        {big, K::kRegular, "", 0, 0, true},
        {big, K::kRegularOrPipe, "", 0, 0, true},
        {missing, K::kRegularOrDevice, "open " + missing + ": no such file or directory", ENOENT},
        {dir, K::kRegular, "read " + dir + ": is a directory", EISDIR},
        {dir, K::kRegularOrPipe, "read " + dir + ": is a directory", EISDIR},
        // No writer, and no wait for one.
        {fifo, K::kRegular, "open " + fifo + ": not a regular file"},
        {fifo, K::kRegularOrDevice, "open " + fifo + ": not a regular file"},
        {"/dev/null", K::kRegular, "open /dev/null: not a regular file"},
        {"/dev/null", K::kRegularOrDevice, ""},
        {"/dev/null", K::kRegularOrPipe, "/dev/null is a character device, not a file"},
        {"/dev/zero", K::kRegularOrDevice, "", 0, 11, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " as " + std::to_string(static_cast<int>(c.kinds)));
        Input in = ReadWholeFile(c.path, c.path, 10, c.kinds);
        EXPECT_EQ(in.err.Text(), c.err);
        EXPECT_EQ(ErrnoOf(in.err), c.errnum);
        // Tells apart the two ways of being too large: big is turned away by its size with 0 bytes
        // kept, while /dev/zero has no size to go by, is read past the limit and cut to 10 + 1 =
        // 11 bytes.
        EXPECT_EQ(in.data.size(), c.size);
        EXPECT_EQ(in.too_large, c.too_large);
    }
}

TEST(ReadWholeFileTest, APipeIsReadToItsEndWhereAccepted) {
    testkit::TempDir d;
    const std::string fifo = d / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 6 bytes end by the writer's close, 11 by passing the limit of 10.
    for (const std::string& text : {std::string("piped\n"), std::string(11, 'p')}) {
        // The writer's open waits for the reader's.
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // So few bytes fit in the pipe's buffer, so the write completes at once, without
            // waiting for the reader to take them.
            EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(fd);
        });
        Input in = ReadWholeFile(fifo, fifo, 10, K::kRegularOrPipe);
        // Joined before the next round, as the thread holds text by reference and both rounds
        // share one FIFO.
        writer.join();
        EXPECT_FALSE(in.err) << in.err.Text();
        EXPECT_EQ(in.too_large, text.size() > 10);
        EXPECT_EQ(in.data, text.size() > 10 ? text.substr(0, 11) : text);
    }
}

TEST(ReadWholeFileTest, ADeviceThatWouldWaitFailsInstead) {
    // A terminal with nothing typed: the pseudo-terminal's master end holds nothing.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The terminal end cannot be opened until the master has been granted and unlocked, in this
    // order.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string tty = ::ptsname(master);
    // The master must stay open during the read: once it is closed, the terminal reports a
    // hang-up, not EAGAIN.
    Input in = ReadWholeFile(tty, tty, 10, K::kRegularOrDevice);
    ::close(master);
    EXPECT_EQ(in.err.Text(), "read " + tty + ": resource temporarily unavailable");
    EXPECT_EQ(ErrnoOf(in.err), EAGAIN);
}

}  // namespace
}  // namespace sys
