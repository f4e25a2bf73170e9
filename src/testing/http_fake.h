#pragma once
// HTTP stand-ins for the tests (test-only): the HTTP fake, plain or HTTPS with a certificate
// made at start-up, on 127.0.0.1; and a raw server that records request heads exactly as they
// arrive, which also plays a forward proxy. HTTPS needs cpp-httplib built with OpenSSL;
// without it (the Windows tests) the fake serves plain HTTP only.

#include <httplib.h>
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/raw_socket.h"

namespace testkit {

struct Seen {
    std::string method;
    std::string target;  // as sent: path and query, still escaped
    std::string body;
    httplib::Headers headers;
    int remote_port = 0;

    bool Has(const std::string& h) const { return headers.find(h) != headers.end(); }
    std::string Header(const std::string& h) const {
        auto it = headers.find(h);
        return it == headers.end() ? std::string() : it->second;
    }
};

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// A self-signed certificate for localhost and 127.0.0.1.
struct TestCert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string pem;
    std::string path;  // the PEM in a file, for SSL_CERT_FILE

    TestCert() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
        X509_sign(cert, key, EVP_sha256());

        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<size_t>(n));
        BIO_free(bio);

        char tmpl[] = "/tmp/vantyx-api-test-cert-XXXXXX";
        int fd = ::mkstemp(tmpl);
        path = tmpl;
        if (fd >= 0) {
            (void)!::write(fd, pem.data(), pem.size());
            ::close(fd);
        }
    }
    ~TestCert() { ::unlink(path.c_str()); }
};
#endif

// The one in-process HTTP fake of the tests. Register replies per "METHOD target" (the
// path with its query, as sent; a key without the query matches any query), or take
// every request in a handler of your own; every request is recorded; Unused() names the
// registered routes whose replies were not all given (RunCases fails a case on them).
class HttpFake {
  public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // A server of one's own on 127.0.0.1, stopped with the object. Idle keep-alive
    // connections are closed after `keep_alive` seconds, which stopping waits for.
    explicit HttpFake(bool tls = false, int keep_alive = 1) : tls_(tls) { Start(keep_alive); }
    ~HttpFake() {
        if (owned_thread_) {
            srv_->stop();
            owned_thread_->join();
        }
    }
    HttpFake(const HttpFake&) = delete;
    HttpFake& operator=(const HttpFake&) = delete;

    // Servers shared by all tests of a binary, never stopped (stopping waits for idle
    // keep-alive connections): plain HTTP and HTTPS (certificate: Cert()).
    static HttpFake& Plain() {
        static HttpFake* s = new HttpFake(false, 5, Shared{});
        return *s;
    }
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    static HttpFake& Tls() {
        static HttpFake* s = new HttpFake(true, 5, Shared{});
        return *s;
    }
    static TestCert& Cert() {
        static TestCert c;  // its file is removed at exit
        return c;
    }
#endif

