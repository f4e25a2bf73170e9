// Which package manager owns the executable, on the layouts each of them makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "testing/fake_system.h"
#include "testing/files.h"
#include "testing/special_files.h"
#include "updater/updater.h"
#include "version/version.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// True where native paths use POSIX syntax. Cases that compare real paths under a temporary root
// depend on it, because the dpkg and Cellar lookups only match forward slashes.
const bool kPosix = base::kNativePathSyntax == base::PathSyntax::kPosix;

// dpkg's list of a package that installs /usr/bin/vantyx, as dpkg writes it.
std::string DpkgList(const std::string& exe = "/usr/bin/vantyx") {
    // Each line starts with "/", since DpkgListNaming skips the others, and it is joined to the
    // temporary root before comparison. Directories are listed as well as files, so a match has to
    // be on the whole line.
    return "/.\n/usr\n/usr/bin\n" + exe +
           "\n/usr/share\n/usr/share/man\n/usr/share/man/man1\n"
           "/usr/share/man/man1/vantyx.1.gz\n";
}

// Each row builds one layout, runs managedInstall on it and compares the owner found. The rows
// that expect nullopt come close to a match on purpose, to pin where each rule stops.
TEST(ManagedInstall, Layouts) {
    struct Case {
        std::string name;
        // False skips the case where the platform lacks the path syntax, symbolic links or FIFOs
        // that it needs.
        bool here;
        // Lays out the tree below root; returns the executable's path as the host
        // reports it ("" for none).
        std::function<std::string(const TempDir& root)> make;
        // No value means that no package manager may be reported.
        std::optional<PackageManager> want;
        bool systemRoot = true;  // the host names root as its system root
        std::map<std::string, std::string> env = {};
    };
    const std::string list = "var/lib/dpkg/info/vantyx.list";
    std::vector<Case> cases = {
        {"dpkg: the list names the executable", kPosix,
         [&](const TempDir& r) {
             r.Write(list, DpkgList());
             return r.Write("usr/bin/vantyx", "EXE");
         },
         PackageManager::kDpkg},
        {"dpkg: listed through a linked /bin (merged /usr)", kPosix && testkit::kSymlinks,
         [&](const TempDir& r) {
             // The listed path, root + "/bin/vantyx", differs as text from the executable's
             // usr/bin/vantyx. The last elements are equal, though, so the listed path is resolved
             // through the link and then matches.
             r.Write(list, DpkgList("/bin/vantyx"));
             // The target is relative, so it resolves inside the temporary root; "/usr/bin" would
             // lead to the machine's own directory.
             fs::create_symlink("usr/bin", r / "bin");
             return r.Write("usr/bin/vantyx", "EXE");
         },
         PackageManager::kDpkg},
        {"dpkg: the package lists another file (a copy in ~/.local/bin)", kPosix,
         [&](const TempDir& r) {
             r.Write(list, DpkgList());
             r.Write("usr/bin/vantyx", "EXE");
             // The copy has the same file name as the listed file, so the listed path does get
             // resolved, but it leads to usr/bin/vantyx and not to the copy.
             return r.Write("home/me/.local/bin/vantyx", "EXE");
         },
         std::nullopt},
        {"dpkg: a longer name on the list", kPosix,
         [&](const TempDir& r) {
             // The executable's path is a prefix of this line, so a search for a substring would
             // claim it wrongly.
             r.Write(list, DpkgList("/usr/bin/vantyx-other"));
             return r.Write("usr/bin/vantyx", "EXE");
         },
         std::nullopt},
        {"dpkg: no system root, the list is never read", kPosix,
         [&](const TempDir& r) {
             // This list would match; only the empty system root keeps it from being used.
             r.Write(list, DpkgList());
             return r.Write("usr/bin/vantyx", "EXE");
         },
         std::nullopt, false},
        {"dpkg: a directory in place of the list", kPosix,
         [&](const TempDir& r) {
             // A list that cannot be read counts as no dpkg ownership, not as an error.
             fs::create_directories(r / list);
             return r.Write("usr/bin/vantyx", "EXE");
         },
         std::nullopt},
        {"dpkg: a FIFO in place of the list is never waited on", kPosix && testkit::kFifos,
         [&](const TempDir& r) {
             fs::create_directories(r / "var/lib/dpkg/info");
             // Opening a FIFO for reading normally blocks until a writer comes, and none does
             // here, so a plain open would hang the test instead of failing it.
             EXPECT_TRUE(testkit::MakeFifo(r / list));
             return r.Write("usr/bin/vantyx", "EXE");
         },
         std::nullopt},
        {"Homebrew: the Cellar", kPosix,
         [](const TempDir& r) {
             return r.Write("opt/homebrew/Cellar/vantyx/26.04.6/bin/vantyx", "EXE");
         },
         PackageManager::kHomebrew},
        {"Homebrew: started through the link in bin", kPosix && testkit::kSymlinks,
         [](const TempDir& r) {
             r.Write("home/linuxbrew/.linuxbrew/Cellar/vantyx/26.04.6/bin/vantyx", "EXE");
             fs::create_directories(r / "home/linuxbrew/.linuxbrew/bin");
             fs::create_symlink("../Cellar/vantyx/26.04.6/bin/vantyx",
                                r / "home/linuxbrew/.linuxbrew/bin/vantyx");
             // The link's own path has no "/Cellar/vantyx/" in it. Only the resolved path, which
             // managedInstall adds as a second candidate, can match.
             return r / "home/linuxbrew/.linuxbrew/bin/vantyx";
         },
         PackageManager::kHomebrew},
        {"Homebrew: another formula's Cellar", true,
         [](const TempDir& r) {
             // The slash that ends "/Cellar/vantyx/" is what keeps "vantyx-nightly" out.
             return r.Write("opt/homebrew/Cellar/vantyx-nightly/1/bin/vantyx", "EXE");
         },
         std::nullopt},
        {"Scoop: the app's current version", true,
         [](const TempDir&) {
             // No file is laid out, because Scoop is recognised from the text alone: folded, this
             // contains "/scoop/apps/vantyx/". That is why the Scoop cases run on every platform.
             return std::string("C:\\Users\\me\\scoop\\apps\\vantyx\\current\\vantyx.exe");
         },
         PackageManager::kScoop},
        {"Scoop: letter case and forward slashes", true,
         [](const TempDir&) {
             return std::string("c:/users/me/Scoop/Apps/Vantyx/26.04.6/vantyx.exe");
         },
         PackageManager::kScoop},
        {"Scoop: a root of its own in SCOOP",
         true,
         [](const TempDir&) { return std::string("D:\\tools\\apps\\vantyx\\current\\vantyx.exe"); },
         PackageManager::kScoop,
         true,
         {{"SCOOP", "D:\\tools\\"}}},
        {"Scoop: the global root in SCOOP_GLOBAL",
         true,
         [](const TempDir&) {
             // Nothing in this path says scoop. The variable folds to "e:/global", and
             // "e:/global/apps/vantyx/" is then a prefix of the folded path.
             return std::string("E:\\global\\apps\\vantyx\\current\\vantyx.exe");
         },
         PackageManager::kScoop,
         true,
         {{"SCOOP_GLOBAL", "E:\\global"}}},
        {"Scoop: its shim folder is not the app", true,
         [](const TempDir&) { return std::string("C:\\Users\\me\\scoop\\shims\\vantyx.exe"); },
         std::nullopt},
        {"Scoop: another app", true,
         [](const TempDir&) {
             return std::string("C:\\Users\\me\\scoop\\apps\\vantyx-beta\\1\\vantyx.exe");
         },
         std::nullopt},
        {"a plain download", true,
         [](const TempDir& r) { return r.Write("home/me/.local/bin/vantyx", "EXE"); },
         std::nullopt},
        {"no executable path", true, [](const TempDir&) { return std::string(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        if (!c.here) continue;
        SCOPED_TRACE(c.name);
        // The directory, host and environment are made anew for each case, so no file or variable
        // carries over to the next.
        TempDir root;
        sys::FakeHost host;
        sys::FakeEnv env;
        for (const auto& [k, v] : c.env) env.Set(k, v);
        host.exe = c.make(root);
        // The extra slash checks that the root's trailing slashes are dropped; otherwise the
        // evidence path compared below would hold a double slash.
        if (c.systemRoot) host.root = root.path() + "/";
        auto got = managedInstall(host, env);
        // Both sides must agree on having a value before either is dereferenced below.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->by, *c.want);
        if (got->by == PackageManager::kDpkg) {
            EXPECT_EQ(got->evidence, root / list);
            // Holds for the linked /bin case too: the path reported is the resolved executable,
            // not the line on the list.
            EXPECT_EQ(got->exe, root / "usr/bin/vantyx");
        }
        // The case is picked by words in its name, so renaming it would turn this check off.
        if (c.name.find("link in bin") != std::string::npos) {
            EXPECT_EQ(got->exe,
                      root / "home/linuxbrew/.linuxbrew/Cellar/vantyx/26.04.6/bin/vantyx");
        }
    }
}

TEST(ManagedInstall, HowToUpdate) {
    // The architecture comes from version::Arch(), so the expected texts hold on whichever one the
    // test is built for.
    const std::string deb = "vantyx_26.05.1_" + std::string(version::Arch()) + ".deb";
    struct Case {
        std::optional<PackageManager> by;
        std::string latest;
        std::string want;
    } cases[] = {
        {std::nullopt, "26.05.1", "Run `vantyx upgrade` to update."},
        {PackageManager::kDpkg, "26.05.1",
         "Download https://example.test/vantyx/" + deb + " and run `sudo apt install ./" + deb +
             "` to update."},
        {PackageManager::kDpkg, "",
         "Download the latest vantyx_<version>_" + std::string(version::Arch()) +
             ".deb from https://example.test/vantyx and run `sudo apt install ./vantyx_<version>_" +
             std::string(version::Arch()) + ".deb` to update."},
        {PackageManager::kHomebrew, "26.05.1", "Run `brew upgrade vantyx` to update."},
        {PackageManager::kScoop, "26.05.1", "Run `scoop update vantyx` to update."},
    };
    for (const auto& c : cases) {
        std::optional<ManagedInstall> m;
        // howToUpdate reads only the manager, so the path and the empty evidence have no effect on
        // the text.
        if (c.by) m = ManagedInstall{*c.by, "/x/vantyx", ""};
        // The origin ends in two slashes while the expected texts show none left over, so this
        // also checks how originFile joins the parts.
        EXPECT_EQ(howToUpdate(m, "https://example.test/vantyx//", c.latest), c.want);
    }
}

}  // namespace
}  // namespace updater
