// The version check: the origin's version.txt, the hourly cache file and the version
// comparison.
#include "updater/updater.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

#include "base/codec.h"
#include "base/json.h"
#include "base/path.h"
#include "base/time.h"
#include "base/utf8.h"
#include "sys/atomic_file.h"
#include "sys/input_file.h"

namespace updater {
namespace {

constexpr auto kCacheTTL = std::chrono::hours(1);
constexpr size_t kVersionBytes = 64;

// The JSON form of the cache file.
}  // namespace

constexpr auto DescribeRecord(const CacheEntry*) {
    using R = CacheEntry;
    return base::MakeRecord<R>("updater", "cacheEntry", base::Keep("checked_at", &R::CheckedAt),
                               base::Keep("latest", &R::Latest));
}

namespace {

// An optional sign, then decimal digits only ("+-1" is not a number).
std::optional<int64_t> ParseInt(std::string_view s) {
    std::string_view digits = s;
    if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    if (s.starts_with('+')) s.remove_prefix(1);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// checked lies less than an hour before now (a stamp in the future counts as fresh).
// Whole seconds first: stamps far from now must not overflow a nanosecond count.
bool Younger(const base::Time& checked, const base::Time& now) {
    const int64_t ttl = std::chrono::duration_cast<std::chrono::seconds>(kCacheTTL).count();
    const int64_t ds = now.unix_seconds - checked.unix_seconds;
    if (ds != ttl) return ds < ttl;
    return now.nanos < checked.nanos;
}

std::string CachePath(const Config& c) {
    return base::JoinPath(c.CacheDir, kCacheFileName);
}

}  // namespace

std::string originFile(std::string_view origin, std::string_view path) {
    while (origin.ends_with('/')) origin.remove_suffix(1);
    return std::string(origin) + std::string(path);
}

std::string Config::baseURL() const {
    return OriginURL.empty() ? std::string(defaultReleaseOrigin) : OriginURL;
}

net::HttpClient Config::httpClient() const {
    if (HTTPClient) return *HTTPClient;
    return net::HttpClient(Env, net::HttpOptions{.timeout = std::chrono::seconds(60)});
}

std::chrono::system_clock::time_point Config::now() const {
    return Clock.Now();
}

base::Result<std::string> Config::FetchLatest(const base::Context& ctx) const {
    const std::string url = originFile(baseURL(), "/version.txt");
    net::HttpRequest req;
    req.url = url;
    std::string head;
    bool cut = false;  // we stopped reading after the first 64 bytes
    auto resp = httpClient().Stream(
        ctx, req, [](const net::HttpResponse& r) { return r.status == 200; },
        [&](std::string_view chunk) {
            head.append(chunk.substr(0, kVersionBytes - head.size()));
            cut = head.size() >= kVersionBytes;
            return !cut;
        });
    if (!resp && !cut) return base::Fail(resp.error());
    if (resp && resp->status != 200)
        return base::Fail(fmt::format("fetch {}: status {}", url, resp->status));
    return versionFromText(head);
}

base::Result<std::string> versionFromText(std::string_view head) {
    std::string_view v = base::TrimSpace(head);
    if (v.empty()) return base::Fail("empty version.txt");
    if (!validVersion(v))
        return base::Fail("version.txt names no valid version: " + base::Quote(v));
    return std::string(v);
}

std::optional<Status> Config::FreshCached() const {
    if (CacheDir.empty()) return std::nullopt;
    auto e = readCache(CachePath(*this));
    if (!e || e->CheckedAt.IsZero() || !Younger(e->CheckedAt, base::Time::FromTimePoint(now())))
        return std::nullopt;
    return Status{CurrentVersion, e->Latest, true};
}

base::Result<Status> Config::LatestCached(const base::Context& ctx) const {
    if (auto fresh = FreshCached()) return *fresh;
    auto latest = FetchLatest(ctx);
    if (!latest) {
        if (!CacheDir.empty()) {
            if (auto e = readCache(CachePath(*this)))
                return Status{CurrentVersion, e->Latest, true};
        }
        return base::Fail(latest.error());
    }
    if (!CacheDir.empty()) (void)writeCache(Files, CachePath(*this), now(), *latest);
    return Status{CurrentVersion, *latest, false};
}

bool Status::Newer() const {
    return !CurrentVersion.empty() && CurrentVersion != "dev" && !LatestVersion.empty() &&
           compareVersions(LatestVersion, CurrentVersion) == 1;
}

bool validVersion(std::string_view v) {
    if (v.empty() || v.size() > kVersionBytes) return false;
    for (unsigned char c : v) {
        bool ok = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '.' ||
                  c == '+' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

int compareVersions(std::string_view a, std::string_view b) {
    auto next = [](std::string_view& s, bool& more) {
        size_t dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        more = dot != std::string_view::npos;
        s = more ? s.substr(dot + 1) : std::string_view{};
        return part.empty() ? std::string_view("0") : part;
    };
    bool moreA = true, moreB = true;
    while (moreA || moreB) {
        std::string_view pa = moreA ? next(a, moreA) : "0";
        std::string_view pb = moreB ? next(b, moreB) : "0";
        auto na = ParseInt(pa), nb = ParseInt(pb);
        int c = 0;
        if (na && nb) {
            c = *na < *nb ? -1 : *na > *nb ? 1 : 0;
        } else {
            int r = pa.compare(pb);  // char_traits<char> compares as unsigned bytes
            c = r < 0 ? -1 : r > 0 ? 1 : 0;
        }
        if (c != 0) return c;
    }
    return 0;
}

std::optional<CacheEntry> readCache(const std::string& path) {
    // Only a regular file of at most kMaxCacheFileSize bytes (a FIFO is never waited on);
    // anything else, or a failed read, is no cache.
    sys::Input in = sys::ReadWholeFile(path, path, static_cast<size_t>(kMaxCacheFileSize));
    if (in.err || in.too_large) return std::nullopt;
    CacheEntry r;
    // An entry written by hand or by an older build may hold anything: only a version
    // is ever printed.
    if (base::DecodeJSON(in.data, r) || !validVersion(r.Latest)) return std::nullopt;
    return r;
}

base::Error writeCache(const sys::AtomicWriter& files, const std::string& path,
                       std::chrono::system_clock::time_point checkedAt, const std::string& latest) {
    if (base::Error e = sys::MkdirAll(base::DirName(path), 0700)) return e;
    CacheEntry r{base::Time::FromTimePoint(checkedAt), latest};
    sys::AtomicWriteOptions o;
    o.temp_pattern = ".last-version-*.tmp";
    o.perm = 0600;
    return files.WriteFile(path, base::json::Compact(base::ToJSON(r)), o);
}

}  // namespace updater
