#include "net/http.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "base/scope_exit.h"
#include "base/utf8.h"
#include "net/certs.h"
#include "net/curl_lib.h"
#include "net/proxy.h"
#include "net/url.h"

namespace net {

// ---- Headers -------------------------------------------------------------------------

namespace {

// Folds ASCII letters by hand, so the result does not depend on the locale: "Content-Type" equals
// "content-type", while bytes outside A-Z must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// The first match wins when a header is repeated. An absent header and an empty value both give
// "", so callers that must tell them apart use Has.
std::string Headers::Get(std::string_view name) const {
    for (const auto& [k, v] : items) {
        if (SameName(k, name)) return v;
    }
    return {};
}

bool Headers::Has(std::string_view name) const {
    return std::any_of(items.begin(), items.end(),
                       [&](const auto& kv) { return SameName(kv.first, name); });
}

void Headers::Set(std::string name, std::string value) {
    // Drops every spelling of the name first. This must come before the append, which moves from
    // name, and it means a replaced header ends up last.
    std::erase_if(items, [&](const auto& kv) { return SameName(kv.first, name); });
    items.emplace_back(std::move(name), std::move(value));
}

int64_t DeclaredLength(const Headers& h) {
    const std::string cl = h.Get("Content-Length");
    // Zero stands for missing, malformed or too long. Eighteen digits are at most
    // 999999999999999999, which fits int64_t, so stoll below cannot overflow.
    if (cl.empty() || cl.size() > 18) return 0;
    if (!std::all_of(cl.begin(), cl.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    return std::stoll(cl);
}

const base::Error& ErrClientTimeout() {
    static const base::Error e =
        base::Error::Wrapped("Client.Timeout exceeded", base::ErrDeadlineExceeded());
    return e;
}

const base::Error& ErrInvalidRequest() {
    static const base::Error e = base::Error::New("invalid request");
    return e;
}

const base::Error& ErrBodyTooLarge() {
    static const base::Error e = base::Error::New("response body too large");
    return e;
}

// ---- Connection pool -----------------------------------------------------------------

namespace {

// How often a running transfer looks at its context. Bounds the delay of a cancellation.
constexpr int kPollMillis = 20;
// Idle lanes kept for reuse; each keeps its own open connections.
constexpr size_t kMaxIdleLanes = 8;

// One multi handle with one easy handle: a transfer runs on a lane that no other thread
// uses meanwhile, and the lane's connection cache keeps the connections it opened for
// the next transfer. libcurl's shared connection cache (CURL_LOCK_DATA_CONNECT) is not
// safe while several threads transfer at once, so the pool hands out whole lanes
// instead; DNS and TLS sessions are shared process-wide through the CURLSH.
struct Lane {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string origin;  // scheme://host:port plus proxy of the last transfer
};

class LanePool {
  public:
    static LanePool& Get() {
        static LanePool* pool = new LanePool();  // never destroyed: see curl_lib.cpp
        return *pool;
    }

    // Hands the lane to the caller alone: it leaves idle_ until Release puts it back. Returns null
    // when libcurl cannot create a handle. New handles are made after the lock is dropped, so
    // other threads do not wait for that.
    Lane* Acquire(const curl::Lib* lib, const std::string& origin) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Prefer a lane that talked to the same origin last: its connection is open.
            for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
                if ((*it)->origin == origin) {
                    Lane* l = *it;
                    // A reverse iterator's base() is one element further on, hence the step: with
                    // it at index 1, it.base() is index 2 and std::next(it).base() is index 1, the
                    // lane found.
                    idle_.erase(std::next(it).base());
                    return l;
                }
            }
            // Any idle lane can serve any origin; without a matching connection, libcurl just
            // opens a new one in that lane's cache.
            if (!idle_.empty()) {
                Lane* l = idle_.back();
                idle_.pop_back();
                return l;
            }
        }
        auto* l = new Lane();
        l->multi = lib->multi_init();
        l->easy = lib->easy_init();
        if (l->multi == nullptr || l->easy == nullptr) {
            Destroy(lib, l);
            return nullptr;
        }
        return l;
    }

    void Release(const curl::Lib* lib, Lane* l) {
        // With 8 lanes idle, a ninth pushes out the front one, which was released longest ago. It
        // is destroyed outside the lock, since closing its connections need not hold up other
        // threads.
        Lane* drop = nullptr;
        {
            std::lock_guard<std::mutex> lock(mu_);
            idle_.push_back(l);
            if (idle_.size() > kMaxIdleLanes) {
                drop = idle_.front();
                idle_.erase(idle_.begin());
            }
        }
        if (drop) Destroy(lib, drop);
    }

    static void Destroy(const curl::Lib* lib, Lane* l) {
        // Both handles are tested because Acquire also passes lanes of which only one half, or
        // neither, could be created.
        if (l->easy) lib->easy_cleanup(l->easy);
        if (l->multi) lib->multi_cleanup(l->multi);
        delete l;
    }

  private:
    std::mutex mu_;
    // Ordered by release, the latest at the back; guarded by mu_. A lane in use is not listed
    // here.
    std::vector<Lane*> idle_;
};

// ---- URLs ----------------------------------------------------------------------------

struct Url {
    // Requested as given; the parsed fields below serve the target check, the choice of proxy and
    // the comparison of origins.
    std::string text;
    std::string scheme;
    std::string host;  // without IPv6 brackets, lower case
    std::string port;  // effective port
    std::string Origin() const { return scheme + "://" + host + ":" + port; }
};

std::string CurlUrlPart(const curl::Lib* lib, CURLU* u, CURLUPart part, unsigned flags) {
    char* p = nullptr;
    // A part that the URL lacks is reported as an error code and becomes an empty string here.
    if (lib->url_get(u, part, &p, flags) != CURLUE_OK || p == nullptr) return {};
    std::string s(p);
    // libcurl allocated the text, so it must go back through libcurl's own free, after the copy.
    lib->free(p);
    return s;
}

// "Get", "Post", ...: the operation named in transport errors.
std::string Op(std::string_view method) {
    if (method.empty()) return "Get";
    std::string s = base::AsciiLower(method);
    // Gives the first letter its original case back: "DELETE" is lowered to "delete" and becomes
    // "Delete".
    s[0] = method[0];
    return s;
}

base::Error UrlError(std::string_view method, const std::string& url, base::Error cause) {
    return base::Wrap(fmt::format("{} {}", Op(method), base::Quote(RedactURL(url))),
                      std::move(cause));
}

// Wrapping ErrInvalidRequest lets a caller tell a request that was refused before sending from a
// transfer that failed.
base::Error Invalid(std::string text) {
    return base::Error::Wrapped(std::move(text), ErrInvalidRequest());
}

// Why url cannot be requested (scheme, host), or no error.
base::Error CheckTarget(const Url& url) {
    if (url.scheme != "http" && url.scheme != "https") {
        return Invalid(fmt::format("unsupported protocol scheme {}", base::Quote(url.scheme)));
    }
    if (url.host.empty()) return Invalid("http: no Host in request URL");
    return {};
}

base::Result<Url> ParseUrl(const curl::Lib* lib, const std::string& raw) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(lib->url(), lib->url_cleanup);
    if (!u) return base::Fail("out of memory");
    CURLUcode rc = lib->url_set(u.get(), CURLUPART_URL, raw.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) {
        std::string why = lib->url_strerror ? lib->url_strerror(rc) : "malformed URL";
        return base::Fail(Invalid(
            fmt::format("parse {}: {}", base::Quote(RedactURL(raw)), base::AsciiLower(why))));
    }
    Url url;
    url.text = raw;
    url.scheme = base::AsciiLower(CurlUrlPart(lib, u.get(), CURLUPART_SCHEME, 0));
    url.host = base::AsciiLower(CurlUrlPart(lib, u.get(), CURLUPART_HOST, 0));
    if (url.host.size() > 2 && url.host.front() == '[')
        url.host = url.host.substr(1, url.host.size() - 2);
    url.port = CurlUrlPart(lib, u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    return url;
}

// Why libcurl would refuse the proxy URL, or no error. Its own refusal quotes the URL
// whole, password included, so the refusal is made here and names the variable instead.
base::Error CheckProxy(const curl::Lib* lib, const std::string& proxy, std::string_view var) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(lib->url(), lib->url_cleanup);
    if (!u) return base::Error::New("out of memory");
    // The flags libcurl parses a proxy URL with.
    CURLUcode rc = lib->url_set(u.get(), CURLUPART_URL, proxy.c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
    std::string why;
    if (rc != CURLUE_OK) {
        why = lib->url_strerror ? lib->url_strerror(rc) : "malformed URL";
        if (!why.empty()) why[0] = base::AsciiLower(why.substr(0, 1))[0];
    } else if (CurlUrlPart(lib, u.get(), CURLUPART_HOST, 0).empty()) {
        why = "no host";
    }
    if (why.empty()) return {};
    std::string text = fmt::format("{} is not a valid proxy URL ({})", var, why);
    if (proxy.find('@') != std::string::npos) {
        text += "; percent-encode any #, /, ?, @ or space in its user name or password (# as %23)";
    }
    return Invalid(std::move(text));
}

// Control characters are refused except tab; a CR or LF in a value would otherwise end the header
// line and start another. The cast to unsigned matters: where char is signed, bytes from 0x80 up
// would be negative and count as below 0x20.
bool ValidHeaderText(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7f;
    });
}

