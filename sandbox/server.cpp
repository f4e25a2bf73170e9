/*
 * Answers HTTP or HTTPS requests on the loopback address by passing them to a Platform, while
 * logging them and letting injected faults alter or replace the answer. Bind has to succeed before
 * Run, because it creates the listener, registers the handlers and fixes the port. Requests from
 * the library's worker threads converge on Serve, which hands "/_sandbox" paths to Admin and
 * treats the rest as platform traffic. Serve logs a request and picks its fault in one locked
 * step, works out the answer unlocked, then locks again to fill in the logged status. Admin reads
 * and changes the same log and fault list, so both methods take mu_ around them.
 */
#include "server.h"

#include "bulk.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tls.h"

namespace sandbox {

namespace {

// Going over this limit drops the oldest tenth at once: the 10001st entry leaves 9001. The cost of
// shifting the vector is thus paid once per thousand requests or so, not on each one.
constexpr size_t kMaxLoggedRequests = 10000;

// std::tolower is undefined for negative values other than EOF, so bytes above 127 have to pass
// through unsigned char first.
std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Request bodies and headers can hold arbitrary bytes, and dump() throws on invalid UTF-8 by
// default. The replace handler writes U+FFFD instead, so the log can still be sent.
std::string DumpJson(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void SendJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(DumpJson(body), "application/json; charset=utf-8");
}

void SendError(httplib::Response& res, int status, const std::string& msg) {
    SendJson(res, status, Json{{"error", msg}});
}

// Gives the port in host byte order, the form httplib uses in its request. Other address families,
// such as Unix sockets, give 0, which no connected TCP socket has as its port.
uint16_t SockPort(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return 0;
}

// cpp-httplib does not hand the socket to handlers; find it by its two ports and shut it
// down, so that the client gets no answer at all.
void DropConnection(const httplib::Request& req) {
    // With an error code, a directory that cannot be opened gives an end iterator instead of an
    // exception, and the loop has no rounds.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage local{}, peer{};
        socklen_t ln = sizeof local, pn = sizeof peer;
        // Fails for descriptors that are not sockets, such as files and pipes, which skips them.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ln) != 0) continue;
        if (SockPort(local) != req.local_port) continue;
        // The listening socket shares the local port but has no peer, so it is passed over here.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pn) != 0) continue;
        if (SockPort(peer) != req.remote_port) continue;
        // The descriptor still belongs to httplib, which closes it later. Closing it here would
        // free the number for reuse, and the library's own close could then hit an unrelated
        // descriptor.
        shutdown(fd, SHUT_RDWR);
        return;
    }
}

// substr clamps to the length of s, so a string shorter than the prefix simply compares unequal.
// An empty prefix matches everything, which Serve relies on for faults without a path.
bool Starts(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Faults

std::expected<Fault, std::string> Fault::FromJson(const Json& j) {
    // Stops at the first problem and returns its message. Members that are absent or null keep the
    // defaults of Fault.
    if (!j.is_object()) return std::unexpected("a fault must be a JSON object");
    Fault f;
    // This helper and the next two return a message on failure and nullopt on success, so a filled
    // optional means an error at the call sites.
    auto text = [&](const char* key, std::string& out) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return std::nullopt;
        if (!it->is_string()) return std::string(key) + " must be a string";
        out = it->get<std::string>();
        return std::nullopt;
    };
    // The type test comes first because get() throws on a string, and it also refuses 2.0, which
    // is stored as a float. Unsigned values too large for int64_t turn negative in the conversion
    // and fail the lower bound, since the bounds passed below start at 0 or 1.
    auto integer = [&](const char* key, int64_t& out, int64_t lo,
                       int64_t hi) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return std::nullopt;
        if (!it->is_number_integer() || it->get<int64_t>() < lo || it->get<int64_t>() > hi)
            return std::string(key) + " must be an integer from " + std::to_string(lo) + " to " +
                   std::to_string(hi);
        out = it->get<int64_t>();
        return std::nullopt;
    };
    auto boolean = [&](const char* key, bool& out) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return std::nullopt;
        if (!it->is_boolean()) return std::string(key) + " must be a boolean";
        out = it->get<bool>();
        return std::nullopt;
    };
    // Refusing unknown names turns a misspelling into an error instead of a fault that quietly
    // does something else. "id" and "hits" are refused as well, so the output of ToJson cannot be
    // posted back unchanged.
    for (auto it = j.begin(); it != j.end(); ++it) {
        static const char* const known[] = {"method",   "path",        "match", "times",
                                            "status",   "retry_after", "body",  "content_type",
                                            "delay_ms", "truncate",    "drop",  "repeat",
                                            "gzip",     "prefix",      "suffix"};
        if (std::find_if(std::begin(known), std::end(known),
                         [&](const char* k) { return it.key() == k; }) == std::end(known))
            return std::unexpected("unknown member \"" + it.key() + "\"");
    }
    // The integer helper writes an int64_t, so the status goes through a local and is narrowed
    // once its range is known.
    int64_t status = 0;
    std::string body;
    if (auto e = text("method", f.method)) return std::unexpected(*e);
    if (auto e = text("path", f.path)) return std::unexpected(*e);
    if (auto e = text("match", f.match)) return std::unexpected(*e);
    if (auto e = integer("times", f.times, 0, 1000000)) return std::unexpected(*e);
    if (auto e = integer("status", status, 0, 599)) return std::unexpected(*e);
    if (auto e = text("content_type", f.content_type)) return std::unexpected(*e);
    if (auto e = integer("delay_ms", f.delay_ms, 0, 600000)) return std::unexpected(*e);
    if (auto e = boolean("truncate", f.truncate)) return std::unexpected(*e);
    if (auto e = boolean("drop", f.drop)) return std::unexpected(*e);
    // The limit is 4294967296. The shift is done on int64_t because shifting a 32-bit int by 32 is
    // undefined.
    if (auto e = integer("repeat", f.repeat, 1, int64_t{1} << 32)) return std::unexpected(*e);
    if (auto e = boolean("gzip", f.gzip)) return std::unexpected(*e);
    if (auto e = text("prefix", f.prefix)) return std::unexpected(*e);
    if (auto e = text("suffix", f.suffix)) return std::unexpected(*e);
    // An integer such as 5 becomes "5", while a string is kept as given, which leaves room for the
    // date form of the header.
    if (auto it = j.find("retry_after"); it != j.end() && !it->is_null()) {
        if (it->is_number_integer())
            f.retry_after = std::to_string(it->get<int64_t>());
        else if (it->is_string())
            f.retry_after = it->get<std::string>();
        else
            return std::unexpected("retry_after must be a string or an integer");
    }
    // An empty string still fills the optional, so "body": "" asks for an empty body, whereas null
    // or no member leaves the default error in place.
    if (auto it = j.find("body"); it != j.end() && !it->is_null()) {
        if (it->is_string())
            f.body = it->get<std::string>();
        else
            f.body = DumpJson(*it);  // a JSON value is sent as JSON
    }
    // The range check above lets 0 through, meaning no status override, so 1 to 99 have to be
    // refused separately.
    if (status != 0 && status < 100) return std::unexpected("status must be from 100 to 599");
    f.status = static_cast<int>(status);
    // Serve compares methods exactly, so "post" is stored as "POST" here.
    f.method = [&] {
        std::string m = f.method;
        for (char& ch : m) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return m;
    }();
    // Compiling here reports a bad pattern to whoever posts the fault and spares Serve from
    // compiling it per request. The text stays in match for ToJson.
    if (!f.match.empty()) {
        try {
            f.match_re.emplace(f.match, std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            return std::unexpected("match is not a valid regular expression: " +
                                   std::string(e.what()));
        }
    }
    // Members that only shape a body do not count: {"repeat":3} is refused, but
    // {"repeat":3,"status":200} is accepted.
    if (f.status == 0 && f.delay_ms == 0 && !f.truncate && !f.drop)
        return std::unexpected("a fault needs one of status, delay_ms, truncate or drop");
    // A dropped connection sends nothing, so a status or half a body would contradict it. delay_ms
    // remains allowed and holds the connection before it is cut.
    if (f.drop && (f.status != 0 || f.truncate))
        return std::unexpected("drop cannot be combined with status or truncate");
    return f;
}

