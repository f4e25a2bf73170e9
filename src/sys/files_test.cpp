// ListDir: the entries of a directory, as paths, without an exception on any failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sys/files.h"
#include "testing/files.h"

namespace sys {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Given with or without a trailing separator, the directory yields the same paths, with no doubled
// separator. "sub" is listed but "c.pem" inside it is not, since the listing does not descend.
TEST(ListDirTest, EveryEntryAsAPathBelowTheDirectoryAsGiven) {
    testkit::TempDir d;
    d.Write("certs/b.pem", "B");
    d.Write("certs/a.pem", "A");
    d.Write("certs/sub/c.pem", "C");
    const std::string dir = d / "certs";
    const std::string sep = testkit::NativePath("/");
    for (const std::string& given : {dir, dir + sep}) {
        SCOPED_TRACE(given);
        auto paths = ListDir(given);
        ASSERT_TRUE(paths) << paths.error().Text();
        // The system lists entries in no fixed order, so they are sorted before comparing.
        std::sort(paths->begin(), paths->end());
        EXPECT_THAT(*paths,
                    ElementsAre(dir + sep + "a.pem", dir + sep + "b.pem", dir + sep + "sub"));
    }
}

// A regular file and a missing path both fail at the opening step, hence "open" rather than
// "readdirent".
TEST(ListDirTest, WhatCannotBeListedIsAnError) {
    testkit::TempDir d;
    const std::string file = d.Write("file", "x");
    const std::string missing = d / "missing";
    for (const std::string& dir : {file, missing}) {
        auto paths = ListDir(dir);
        ASSERT_FALSE(paths) << dir;
        EXPECT_THAT(paths.error().Text(), StartsWith("open " + dir + ": ")) << dir;
    }
    testkit::TempDir empty;
    // An empty directory is a success with no entries, distinct from the failures above.
    EXPECT_TRUE(ListDir(empty.path()).value().empty());
}

}  // namespace
}  // namespace sys