bool ValidHeaderName(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b > 0x20 && b < 0x7f && c != ':' && c != '(' && c != ')' && c != ',' && c != ';' &&
               c != '<' && c != '>' && c != '@' && c != '[' && c != ']' && c != '\\' && c != '"' &&
               c != '/' && c != '?' && c != '=' && c != '{' && c != '}';
    });
}

// "256 MiB", or a byte count when it is no whole number of MiB.
std::string SizeText(int64_t n) {
    // 268435456 is 256 times 1048576 and gives "256 MiB"; 1500000 leaves a remainder and gives
    // "1500000 bytes".
    if (n > 0 && n % (int64_t{1} << 20) == 0) return fmt::format("{} MiB", n >> 20);
    return fmt::format("{} bytes", n);
}

bool IsRedirectStatus(int status) {
    // Other 3xx codes, such as 304, are handed to the caller as ordinary responses.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// ---- One transfer --------------------------------------------------------------------

struct Transfer {
    // Both point at Stream's arguments. The std::function behind the pointer may be empty, so
    // users test the pointer and then the function.
    const std::function<bool(const HttpResponse&)>* on_head = nullptr;
    const std::function<bool(std::string_view)>* on_body = nullptr;
    bool follow_redirects = true;
    bool gzip_requested = false;
    int64_t max_body = 0;  // 0 or less: no limit
    // Counts bytes after gzip decoding, as libcurl delivers them, so max_body limits the decoded
    // size.
    int64_t body_bytes = 0;
    bool too_large = false;

    HttpResponse resp;
    bool head_done = false;
    bool discard = false;          // a redirect that will be followed: its body is unread
    bool stopped_by_head = false;  // on_head declined the body
    bool aborted_by_body = false;  // on_body asked to stop
    std::exception_ptr thrown;     // by a callback: rethrown once libcurl has returned
    char errbuf[CURL_ERROR_SIZE] = {};

    // Called once the head of the final response is complete (first body byte, or end).
    bool FinishHead() {
        // Repeated calls give the first answer again: OnBody asks for every chunk, and Stream asks
        // once more after the transfer for responses that had no body.
        if (head_done) return !stopped_by_head;
        head_done = true;
        // A redirect status without Location cannot be followed and is delivered like any other
        // response.
        if (follow_redirects && IsRedirectStatus(resp.status) && resp.headers.Has("Location")) {
            discard = true;
            return true;
        }
        if (gzip_requested && SameName(resp.headers.Get("Content-Encoding"), "gzip")) {
            // The body arrives decoded, so these describe something the caller never sees.
            std::erase_if(resp.headers.items, [](const auto& kv) {
                return SameName(kv.first, "Content-Encoding") ||
                       SameName(kv.first, "Content-Length");
            });
        }
        // Runs after the header clean-up above, so the handler sees the same headers as the
        // response returned in the end.
        if (on_head && *on_head && !(*on_head)(resp)) {
            stopped_by_head = true;
            return false;
        }
        // With a body handler, nothing is collected in resp.body, so there is nothing to reserve.
        if (!(on_body && *on_body)) Reserve();
        return true;
    }

    // Room for a body of known length, so that it is not copied as it grows.
    void Reserve() {
        int64_t n = DeclaredLength(resp.headers);
        // The length is merely the server's claim. With a limit of 256 MiB, a declared 1 GiB
        // reserves 256 MiB.
        if (max_body > 0) n = std::min(n, max_body);
        if (n > 0) resp.body.reserve(static_cast<size_t>(n));
    }
};

size_t OnHeader(char* data, size_t size, size_t n, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    size_t len = size * n;
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new header block (after 1xx responses): only the last one counts.
        t->resp.headers.items.clear();
        t->resp.status = 0;
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            // A status code has three digits; longer runs are not one (and would overflow).
            int code = 0;
            size_t i = sp + 1;
            for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && i < sp + 4; ++i) {
                code = code * 10 + (line[i] - '0');
            }
            if (i < line.size() && line[i] >= '0' && line[i] <= '9') code = 0;
            t->resp.status = code;
        }
        return len;
    }
    if (line.empty()) return len;
    if ((line.front() == ' ' || line.front() == '\t') && !t->resp.headers.items.empty()) {
        auto& v = t->resp.headers.items.back().second;
        v += ' ';
        v += base::TrimSpace(line);
        return len;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    t->resp.headers.items.emplace_back(std::string(line.substr(0, colon)),
                                       std::string(base::TrimSpace(line.substr(colon + 1))));
    return len;
}