// Leaves out most members that are at their defaults. "times" is the count still to go, not the
// one posted, because Serve lowers it with each match.
Json Fault::ToJson() const {
    Json j;
    j["id"] = id;
    if (!method.empty()) j["method"] = method;
    if (!path.empty()) j["path"] = path;
    if (!match.empty()) j["match"] = match;
    j["times"] = times;
    if (status) j["status"] = status;
    if (!retry_after.empty()) j["retry_after"] = retry_after;
    if (body) j["body"] = *body;
    if (!content_type.empty()) j["content_type"] = content_type;
    if (delay_ms) j["delay_ms"] = delay_ms;
    if (truncate) j["truncate"] = true;
    if (drop) j["drop"] = true;
    if (repeat > 1) j["repeat"] = repeat;
    if (gzip) j["gzip"] = true;
    if (!prefix.empty()) j["prefix"] = prefix;
    if (!suffix.empty()) j["suffix"] = suffix;
    j["hits"] = hits;
    return j;
}

// ---------------------------------------------------------------------------------------
// Server

Server::Server(Platform& platform) : platform_(platform) {}

// cert_dir_ is set only once mkdtemp has made the directory, so without TLS there is nothing to
// remove. The error code keeps a failed removal from throwing out of the destructor.
Server::~Server() {
    if (!cert_dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(cert_dir_, ec);
    }
}