    int port() const {
        return port_;
    }
    std::string url() const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
    }

    // "GET /v1/projects" answers these replies in turn; the last one repeats.
    void On(const std::string& key, std::vector<Reply> replies) {
        std::lock_guard<std::mutex> lock(mu_);
        const size_t total = replies.size();
        routes_[key] = Route{std::move(replies), total, 0};
    }
    void On(const std::string& key, std::string body, int status = 200) {
        On(key, std::vector<Reply>{{status, std::move(body)}});
    }

    // Forgets the routes, the handler and the requests seen: a test starts here.
    void Reset() {
        Reset(nullptr);
    }
    // The same, and answers every request with h instead of the routes.
    void Reset(Handler h) {
        std::lock_guard<std::mutex> lock(mu_);
        handler_ = std::move(h);
        routes_.clear();
        seen_.clear();
        ports_before_ = ports_;
    }
    // Forgets the requests seen only.
    void ClearLog() {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.clear();
    }

    std::vector<Seen> requests() const {
        std::lock_guard<std::mutex> lock(mu_);
        return seen_;
    }
    // "METHOD target" of every request, in order.
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        for (const auto& r : requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
    // The registered routes whose replies were not all given: never reached, or reached
    // fewer times than they have replies ("GET /x (1 of 3 replies given)").
    std::vector<std::string> Unused() const {
        std::lock_guard<std::mutex> lock(mu_);
        std::vector<std::string> out;
        for (const auto& [key, route] : routes_) {
            if (route.given >= route.total) continue;
            out.push_back(key);
            if (route.given > 0)
                out.back() += " (" + std::to_string(route.given) + " of " +
                              std::to_string(route.total) + " replies given)";
        }
        return out;
    }
    // Connections opened since Reset.
    int NewConnections() const {
        std::lock_guard<std::mutex> lock(mu_);
        int n = 0;
        for (int p : ports_) n += ports_before_.count(p) ? 0 : 1;
        return n;
    }

    httplib::Server& server() {
        return *srv_;
    }

  private:
    struct Shared {};
    struct Route {
        std::vector<Reply> replies;  // from the next one on; the last one stays
        size_t total = 0;            // as registered
        size_t given = 0;            // requests answered
    };

    HttpFake(bool tls, int keep_alive, Shared) : tls_(tls) {
        Start(keep_alive, false);
    }

    void Start(int keep_alive, bool owned = true) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        if (tls_) srv_ = std::make_unique<httplib::SSLServer>(Cert().cert, Cert().key);
#endif
        if (!srv_) srv_ = std::make_unique<httplib::Server>();
        srv_->set_keep_alive_max_count(100000);
        srv_->set_keep_alive_timeout(keep_alive);
        srv_->set_tcp_nodelay(true);  // else Nagle delays every split response by 40 ms
        auto route = [this](const httplib::Request& req, httplib::Response& res) {
            Handle(req, res);
        };
        srv_->Get(".*", route);
        srv_->Post(".*", route);
        srv_->Put(".*", route);
        srv_->Patch(".*", route);
        srv_->Delete(".*", route);
        srv_->Options(".*", route);
        port_ = srv_->bind_to_any_port("127.0.0.1");
        auto loop = [this] { srv_->listen_after_bind(); };
        if (owned) {
            owned_thread_ = std::make_unique<std::thread>(loop);
        } else {
            shared_thread_ = new std::thread(loop);  // runs until the process ends
        }
        // stop() is lost on a server whose loop has not started yet.
        while (!srv_->is_running()) std::this_thread::yield();
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        Handler h;
        Reply reply{404, R"({"error":"not found"})"};
        {
            std::lock_guard<std::mutex> lock(mu_);
            seen_.push_back(Seen{req.method, req.target, req.body, req.headers, req.remote_port});
            ports_.insert(req.remote_port);
            h = handler_;
            if (!h) {
                auto it = routes_.find(req.method + " " + req.target);
                if (it == routes_.end()) it = routes_.find(req.method + " " + req.path);
                if (it != routes_.end() && !it->second.replies.empty()) {
                    auto& queue = it->second.replies;
                    ++it->second.given;
                    reply = queue.front();
                    if (queue.size() > 1) queue.erase(queue.begin());
                }
            }
        }
        if (h) {
            h(req, res);
            return;
        }
        res.status = reply.status;
        res.set_content(reply.body, reply.content_type);
    }

    bool tls_;
    std::unique_ptr<httplib::Server> srv_;
    std::unique_ptr<std::thread> owned_thread_;
    std::thread* shared_thread_ = nullptr;  // kept reachable: never joined
    int port_ = 0;
    mutable std::mutex mu_;
    Handler handler_;
    std::map<std::string, Route> routes_;
    std::vector<Seen> seen_;
    std::set<int> ports_;
    std::set<int> ports_before_;
};

// A raw server for one test that records the request heads exactly as they arrive and
// answers every request itself with a fixed JSON body; as a forward proxy it refuses
// CONNECT tunnels with 403.
class RawServer {
  public:
    RawServer() {
        fd_ = sock::ListenLoopback(port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~RawServer() {
        stop_ = true;
        sock::ShutdownAndClose(fd_);
        thread_.join();
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url() const { return "http://" + address(); }
    std::vector<std::string> request_heads() const {
        std::lock_guard<std::mutex> lock(mu_);
        return heads_;
    }

  private:
    void Run() {
        while (!stop_) {
            sock::Handle c = sock::Accept(fd_);
            if (c == sock::kInvalid) return;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                long n = sock::Read(c, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            // Read the body too, so that closing never resets the connection under the
            // client while it is still sending.
            size_t end = head.find("\r\n\r\n");
            size_t want = 0;
            std::string lower = head.substr(0, end);
            for (auto& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (auto cl = lower.find("\r\ncontent-length:"); cl != std::string::npos) {
                want = std::stoul(lower.substr(cl + 17));
            }
            size_t have = end == std::string::npos ? 0 : head.size() - end - 4;
            while (have < want) {
                long n = sock::Read(c, buf, sizeof buf);
                if (n <= 0) break;
                have += static_cast<size_t>(n);
            }
            {
                std::lock_guard<std::mutex> lock(mu_);
                heads_.push_back(head.substr(0, end == std::string::npos ? head.size() : end + 4));
            }
            std::string resp;
            if (head.starts_with("CONNECT ")) {
                resp = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else {
                std::string body = R"({"user":{"id":"via-proxy","email":"p@example.com"}})";
                resp =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                    "Content-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
            }
            sock::WriteAll(c, resp.data(), resp.size());
            sock::Close(c);
        }
    }

    sock::Handle fd_ = sock::kInvalid;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<std::string> heads_;
};

}  // namespace testkit
