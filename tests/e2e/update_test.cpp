// The update notice and `upgrade`, with the sandbox as the release origin. A numbered
// release build (26.04.6, carrying the test's two release keys) stands in for an
// installed vantyx; the archives are made here with tar and gzip, and checksums.txt is
// signed with the minisign tool.

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs real vantyx executables against a sandbox release origin and checks what they print, which
// files they leave and which URLs they ask for. The suite packs one release archive up front; each
// test then gets a fresh copy of the released build in its own bin folder, publishes files to the
// sandbox and starts that copy. Tests that loop over cases reset the sandbox or clear the cache
// folder between rounds, because both outlive a single run. Refusals are judged by the bytes of
// the executable and the names beside it as well as by the message.
constexpr const char* kArchive = "vantyx_linux_amd64.tar.gz";
// Compared by equality in most places, so a stray warning on standard error fails those tests too.
// The two numbers are the installed build's and the one the tests put in version.txt.
constexpr const char* kNotice =
    "A newer vantyx CLI is available: 26.04.6 → 26.05.1. Run `vantyx upgrade` to update.\n";

// In one read: the executables compared here are over 100 MB in sanitizer builds, where a
// byte-by-byte copy takes minutes.
std::string ReadBytes(const std::string& path) {
    // Opened at the end so that tellg gives the size before the buffer is made. A file that can't
    // be opened reads as an empty string, the same as an empty file, so a comparison with expected
    // bytes fails instead of throwing.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return {};
    std::string data(static_cast<size_t>(f.tellg()), '\0');
    f.seekg(0);
    f.read(data.data(), static_cast<std::streamsize>(data.size()));
    // Cuts the buffer to what was really read, should the file have become shorter since its size
    // was taken.
    data.resize(static_cast<size_t>(f.gcount()));
    return data;
}

void WriteBytes(const std::string& path, const std::string& data) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a
    // process started next sees the whole content. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << data;
}

// Runs a shell command; fails the test when it fails.
std::string Sh(const std::string& cmd, const std::string& cwd) {
    // The command gets PATH and nothing else from the environment, so the developer's own settings
    // don't reach tar, gzip or the scripts.
    RunResult r = RunProcess({"/bin/sh", "-c", cmd}, {"PATH=/usr/bin:/bin"}, cwd, "",
                             std::chrono::seconds(120));
    // An EXPECT, since ASSERT can't be used in a function that returns a value: the test is marked
    // failed but goes on with whatever the command printed.
    EXPECT_EQ(r.code, 0) << cmd << ": " << r.err;
    return r.out;
}

std::string KeyFile(const std::string& name) {
    return std::string(VANTYX_TEST_KEYS_DIR) + "/" + name;
}

// The key ID that minisign shows in the first line of a .pub file.
std::string KeyIdOf(const std::string& pub) {
    // Takes what follows the last blank of the first line. Without a blank, rfind gives npos, npos
    // + 1 wraps to 0 and the whole line comes back; a missing file gives an empty string.
    std::ifstream f(pub);
    std::string line;
    std::getline(f, line);
    return line.substr(line.rfind(' ') + 1);
}

std::string Sha256Of(const std::string& path) {
    // sha256sum prints 64 hex digits, then the file name; only the digits are kept. The command
    // runs in "/", so the path has to be absolute, and it must not hold a single quote.
    return Sh("sha256sum '" + path + "'", "/").substr(0, 64);
}

std::string RandomBytes(size_t n) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated. Noise like
    // this hardly shrinks under gzip, which lets the callers steer the size of a packed archive.
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

bool OnLinuxAmd64() {
    // A failing uname counts as another platform, so the tests are skipped rather than run.
    utsname u{};
    return ::uname(&u) == 0 && std::string(u.sysname) == "Linux" &&
           std::string(u.machine) == "x86_64";
}

// Two lifetimes meet here: the static release is made once, because packing the executable is
// slow, while exe_ and original_ are renewed for each test, because an upgrade replaces the file.
class UpdateTest : public E2E {
  public:
    static void SetUpTestSuite() {
        // This function hides the base class's one of the same name, and GoogleTest calls only
        // this one, so the base has to be called by hand. The process ID in the folder name keeps
        // test processes running side by side apart.
        E2E::SetUpTestSuite();
        // The release served by most cases: the development build of vantyx, packed as a
        // release would be (large enough to pass the size check without padding).
        suite_dir_ = fs::temp_directory_path() / ("vantyx-e2e-release-" + std::to_string(getpid()));
        fs::create_directories(suite_dir_ + "/stage");
        // The copy is named vantyx whatever the build calls its file, since that is the member
        // name an upgrade looks for in the archive.
        fs::copy_file(VANTYX_BIN, suite_dir_ + "/stage/vantyx");
        Sh("tar -C stage -cf - vantyx | gzip -1 > release.tar.gz", suite_dir_);
        release_ = ReadBytes(suite_dir_ + "/release.tar.gz");
        release_sha_ = Sha256Of(suite_dir_ + "/release.tar.gz");
    }
    static void TearDownTestSuite() {
        // Undoes the set-up in reverse order: the folder made last goes first, then the base's own
        // resources.
        fs::remove_all(suite_dir_);
        E2E::TearDownTestSuite();
    }