size_t OnBody(char* data, size_t size, size_t n, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    size_t len = size * n;
    // Returning 0 for a chunk makes libcurl stop with CURLE_WRITE_ERROR. The flag set beforehand
    // tells Stream which of the reasons applied.
    if (!t->FinishHead()) return 0;
    // Accepts the bytes without counting them: max_body does not apply to a redirect's body, and
    // reading it to its end lets the connection be reused.
    if (t->discard) return len;
    t->body_bytes += static_cast<int64_t>(len);
    // Tested before the chunk is stored or passed on. With a limit of 10, chunks of 6 and 4 pass,
    // while 6 and 6 make 12 and the second is dropped.
    if (t->max_body > 0 && t->body_bytes > t->max_body) {
        t->too_large = true;
        return 0;
    }
    std::string_view chunk(data, len);
    if (t->on_body && *t->on_body) {
        if (!(*t->on_body)(chunk)) {
            t->aborted_by_body = true;
            return 0;
        }
        return len;
    }
    t->resp.body.append(chunk);
    return len;
}

// No exception may unwind through libcurl's C frames: a callback that throws stops the
// transfer, and the exception is turned into the request's error afterwards.
template <size_t (*F)(char*, size_t, size_t, void*)>
size_t Guarded(char* data, size_t size, size_t n, void* ud) noexcept {
    try {
        return F(data, size, n, ud);
    } catch (...) {
        // Relies on ud being the Transfer for both callbacks, so HEADERDATA and WRITEDATA must
        // both point at it.
        static_cast<Transfer*>(ud)->thrown = std::current_exception();
        return 0;
    }
}