std::expected<void, std::string> Server::Bind(const ServerOptions& opts) {
    opts_ = opts;
    if (opts.tls) {
        auto cert = MakeCertificate();
        if (!cert) return std::unexpected(cert.error());
        http_ = std::make_unique<httplib::SSLServer>(cert->cert.get(), cert->key.get());
        if (!http_->is_valid()) return std::unexpected("TLS server setup failed");
        std::error_code ec;
        std::string tmpl = (std::filesystem::temp_directory_path(ec) / "vantyx-sandbox-XXXXXX");
        // mkdtemp overwrites the X characters with the name it picks, so it needs a writable,
        // null-terminated buffer.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return std::unexpected("create certificate directory failed");
        // Stored right away, so that the destructor removes the directory even if a later step of
        // Bind fails.
        cert_dir_ = buf.data();
        ca_file_ = cert_dir_ + "/ca.pem";
        std::ofstream out(ca_file_, std::ios::binary);
        out << cert->pem;
        // Closing flushes the buffered data, so the test below also catches write errors that show
        // up only then.
        out.close();
        if (!out) return std::unexpected("write " + ca_file_ + " failed");
    } else {
        http_ = std::make_unique<httplib::Server>();
    }
    // Replies go out as headers and body in separate writes; without TCP_NODELAY the body
    // of every reply on a kept-alive connection waits for the client's delayed ACK, as no
    // production server would make it.
    http_->set_tcp_nodelay(true);
    // Short keep-alive: curl reuses connections, and stop() does not wait long for them.
    http_->set_keep_alive_max_count(100);
    http_->set_keep_alive_timeout(1);
    http_->set_payload_max_length(256 << 20);  // release archives of debug builds are large
    // Room for requests held by delay faults besides the idle keep-alive connections.
    http_->new_task_queue = [] { return new httplib::ThreadPool(16); };

    // The handlers keep a pointer to this Server, so it has to stay alive for as long as Run is
    // serving.
    auto plain = [this](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, req.body);
    };
    // Methods that may carry a body read it themselves: cpp-httplib refuses a POST or
    // PATCH without Content-Length, which HTTP allows (it means no body).
    auto with_body = [this](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
        std::string body;
        // Without either header there is no body to read, so the reader is not called and Serve
        // gets an empty string.
        if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
            reader([&](const char* data, size_t len) {
                body.append(data, len);
                return true;
            });
        }
        Serve(req, res, body);
    };
    // In ECMAScript "." does not match line breaks, so ".*" would miss a path containing an
    // encoded newline. This class matches any character.
    const std::string any = "[\\s\\S]*";
    // httplib sends HEAD requests to the Get handlers too, so they also arrive in Serve, with
    // their own method name.
    http_->Get(any, plain);
    http_->Options(any, plain);
    http_->Post(any, with_body);
    http_->Put(any, with_body);
    http_->Patch(any, with_body);
    http_->Delete(any, with_body);

    // With port 0 the system picks a free port. port_ records the real one, which base_url depends
    // on.
    if (opts.port == 0) {
        port_ = http_->bind_to_any_port("127.0.0.1");
        if (port_ < 0) return std::unexpected("bind 127.0.0.1 failed");
    } else {
        if (!http_->bind_to_port("127.0.0.1", opts.port))
            return std::unexpected("bind 127.0.0.1:" + std::to_string(opts.port) + " failed");
        port_ = opts.port;
    }
    return {};
}

