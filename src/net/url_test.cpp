#include "net/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace net {
namespace {

// Keys are sorted by byte, so "Z" (0x5A) comes before "_" (0x5F) and "a" (0x61), while "2" and "1"
// under one key stay as given.
TEST(EncodeQuery, FormEncodingInKeyOrder) {
    struct Case {
        Values v;
        std::string want;
    } cases[] = {
        {{}, ""},
        {{{"limit", {"10"}}}, "limit=10"},
        {{{"b", {"2", "1"}}, {"a", {"x y"}}}, "a=x+y&b=2&b=1"},
        {{{"k", {}}, {"j", {""}}}, "j="},
        {{{"q", {"a&b=c/d?é~-_.*"}}}, "q=a%26b%3Dc%2Fd%3F%C3%A9~-_.%2A"},
        {{{"Z", {"1"}}, {"a", {"2"}}, {"_", {"3"}}}, "Z=1&_=3&a=2"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeQuery(c.v), c.want);
}

TEST(PathEscape, OneSegmentAlways) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"a/b", "a%2Fb"},
        {"abc-_.~XYZ09", "abc-_.~XYZ09"},
        {"$&+:=@", "$&+:=@"},
        {"a;b,c?d%e f", "a%3Bb%2Cc%3Fd%25e%20f"},
        {"日", "%E6%97%A5"},
        {"#x", "%23x"},
        // "." and ".." would be path steps; longer runs of dots and dots beside anything
        // else are names.
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..."},
        {"....", "...."},
        {"..a", "..a"},
        {"a..", "a.."},
        {"./", ".%2F"},
        {"..x", "..x"},
        {"", ""},
        {"AZaz09-_.~$&+:=@", "AZaz09-_.~$&+:=@"},
        {"/?#%; ,!*'()[]\"<>\\^`{|}",
         "%2F%3F%23%25%3B%20%2C%21%2A%27%28%29%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {std::string("\x00\x7f\xff", 3), "%00%7F%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathEscape(c.in), c.want) << c.in;
}

TEST(MaskProxyUserInfo, MasksThePasswordWhereverLibcurlQuotesIt) {
    const std::string proxy = "https://alice:s3cret@proxy.test:3128";
    struct Case {
        std::string proxy, text, want;
    } cases[] = {
        {proxy, "Unsupported proxy '" + proxy + "', libcurl is built without",
         "Unsupported proxy 'https://alice:***@proxy.test:3128', libcurl is built without"},
        {proxy, "auth alice:s3cret@ and " + proxy + " twice: " + proxy,
         "auth alice:***@ and https://alice:***@proxy.test:3128 twice: "
         "https://alice:***@proxy.test:3128"},
        // Only the password is hidden, as in a request URL.
        {"http://bob@p.test:1", "via http://bob@p.test:1", "via http://bob@p.test:1"},
        {"http://p.test:1", "Could not resolve proxy: p.test", "Could not resolve proxy: p.test"},
        {"http://a:***@p.test", "http://a:***@p.test", "http://a:***@p.test"},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskProxyUserInfo(c.text, c.proxy), c.want) << c.text;
}

TEST(StatusTextTest, RegisteredPhrases) {
    EXPECT_EQ(StatusText(404), "Not Found");
    EXPECT_EQ(StatusText(418), "I'm a teapot");
    EXPECT_EQ(StatusText(511), "Network Authentication Required");
    EXPECT_EQ(StatusText(306), "");
    EXPECT_EQ(StatusText(599), "");
}

}  // namespace
}  // namespace net