base::Error ThrownError(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return base::ErrOutOfMemory();
    } catch (const std::exception& ex) {
        return base::Error::New(ex.what());
    } catch (...) {
        return base::Error::New("unknown exception in a response handler");
    }
}

// Owns a libcurl string list. libcurl keeps the pointer it is given rather than a copy of the
// list, so an SList has to outlive the transfer that uses it.
class SList {
  public:
    explicit SList(const curl::Lib* lib) : lib_(lib) {}
    ~SList() {
        if (list_) lib_->slist_free_all(list_);
    }
    SList(const SList&) = delete;
    SList& operator=(const SList&) = delete;
    bool Add(const std::string& line) {
        curl_slist* next = lib_->slist_append(list_, line.c_str());
        // A failed append leaves the old list intact; keeping list_ unchanged lets the destructor
        // still free it.
        if (next == nullptr) return false;
        list_ = next;
        return true;
    }
    curl_slist* get() const { return list_; }

  private:
    const curl::Lib* lib_;
    curl_slist* list_ = nullptr;
};

// What changes from one redirect to the next. The body pointer refers to the caller's request,
// which outlives the loop in Stream.
struct Hop {
    Url url;
    std::string method;
    const std::string* body = nullptr;  // none: no request body
    bool send_auth = true;
    bool body_dropped = false;  // a redirect turned the request into a GET
};

}  // namespace

