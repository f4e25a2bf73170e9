// Extraction from a FIFO, whose writer decides when each part of the archive arrives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string_view>
#include <thread>

#include "testing/files.h"
#include "testing/special_files.h"
#include "updater/archive_testing.h"
#include "updater/updater.h"

namespace updater {
namespace {

// However much is left to unpack, the extraction stops at the first block it reads after
// its context has ended.
TEST(ExtractPosix, AContextEndingMidwayStopsTheExtraction) {
    testkit::TempDir d;
    // The executable comes after 8 MiB that do not compress.
    fixtures::WriteArchive(d / "a", {{"pad", fixtures::RandomBytes(8 << 20)}, {"vantyx", "BIN"}},
                           false);
    const std::string data = fixtures::ReadAll(d / "a");
    const std::string fifo = d / "fifo";
    ASSERT_TRUE(testkit::MakeFifo(fifo));
    auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
    std::thread writer([&, cancel = cancel] {
        // The reader leaves early: a write then fails instead of ending the test.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        auto put = [&](std::string_view s) {
            while (!s.empty()) {
                const ssize_t n = ::write(fd, s.data(), s.size());
                if (n <= 0) return;
                s.remove_prefix(static_cast<size_t>(n));
            }
        };
        put(std::string_view(data).substr(0, 1 << 20));  // taken in by the reader
        cancel();
        put(std::string_view(data).substr(1 << 20));
        ::close(fd);
        const timespec now{};
        ::sigtimedwait(&pipe, nullptr, &now);
    });
    base::Error e = fixtures::ExtractTo(ctx, fifo, "vantyx", d / "out");
    writer.join();
    ASSERT_TRUE(e);
    EXPECT_TRUE(base::Is(e, base::ErrCanceled())) << e.Text();
}

}  // namespace
}  // namespace updater
