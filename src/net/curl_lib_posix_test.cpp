// The loader's checks against stand-in shared libraries (net/testdata/fake_curl.cpp), which
// are built for POSIX only, and only where there is a loader: a build that links libcurl in
// (VANTYX_STATIC_BUILD) opens none.
#include <gtest/gtest.h>

#include <string>

#include "net/curl_lib.h"

#if !VANTYX_STATIC_BUILD
namespace net::curl {
namespace {

// The cases fail Bind in three ways: no library to open, a version below 7.85.0, and a version
// that is recent enough but lacks functions, which the text then lists.
TEST(CurlLib, BindRefusesWhatIsNotAUsableLibcurl) {
    struct Case {
        const char* soname;
        std::string want;
    } cases[] = {
        {"libvantyx-no-such-curl.so.4", "libvantyx-no-such-curl.so.4 not found: install libcurl4"},
        {FAKE_CURL_old, "libcurl 7.76.0 is too old: install libcurl4 7.85.0 or newer"},
        {FAKE_CURL_new, std::string("cannot load ") + FAKE_CURL_new +
                            " (libcurl 8.11.0): missing curl_global_init, curl_easy_init"},
    };
    for (const auto& c : cases) {
        // A fresh table for every case, so no pointer resolved from one library is left over for
        // the next.
        Lib lib;
        auto r = Bind(c.soname, lib);
        ASSERT_FALSE(r.has_value()) << c.soname;
        EXPECT_TRUE(r.error().Text().starts_with(c.want)) << r.error().Text();
    }
}

}  // namespace
}  // namespace net::curl
#endif