// ---- HttpClient ----------------------------------------------------------------------

base::Result<HttpResponse> HttpClient::Do(
    const base::Context& ctx, const HttpRequest& req,
    const std::function<bool(std::string_view)>& on_body) const {
    return Stream(ctx, req, {}, on_body);
}

base::Result<HttpResponse> HttpClient::Stream(
    const base::Context& ctx, const HttpRequest& req,
    const std::function<bool(const HttpResponse&)>& on_head,
    const std::function<bool(std::string_view)>& on_body) const {
    const std::string& method0 = req.method.empty() ? std::string("GET") : req.method;
    auto loaded = curl::Load();
    if (!loaded) return base::Fail(UrlError(method0, req.url, loaded.error()));
    const curl::Lib* lib = *loaded;

    for (const auto& [name, value] : req.headers.items) {
        if (!ValidHeaderName(name)) {
            return base::Fail(UrlError(
                method0, req.url,
                Invalid(fmt::format("net/http: invalid header field name {}", base::Quote(name)))));
        }
        // The value may be a secret: never show it.
        if (!ValidHeaderText(value)) {
            return base::Fail(
                UrlError(method0, req.url,
                         Invalid(fmt::format("net/http: invalid header field value for {}",
                                             base::Quote(name)))));
        }
    }

    const sys::Env& env = *env_;
    const ProxyConfig proxy_cfg = ProxyConfig::FromEnv(env);
    const certs::Settings ca_settings{env.Get("SSL_CERT_FILE"), env.Get("SSL_CERT_DIR")};

    auto first = ParseUrl(lib, req.url);
    if (!first) return base::Fail(first.error());

    const auto start = base::SteadyClock::now();
    const std::optional<base::SteadyTime> client_deadline =
        opts_.timeout > base::Duration::zero() ? std::optional(start + opts_.timeout)
                                               : std::nullopt;
    const std::optional<base::SteadyTime> ctx_deadline = ctx.Deadline();
    // Which limit ends the exchange when time runs out: the context's deadline (an error
    // that Is ErrDeadlineExceeded) or the client's own time-out.
    const bool ctx_binds = ctx_deadline && (!client_deadline || *ctx_deadline <= *client_deadline);

    Hop hop{*first, method0, req.body ? &*req.body : nullptr, true};
    const std::string initial_origin = first->Origin();

    for (int redirects = 0;; ++redirects) {
        const std::string& url = hop.url.text;
        auto fail = [&](base::Error cause) {
            return base::Fail(UrlError(method0, url, std::move(cause)));
        };
        auto timed_out = [&](bool have_status) {
            if (ctx_binds) return fail(ctx.Err() ? ctx.Err() : base::ErrDeadlineExceeded());
            return fail(base::Error::Wrapped(
                have_status
                    ? "context deadline exceeded (Client.Timeout or context cancellation while "
                      "reading body)"
                    : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                ErrClientTimeout()));
        };

        if (auto e = CheckTarget(hop.url)) return fail(e);
        if (auto e = ctx.Err()) return fail(e);

        auto now = base::SteadyClock::now();
        std::optional<base::SteadyTime> limit = client_deadline;
        if (ctx_deadline && (!limit || *ctx_deadline < *limit)) limit = ctx_deadline;
        long timeout_ms = 0;
        if (limit) {
            if (*limit <= now) return timed_out(false);
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - now).count();
            timeout_ms = static_cast<long>(std::max<long long>(1, left));
        }

        auto proxy = ProxyFor(proxy_cfg, hop.url.scheme, hop.url.host, hop.url.port);
        if (!proxy) return fail(proxy.error());
        if (!proxy->empty()) {
            if (auto e = CheckProxy(lib, *proxy, ProxyVariable(proxy_cfg, hop.url.scheme))) {
                return fail(e);
            }
        }

        Lane* lane = LanePool::Get().Acquire(lib, hop.url.Origin() + "|" + *proxy);
        if (lane == nullptr) return fail(base::Error::New("cannot create a libcurl handle"));
        lane->origin = hop.url.Origin() + "|" + *proxy;
        // The lane gets a fresh easy handle for its next transfer; the connections stay in
        // its multi handle. A reset handle is not enough: libcurl 7.88.1 keeps a pointer
        // to the previous transfer's freed header block, and a folded first header line of
        // the next response is appended to it (heap use after free).
        base::ScopeExit guard([lib, lane] {
            lib->easy_cleanup(lane->easy);
            lane->easy = lib->easy_init();
            if (lane->easy == nullptr) {
                LanePool::Destroy(lib, lane);
                return;
            }
            LanePool::Get().Release(lib, lane);
        });
        CURL* e = lane->easy;

        Transfer t;
        t.on_head = &on_head;
        t.on_body = &on_body;
        t.follow_redirects = opts_.max_redirects > 0;
        t.max_body = opts_.max_body;

        const std::string& m = hop.method;
        static const std::string kEmpty;
        const std::string* body = hop.body;
        // Go sends "Content-Length: 0" for a POST, PUT or PATCH without a body.
        if (!body && (m == "POST" || m == "PUT" || m == "PATCH")) body = &kEmpty;

        SList headers(lib);
        bool ok = true;
        for (const auto& [name, value] : req.headers.items) {
            if (!hop.send_auth && (SameName(name, "Authorization") || SameName(name, "Cookie")))
                continue;
            if (hop.body_dropped && SameName(name, "Content-Type")) continue;
            // "Name;" is libcurl's way to send a header with an empty value.
            ok = ok && headers.Add(value.empty() ? name + ";" : name + ": " + value);
        }
        // libcurl adds these on its own; Go's client does not.
        ok = ok && headers.Add("Expect:");
        if (!req.headers.Has("Accept")) ok = ok && headers.Add("Accept:");
        if (body && !req.headers.Has("Content-Type")) ok = ok && headers.Add("Content-Type:");
        if (!ok) return fail(base::Error::New("out of memory"));

        t.gzip_requested = !req.headers.Has("Accept-Encoding") && hop.method != "HEAD";

        lib->easy_setopt(e, CURLOPT_URL, url.c_str());
        // The path goes out as built: libcurl would otherwise resolve "." and ".." in it.
        lib->easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
        lib->easy_setopt(e, CURLOPT_SHARE, lib->share);
        lib->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        lib->easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
        lib->easy_setopt(e, CURLOPT_HEADERFUNCTION, Guarded<OnHeader>);
        lib->easy_setopt(e, CURLOPT_HEADERDATA, &t);
        lib->easy_setopt(e, CURLOPT_WRITEFUNCTION, Guarded<OnBody>);
        lib->easy_setopt(e, CURLOPT_WRITEDATA, &t);
        lib->easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        lib->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        lib->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        lib->easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        lib->easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
        lib->easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout_ms);
        // The environment is read by our own rules above, never by libcurl.
        lib->easy_setopt(e, CURLOPT_PROXY, proxy->c_str());
        lib->easy_setopt(e, CURLOPT_NOPROXY, "");
        // Certificates are read for the first TLS connection, never for plain HTTP.
        certs::Trust trust;  // in use until the transfer ends
        if (hop.url.scheme == "https" || base::AsciiLower(*proxy).starts_with("https://")) {
            auto chosen = certs::Choose(ca_settings);
            if (!chosen) return fail(chosen.error());
            trust = std::move(*chosen);
            if (auto err = certs::Apply(lib, e, trust)) return fail(err);
        }
        if (t.gzip_requested) lib->easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");

        if (body) {
            lib->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            lib->easy_setopt(e, CURLOPT_POSTFIELDS, body->data());
            if (m != "POST") lib->easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
        } else if (m == "HEAD") {
            lib->easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (m != "GET") {
            lib->easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
        }

        if (auto refused = lib->SetoptError(e)) return fail(refused);

        // Run the transfer, looking at the context between socket events.
        base::Error ctx_err;
        CURLcode result = CURLE_OK;
        CURLMcode mc = lib->multi_add_handle(lane->multi, e);
        if (mc != CURLM_OK) return fail(base::Error::New(lib->multi_strerror(mc)));
        for (;;) {
            int running = 0;
            mc = lib->multi_perform(lane->multi, &running);
            if (mc != CURLM_OK || running == 0) break;
            if ((ctx_err = ctx.Err())) break;
            int fds = 0;
            mc = lib->multi_poll(lane->multi, nullptr, 0, kPollMillis, &fds);
            if (mc != CURLM_OK) break;
        }
        if (!ctx_err && mc == CURLM_OK) {
            int queued = 0;
            while (CURLMsg* msg = lib->multi_info_read(lane->multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) result = msg->data.result;
            }
        }
        lib->multi_remove_handle(lane->multi, e);

        if (ctx_err) return fail(ctx_err);
        if (t.thrown) return fail(ThrownError(t.thrown));
        if (mc != CURLM_OK) return fail(base::Error::New(lib->multi_strerror(mc)));
        if (result == CURLE_WRITE_ERROR && t.stopped_by_head) return std::move(t.resp);
        if (result == CURLE_WRITE_ERROR && t.aborted_by_body) {
            return fail(base::Error::New("response body handler stopped the transfer"));
        }
        if (result == CURLE_WRITE_ERROR && t.too_large) {
            return fail(base::Error::Wrapped(
                fmt::format("response body larger than {}", SizeText(opts_.max_body)),
                ErrBodyTooLarge()));
        }
        if (result == CURLE_OPERATION_TIMEDOUT) {
            if (auto e2 = ctx.Err()) return fail(e2);
            return timed_out(t.resp.status != 0);
        }
        if (result != CURLE_OK) {
            std::string why = MaskProxyUserInfo(
                t.errbuf[0] ? std::string(t.errbuf) : lib->easy_strerror(result), *proxy);
            // Schannel (Windows) cannot match a certificate's addresses to an IP address in
            // the URL, however the certificate names it.
            if (why.find("failed to match connection hostname (") != std::string::npos)
                why +=
                    "; on Windows, connect by the host name the certificate names, not by "
                    "its IP address";
            base::Error err = UrlError(method0, url, base::Error::New(why));
            long sent = 0;
            if (redirects == 0 && lib->easy_getinfo(e, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK &&
                sent == 0) {
                err = base::Error(std::make_shared<NotSentError>(std::move(err)));
            }
            return base::Fail(std::move(err));
        }
        if (!t.FinishHead()) return std::move(t.resp);
        if (!t.discard) return std::move(t.resp);

        // A redirect to follow.
        char* loc = nullptr;
        lib->easy_getinfo(e, CURLINFO_REDIRECT_URL, &loc);
        if (loc == nullptr) {
            return fail(base::Error::New(fmt::format("failed to parse Location header {}",
                                                     base::Quote(t.resp.headers.Get("Location")))));
        }
        std::string next(loc);
        if (redirects + 1 > opts_.max_redirects) {
            return fail(
                base::Error::New(fmt::format("stopped after {} redirects", opts_.max_redirects)));
        }
        auto next_url = ParseUrl(lib, next);
        if (!next_url) return fail(next_url.error());
        if (t.resp.status == 301 || t.resp.status == 302 || t.resp.status == 303) {
            if (hop.method != "GET" && hop.method != "HEAD") hop.method = "GET";
            hop.body_dropped = hop.body_dropped || hop.body != nullptr;
            hop.body = nullptr;
        }
        hop.url = *next_url;
        // The token goes only back to the origin it was meant for.
        hop.send_auth = hop.url.Origin() == initial_origin;
    }
}

}  // namespace net

namespace net {

// Applies the same parsing and target rules as Stream without sending anything. libcurl is still
// loaded, since its URL parser does the work, and a failure to load it is returned as the error.
base::Error CheckURL(const std::string& url) {
    auto loaded = curl::Load();
    if (!loaded) return loaded.error();
    auto parsed = ParseUrl(*loaded, url);
    if (!parsed) return parsed.error();
    return CheckTarget(*parsed);
}

}  // namespace net
