#include "updater/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "testing/fake_system.h"
#include "testing/files.h"
#include "testing/http_fake.h"
#include "testing/special_files.h"
#include "updater/archive_testing.h"
#include "updater/minisign_testing.h"
#include "updater/sha256.h"
#include "version/version.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A release origin on 127.0.0.1: fixed bodies per path, 404 otherwise, every path seen.
class Origin {
  public:
    std::string url() const { return fake_.url(); }
    // Tests call this again for a path already served and rely on the newest reply winning, as
    // when one loop walks through many bodies of /version.txt.
    void Put(const std::string& path, std::string body, int status = 200) {
        fake_.On("GET " + path, {{status, std::move(body), "application/octet-stream"}});
    }
    // Builds a fresh list on each call, so a result already taken does not grow when later
    // requests arrive.
    std::vector<std::string> seen() const {
        std::vector<std::string> out;
        for (const auto& r : fake_.requests()) out.push_back(r.target);
        return out;
    }

  private:
    testkit::HttpFake fake_;
};

std::string Sha(std::string_view data) {
    Sha256 h;
    h.Update(data);
    return h.HexDigest();
}

using fixtures::ExtractTo;
using fixtures::Member;
using fixtures::RandomBytes;
using fixtures::ReadAll;
using fixtures::TestKey;
using fixtures::WriteAll;
using fixtures::WriteArchive;
using testkit::TempDir;

const base::Context bg = base::Context::Background();

// ---- versions ------------------------------------------------------------------------

TEST(CompareVersions, Table) {
    // "1.10" is newer than "1.9" because 10 > 9 as numbers, but "v2" is newer than "v10" because
    // these are texts and '2' sorts after '1'. In "1.2.0-rc1" the last part is "0-rc1", which is
    // no integer. It is compared as text with "0" and, being longer, counts as newer, so a
    // pre-release suffix sorts after the plain version.
    struct Case {
        const char* a;
        const char* b;
        int want;
    } cases[] = {
        {"1.2", "1.2.0", 0},
        {"26.04.6", "26.4.6", 0},
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"1.2.0-rc1", "1.2.0", 1},
        {"", "0", 0},
        {"1..2", "1.0.2", 0},
        {"2", "10", -1},
        {"v2", "v10", 1},
        {"-1", "0", -1},
        {"+3", "3", 0},
        {"1.2.3", "1.2.3", 0},
        {"99999999999999999999", "1", 1},  // beyond int64: compared as text
        {"1.\xff", "1.a", 1},              // bytes compare unsigned
        // A sign is followed by digits only: "+-1" and "+-0" are texts, not numbers.
        {"+-1", "-2", -1},
        {"", "+-0", 1},
        {"-0", "+0", 0},
        {"1.-2", "1.-10", 1},
        {"--1", "0", -1},
        {"-", "0", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, so each row also tests the other direction
        // and a 0 has to hold both ways.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
    }
}

TEST(ValidVersion, Table) {
    // The two rows of nines pin the length limit: 64 bytes pass and 65 do not. The rejected texts
    // include a space, a newline, a slash, a terminal escape sequence and a non-ASCII letter.
    struct Case {
        std::string v;
        bool want;
    } cases[] = {
        {"26.05.1", true},
        {"1.2.0-rc1+build_7", true},
        {"V2", true},
        {std::string(64, '9'), true},
        {std::string(65, '9'), false},
        {"", false},
        {"1.0 beta", false},
        {"1.0\n", false},
        {"\x1b]52;c;aGk=\a", false},
        {"1.0/2", false},
        {"\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validVersion(c.v), c.want) << base::Quote(c.v);
}

// Besides the plain order, three rows have no usable side: a "dev" build, an empty current version
// and an empty latest version. None of them may announce an update, even against "99.0.0".
TEST(StatusNewer, Table) {
    struct Case {
        const char* current;
        const char* latest;
        bool want;
    } cases[] = {
        {"26.04.6", "26.05.1", true},  {"26.04.6", "26.04.6", false}, {"26.04.6", "26.4.6", false},
        {"26.04.6", "26.03.9", false}, {"dev", "99.0.0", false},      {"", "26.05.1", false},
        {"26.04.6", "", false},
    };
    for (const auto& c : cases) {
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        EXPECT_EQ((Status{c.current, c.latest, false}.Newer()), c.want)
            << c.current << " -> " << c.latest;
    }
}

// ---- version.txt and the cache ---------------------------------------------------------

class CheckTest : public ::testing::Test {
  protected:
    // The clock stands at 14:00 UTC on a fixed day, and cache ages are counted back from it. The
    // cache directory is only named here, not created, so writeCache has to make it and a test can
    // tell that nothing was written.
    CheckTest() {
        clock.Set(std::chrono::sys_days{std::chrono::year{2026} / 4 / 18} + 14h);
        cfg.OriginURL = origin.url();
        cfg.CacheDir = dir / "cfg";
        cfg.CurrentVersion = "26.04.6";
    }
    // The name is spelled out and not taken from kCacheFileName, so changing the constant makes
    // the cache tests fail instead of silently orphaning existing cache files.
    std::string cachePath() const { return cfg.CacheDir + "/last-version-check.json"; }
    void WriteCacheAged(std::chrono::minutes age, const std::string& latest) {
        // A base::Error tests true when it holds an error, so ASSERT_FALSE means the write
        // succeeded. A negative age gives a stamp in the future.
        ASSERT_FALSE(writeCache(files, cachePath(), clock.Now() - age, latest));
    }
    // The origin keeps its history for the whole test, so callers that run several cases compare
    // the count before and after a call.
    int versionRequests() {
        int n = 0;
        for (const auto& p : origin.seen()) n += p == "/version.txt";
        return n;
    }

    Origin origin;
    TempDir dir;
    sys::FakeClock clock;
    sys::FakeEnv env;
    sys::FakeHost host;
    sys::FakeAtomicWriter files;
    // Config keeps references to the four objects before it. They must be declared first, so that
    // they exist when cfg is built and outlive it when the fixture is destroyed.
    Config cfg{env, clock, host, files};
    base::Context ctx = base::Context::Background();
};

TEST_F(CheckTest, FetchLatestTrimsAndCutsAt64Bytes) {
    // The cut comes before the trim: 62 spaces and "1.2.3" leave 62 spaces and "1.", which trims
    // to "1.", while 64 spaces leave nothing. Wide Unicode spaces are trimmed too. The rejected
    // text is quoted after trimming, so its final newline is gone, but a newline inside it is
    // shown as an escape.
    struct Case {
        std::string body;
        std::string want;   // the version, or "" for an error
        std::string error;  // the error text
    } cases[] = {
        {"26.05.1\n", "26.05.1", ""},
        {"  \t26.05.1 \r\n", "26.05.1", ""},
        {" \n\t ", "", "empty version.txt"},
        {"", "", "empty version.txt"},
        {"\u300026.05.1\u2003\n", "26.05.1", ""},
        // Only the first 64 bytes count: the version is cut after "1.".
        {std::string(62, ' ') + "1.2.3\n", "1.", ""},
        {std::string(64, ' ') + "1.2.3", "", "empty version.txt"},
        // Text that is not a version never reaches the terminal.
        {"\x1b]52;c;aGk=\a26.05.1\n", "",
         R"(version.txt names no valid version: "\x1b]52;c;aGk=\a26.05.1")"},
        {"26.05.1\nrun this\n", "", R"(version.txt names no valid version: "26.05.1\nrun this")"},
        {"<html>", "", R"(version.txt names no valid version: "<html>")"},
    };
    for (const auto& c : cases) {
        origin.Put("/version.txt", c.body);
        auto got = cfg.FetchLatest(ctx);
        if (c.want.empty()) {
            ASSERT_FALSE(got) << c.body;
            EXPECT_EQ(got.error().Text(), c.error);
        } else {
            ASSERT_TRUE(got) << got.error().Text();
            EXPECT_EQ(*got, c.want);
        }
    }
}

// Nothing is served here, so the request ends in a 404. The origin's own record shows that all
// three slashes were dropped before the path was added, and the error names the same cleaned URL.
TEST_F(CheckTest, FetchLatestStatusErrorAndTrailingSlashes) {
    cfg.OriginURL = origin.url() + "///";
    auto got = cfg.FetchLatest(ctx);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "fetch " + origin.url() + "/version.txt: status 404");
    EXPECT_THAT(origin.seen(), ElementsAre("/version.txt"));
}