std::string Server::base_url() const {
    return std::string(opts_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Blocks the calling thread until the listener stops. http_ is null before Bind, so the order
// matters.
bool Server::Run() {
    return http_->listen_after_bind();
}

// The null test makes a call before Bind do nothing. As Run blocks its own thread, this is called
// from another one.
void Server::Stop() {
    if (http_) http_->stop();
}

void Server::Serve(const httplib::Request& hreq, httplib::Response& hres, const std::string& body) {
    Request req;
    req.method = hreq.method;
    req.target = hreq.target;
    // Lower-case names let the log below fold repeats whatever their spelling: "Accept" and
    // "accept" end up under one key.
    for (const auto& [k, v] : hreq.headers) req.headers.emplace_back(Lower(k), v);
    req.body = body;
    // Without a "?" find returns npos and substr keeps the whole target. "/a?b=1" gives "/a".
    std::string path = req.target.substr(0, req.target.find('?'));
    // Admin requests return before the log and the faults, so even a fault that drops everything
    // can still be cleared. "/_sandboxed" is not an admin path, because the prefix test includes
    // the slash.
    if (path == "/_sandbox" || Starts(path, "/_sandbox/")) {
        Admin(req, hres);
        return;
    }

    int64_t seq = 0;
    std::optional<Fault> fault;
    {
        // One lock covers numbering, matching and logging. Entries therefore stay in seq order,
        // and two simultaneous requests cannot both use up a fault that has one match left.
        std::lock_guard lock(mu_);
        seq = next_seq_++;
        Json entry;
        entry["seq"] = seq;
        entry["method"] = req.method;
        entry["path"] = path;
        size_t q = req.target.find('?');
        entry["query"] = q == std::string::npos ? "" : req.target.substr(q + 1);
        Json headers = Json::object();
        for (const auto& [k, v] : req.headers) {
            // Repeated headers are folded as HTTP allows.
            if (headers.contains(k))
                headers[k] = headers[k].get<std::string>() + ", " + v;
            else
                headers[k] = v;
        }
        entry["headers"] = std::move(headers);
        entry["body"] = req.body;
        // Stays null until the answer is known, so a log read during a delay shows the request as
        // still open.
        entry["status"] = nullptr;
        // The first match in order of creation wins, and a request takes at most one fault. The
        // path is compared without the query, while the expression is searched in the whole
        // target.
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (!it->method.empty() && it->method != req.method) continue;
            if (!Starts(path, it->path)) continue;
            if (it->match_re && !std::regex_search(req.target, *it->match_re)) continue;
            ++it->hits;
            // A copy, because the entry may be erased just below and is used after the lock is
            // released.
            fault = *it;
            entry["fault"] = it->id;
            // A count of 2 drops to 1 and the fault stays; the next match takes it to 0 and erases
            // it. A count that starts at 0 is never lowered, so that fault lasts until it is
            // cleared. Erasing invalidates the iterator, hence the break straight after.
            if (it->times > 0 && --it->times == 0) faults_.erase(it);
            break;
        }
        requests_.push_back(std::move(entry));
        if (requests_.size() > kMaxLoggedRequests)
            requests_.erase(requests_.begin(), requests_.begin() + kMaxLoggedRequests / 10);
    }

    // Sleeps without the lock, so other requests go on meanwhile, though this one occupies a
    // thread of the pool.
    if (fault && fault->delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));

    Reply r;
    // Drop and status faults bypass the platform altogether, so the request has no effect on its
    // state. Status 0 marks a reply that is not to be sent.
    if (fault && fault->drop) {
        DropConnection(hreq);
        r.status = 0;
    } else if (fault && fault->status != 0) {
        r.status = fault->status;
        if (fault->body) {
            r.body = *fault->body;
            // A fault's content_type counts only together with its body; the default error below
            // is sent as JSON regardless.
            r.content_type = fault->content_type.empty() ? "application/json; charset=utf-8"
                                                         : fault->content_type;
        } else {
            r.body = DumpJson(Json{{"error", "injected fault"}});
            r.content_type = "application/json; charset=utf-8";
        }
    } else {
        r = platform_.Handle(req);
    }
    // Applies to the platform's own answers as well, for instance when the fault only adds a
    // delay.
    if (fault && !fault->retry_after.empty())
        r.headers.emplace_back("Retry-After", fault->retry_after);

    {
        // The entry is looked up by number because trimming or clearing the log may have moved or
        // removed it since. The search runs from the back, where recent entries are; if the entry
        // is gone, nothing is updated.
        std::lock_guard lock(mu_);
        for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
            if ((*it)["seq"] == seq) {
                (*it)["status"] = r.status;
                break;
            }
        }
    }
    if (opts_.verbose) {
        std::fprintf(stderr, "%s %s -> %s\n", req.method.c_str(), req.target.c_str(),
                     r.status ? std::to_string(r.status).c_str() : "dropped");
    }
    if (r.status == 0) {
        hres.status = 500;  // never reaches the client: the socket is shut down
        return;
    }

    hres.status = r.status;
    for (const auto& [k, v] : r.headers) hres.set_header(k, v);
    // Takes precedence over repeat, gzip, prefix and suffix, because this branch returns before
    // they are looked at.
    if (fault && fault->truncate) {
        // httplib calls the provider after Serve has returned, so the body needs shared ownership
        // that outlives this frame.
        auto body = std::make_shared<std::string>(std::move(r.body));
        // An 11-byte body declares 11 bytes and sends 5. An empty one declares 1 and sends none,
        // so the reply falls short in that case too.
        size_t declared = std::max<size_t>(body->size(), 1);
        size_t half = body->size() / 2;
        hres.set_content_provider(
            declared, r.content_type.empty() ? "application/octet-stream" : r.content_type,
            [body, half](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0 && half > 0) sink.write(body->data(), half);
                return false;  // ends the connection short of the declared length
            });
        return;
    }
    // Shapes the platform's answer as well as an injected one. Prefix "[", body "1,", repeat 3 and
    // suffix "0]" come to "[1,1,1,0]" before any gzip.
    if (fault &&
        (fault->repeat > 1 || fault->gzip || !fault->prefix.empty() || !fault->suffix.empty())) {
        SetBulkContent(hres, BulkBody{fault->prefix, r.body, fault->repeat, fault->suffix},
                       fault->gzip, r.content_type);
        return;
    }
    // With both empty no content is set, so a reply without a body gets no Content-Type from here.
    if (!r.body.empty() || !r.content_type.empty()) hres.set_content(r.body, r.content_type);
}