  protected:
    void SetUp() override {
        // Has to come first: root_ is used right after it.
        E2E::SetUp();
        // A skip in SetUp also keeps the test body from running, so no test sees an empty exe_.
        if (!OnLinuxAmd64()) GTEST_SKIP() << "releases are published for linux/amd64 here";
        fs::create_directories(root_ + "/bin");
        exe_ = root_ + "/bin/vantyx";
        fs::copy_file(VANTYX_RELEASED_BIN, exe_);
        // Taken before anything runs; the refusal tests compare the file with these bytes
        // afterwards.
        original_ = ReadBytes(exe_);
    }

    // Serves version.txt, the archive and (unless sha is empty) checksums.txt naming it,
    // signed with the release key for that version.
    void Publish(const std::string& version, const std::string& archive, const std::string& sha) {
        // The checksum is signed as given, right or wrong: passing 64 times "a" yields a validly
        // signed list that doesn't fit the archive, which is how the mismatch case gets past the
        // signature check. With an empty sha, neither checksums.txt nor its signature is put.
        sandbox().PutRelease("version.txt", version + "\n");
        sandbox().PutRelease(kArchive, archive);
        if (!sha.empty()) {
            // The line for another platform comes first, with a checksum of zeros, so a reader
            // that took the first line instead of the one naming its archive would fail.
            const std::string sums = std::string(64, '0') + "  vantyx_darwin_all.tar.gz\n" + sha +
                                     "  " + kArchive + "\n";
            sandbox().PutRelease("checksums.txt", sums);
            sandbox().PutRelease("checksums.txt.minisig",
                                 Sign(sums, KeyFile("release.key"), "vantyx " + version));
        }
    }
    // What `minisign -S` makes of data with the secret key at key (no password).
    std::string Sign(const std::string& data, const std::string& key, const std::string& comment) {
        // The folder lives only for this call, so no signature of an earlier call can be taken for
        // the new one. The comment becomes minisign's trusted comment, which the signature covers
        // as well.
        const std::string dir = root_ + "/signing";
        fs::create_directories(dir);
        WriteBytes(dir + "/data", data);
        RunResult r = RunProcess({VANTYX_MINISIGN, "-S", "-s", key, "-m", dir + "/data", "-x",
                                  dir + "/data.minisig", "-t", comment},
                                 {"PATH=/usr/bin:/bin"}, dir, "", std::chrono::seconds(30));
        EXPECT_EQ(r.code, 0) << r.err;
        std::string sig = ReadBytes(dir + "/data.minisig");
        fs::remove_all(dir);
        return sig;
    }
    // Packs members (name, content) as a release archive; returns it and its checksum.
    // A shell command run in the staging folder may add a member "vantyx" of its own.
    std::pair<std::string, std::string> Pack(
        const std::vector<std::pair<std::string, std::string>>& members,
        const std::string& addVantyx = "", const std::string& tarFlags = "") {
        const std::string stage = root_ + "/stage";
        // Emptied first because a leftover "vantyx" of an earlier call would make the `ln`
        // commands fail.
        fs::remove_all(stage);
        fs::create_directories(stage);
        std::string names;
        for (const auto& [name, content] : members) {
            WriteBytes(stage + "/" + name, content);
            // Names are gathered in the order given, and tar stores them in that order; some cases
            // depend on which member comes last.
            names += " '" + name + "'";
        }
        if (!addVantyx.empty()) {
            // Runs after the members are written, so that a command such as `ln padding vantyx`
            // finds its target.
            Sh(addVantyx, stage);
            names += " vantyx";
        }
        // tarFlags is joined directly to "-cf", so it has to end with a blank, as in "--sparse ".
        // The result is written one level above the staging folder, outside what is being packed.
        Sh("tar " + tarFlags + "-cf - " + names + " | gzip -1 > ../packed.tar.gz", stage);
        return {ReadBytes(root_ + "/packed.tar.gz"), Sha256Of(root_ + "/packed.tar.gz")};
    }

    // Runs the installed copy with the sandbox as its release origin.
    RunResult RunInstalled(const std::vector<std::string>& args, RunOptions opts = {}) {
        opts.bin = exe_;
        // emplace keeps an entry that is already there, so a test that sets VANTYX_RELEASE_URL
        // itself wins over the sandbox's address.
        opts.env.emplace("VANTYX_RELEASE_URL", url());
        return Run(args, opts);
    }

    // The names in the executable's folder, sorted.
    std::vector<std::string> BinFiles() {
        // Directory order is unspecified, hence the sort. Everything in the folder is listed, so a
        // leftover .new, .old or .lock file shows up in a comparison with {"vantyx"}.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root_ + "/bin"))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> ReleasePaths() {
        std::vector<std::string> paths;
        // Keeps the order of the recorded requests, which lets tests check that one file is
        // fetched before another.
        for (const auto& r : sandbox().Requests()) paths.push_back(r["path"].get<std::string>());
        return paths;
    }