TEST_F(CheckTest, CacheAges) {
    origin.Put("/version.txt", "26.09.9\n");
    // The limit is exclusive: 59 minutes is fresh, 60 is not. A future stamp has a negative age
    // and so counts as fresh. The stale case must stay last, because the checks after the loop
    // read the entry its fetch wrote.
    struct Case {
        std::chrono::minutes age;
        bool fresh;
    } cases[] = {{59min, true}, {-120min, true} /* stamped in the future */, {60min, false}};
    for (const auto& c : cases) {
        WriteCacheAged(c.age, "26.05.1");
        int before = versionRequests();
        auto st = cfg.LatestCached(ctx);
        ASSERT_TRUE(st) << st.error().Text();
        // Three signs must agree: the flag, the version (the origin offers a different one from
        // the cache) and the number of requests. A fresh entry must not reach the origin at all.
        EXPECT_EQ(st->FromCache, c.fresh) << c.age.count();
        EXPECT_EQ(st->LatestVersion, c.fresh ? "26.05.1" : "26.09.9") << c.age.count();
        EXPECT_EQ(versionRequests() - before, c.fresh ? 0 : 1) << c.age.count();
    }
    // The fetch refreshed the cache, stamped with the clock's time.
    auto e = readCache(cachePath());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Latest, "26.09.9");
    EXPECT_EQ(e->CheckedAt.TimePoint(), clock.Now());
}

TEST_F(CheckTest, FailingOriginFallsBackToAnyCachedEntry) {
    origin.Put("/version.txt", "oops", 503);
    // At a week old the entry is far past the hour, so it can only be returned as the last resort
    // after the fetch has failed.
    WriteCacheAged(7 * 24h, "26.05.1");
    auto st = cfg.LatestCached(ctx);
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(st->LatestVersion, "26.05.1");
    EXPECT_TRUE(st->FromCache);
    EXPECT_TRUE(st->Newer());
    // Exactly one request shows that the origin was asked before the stale entry was used, and
    // that the failed fetch was not repeated.
    EXPECT_EQ(versionRequests(), 1);

    // With no entry to fall back on, the error of the fetch itself must come out, unchanged by the
    // cache lookup.
    fs::remove(cachePath());
    auto none = cfg.LatestCached(ctx);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().Text(), "fetch " + origin.url() + "/version.txt: status 503");
    EXPECT_FALSE(fs::exists(cachePath())) << "a failed fetch writes no cache";
}

TEST_F(CheckTest, NoCacheDirReadsAndWritesNothing) {
    origin.Put("/version.txt", "26.05.1");
    cfg.CacheDir.clear();
    auto st = cfg.LatestCached(ctx);
    ASSERT_TRUE(st);
    EXPECT_FALSE(st->FromCache);
    // The cache directory would have been created inside this one, so an empty directory rules out
    // a stray write, even of the directory alone.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(CheckTest, CacheFileFormat) {
    // A fraction is written with its trailing zeros dropped; none when it is zero.
    auto t = std::chrono::sys_days{std::chrono::year{2026} / 4 / 18} + 14h + 41min + 48s;
    // 250 ms is written as ".25". The second write, with whole seconds, has no fraction at all and
    // also shows that an existing cache file is replaced in full.
    ASSERT_FALSE(writeCache(files, cachePath(), t + 250ms, "26.05.1"));
    EXPECT_EQ(ReadAll(cachePath()),
              R"({"checked_at":"2026-04-18T14:41:48.25Z","latest":"26.05.1"})");
    ASSERT_FALSE(writeCache(files, cachePath(), t, "26.05.1"));
    EXPECT_EQ(ReadAll(cachePath()), R"({"checked_at":"2026-04-18T14:41:48Z","latest":"26.05.1"})");

    if (testkit::kFileModes) {
        EXPECT_EQ(testkit::Mode(cachePath()), 0600u);
        // The directory's mode is subject to the process's umask, so the expected value is masked
        // the same way. The file's mode is expected to be exactly 0600 whatever the umask.
        EXPECT_EQ(testkit::Mode(cfg.CacheDir), 0700u & ~testkit::CurrentUmask());
    }
    for (const auto& entry : fs::directory_iterator(cfg.CacheDir))
        EXPECT_EQ(entry.path().filename(), "last-version-check.json") << "no temporary file left";
}

