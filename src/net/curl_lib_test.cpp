/*
 * Runs the loader against the libcurl that this process really binds and checks the version floor,
 * then the per-handle record of refused options, without starting a transfer.
 */
#include "net/curl_lib.h"

#include <gtest/gtest.h>

#include <string>

namespace net::curl {
namespace {

TEST(CurlLib, LoadsTheSystemLibcurl) {
    auto r = Load();
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    const curl_version_info_data* info = (*r)->version_info(CURLVERSION_NOW);
    EXPECT_GE(info->version_num, kMinVersion);
    EXPECT_EQ((*r)->version, info->version);
}

TEST(CurlLib, KeepsTheFirstRefusedOptionOfEachHandleUntilTaken) {
    auto r = Load();
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    const Lib* lib = *r;
    CURL* a = lib->easy_init();
    CURL* b = lib->easy_init();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    EXPECT_EQ(lib->easy_setopt(a, CURLOPT_URL, "http://127.0.0.1/"), CURLE_OK);
    EXPECT_FALSE(lib->SetoptError(a));
    // CURLOPTTYPE_LONG is 0, so this asks for option number 9999, which is the number the error
    // text must name below.
    EXPECT_NE(lib->easy_setopt(a, static_cast<CURLoption>(CURLOPTTYPE_LONG + 9999), 1L), CURLE_OK);
    // A second refusal on the same handle, which must not displace the first one.
    EXPECT_NE(lib->easy_setopt(a, CURLOPT_PROTOCOLS_STR, "gopher-and-more"), CURLE_OK);

    EXPECT_FALSE(lib->SetoptError(b)) << "a refusal belongs to its own handle";
    base::Error e = lib->SetoptError(a);
    ASSERT_TRUE(e);
    EXPECT_NE(e.Text().find("refused option 9999: "), std::string::npos) << e.Text();
    EXPECT_FALSE(lib->SetoptError(a)) << "taken once";

    lib->easy_cleanup(a);
    lib->easy_cleanup(b);
}

}  // namespace
}  // namespace net::curl
