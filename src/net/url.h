#pragma once
// The text of HTTP that every client here shares: URL path segments and queries built
// from outside values, and the reason phrases of status codes.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace net {

using Values = std::map<std::string, std::vector<std::string>>;

// Form encoding: keys in byte order, key=value pairs joined by "&", space as "+".
std::string EncodeQuery(const Values& v);

// s as one URL path segment: letters, digits, "-", "_", ".", "~", "$", "&", "+", ":", "="
// and "@" stay, every other byte becomes %XX, and the dot segments "." and ".." are
// escaped whole, so an identifier can add no path level, climb none, and add no query.
std::string PathEscape(std::string_view s);

// url as error texts show it: a password in its user information becomes "***"
// ("http://alice:***@host").
std::string RedactURL(const std::string& url);

// text with every appearance of the proxy URL, or of its "user:password@" part, masked
// as RedactURL masks it: libcurl quotes a proxy whole in some of its messages. proxy
// must be a URL that libcurl parses (its user information then holds no "@", "/", "?"
// or "#").
std::string MaskProxyUserInfo(std::string text, const std::string& proxy);

// The registered reason phrase of an HTTP status code; empty for an unregistered one.
std::string_view StatusText(int code);

}  // namespace net