TEST_F(CheckTest, ReadCacheUsability) {
    // WriteAll does not create directories, and these cases bypass writeCache in order to plant
    // content it would never produce.
    fs::create_directories(cfg.CacheDir);
    // Keys match in any letter case and unknown keys are ignored. A stamp that is present but
    // unreadable spoils the whole entry, whereas a missing one does not. The last row is valid
    // JSON with a valid version and fails only because its padding takes it over the size limit.
    struct Case {
        std::string content;
        std::string latest;  // "" when not usable
    } cases[] = {
        {R"({"checked_at":"2026-04-18T14:00:00Z","latest":"26.05.1"})", "26.05.1"},
        {R"({"CHECKED_AT":"2026-04-18T14:00:00Z","Latest":"26.05.1","x":1})", "26.05.1"},
        {R"({"latest":"26.05.1"})", "26.05.1"},  // no stamp: stale, still a fallback
        {R"({"checked_at":"2026-04-18T14:00:00Z","latest":""})", ""},
        {R"({"checked_at":"yesterday","latest":"26.05.1"})", ""},
        {R"({"checked_at":"2026-04-18T14:00:00Z","lat)", ""},  // half-written
        {"", ""},
        // Only a version is ever printed from the cache.
        {R"({"latest":"26.05.1\u001b[2J"})", ""},
        {R"({"latest":"26.05.1 now"})", ""},
        // Not a file we wrote: at most 64 KiB is read.
        {R"({"latest":"26.05.1","pad":")" + std::string(kMaxCacheFileSize, 'x') + "\"}", ""},
    };
    for (const auto& c : cases) {
        WriteAll(cachePath(), c.content);
        auto e = readCache(cachePath());
        // No entry and an empty version both read as "" here. The message shows only the first 80
        // bytes, since one case is over 64 KiB long.
        EXPECT_EQ(e ? e->Latest : "", c.latest) << c.content.substr(0, 80);
    }

    // Something else at the path counts as no cache, and reading it never blocks. Kinds
    // the system cannot make are left out.
    struct Kind {
        const char* name;
        bool here;
        std::function<void(const std::string&)> make;
    } kinds[] = {
        {"directory", true, [](const std::string& p) { fs::create_directory(p); }},
        {"fifo without a writer", testkit::kFifos,
         [](const std::string& p) { ASSERT_TRUE(testkit::MakeFifo(p)); }},
        {"link to /dev/zero", testkit::kSymlinks,
         [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"dangling link", testkit::kSymlinks,
         [](const std::string& p) { fs::create_symlink("nowhere", p); }},
    };
    for (const auto& k : kinds) {
        if (!k.here) continue;
        // The path may hold a file, a directory or a link from the round before, and remove_all
        // clears each of them. It removes a link itself and never its target, which matters for
        // the link to /dev/zero.
        fs::remove_all(cachePath());
        k.make(cachePath());
        EXPECT_FALSE(readCache(cachePath())) << k.name;
        EXPECT_FALSE(cfg.FreshCached()) << k.name;
    }
    // A link to a cache file is followed.
    WriteAll(cfg.CacheDir + "/real.json", R"({"latest":"26.05.1"})");
    fs::remove_all(cachePath());
    if (testkit::kSymlinks) {
        // A relative target is resolved from the directory of the link, so this names the
        // real.json beside it.
        fs::create_symlink("real.json", cachePath());
        EXPECT_EQ(readCache(cachePath()).value_or(CacheEntry{}).Latest, "26.05.1");
    }
    // Where links exist, this writes through the link made above into real.json; elsewhere it
    // creates a plain file. Either way readCache accepts the entry, with the zero time as its
    // stamp.
    WriteAll(cachePath(), R"({"latest":"26.05.1"})");
    EXPECT_FALSE(cfg.FreshCached()) << "an entry without a stamp is stale";
}

// ---- assets and checksums --------------------------------------------------------------

TEST(AssetURLFor, Table) {
    struct Case {
        const char* origin;
        const char* os;
        const char* arch;
        const char* url;  // or the error text
        const char* exe;  // "" for an error
    } cases[] = {
        {"https://r.example", "linux", "amd64", "https://r.example/vantyx_linux_amd64.tar.gz",
         "vantyx"},
        {"https://r.example//", "windows", "amd64", "https://r.example/vantyx_windows_amd64.zip",
         "vantyx.exe"},
        // One universal archive for both Mac architectures.
        {"https://r.example/", "darwin", "arm64", "https://r.example/vantyx_darwin_all.tar.gz",
         "vantyx"},
        {"https://r.example", "darwin", "amd64", "https://r.example/vantyx_darwin_all.tar.gz",
         "vantyx"},
        {"https://r.example", "linux", "arm64", "no pre-built binary for linux/arm64", ""},
        {"https://r.example", "windows", "386", "no pre-built binary for windows/386", ""},
        {"https://r.example", "freebsd", "amd64", "unsupported platform freebsd/amd64", ""},
    };
    for (const auto& c : cases) {
        auto got = assetURLFor(c.origin, c.os, c.arch);
        if (*c.exe == '\0') {
            ASSERT_FALSE(got) << c.url;
            EXPECT_EQ(got.error().Text(), c.url);
        } else {
            ASSERT_TRUE(got) << got.error().Text();
            EXPECT_EQ(got->first, c.url);
            EXPECT_EQ(got->second, c.exe);
        }
    }
}

TEST(Checksums, Sha256KnownValues) {
    EXPECT_EQ(Sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Fed in uneven pieces across block boundaries.
    Sha256 h;
    std::string a(1000000, 'a');
    // The piece lengths run 1, 14, 27, 40 and so on, staying between 13 and 109 after the first.
    // Pieces therefore fall on both sides of the 64-byte block size and start at shifting offsets
    // within a block. The offset advances by the old length before the new one is computed, so no
    // byte is skipped, and substr shortens the last piece.
    for (size_t i = 0, step = 1; i < a.size(); i += step, step = step % 97 + 13)
        h.Update(std::string_view(a).substr(i, step));
    EXPECT_EQ(h.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Checksums, FindsTheLineOfTheArchive) {
    // The list mixes what a parser has to cope with: a name that merely begins with the wanted one
    // (".sig"), a malformed line, upper-case digits, a "*" before the name, CRLF endings and a
    // last line without a newline. The upper-case digest must come back in lower case, and 64
    // characters that are not hex digits give no result.
    const std::string h1(64, 'a'), h2 = std::string(63, 'B') + "0";
    std::string sums = h1 + "  vantyx_linux_amd64.tar.gz.sig\r\n" + "zz  x\n" + h2 +
                       " *vantyx_linux_amd64.tar.gz\r\n" + h1 + "  vantyx_windows_amd64.zip";
    EXPECT_EQ(checksumFor(sums, "vantyx_linux_amd64.tar.gz"), std::string(63, 'b') + "0");
    EXPECT_EQ(checksumFor(sums, "vantyx_windows_amd64.zip"), h1);
    EXPECT_EQ(checksumFor(sums, "vantyx_darwin_all.tar.gz"), std::nullopt);
    EXPECT_EQ(checksumFor(std::string(64, 'g') + "  a.tar.gz", "a.tar.gz"), std::nullopt);
}

// ---- extraction --------------------------------------------------------------------------

TEST(Extract, PicksTheMemberByItsLastPathElement) {
    TempDir d;
    const std::string dest = d / "out";
    struct Case {
        bool zip;
        std::vector<Member> members;
        std::string exe;
        std::string want;  // content, or the error text
        bool ok;
    } cases[] = {
        {false,
         {{"README", "r"}, {"dist/vantyx", "BIN"}, {"vantyx", "second"}},
         "vantyx",
         "BIN",
         true},
        {false,
         {{"VANTYX", "x"}, {"vantyx.old", "y"}},
         "vantyx",
         "archive does not contain \"vantyx\"",
         false},
        // A hostile member name lands at dest, never at its own path.
        {false, {{"../../escape/vantyx", "EVIL"}}, "vantyx", "EVIL", true},
        {true,
         {{"vantyx_windows/", ""}, {"vantyx_windows/vantyx.exe", "EXE"}},
         "vantyx.exe",
         "EXE",
         true},
        {true,
         {{"VANTYX.EXE", "x"}},
         "vantyx.exe",
         "archive does not contain \"vantyx.exe\"",
         false},
        // Only a regular file is installed; a directory of that name is passed over.
        {false, {{"vantyx", "", AE_IFDIR}, {"vantyx/vantyx", "BIN"}}, "vantyx", "BIN", true},
        {false,
         {{"vantyx", "", AE_IFLNK, "/bin/sh"}, {"dist/vantyx", "BIN"}},
         "vantyx",
         "archive member \"vantyx\" is not a regular file",
         false},
        {false,
         {{"README", "r"}, {"dist/vantyx", "", AE_IFREG, "README"}},
         "vantyx",
         "archive member \"dist/vantyx\" is not a regular file",
         false},
        {false,
         {{"vantyx", "", AE_IFIFO}},
         "vantyx",
         "archive member \"vantyx\" is not a regular file",
         false},
        {false,
         {{"vantyx", "", AE_IFCHR}},
         "vantyx",
         "archive member \"vantyx\" is not a regular file",
         false},
        {true,
         {{"vantyx.exe", "", AE_IFLNK, "C:/Windows/notepad.exe"}},
         "vantyx.exe",
         "archive member \"vantyx.exe\" is not a regular file",
         false},
        {false, {{"vantyx", ""}}, "vantyx", "archive member \"vantyx\" is empty", false},
        {true, {{"vantyx.exe", ""}}, "vantyx.exe", "archive member \"vantyx.exe\" is empty", false},
    };
    for (const auto& c : cases) {
        const std::string archive = d / "a";  // no extension: the exe name decides the form
        fs::remove(archive);
        fs::remove(dest);
        WriteArchive(archive, c.members, c.zip);
        base::Error e = ExtractTo(bg, archive, c.exe, dest);
        if (c.ok) {
            ASSERT_FALSE(e) << e.Text();
            EXPECT_EQ(ReadAll(dest), c.want);
        } else {
            ASSERT_TRUE(e);
            EXPECT_EQ(e.Text(), c.want);
        }
    }
    EXPECT_FALSE(fs::exists(d.path() + "/../escape"));
}

TEST(Extract, SparseMembersKeepTheirHolesAndSizeIsCapped) {
    TempDir d;
    const int64_t size = 4 << 20;
    std::string content(size, '\0');
    std::fill_n(content.begin(), 4096, 'A');
    std::fill_n(content.end() - 4096, 4096, 'B');
    std::string head = content.substr(0, 4096) + std::string(size - 4096, '\0');
    struct Case {
        const char* name;
        Member member;
        std::string want;  // content, or the error text
        bool ok;
    } cases[] = {
        {"holes inside",
         {"vantyx", content, AE_IFREG, "", {{0, 4096}, {size - 4096, 4096}}},
         content,
         true},
        {"hole at the end", {"vantyx", head, AE_IFREG, "", {{0, 4096}}}, head, true},
        // Declared beyond the limit: refused before anything is written.
        {"over 256 MiB",
         {"vantyx",
          content.substr(0, 4096),
          AE_IFREG,
          "",
          {{0, 4096}, {kMaxExecutableSize, 4096}},
          kMaxExecutableSize + 4096},
         "archive member \"vantyx\" is larger than 256 MiB",
         false},
    };
    for (const auto& c : cases) {
        WriteArchive(d / "a", {c.member}, false);
        base::Error e = ExtractTo(bg, d / "a", "vantyx", d / "out");
        if (c.ok) {
            ASSERT_FALSE(e) << c.name << ": " << e.Text();
            EXPECT_TRUE(ReadAll(d / "out") == c.want) << c.name;
        } else {
            ASSERT_TRUE(e) << c.name;
            EXPECT_EQ(e.Text(), c.want) << c.name;
            EXPECT_EQ(fs::file_size(d / "out"), 0u) << c.name;
        }
    }
}

TEST(Extract, DamagedArchivesFail) {
    TempDir d;
    WriteAll(d / "junk", RandomBytes(4096));
    EXPECT_TRUE(ExtractTo(bg, d / "junk", "vantyx", d / "out"));
    EXPECT_TRUE(ExtractTo(bg, d / "junk", "vantyx.exe", d / "out"));

    // A zip entry whose stored CRC does not match its data.
    std::string payload = RandomBytes(3000);
    WriteArchive(d / "z.zip", {{"vantyx.exe", payload}}, true);
    std::string zip = ReadAll(d / "z.zip");
    size_t at = zip.find(payload.substr(0, 16));
    if (at != std::string::npos) {  // stored, not deflated: flip a data byte
        zip[at + 100] = static_cast<char>(zip[at + 100] ^ 0x5a);
    } else {
        zip[zip.size() / 3] = static_cast<char>(zip[zip.size() / 3] ^ 0x5a);
    }
    WriteAll(d / "z.zip", zip);
    EXPECT_TRUE(ExtractTo(bg, d / "z.zip", "vantyx.exe", d / "out"));

    // A tar.gz cut in half.
    WriteArchive(d / "t", {{"vantyx", RandomBytes(200000)}}, false);
    std::string tgz = ReadAll(d / "t");
    WriteAll(d / "t", tgz.substr(0, tgz.size() / 2));
    EXPECT_TRUE(ExtractTo(bg, d / "t", "vantyx", d / "out"));
}

TEST(Extract, AnEndedContextStopsIt) {
    TempDir d;
    auto [ctx, cancel] = base::Context::WithCancel(bg);
    cancel();
    for (bool zip : {false, true}) {
        const std::string exe = zip ? "vantyx.exe" : "vantyx";
        WriteArchive(d / "a", {{exe, "BIN"}}, zip);
        base::Error e = ExtractTo(ctx, d / "a", exe, d / "out");
        ASSERT_TRUE(e) << exe;
        EXPECT_TRUE(base::Is(e, base::ErrCanceled())) << e.Text();
        EXPECT_EQ(ReadAll(d / "out"), "") << exe;
    }
}

// ---- replacing the executable --------------------------------------------------------------

class ReplaceExecutable : public ::testing::TestWithParam<KeepOld> {};

// The three stages share one directory and build on each other: a success, a failed move with
// "NEW" installed, then a failure to keep the old file. Reordering them changes what each one
// starts from.
TEST_P(ReplaceExecutable, KeepsTheOldFileAndLeavesNothingHalfDone) {
    const KeepOld how = GetParam();
    TempDir d;
    const std::string exe = d / "vantyx";
    WriteAll(exe, "OLD");
    WriteAll(exe + ".old", "leftover of an earlier upgrade");
    WriteAll(exe + ".new", "NEW");
    ASSERT_FALSE(replaceExecutable(exe, exe + ".new", how));
    EXPECT_EQ(ReadAll(exe), "NEW");
    EXPECT_EQ(ReadAll(exe + ".old"), "OLD");
    EXPECT_FALSE(fs::exists(exe + ".new"));

    // The new file cannot be moved in: the current one stays, nothing is left behind.
    base::Error e = replaceExecutable(exe, d / "missing.new", how);
    ASSERT_TRUE(e);
    EXPECT_THAT(e.Text(), ::testing::StartsWith("move new binary into place: rename "));
    EXPECT_EQ(ReadAll(exe), "NEW");
    // The ".old" file from the first stage is gone as well: the failed attempt had put the current
    // file in its place and then undone that. After a failed replacement there is no previous
    // version left to go back to.
    EXPECT_FALSE(fs::exists(exe + ".old"));

    // The current file cannot be kept as ".old": nothing changes.
    WriteAll(exe + ".new", "NEWER");
    // A directory that is not empty can neither be overwritten by a rename nor removed as a single
    // file, so this step fails whichever way is used. It can be created here only because the
    // stage before left no ".old".
    fs::create_directories(exe + ".old/x");
    e = replaceExecutable(exe, exe + ".new", how);
    ASSERT_TRUE(e);
    EXPECT_THAT(e.Text(), ::testing::StartsWith("rename current to .old: "));
    EXPECT_EQ(ReadAll(exe), "NEW");
}

// Both ways run on every system, so the rename way meant for Windows is also covered elsewhere.
INSTANTIATE_TEST_SUITE_P(Ways, ReplaceExecutable,
                         ::testing::Values(KeepOld::kLink, KeepOld::kRename));

// There is no platform guard, so the removal is expected on every system the tests run on, despite
// the name.
TEST(CleanupWindowsLeftover, RemovesTheOldFileBesideTheHostsExecutable) {
    TempDir d;
    const std::string exe = d / "vantyx";
    WriteAll(exe, "CURRENT");
    WriteAll(exe + ".old", "PREVIOUS");
    sys::FakeHost unknown;  // no executable path: nothing is touched
    CleanupWindowsLeftover(unknown);
    EXPECT_TRUE(fs::exists(exe + ".old"));

    sys::FakeHost host;
    host.exe = exe;
    CleanupWindowsLeftover(host);
    EXPECT_FALSE(fs::exists(exe + ".old"));
    EXPECT_EQ(ReadAll(exe), "CURRENT");
    CleanupWindowsLeftover(host);  // nothing left to remove: still no failure
}

// ---- the whole upgrade --------------------------------------------------------------------

class UpgradeTest : public CheckTest {
  protected:
    UpgradeTest() {
        exe = dir / "bin/vantyx";
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "tmp");
        WriteAll(exe, "OLD BINARY");
        host.exe = exe;
        env.Set("TMPDIR", dir / "tmp");
        auto asset = assetURLFor("", version::OS(), version::Arch());
        archiveName = asset ? asset->first.substr(1) : "unsupported";
        exeName = asset ? asset->second : "vantyx";
        origin.Put("/version.txt", "26.05.1\n");
        // Two release keys, as when one replaces the other; the first signs.
        cfg.TrustedKeys = {releaseKey.Public(), nextKey.Public()};
    }
    // Serves the checksum list, signed by key for the release named in comment.
    void PutSums(const std::string& sums, const TestKey& key,
                 const std::string& comment = "vantyx 26.05.1") {
        origin.Put("/checksums.txt", sums);
        origin.Put("/checksums.txt.minisig", key.Sign(sums, comment));
    }
    // Serves an archive holding the new executable (padded past the minimum size).
    std::string ServeRelease(const std::string& content, bool listChecksum = true) {
        return ServeMember({exeName, content}, listChecksum);
    }
    // Serves an archive holding the member (padded past the minimum size).
    std::string ServeMember(const Member& member, bool listChecksum = true) {
        const std::string path = dir / "release";
        WriteArchive(path, {{"pad", RandomBytes(kMinArchiveSize)}, member},
                     archiveName.ends_with(".zip"));
        std::string data = ReadAll(path);
        Serve(data, listChecksum ? Sha(data) : "");
        return data;
    }
    void Serve(const std::string& data, const std::string& sha) {
        origin.Put("/" + archiveName, data);
        PutSums(sha.empty() ? std::string(64, '0') + "  other.tar.gz\n"
                            : sha + "  " + archiveName + "\n",
                releaseKey);
    }
    base::Result<std::string> Run() {
        steps.clear();
        return cfg.Upgrade(ctx, [&](const std::string& s) { steps.push_back(s); });
    }
    // No temporary file, new file or lock file stays behind (but one named here).
    void ExpectClean(const std::string& also = "") {
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
        for (const auto& e : fs::directory_iterator(dir / "bin")) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "vantyx" || name == "vantyx.old" || name == "vantyx.new" ||
                        name == also)
                << name;
        }
    }

    std::string exe, archiveName, exeName;
    std::vector<std::string> steps;
    const TestKey releaseKey{7};
    const TestKey nextKey{8};
};