// Chooses by the second path segment, the number of segments and the method. "requests" and
// "faults" answer 405 to a wrong method; for the other names it falls through to the 404 at the
// end.
void Server::Admin(const Request& req, httplib::Response& res) {
    std::string path = req.target.substr(0, req.target.find('?'));
    std::vector<std::string> seg = SplitPath(path);  // seg[0] == "_sandbox"
    const std::string& m = req.method;
    // On false the 400 answer has already been set, so the caller just returns. A blank body
    // counts as {}, which for a new fault then fails in FromJson because it asks for nothing.
    auto body_json = [&](Json& out) -> bool {
        if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) {
            out = Json::object();
            return true;
        }
        try {
            out = Json::parse(req.body);
            return true;
        } catch (const Json::exception& e) {
            SendError(res, 400, std::string("request body is not valid JSON: ") + e.what());
            return false;
        }
    };
    std::string what = seg.size() > 1 ? seg[1] : "";

    if (what == "requests" && seg.size() == 2) {
        std::lock_guard lock(mu_);
        if (m == "GET") {
            Json list = Json::array();
            // Entries are copied, so reading the log does not empty it.
            for (const Json& e : requests_) list.push_back(e);
            SendJson(res, 200, Json{{"requests", std::move(list)}});
        } else if (m == "DELETE") {
            requests_.clear();
            res.status = 204;
        } else {
            SendError(res, 405, "method not allowed");
        }
        return;
    }
    if (what == "faults" && seg.size() == 2) {
        if (m == "GET") {
            std::lock_guard lock(mu_);
            Json list = Json::array();
            for (const Fault& f : faults_) list.push_back(f.ToJson());
            SendJson(res, 200, Json{{"faults", std::move(list)}});
        } else if (m == "DELETE") {
            std::lock_guard lock(mu_);
            faults_.clear();
            res.status = 204;
        } else if (m == "POST") {
            Json j;
            if (!body_json(j)) return;
            auto f = Fault::FromJson(j);
            if (!f) {
                SendJson(res, 422, Json{{"errors", {f.error()}}});
                return;
            }
            // Parsing is finished before the lock is taken. Ids keep counting up after faults are
            // cleared, so an old id never comes to mean a new fault.
            std::lock_guard lock(mu_);
            f->id = next_fault_++;
            faults_.push_back(*f);
            SendJson(res, 201, Json{{"fault", f->ToJson()}});
        } else {
            SendError(res, 405, "method not allowed");
        }
        return;
    }
    if (what == "reset" && seg.size() == 2 && m == "POST") {
        // A blank body resets the platform, and any other body is loaded as its new state. If
        // loading fails, the releases, log and faults are left as they were.
        if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) {
            platform_.Reset();
        } else if (auto loaded = platform_.Load(req.body); !loaded) {
            SendJson(res, 422, Json{{"errors", {loaded.error()}}});
            return;
        }
        platform_.ClearReleases();
        std::lock_guard lock(mu_);
        // next_seq_ is not set back, so a request still in progress cannot write its status into a
        // newer entry with the same number.
        requests_.clear();
        faults_.clear();
        SendJson(res, 200, Json{{"reset", true}});
        return;
    }
    if (what == "authorize" && seg.size() == 3 && m == "POST") {
        if (auto ok = platform_.Authorize(seg[2]); !ok) {
            // 410 depends on this exact error text from the platform; with any other wording the
            // answer becomes 404.
            SendError(res, ok.error() == "cli token expired" ? 410 : 404, ok.error());
            return;
        }
        SendJson(res, 200, Json{{"status", "authorized"}});
        return;
    }
    if (what == "state" && seg.size() == 2 && m == "GET") {
        SendJson(res, 200, platform_.Dump());
        return;
    }
    if (what == "config" && seg.size() == 2 && (m == "GET" || m == "POST")) {
        if (m == "GET") {
            SendJson(res, 200, Platform::SettingsJson(platform_.settings()));
            return;
        }
        Json j;
        if (!body_json(j)) return;
        auto s = platform_.Configure(j);
        if (!s) {
            SendJson(res, 422, Json{{"errors", {s.error()}}});
            return;
        }
        SendJson(res, 200, Platform::SettingsJson(*s));
        return;
    }
    if (what == "releases" && seg.size() == 3 && m == "DELETE") {
        platform_.DeleteRelease(seg[2]);
        res.status = 204;
        return;
    }
    if (what == "releases" && seg.size() == 3 && m == "PUT") {
        // The whole name has to match and start with a letter or digit. "app-1.2.zip" passes,
        // while "..", ".hidden" and names containing a slash do not.
        static const std::regex safe("[A-Za-z0-9][A-Za-z0-9._-]*");
        if (!std::regex_match(seg[2], safe)) {
            SendError(res, 422, "release file names are letters, digits, '.', '_' and '-'");
            return;
        }
        platform_.PutRelease(seg[2], req.body);
        res.status = 204;
        return;
    }
    if (what == "shutdown" && seg.size() == 2 && m == "POST") {
        // The answer is set before stopping, and httplib writes it after this handler returns.
        // stop() ends the accept loop, and Run returns once the workers have finished.
        SendJson(res, 202, Json{{"stopping", true}});
        http_->stop();
        return;
    }
    SendError(res, 404, "unknown admin path");
}

}  // namespace sandbox
