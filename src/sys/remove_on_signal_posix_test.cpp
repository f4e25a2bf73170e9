#include "sys/remove_on_signal.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <random>
#include <thread>

#include <gtest/gtest.h>

namespace sys {
namespace {

namespace fs = std::filesystem;

// A child creates and removes temporary files in a loop until a signal ends it; wherever
// the signal lands (while a file is being made, named, written or removed), no file may
// stay behind and the child must end by that signal.
TEST(RemoveOnSignalTest, NoFileOutlivesASignalWhereverItLands) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer holds asynchronous signals back and delivers them at points of
    // its own choosing, so the timing this test is about does not exist under it.
    GTEST_SKIP();
#endif
    const fs::path dir = fs::temp_directory_path() / ("vantyx-ros-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::mt19937 rng(7);
    // Every signal that ends a process by default, a real-time one included.
    const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,  SIGPIPE,
                           SIGUSR1, SIGUSR2, SIGALRM, SIGRTMIN, SIGXFSZ};
    for (int round = 0; round < 150; ++round) {
        const int sig = signals[round % std::size(signals)];
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            const rlimit noCore{0, 0};  // SIGQUIT and SIGXFSZ would dump one
            ::setrlimit(RLIMIT_CORE, &noCore);
            bool told = false;
            for (;;) {
                RemoveOnSignal guard;
                std::string made[RemoveOnSignal::kMaxPaths];
                for (auto& path : made) {
                    auto r = guard.CreateTemp(dir.string(), "t-");
                    if (!r) ::_exit(3);
                    path = r->path;
                    if (r->file.WriteAll("x")) ::_exit(4);
                }
                if (!told) {
                    told = ::write(ready[1], "r", 1) == 1;
                }
                for (const auto& path : made) ::unlink(path.c_str());
            }
        }
        ::close(ready[1]);
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;
        EXPECT_EQ(WTERMSIG(status), sig) << "round " << round;
        ASSERT_TRUE(fs::is_empty(dir))
            << "round " << round << ": " << fs::directory_iterator(dir)->path();
    }
    fs::remove_all(dir);
}

// Temporary files of any thread: a child makes and removes them on two threads of its own
// (as a save and the update check's cache write may overlap) until its main thread ends it,
// by ExitRemovingTemps (the end of a run that does not wait) or by SIGTERM from outside.
// No file may stay behind.
TEST(RemoveOnSignalTest, NoFileOfAnyThreadOutlivesTheEnd) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP();  // see above
#endif
    const fs::path dir = fs::temp_directory_path() / ("vantyx-ros3-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::mt19937 rng(11);
    for (int round = 0; round < 100; ++round) {
        const bool byExit = round % 2 == 0;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            RemoveTempsWhenKilled();
            auto churn = [&] {
                for (;;) {
                    auto made = CreateTemp(dir.string(), ".t-", ".tmp");
                    if (!made) continue;  // refused once the end has begun
                    (void)made->file.WriteAll("secret");
                    ::unlink(made->path.c_str());
                }
            };
            std::thread(churn).detach();
            std::thread(churn).detach();
            if (::write(ready[1], "r", 1) != 1) ::_exit(3);
            if (!byExit) {
                for (;;) ::pause();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(1000 + rng() % 3000));
            ExitRemovingTemps(7);
        }
        ::close(ready[1]);
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        if (!byExit) {
            std::this_thread::sleep_for(std::chrono::microseconds(1000 + rng() % 3000));
            ::kill(pid, SIGTERM);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (byExit) {
            ASSERT_TRUE(WIFEXITED(status)) << "round " << round << " status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 7);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
        }
        ASSERT_TRUE(fs::is_empty(dir))
            << "round " << round << ": " << fs::directory_iterator(dir)->path();
    }
    fs::remove_all(dir);
}

TEST(RemoveOnSignalTest, TheFileIsNewAndPrivate) {
    const fs::path dir = fs::temp_directory_path() / ("vantyx-ros2-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        RemoveOnSignal guard;
        auto made = guard.CreateTemp(dir.string(), "a-");
        ASSERT_TRUE(made) << made.error().Text();
        const std::string* path = &made->path;
        EXPECT_EQ(fs::path(*path).parent_path(), dir);
        EXPECT_EQ(fs::path(*path).filename().string().rfind("a-", 0), 0u);
        EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        made->file = File();
        auto missing = guard.CreateTemp((dir / "no-such-dir").string(), "a-");
        ASSERT_FALSE(missing);
        EXPECT_NE(missing.error().Text().find("no such file or directory"), std::string::npos)
            << missing.error().Text();
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace sys