TEST_F(UpgradeTest, InstallsTheVerifiedRelease) {
    ServeRelease("NEW BINARY");
    auto got = Run();
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, "26.05.1");
    EXPECT_THAT(steps, ElementsAre("Checking latest release…", "Downloading " + archiveName + "…",
                                   "Extracting…", "Replacing current binary…"));
    // The signature is checked before the archive is asked for.
    EXPECT_THAT(origin.seen(), ElementsAre("/version.txt", "/checksums.txt",
                                           "/checksums.txt.minisig", "/" + archiveName));
    EXPECT_EQ(ReadAll(exe), "NEW BINARY");
    EXPECT_EQ(ReadAll(exe + ".old"), "OLD BINARY");
    if (testkit::kFileModes) {
        EXPECT_EQ(testkit::Mode(exe), 0755u);
    }
    ExpectClean();
}

TEST_F(UpgradeTest, AnyReleaseKeyOfTheBuildSigns) {
    const std::string data = ServeRelease("NEW BINARY");
    PutSums(Sha(data) + "  " + archiveName + "\n", nextKey);
    auto got = Run();
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(ReadAll(exe), "NEW BINARY");
}

TEST_F(UpgradeTest, ABuildWithoutKeysTrustsTheChecksumsAndSaysSo) {
    cfg.TrustedKeys.clear();
    ServeRelease("NEW BINARY");
    origin.Put("/checksums.txt.minisig", "not even a signature");
    auto got = Run();
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_THAT(steps, ElementsAre("Checking latest release…", std::string(kUnsignedNotice),
                                   "Downloading " + archiveName + "…", "Extracting…",
                                   "Replacing current binary…"));
    EXPECT_THAT(origin.seen(), ElementsAre("/version.txt", "/checksums.txt", "/" + archiveName));
    EXPECT_EQ(ReadAll(exe), "NEW BINARY");
}

