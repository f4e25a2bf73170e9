// `upgrade` run in-process: an executable that a package manager installed is left to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "testing/command_harness.h"
#include "testing/files.h"
#include "testing/http_fake.h"
#include "version/version.h"

namespace cmd {
namespace {

const bool kPosix = base::kNativePathSyntax == base::PathSyntax::kPosix;

TEST(UpgradeCmd, WhatAPackageManagerInstalledIsLeftToIt) {
    testkit::HttpFake& origin = testkit::HttpFake::Plain();
    const std::string refused =
        "; replacing it here would break the package manager's records, so `vantyx upgrade` "
        "installs nothing. ";
    struct Case {
        std::string name;
        bool here;
        std::string exe;   // below the harness's root
        std::string list;  // the content of var/lib/dpkg/info/vantyx.list; empty: none
        // After "Checking latest release…"; {exe}, {list} and {origin} stand for the paths
        // and the origin's URL.
        std::string err;
        int code;
    };
    const std::string deb = "vantyx_26.05.1_" + std::string(version::Arch()) + ".deb";
    const std::vector<Case> cases = {
        {"dpkg", kPosix, "/usr/bin/vantyx", "/.\n/usr\n/usr/bin\n/usr/bin/vantyx\n",
         "{exe} belongs to the Debian package vantyx (listed in {list})" + refused +
             "Download {origin}/" + deb + " and run `sudo apt install ./" + deb + "` to update.\n",
         1},
        {"Homebrew", kPosix, "/opt/homebrew/Cellar/vantyx/26.04.6/bin/vantyx", "",
         "{exe} was installed by Homebrew" + refused + "Run `brew upgrade vantyx` to update.\n", 1},
        {"Scoop", true, "/scoop/apps/vantyx/current/vantyx.exe", "",
         "{exe} was installed by Scoop" + refused + "Run `scoop update vantyx` to update.\n", 1},
        // A copy that no package lists goes on to the download (here refused for want of
        // a checksum list).
        {"a plain download beside a dpkg database", kPosix, "/home/me/.local/bin/vantyx",
         "/.\n/usr\n/usr/bin\n/usr/bin/vantyx\n",
         "This build has no release keys: checksums.txt is used without checking its "
         "signature.\nfetch checksums: download {origin}/checksums.txt: status 404\n",
         1},
    };
    for (const auto& c : cases) {
        if (!c.here) continue;
        SCOPED_TRACE(c.name);
        origin.Reset();
        origin.On("GET /version.txt", "26.05.1\n");
        harness::Harness h;
        auto path = [&](const std::string& rel) { return h.root() + testkit::NativePath(rel); };
        h.WriteFile(path(c.exe), "OLD BINARY");
        if (!c.list.empty()) h.WriteFile(path("/var/lib/dpkg/info/vantyx.list"), c.list);
        h.sys.host.exe = path(c.exe);
        h.sys.host.root = h.root();
        auto r = h.Run({"upgrade", "--base-url", origin.url()});
        std::string want = "Checking latest release…\n" + c.err;
        for (auto [key, value] : {std::pair<std::string, std::string>{"{exe}", path(c.exe)},
                                  {"{list}", path("/var/lib/dpkg/info/vantyx.list")},
                                  {"{origin}", origin.url()}}) {
            for (size_t at = 0; (at = want.find(key, at)) != std::string::npos; at += value.size())
                want.replace(at, key.size(), value);
        }
        EXPECT_EQ(r.err, want);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(h.ReadFile(path(c.exe)), "OLD BINARY");
    }
}

}  // namespace
}  // namespace cmd