    static std::string suite_dir_;
    // Shared by all tests of the suite, so a test that needs a damaged release changes a copy.
    static std::string release_;
    static std::string release_sha_;
    std::string exe_;
    std::string original_;
};

std::string UpdateTest::suite_dir_;
std::string UpdateTest::release_;
std::string UpdateTest::release_sha_;

TEST_F(UpdateTest, NoticeComesAfterTheOutputAndBeforeTheErrorLine) {
    sandbox().PutRelease("version.txt", "26.05.1\n");
    RunResult ok = RunInstalled({"status"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_THAT(ok.out, StartsWith("Linked file: "));
    EXPECT_EQ(ok.err, kNotice);
    EXPECT_THAT(ReadBytes(fs::path(config_path_).parent_path() / "last-version-check.json"),
                HasSubstr(R"("latest":"26.05.1"})"));

    // The cached answer serves the next run without asking again.
    sandbox().ClearRequests();
    // A command that fails is chosen so that both the notice and an error line are written to
    // standard error and their order can be compared.
    RunResult failed = RunInstalled({"whoami"});
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.err,
              std::string(kNotice) +
                  "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)\n");
    // Still no request although the notice was printed: it came from the file the first run left.
    EXPECT_TRUE(sandbox().Requests().empty());
}

TEST_F(UpdateTest, NoNoticeWhenTheCheckIsTurnedOffOrNotNewer) {
    sandbox().PutRelease("version.txt", "26.05.1\n");
    RunResult off = RunInstalled({"whoami"}, {.env = {{"VANTYX_NO_UPDATE_CHECK", "1"}}});
    EXPECT_EQ(off.err, "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)\n");
    EXPECT_TRUE(sandbox().Requests().empty());
    EXPECT_FALSE(fs::exists(fs::path(config_path_).parent_path() / "last-version-check.json"));

    // Equal, equal with the zero left out, and older. Compared as text, "26.4.6" would be greater
    // than "26.04.6", because '4' sorts after '0'; silence here shows that the parts are compared
    // as numbers.
    for (const char* latest : {"26.04.6", "26.4.6", "26.03.0"}) {
        // Removes the cached answer of the round before, which would otherwise be used in place of
        // the new version.txt.
        fs::remove_all(fs::path(config_path_).parent_path());
        sandbox().PutRelease("version.txt", std::string(latest) + "\n");
        RunResult r = RunInstalled({"status"});
        EXPECT_EQ(r.err, "") << latest;
    }
}

// A copy that Homebrew installed (in its Cellar, started through the link in bin): the
// notice names Homebrew's command, and `upgrade` leaves the file to it.
TEST_F(UpdateTest, AHomebrewInstallIsUpgradedByHomebrew) {
    const std::string cellar = root_ + "/brew/Cellar/vantyx/26.04.6/bin";
    fs::create_directories(cellar);
    fs::create_directories(root_ + "/brew/bin");
    fs::rename(exe_, cellar + "/vantyx");
    // The target is relative to the folder of the link: from brew/bin, one level up leads to
    // brew/Cellar.
    fs::create_symlink("../Cellar/vantyx/26.04.6/bin/vantyx", root_ + "/brew/bin/vantyx");
    // From here on RunInstalled starts the link, not the file. The messages below still name the
    // path in the Cellar, so the program has to resolve the link to notice Homebrew.
    exe_ = root_ + "/brew/bin/vantyx";
    Publish("26.05.1", release_, release_sha_);

    RunResult status = RunInstalled({"status"});
    EXPECT_EQ(status.code, 0) << status.err;
    EXPECT_EQ(status.err,
              "A newer vantyx CLI is available: 26.04.6 → 26.05.1. Run `brew upgrade vantyx` to "
              "update.\n");

    // The status run asked for version.txt too; without this, its request would be counted as one
    // of upgrade's.
    sandbox().ClearRequests();
    RunResult r = RunInstalled({"upgrade"}, {.env = {{"VANTYX_NO_UPDATE_CHECK", "1"}}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Checking latest release…\n" + cellar +
                         "/vantyx was installed by Homebrew; replacing it here would break the "
                         "package manager's records, so `vantyx upgrade` installs nothing. Run "
                         "`brew upgrade vantyx` to update.\n");
    // The one request shows that the refusal comes before checksums or the archive are fetched.
    // Turning off the update check keeps the notice's own request out of the list.
    EXPECT_THAT(ReleasePaths(), ElementsAre("/version.txt"));
    EXPECT_EQ(ReadBytes(cellar + "/vantyx"), original_);
    EXPECT_FALSE(fs::exists(cellar + "/vantyx.old"));
}

TEST_F(UpdateTest, AHangingOriginDelaysTheEndOfARunOnlyBriefly) {
    sandbox().PutRelease("version.txt", "26.05.1\n");
    // The delay is far beyond the bound tested below, so a run that waited for the answer could
    // not pass.
    sandbox().Fault(Json{{"path", "/version.txt"}, {"delay_ms", 5000}, {"times", 0}});
    auto start = std::chrono::steady_clock::now();
    RunResult r = RunInstalled({"status"});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    // The run waits at most 500 ms for the check; without that limit it would wait for
    // the check's own 2-second budget. The bound is loose for busy machines.
    EXPECT_LT(took, std::chrono::milliseconds(1900));
}

TEST_F(UpdateTest, UpgradeInstallsTheReleaseAndTheNextRunRemovesTheOldFile) {
    Publish("26.05.1", release_, release_sha_);
    RunResult r = RunInstalled({"upgrade"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Upgraded 26.04.6 → 26.05.1\n");
    EXPECT_THAT(r.err, StartsWith("Checking latest release…\n"
                                  "Downloading vantyx_linux_amd64.tar.gz…\n"
                                  "Extracting…\n"
                                  "Replacing current binary…\n"));

    // The new file runs (it is the development build), the old one is kept beside it.
    RunResult v = RunInstalled({"--version"});
    EXPECT_THAT(v.out, StartsWith("vantyx version vantyx " VANTYX_TEST_VERSION " "));
    // The --version run came in between, so this also shows that it leaves the old file alone; the
    // status run below is the one that removes it.
    EXPECT_EQ(ReadBytes(exe_ + ".old"), original_);
    EXPECT_FALSE(fs::exists(exe_ + ".new"));
    EXPECT_TRUE(fs::is_empty(root_ + "/tmp")) << "the download is removed";

    RunResult next = RunInstalled({"status"});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_FALSE(fs::exists(exe_ + ".old"));
}

TEST_F(UpdateTest, LatestVersionNeedsForce) {
    Publish("26.04.6", release_, release_sha_);
    RunResult same = RunInstalled({"upgrade"});
    EXPECT_EQ(same.code, 0) << same.err;
    EXPECT_EQ(same.out, "Already on the latest version (26.04.6).\n");
    EXPECT_EQ(same.err, "Checking latest release…\n");
    EXPECT_EQ(ReadBytes(exe_), original_);

    // --base-url wins over VANTYX_RELEASE_URL; its trailing slashes change no URL.
    sandbox().ClearRequests();
    // The address in the environment points at a port where nothing is expected to answer, so the
    // run can succeed only through --base-url. The paths below start with a single slash in spite
    // of the three at the end of the URL.
    RunResult forced = RunInstalled(
        {"upgrade", "--force", "--base-url", url() + "///"},
        {.env = {{"VANTYX_RELEASE_URL", "http://127.0.0.1:1"}, {"VANTYX_NO_UPDATE_CHECK", "1"}}});
    ASSERT_EQ(forced.code, 0) << forced.err;
    // Both numbers are the same, but the file does change: the archive holds the development
    // build, so the bytes differ from the released one.
    EXPECT_EQ(forced.out, "Upgraded 26.04.6 → 26.04.6\n");
    // The order matters: the checksums and their signature are fetched before the archive.
    EXPECT_THAT(ReleasePaths(), ElementsAre("/version.txt", "/checksums.txt",
                                            "/checksums.txt.minisig", std::string("/") + kArchive));
    EXPECT_NE(ReadBytes(exe_), original_);
}

TEST_F(UpdateTest, RefusalsLeaveTheExecutableUntouched) {
    // 1,048,576 + 4,096 random bytes, which gzip can't make smaller, so an archive holding them
    // passes the 1 MiB minimum. It still does after the damaged case cuts 4,096 bytes off, and so
    // fails in extraction and not at the size check.
    const auto padding = RandomBytes((1 << 20) + 4096);
    const auto script = std::string("#!/bin/sh\necho replaced\n");
    // A well-formed release past the size minimum, smaller than the real one; the
    // executable comes last, so cutting the end damages it.
    const auto packed = Pack({{"padding", padding}, {"vantyx", script}});
    const std::string& good = packed.first;
    const std::string& goodSha = packed.second;
    // publish sets up the whole state of the sandbox for its case. error is the start of a line on
    // standard error; where it is empty, only the failure and its lack of traces are checked, not
    // the wording.
    struct Case {
        std::string name;
        std::function<void()> publish;
        std::string error;
    };
    std::vector<Case> cases = {
        {"checksum mismatch", [&] { Publish("26.05.1", good, std::string(64, 'a')); },
         std::string("checksum mismatch for ") + kArchive + "; refusing to install\n"},
        {"no checksums.txt", [&] { Publish("26.05.1", good, ""); },
         "fetch checksums: download " + url() + "/checksums.txt: status 404\n"},
        {"archive under 1 MiB",
         [&] {
             auto [data, sha] = Pack({{"vantyx", script}});
             Publish("26.05.1", data, sha);
         },
         "downloaded archive is suspiciously small ("},
        {"archive without the executable",
         [&] {
             // "vantyx-padding" starts with the wanted name, so a match by prefix would wrongly
             // take it for the executable.
             auto [data, sha] = Pack({{"README", "read me"}, {"vantyx-padding", padding}});
             Publish("26.05.1", data, sha);
         },
         "extract: archive does not contain \"vantyx\"\n"},
        {"damaged archive",
         [&] {
             // The script is the last member and tiny, so the cut removes it and the end of the
             // gzip stream. The checksum is made from the cut data, which lets the archive pass
             // that check and reach extraction.
             std::string data = good.substr(0, good.size() - 4096);
             WriteBytes(root_ + "/cut", data);
             Publish("26.05.1", data, Sha256Of(root_ + "/cut"));
         },
         "extract: "},
        {"archive cut off in transfer",
         [&] {
             // The checksum here is that of the whole archive; only the transfer falls short.
             Publish("26.05.1", good, goodSha);
             sandbox().Fault(Json{{"path", std::string("/") + kArchive}, {"truncate", true}});
         },
         ""},
        {"executable is a symbolic link",
         [&] {
             auto [data, sha] = Pack({{"padding", padding}}, "ln -s /bin/sh vantyx");
             Publish("26.05.1", data, sha);
         },
         "extract: archive member \"vantyx\" is not a regular file\n"},
        {"executable is a hard link",
         [&] {
             // tar stores the second name of one file as a link entry pointing to the first.
             // "padding" is therefore packed as the real file and "vantyx" as the link.
             auto [data, sha] = Pack({{"padding", padding}}, "ln padding vantyx");
             Publish("26.05.1", data, sha);
         },
         "extract: archive member \"vantyx\" is not a regular file\n"},
        {"executable is empty",
         [&] {
             auto [data, sha] = Pack({{"padding", padding}, {"vantyx", ""}});
             Publish("26.05.1", data, sha);
         },
         "extract: archive member \"vantyx\" is empty\n"},
        {"executable is sparse and over 256 MiB",
         [&] {
             // 300 MiB is over the limit of 256, yet nearly all of it is a hole: --sparse records
             // the hole instead of its zeros, so the archive stays small and only the unpacked
             // size is too big.
             auto [data, sha] = Pack({{"padding", padding}},
                                     "printf x > vantyx && truncate -s 300M vantyx", "--sparse ");
             Publish("26.05.1", data, sha);
         },
         "extract: archive member \"vantyx\" is larger than 256 MiB\n"},
        {"version.txt holds terminal controls",
         [&] {
             Publish("26.05.1", good, goodSha);
             // Replaces the good version.txt that Publish has just put. The error expected below
             // spells the control bytes out as backslash escapes, so they don't reach the terminal
             // as such.
             sandbox().PutRelease("version.txt", "\x1b]52;c;aGk=\a\x1b[2J26.05.1");
         },
         "check latest: version.txt names no valid version: "
         "\"\\x1b]52;c;aGk=\\a\\x1b[2J26.05.1\"\n"},
    };
    for (const auto& c : cases) {
        // Clears files and faults of the case before; the truncated transfer, for one, would spoil
        // the cases that follow.
        sandbox().Reset();
        c.publish();
        RunResult r = RunInstalled({"upgrade"}, {.env = {{"VANTYX_NO_UPDATE_CHECK", "1"}}});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // The leading newline ties the error to the start of a line, after the progress lines.
        EXPECT_THAT(r.err, HasSubstr("\n" + c.error)) << c.name;
        EXPECT_EQ(ReadBytes(exe_), original_) << c.name << ": the executable is unchanged";
        EXPECT_FALSE(fs::exists(exe_ + ".old")) << c.name;
        EXPECT_EQ(BinFiles(), std::vector<std::string>{"vantyx"}) << c.name;
        EXPECT_TRUE(fs::is_empty(root_ + "/tmp")) << c.name;
    }
}

TEST_F(UpdateTest, ABuildWithoutReleaseKeysSaysItTrustsTheChecksumsAlone) {
    // A development build carries no keys; an unsigned release is all it needs.
    fs::copy_file(VANTYX_BIN, exe_, fs::copy_options::overwrite_existing);
    Publish("26.05.1", release_, release_sha_);
    // Publish signs whenever it is given a checksum, so the signature is taken away afterwards.
    sandbox().DeleteRelease("checksums.txt.minisig");
    RunResult r = RunInstalled({"upgrade"}, {.env = {{"VANTYX_NO_UPDATE_CHECK", "1"}}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Upgraded dev → 26.05.1\n");
    // The whole output is compared, so the warning has to appear, and before the download starts.
    EXPECT_EQ(r.err,
              "Checking latest release…\n"
              "This build has no release keys: checksums.txt is used without checking its "
              "signature.\n"
              "Downloading vantyx_linux_amd64.tar.gz…\n"
              "Extracting…\n"
              "Replacing current binary…\n");
}

TEST_F(UpdateTest, SignatureRefusalsInstallNothing) {
    // A key pair of somebody else's, made here.
    const std::string stranger = root_ + "/stranger";
    // -W makes a key without a password, which Sign needs because it has nobody to type one.
    Sh(std::string("'") + VANTYX_MINISIGN + "' -G -W -p stranger.pub -s stranger.key >/dev/null",
       root_);
    // Has to match byte for byte the text Publish builds for this release. The cases below sign it
    // separately, and a difference would turn each of them into a plain signature mismatch.
    const std::string sums = std::string(64, '0') + "  vantyx_darwin_all.tar.gz\n" + release_sha_ +
                             "  " + kArchive + "\n";
    const std::string unchanged = "; nothing was installed, the executable is unchanged\n";
    const std::string releaseId = KeyIdOf(KeyFile("release.pub"));
    struct Case {
        std::string name;
        std::function<void()> publish;
        std::string error;
    };
    // Each case starts from a complete, valid release and swaps one thing, so the error can only
    // come from that.
    std::vector<Case> cases = {
        {"unsigned", [&] { sandbox().DeleteRelease("checksums.txt.minisig"); },
         "fetch the signature of checksums.txt: download " + url() +
             "/checksums.txt.minisig: status 404" + unchanged},
        {"signed by an unknown key",
         [&] {
             sandbox().PutRelease("checksums.txt.minisig",
                                  Sign(sums, stranger + ".key", "vantyx 26.05.1"));
         },
         "checksums.txt is signed by key " + KeyIdOf(stranger + ".pub") +
             ", which is not a release key of this build" + unchanged},
        {"the signature of another checksums.txt",
         [&] {
             // The right key over a shorter text: only the line of the archive, without the darwin
             // one.
             sandbox().PutRelease("checksums.txt.minisig",
                                  Sign(release_sha_ + "  " + kArchive + "\n",
                                       KeyFile("release.key"), "vantyx 26.05.1"));
         },
         "the signature of checksums.txt (key " + releaseId + ") does not match it" + unchanged},
        {"the trusted comment of another version",
         [&] {
             // Key and content are right; only the trusted comment differs. This keeps a genuine
             // list of one version from being passed off as another's.
             sandbox().PutRelease("checksums.txt.minisig",
                                  Sign(sums, KeyFile("release.key"), "vantyx 26.04.1"));
         },
         "checksums.txt is signed for \"vantyx 26.04.1\", not for vantyx 26.05.1" + unchanged},
        {"a tampered archive with its checksum line made anew",
         [&] {
             std::string evil = release_;
             // Flips one bit in the middle: the size stays the same and only the checksum tells
             // the difference.
             evil[evil.size() / 2] ^= 1;
             WriteBytes(root_ + "/evil", evil);
             const std::string genuineSig = Sign(sums, KeyFile("release.key"), "vantyx 26.05.1");
             Publish("26.05.1", evil, Sha256Of(root_ + "/evil"));
             fs::remove(root_ + "/evil");
             // Publish signed the new list with the release key, which would make it valid, so the
             // signature made over the old list is put back last.
             sandbox().PutRelease("checksums.txt.minisig", genuineSig);
         },
         "the signature of checksums.txt (key " + releaseId + ") does not match it" + unchanged},
    };
    for (const auto& c : cases) {
        sandbox().Reset();
        Publish("26.05.1", release_, release_sha_);
        c.publish();
        sandbox().ClearRequests();
        RunResult r = RunInstalled({"upgrade"}, {.env = {{"VANTYX_NO_UPDATE_CHECK", "1"}}});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, "Checking latest release…\n" + c.error) << c.name;
        EXPECT_EQ(ReadBytes(exe_), original_) << c.name << ": the executable is unchanged";
        EXPECT_EQ(BinFiles(), std::vector<std::string>{"vantyx"}) << c.name;
        EXPECT_TRUE(fs::is_empty(root_ + "/tmp")) << c.name;
        // The archive is not even asked for.
        auto paths = ReleasePaths();
        // With a bad signature the run has to stop before the archive, whatever its checksum line
        // says.
        EXPECT_EQ(std::count(paths.begin(), paths.end(), std::string("/") + kArchive), 0) << c.name;
    }
}

// What `make release` runs: package.sh, then sign-release.sh with a secret key of minisign's
// making. minisign verifies the result, and the release installs, signed by either key.
TEST_F(UpdateTest, AReleaseSignedAsMakeReleaseSignsItInstalls) {
    const std::string build = root_ + "/build", dist = root_ + "/dist";
    fs::create_directories(build);
    // `exit 0` ends the script before the shell gets to the random bytes behind it. Those
    // 1,200,000 bytes bring the packed release over the 1 MiB minimum (1,048,576).
    WriteBytes(build + "/vantyx", "#!/bin/sh\necho released\nexit 0\n" + RandomBytes(1200000));
    fs::permissions(build + "/vantyx", fs::perms::owner_all);
    const std::string scripts = std::string(VANTYX_SOURCE_DIR) + "/scripts/";
    Sh("'" + scripts + "package.sh' build dist 26.05.1 >/dev/null", root_);
    // Counts the keys from 1 in the order of the loop. It has to agree with their order in the
    // keys file, because the script's message names that position.
    int n = 0;
    for (const char* key : {"release", "next"}) {
        ++n;
        std::string said =
            Sh("'" + scripts + "sign-release.sh' dist 26.05.1 '" +
                   KeyFile(std::string(key) + ".key") + "' '" + KeyFile("keys") + "'",
               root_);
        EXPECT_EQ(said, "dist/checksums.txt.minisig (verified by minisign with release key " +
                            std::to_string(n) + " of " + KeyFile("keys") + ")\n");
        std::string verified =
            Sh(std::string("'") + VANTYX_MINISIGN + "' -Vm dist/checksums.txt -p '" +
                   KeyFile(std::string(key) + ".pub") + "'",
               root_);
        EXPECT_THAT(verified, HasSubstr("Trusted comment: vantyx 26.05.1\n"));

        sandbox().Reset();
        for (const auto& e : fs::directory_iterator(dist))
            sandbox().PutRelease(e.path().filename(), ReadBytes(e.path()));
        // The round before replaced exe_ with the packed script, so the released build is put back
        // to be upgraded again.
        fs::copy_file(VANTYX_RELEASED_BIN, exe_, fs::copy_options::overwrite_existing);
        RunResult r = RunInstalled({"upgrade"}, {.env = {{"VANTYX_NO_UPDATE_CHECK", "1"}}});
        ASSERT_EQ(r.code, 0) << key << ": " << r.err;
        EXPECT_EQ(r.out, "Upgraded 26.04.6 → 26.05.1\n");
        // Running the result shows that the installed file is the packed one and that it can be
        // executed.
        EXPECT_EQ(Sh("'" + exe_ + "'", root_), "released\n");
    }
}

TEST_F(UpdateTest, ACacheThatIsNotARegularFileLeavesTheCommandAlone) {
    sandbox().PutRelease("version.txt", "26.05.1\n");
    const fs::path cache = fs::path(config_path_).parent_path() / "last-version-check.json";
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        // What `docker run -v` makes of a missing file.
        {"directory", [&] { fs::create_directories(cache); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", cache); }},
        {"50 MiB file",
         [&] {
             std::ofstream f(cache, std::ios::binary);
             // Well-formed content with a date far ahead and a version newer than the origin's: if
             // it were read in spite of its size, the notice would name 99.0 and not 26.05.1.
             f << R"({"checked_at":"2099-01-01T00:00:00Z","latest":"99.0","pad":")";
             f << std::string(50 << 20, 'x') << "\"}";
         }},
    };
    for (const auto& c : cases) {
        // Clears whatever the case before made, and also the cache that its run may have written.
        // For the link, remove_all deletes the link itself and not its target.
        fs::remove_all(cache.parent_path());
        fs::create_directories(cache.parent_path());
        c.make();
        // Opening a FIFO without a writer blocks and /dev/zero has no end, so a program that
        // simply read the cache would hang; the time limit turns that into a failure.
        RunResult r = RunInstalled({"status"}, {.timeout = std::chrono::seconds(20)});
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_THAT(r.out, StartsWith("Linked file: ")) << c.name;
        // The unusable cache is no answer; the origin's is.
        EXPECT_EQ(r.err, kNotice) << c.name;
    }
}

TEST_F(UpdateTest, AVersionThatIsNotOneIsNeverPrintedOrCached) {
    // The number at the end is higher than the installed one, so the silence is due to the
    // malformed text and not to the comparison of versions.
    sandbox().PutRelease("version.txt", "\x1b]0;owned\a99.0\n");
    RunResult r = RunInstalled({"status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(fs::path(config_path_).parent_path() / "last-version-check.json"));
}

TEST_F(UpdateTest, APlantedNewFileLinkIsLeftAlone) {
    WriteBytes(root_ + "/precious.txt", "PRECIOUS");
    // From bin, the link leads to root_/precious.txt. An upgrade that wrote its new file through
    // this name would overwrite that file.
    fs::create_symlink("../precious.txt", exe_ + ".new");
    Publish("26.05.1", release_, release_sha_);
    RunResult r = RunInstalled({"upgrade"}, {.env = {{"VANTYX_NO_UPDATE_CHECK", "1"}}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadBytes(root_ + "/precious.txt"), "PRECIOUS");
    EXPECT_EQ(fs::read_symlink(exe_ + ".new"), "../precious.txt");
    // symlink_status doesn't follow links, so this fails if the link itself had been moved into
    // the place of the executable.
    EXPECT_EQ(fs::symlink_status(exe_).type(), fs::file_type::regular);
    EXPECT_EQ(ReadBytes(exe_), ReadBytes(VANTYX_BIN));
}

TEST_F(UpdateTest, AnInterruptedUpgradeLeavesNoFilesBehind) {
    // The archive's answer is held back, so the signal comes while it downloads. Every
    // signal whose default action ends the process cleans up.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        sandbox().Reset();
        Publish("26.05.1", release_, release_sha_);
        // Three seconds leave time to see "Downloading" and send the signal before the archive
        // arrives.
        sandbox().Fault(Json{{"path", std::string("/") + kArchive}, {"delay_ms", 3000}});
        RunResult r;
        if (sig != SIGTERM) {
            r = RunInstalled({"upgrade"}, {.env = {{"VANTYX_NO_UPDATE_CHECK", "1"}},
                                           .sigint_when = "Downloading",
                                           .sigint_signal = sig});
        } else {
            // A shell's background job, stopped by SIGTERM once it downloads.
            r = RunProcess({"/bin/sh", "-c",
                            "\"$0\" upgrade 2>err & pid=$!; "
                            "until grep -q Downloading err 2>/dev/null; do sleep 0.05; done; "
                            "kill -TERM $pid; wait $pid",
                            exe_},
                           Environment({.env = {{"VANTYX_NO_UPDATE_CHECK", "1"},
                                                {"VANTYX_RELEASE_URL", url()}}}),
                           root_, "", std::chrono::seconds(60));
            // A shell reports a child killed by a signal as 128 plus its number: SIGTERM is 15, so
            // 143 becomes 15. A plain exit gives 0 and fails the check below.
            r.term_signal = r.code > 128 ? r.code - 128 : 0;
            fs::remove(root_ + "/err");
        }
        // The program has to die of the signal itself after cleaning up, not exit with a code of
        // its own, so that its parent can tell it was interrupted.
        EXPECT_EQ(r.term_signal, sig) << r.err;
        EXPECT_EQ(ReadBytes(exe_), original_);
        EXPECT_EQ(BinFiles(), std::vector<std::string>{"vantyx"});
        EXPECT_TRUE(fs::is_empty(root_ + "/tmp"));
    }
}

// Holds flock(2) on a path from a process of its own (as user nobody, through setpriv,
// when asked) until the object goes.
class Flocker {
  public:
    // Starts flock, which takes the lock and then runs a shell that prints "held". The constructor
    // returns once that word arrives or the pipe closes, so the lock is in place before the test
    // goes on. With -n, a lock that is already taken fails at once instead of waiting.
    Flocker(const std::string& path, bool asNobody) {
        std::vector<std::string> argv;
        if (asNobody) {
            argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        }
        for (const char* a :
             {"/usr/bin/flock", "-n", path.c_str(), "/bin/sh", "-c", "echo held; exec sleep 60"})
            argv.emplace_back(a);
        // The pointers refer to the strings in argv, so argv must not change from here to the
        // fork. execv needs the null at the end.
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        char buf[16];
        // Blocks until there is output or every write end is closed; the parent's own copy is
        // closed above, or a failed flock would never show as end of file.
        held_ = pid_ > 0 && ::read(out[0], buf, sizeof buf) > 0;  // EOF: flock failed
        ::close(out[0]);
    }
    ~Flocker() {
        // Without a child there is nothing to stop, and the calls below would be harmful: with
        // pid_ at -1, the first would signal process 1, and with 0, the test's own group.
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Tests assert this first, since an upgrade that succeeds without a rival lock would prove
    // nothing.
    bool held() const { return held_; }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

TEST_F(UpdateTest, OnlyTheExecutablesOwnerCanHoldTheUpgradeLock) {
    // Only root can start a process as nobody or give a file to another user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    Publish("26.05.1", release_, release_sha_);
    // Read and enter rights for everyone (0755), so that the process running as nobody can get to
    // bin and the lock file.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    const std::string lockFile = exe_ + ".lock";
    auto upgrade = [&] {
        return RunInstalled({"upgrade"}, {.env = {{"VANTYX_NO_UPDATE_CHECK", "1"}}});
    };
    {
        // Anyone who can read the directory can lock it: that stops nobody now.
        Flocker other(root_ + "/bin", true);
        ASSERT_TRUE(other.held());
        RunResult r = upgrade();
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "Upgraded 26.04.6 → 26.05.1\n");
        // No vantyx.lock in the list: a successful upgrade removes its own lock file.
        EXPECT_EQ(BinFiles(), (std::vector<std::string>{"vantyx", "vantyx.old"}));
    }
    fs::remove(exe_ + ".old");
    {
        // A lock file of another user's making is refused, and left as it is.
        std::ofstream(lockFile) << "";
        // Has to come before the Flocker, which opens the file as nobody and needs to be its
        // owner.
        ASSERT_EQ(::chown(lockFile.c_str(), 65534, 65534), 0);
        Flocker other(lockFile, true);
        ASSERT_TRUE(other.held());
        RunResult r = upgrade();
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, EndsWith("\nlock file " + lockFile +
                                    " belongs to another user; remove it (once no other upgrade "
                                    "is running) and run `vantyx upgrade` again\n"));
        struct stat st {};
        ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        // Cleared so that the next block's lock file is made by the test's own user.
        fs::remove(lockFile);
    }
    {
        // An upgrade by the owner holds it: the next one waits for its end.
        Flocker same(lockFile, false);
        ASSERT_TRUE(same.held());
        RunResult r = upgrade();
        EXPECT_EQ(r.code, 1);
        // Same user, but the lock is held: the message asks to wait and not to remove the file,
        // unlike the one above.
        EXPECT_THAT(r.err, EndsWith("\nanother upgrade of " + exe_ +
                                    " is in progress; run `vantyx upgrade` again when it has "
                                    "ended\n"));
    }
    // The last Flocker is gone but its lock file is still there, unlocked and owned by this user:
    // it must not block the upgrade, and it is gone afterwards. The first block already installed
    // the development build, so the old version is no longer 26.04.6 and the output line isn't
    // compared.
    RunResult r = upgrade();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(BinFiles(), (std::vector<std::string>{"vantyx", "vantyx.old"}));
}

}  // namespace
}  // namespace e2e