TEST_F(UpgradeTest, SignatureRefusals) {
    const TestKey stranger(9);
    const std::string unchanged = "; nothing was installed, the executable is unchanged";
    struct Case {
        std::string name;
        std::function<void()> serve;
        std::string error;
    };
    std::vector<Case> cases = {
        {"unsigned",
         [&] {
             ServeRelease("NEW");
             origin.Put("/checksums.txt.minisig", "404 page not found\n", 404);
         },
         "fetch the signature of checksums.txt: download " + origin.url() +
             "/checksums.txt.minisig: status 404" + unchanged},
        {"signed by a key the build does not trust",
         [&] {
             const std::string data = ServeRelease("NEW");
             PutSums(Sha(data) + "  " + archiveName + "\n", stranger);
         },
         "checksums.txt is signed by key 909090909090909, which is not a release key of this "
         "build" +
             unchanged},
        {"the signature of another checksums.txt",
         [&] {
             ServeRelease("NEW");
             origin.Put("/checksums.txt.minisig",
                        releaseKey.Sign(std::string(64, '0') + "  " + archiveName + "\n",
                                        "vantyx 26.05.1"));
         },
         "the signature of checksums.txt (key 707070707070707) does not match it" + unchanged},
        {"a release of another version",
         [&] {
             const std::string data = ServeRelease("NEW");
             PutSums(Sha(data) + "  " + archiveName + "\n", releaseKey, "vantyx 26.04.1");
         },
         "checksums.txt is signed for \"vantyx 26.04.1\", not for vantyx 26.05.1" + unchanged},
        {"a tampered archive with its checksum line made anew",
         [&] {
             const std::string data = ServeRelease("NEW");
             const std::string genuine =
                 releaseKey.Sign(Sha(data) + "  " + archiveName + "\n", "vantyx 26.05.1");
             ServeRelease("EVIL");  // and its line in checksums.txt
             origin.Put("/checksums.txt.minisig", genuine);
         },
         "the signature of checksums.txt (key 707070707070707) does not match it" + unchanged},
        {"an error page for a signature",
         [&] {
             ServeRelease("NEW");
             origin.Put("/checksums.txt.minisig", "<html>maintenance</html>\n");
         },
         "the signature of checksums.txt is not a minisign signature: no untrusted comment "
         "line" +
             unchanged},
        {"an endless signature",
         [&] {
             ServeRelease("NEW");
             origin.Put("/checksums.txt.minisig", std::string(1 << 20, 'x'));
         },
         "fetch the signature of checksums.txt: " + origin.url() +
             "/checksums.txt.minisig is larger than 16384 bytes" + unchanged},
        {"a release key of the build that is no key",
         [&] {
             ServeRelease("NEW");
             cfg.TrustedKeys[1] = "RWQ";
         },
         "release key 2 of this build: not a minisign public key: not 42 bytes of base64" +
             unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cfg.TrustedKeys = {releaseKey.Public(), nextKey.Public()};
        c.serve();
        auto got = Run();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().Text(), c.error);
        EXPECT_EQ(ReadAll(exe), "OLD BINARY");
        EXPECT_FALSE(fs::exists(exe + ".old"));
        // Nothing was downloaded but the checksums and the signature.
        EXPECT_THAT(steps, ElementsAre("Checking latest release…"));
        ExpectClean();
    }
}

TEST_F(UpgradeTest, TheDeadlineCoversTheSignature) {
    ServeRelease("NEW BINARY");
    auto [limited, cancel] = base::Context::WithCancel(ctx);
    cancel();
    auto got = cfg.verifyChecksums(limited, "sums", "26.05.1");
    ASSERT_TRUE(got);
    EXPECT_TRUE(base::Is(got, base::ErrCanceled())) << got.Text();
}

TEST_F(UpgradeTest, VersionDecision) {
    ServeRelease("NEW BINARY");
    cfg.CurrentVersion = "26.05.1";
    std::string latest;
    // A null progress function is allowed. The version still comes out through latest although the
    // call returns an error, so a caller can name it to the user.
    auto same = cfg.Upgrade(ctx, nullptr, &latest);
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error(), errAlreadyLatest());
    EXPECT_EQ(latest, "26.05.1");
    EXPECT_EQ(ReadAll(exe), "OLD BINARY");

    cfg.CurrentVersion = "26.06.0";  // newer than the origin: still nothing to do
    EXPECT_FALSE(cfg.Upgrade(ctx, nullptr));
    for (const char* v : {"dev", ""}) {  // development builds always take the release
        // The old content is put back before each run; otherwise the file installed by the run
        // before would pass the check.
        WriteAll(exe, "OLD BINARY");
        cfg.CurrentVersion = v;
        ASSERT_TRUE(Run()) << v;
        EXPECT_EQ(ReadAll(exe), "NEW BINARY") << v;
    }
    WriteAll(exe, "OLD BINARY");
    cfg.CurrentVersion = "26.05.1";
    cfg.Force = true;
    ASSERT_TRUE(Run());
    EXPECT_EQ(ReadAll(exe), "NEW BINARY");
}

TEST_F(UpgradeTest, RefusalsLeaveTheExecutableAlone) {
    // A table of ways an upgrade must stop. Each serve function sets up the origin for its case,
    // and downloaded tells whether the refusal came before or after the archive was requested.
    struct Case {
        std::string name;
        std::function<void()> serve;
        std::string error;
        bool downloaded;  // "Downloading" was reported
    };
    // This is 1048575 bytes, one under the limit, while junk is exactly 1048576. Both are served
    // with their correct checksums, so the size test and the extraction are what refuse them.
    const std::string small = RandomBytes(kMinArchiveSize - 1);
    const std::string junk = RandomBytes(kMinArchiveSize);
    std::vector<Case> cases = {
        {"checksum mismatch",
         [&] {
             std::string data = ServeRelease("TAMPERED");
             // Replaces the good checksum with that of the same data plus one byte: a valid digest
             // listed under the right name, but for different content.
             Serve(data, Sha(data + "x"));
         },
         "checksum mismatch for " + archiveName + "; refusing to install", true},
        {"no checksum line", [&] { ServeRelease("NEW", false); },
         "no checksum for " + archiveName + " in checksums.txt; refusing to install", false},
        {"no checksums.txt",
         [&] {
             ServeRelease("NEW");
             origin.Put("/checksums.txt", "", 404);
         },
         "fetch checksums: download " + origin.url() + "/checksums.txt: status 404", false},
        {"one byte under the minimum", [&] { Serve(small, Sha(small)); },
         "downloaded archive is suspiciously small (1048575 bytes); refusing to install", true},
        // Exactly the minimum passes the size test and reaches the extraction.
        {"damaged archive", [&] { Serve(junk, Sha(junk)); }, "extract: ", true},
        {"archive without the executable",
         [&] {
             WriteArchive(dir / "r", {{"pad", RandomBytes(kMinArchiveSize)}},
                          archiveName.ends_with(".zip"));
             std::string data = ReadAll(dir / "r");
             Serve(data, Sha(data));
         },
         "extract: archive does not contain \"" + exeName + "\"", true},
        {"archive missing on the origin",
         [&] {
             ServeRelease("NEW");
             origin.Put("/" + archiveName, "", 404);
         },
         "download " + origin.url() + "/" + archiveName + ": status 404", true},
        {"origin down", [&] { origin.Put("/version.txt", "", 500); },
         "check latest: fetch " + origin.url() + "/version.txt: status 500", false},
        {"version.txt not a version",
         [&] {
             ServeRelease("NEW");
             origin.Put("/version.txt", "\x1b[2J9.9\n");
         },
         R"(check latest: version.txt names no valid version: "\x1b[2J9.9")", false},
        {"executable is a link",
         [&] {
             ServeMember({exeName, "", AE_IFLNK, "/bin/sh"});
         },
         "extract: archive member \"" + exeName + "\" is not a regular file", true},
        {"executable is empty",
         [&] {
             ServeMember({exeName, ""});
         },
         "extract: archive member \"" + exeName + "\" is empty", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the cases break /version.txt, so it is restored for each one. This has to come
        // before serve, which may override it.
        origin.Put("/version.txt", "26.05.1\n");
        c.serve();
        auto got = Run();
        ASSERT_FALSE(got) << c.name;
        // Only the start is compared, because for the damaged archive the text after "extract: "
        // comes from further down and is not pinned here.
        EXPECT_THAT(got.error().Text(), ::testing::StartsWith(c.error)) << c.name;
        EXPECT_EQ(ReadAll(exe), "OLD BINARY") << c.name;
        EXPECT_FALSE(fs::exists(exe + ".old")) << c.name;
        EXPECT_EQ(std::find(steps.begin(), steps.end(), "Downloading " + archiveName + "…") !=
                      steps.end(),
                  c.downloaded)
            << c.name;
        ExpectClean();
    }
}

// What a package manager installed is upgraded by it: nothing is downloaded or replaced,
// whatever the origin answers.
TEST_F(UpgradeTest, WhatAPackageManagerInstalledIsLeftToIt) {
    ServeRelease("NEW BINARY");
    const std::string deb = "vantyx_26.05.1_" + std::string(version::Arch()) + ".deb";
    const std::string tail =
        "; replacing it here would break the package manager's records, so `vantyx upgrade` "
        "installs nothing. ";
    struct Case {
        std::string name;
        bool here;
        std::string exe;  // where the executable lies
        std::string want;
    };
    const bool posix = base::kNativePathSyntax == base::PathSyntax::kPosix;
    const std::string list = dir / "var/lib/dpkg/info/vantyx.list";
    const std::string cellar = dir / "Cellar/vantyx/26.04.6/bin/vantyx";
    const std::string scoop = dir / "scoop/apps/vantyx/current/vantyx";
    std::vector<Case> cases = {
        {"dpkg", posix, exe,
         exe + " belongs to the Debian package vantyx (listed in " + list + ")" + tail +
             "Download " + origin.url() + "/" + deb + " and run `sudo apt install ./" + deb +
             "` to update."},
        {"Homebrew", posix, cellar,
         cellar + " was installed by Homebrew" + tail + "Run `brew upgrade vantyx` to update."},
        {"Scoop", true, scoop,
         scoop + " was installed by Scoop" + tail + "Run `scoop update vantyx` to update."},
    };
    testkit::WriteFile(list, "/.\n/bin\n/bin/vantyx\n");
    host.root = dir.path() + "/";
    for (const auto& c : cases) {
        if (!c.here) continue;
        SCOPED_TRACE(c.name);
        if (c.exe != exe) testkit::WriteFile(c.exe, "OLD BINARY");
        host.exe = c.exe;
        origin.Put("/version.txt", "26.05.1\n");
        auto got = Run();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().Text(), c.want);
        EXPECT_THAT(steps, ElementsAre("Checking latest release…"));
        EXPECT_THAT(origin.seen(), ::testing::Each("/version.txt"));
        EXPECT_EQ(ReadAll(c.exe), "OLD BINARY");
        EXPECT_FALSE(fs::exists(c.exe + ".old"));

        // Without an answer from the origin, the same advice without the version.
        origin.Put("/version.txt", "", 500);
        got = Run();
        ASSERT_FALSE(got);
        EXPECT_THAT(got.error().Text(), ::testing::HasSubstr(tail));
        EXPECT_EQ(ReadAll(c.exe), "OLD BINARY");
        // On the latest version there is nothing to say but that.
        origin.Put("/version.txt", "26.04.6\n");
        got = Run();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), errAlreadyLatest());
    }
    ExpectClean();
}

TEST_F(UpgradeTest, APlantedNewFileOrLinkIsNeitherFollowedNorInstalled) {
    if (!testkit::kSymlinks) GTEST_SKIP() << "no symbolic links here";
    WriteAll(dir / "precious.txt", "PRECIOUS");
    // From bin, the relative target leads to precious.txt one level up. Writing the download to a
    // fixed ".new" path would go through the link and overwrite that file, and renaming that path
    // into place would install the link itself. The upgrade therefore has to use a name of its
    // own.
    fs::create_symlink("../precious.txt", exe + ".new");
    ServeRelease("NEW BINARY");
    auto got = Run();
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(ReadAll(exe), "NEW BINARY");
    EXPECT_EQ(fs::status(exe).type(), fs::file_type::regular);
    EXPECT_EQ(ReadAll(dir / "precious.txt"), "PRECIOUS");
    // The link must still be there with the same target: the upgrade leaves a file it did not
    // create alone. read_symlink throws if the path is no longer a link.
    EXPECT_EQ(fs::read_symlink(exe + ".new"), "../precious.txt");
    EXPECT_EQ(testkit::Mode(dir / "precious.txt") & 0111, 0u)
        << "the target was not made executable";
    ExpectClean();
}

TEST_F(UpgradeTest, TheDeadlineCoversTheExtraction) {
    ServeRelease("NEW BINARY");
    auto [limited, cancel] = base::Context::WithCancel(ctx);
    // The context ends once the download is in: only the extraction can notice.
    auto got = cfg.Upgrade(limited, [&](const std::string& step) {
        if (step == "Extracting…") cancel();
    });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "extract: context canceled");
    EXPECT_TRUE(base::Is(got.error(), base::ErrCanceled()));
    EXPECT_EQ(ReadAll(exe), "OLD BINARY");
    ExpectClean();
}

TEST_F(UpgradeTest, ANewFileThatCannotBeMadeIsAnExtractionError) {
    // Room for the executable's name and its lock file's, not for the new file's.
    const std::string name(248, 'v');
    exe = dir / ("bin/" + name);
    WriteAll(exe, "OLD BINARY");
    host.exe = exe;
    ServeRelease("NEW BINARY");
    auto got = Run();
    ASSERT_FALSE(got);
    EXPECT_THAT(got.error().Text(), ::testing::StartsWith("extract: open " + exe + ".new-"));
    EXPECT_EQ(ReadAll(exe), "OLD BINARY");
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_EQ(testkit::Names(dir / "bin"), (std::vector<std::string>{"vantyx", name}));
}

// Directory names may hold terminal controls and bytes that are not UTF-8.
TEST_F(UpgradeTest, MessagesShowLocalPathsEscaped) {
    if (!testkit::kAnyByteNames) GTEST_SKIP() << "names here are UTF-16";
    const std::string raw = "b\x1b]0;x\a\x9b";
    const std::string shown = "b\\x1b]0;x\\a\\x9b";
    fs::create_directories(dir / raw);
    exe = dir / (raw + "/vantyx");
    WriteAll(exe, "OLD BINARY");
    host.exe = exe;
    ServeRelease("NEW BINARY");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    } cases[] = {
        {"the download in TMPDIR", [&] { env.Set("TMPDIR", dir / (raw + "/missing")); },
         "open " + dir.path() + "/" + shown + "/missing/vantyx-dl-"},
        {"the new file",
         [&] {
             env.Set("TMPDIR", dir / "tmp");
             // The new file's name is too long, its lock file's is not.
             exe = dir / (raw + "/" + std::string(248 - raw.size(), 'v') + raw);
             WriteAll(exe, "OLD BINARY");
             host.exe = exe;
         },
         "extract: open " + dir.path() + "/" + shown + "/" + std::string(248 - raw.size(), 'v') +
             shown + ".new-"},
        {"another upgrade",
         [&] {
             exe = dir / (raw + "/vantyx");
             host.exe = exe;
             ASSERT_TRUE(testkit::MakeFifo(exe + ".lock"));
         },
         "lock file " + dir.path() + "/" + shown + "/vantyx.lock is not a regular file; remove it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto got = Run();
        ASSERT_FALSE(got);
        EXPECT_THAT(got.error().Text(), ::testing::StartsWith(c.error));
    }
    fs::remove(exe + ".lock");
    auto why = sys::ReplaceLock::Refusal::kNone;
    auto held = sys::ReplaceLock::TryLock(exe, &why);
    ASSERT_TRUE(held) << held.error().Text();
    auto got = Run();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "another upgrade of " + dir.path() + "/" + shown +
                                      "/vantyx is in progress; run `vantyx upgrade` again when "
                                      "it has ended");
}

TEST_F(UpgradeTest, ASecondUpgradeOfTheSameExecutableStops) {
    ServeRelease("NEW BINARY");
    // Another upgrade holds the lock.
    auto why = sys::ReplaceLock::Refusal::kNone;
    std::optional<base::Result<sys::ReplaceLock>> held(sys::ReplaceLock::TryLock(exe, &why));
    ASSERT_TRUE(*held) << held->error().Text();
    auto got = Run();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(),
              "another upgrade of " + exe +
                  " is in progress; run `vantyx upgrade` again when it has ended");
    EXPECT_EQ(ReadAll(exe), "OLD BINARY");
    ExpectClean("vantyx.lock");  // the other one's

    held.reset();  // the other upgrade has ended
    got = Run();
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(ReadAll(exe), "NEW BINARY");
    ExpectClean();
}

}  // namespace
}  // namespace updater
