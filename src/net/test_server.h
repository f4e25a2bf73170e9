#pragma once
// Local servers for the HTTP tests of net and api (included by *_test.cpp only): a stub HTTP server
// and a stub HTTPS server with a certificate made at start-up, both on 127.0.0.1, shared by all
// tests of the binary; and a tiny forward proxy that records what reaches it.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace net::testing {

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

class StubServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // The shared plain-HTTP server.
    static StubServer& Plain() {
        static StubServer* s = new StubServer(false);
        return *s;
    }
    // The shared HTTPS server (certificate: Cert()).
    static StubServer& Tls() {
        static StubServer* s = new StubServer(true);
        return *s;
    }
    static TestCert& Cert() {
        static TestCert c;  // its file is removed at exit
        return c;
    }

    int port() const { return port_; }
    std::string url() const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
    }

    // Starts a test: forgets earlier requests and answers every request with h.
    void Reset(Handler h) {
        std::lock_guard<std::mutex> lock(mu_);
        handler_ = std::move(h);
        seen_.clear();
        ports_before_ = ports_;
    }

    std::vector<Seen> requests() const {
        std::lock_guard<std::mutex> lock(mu_);
        return seen_;
    }

    // Connections opened since Reset.
    int NewConnections() const {
        std::lock_guard<std::mutex> lock(mu_);
        int n = 0;
        for (int p : ports_) n += ports_before_.count(p) ? 0 : 1;
        return n;
    }

    httplib::Server& server() { return *srv_; }

  private:
    explicit StubServer(bool tls) : tls_(tls) {
        if (tls) {
            srv_ = std::make_unique<httplib::SSLServer>(Cert().cert, Cert().key);
        } else {
            srv_ = std::make_unique<httplib::Server>();
        }
        srv_->set_keep_alive_max_count(100000);
        srv_->set_keep_alive_timeout(5);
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
        thread_ = new std::thread([this] { srv_->listen_after_bind(); });
        while (!srv_->is_running()) std::this_thread::yield();
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        Handler h;
        {
            std::lock_guard<std::mutex> lock(mu_);
            seen_.push_back(Seen{req.method, req.target, req.body, req.headers, req.remote_port});
            ports_.insert(req.remote_port);
            h = handler_;
        }
        if (h) {
            h(req, res);
        } else {
            res.status = 404;
        }
    }

    bool tls_;
    std::unique_ptr<httplib::Server> srv_;
    std::thread* thread_ = nullptr;  // runs until the process ends
    int port_ = 0;
    mutable std::mutex mu_;
    Handler handler_;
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
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~RawServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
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
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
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
                ssize_t n = ::read(c, buf, sizeof buf);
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
            (void)!::write(c, resp.data(), resp.size());
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<std::string> heads_;
};

}  // namespace net::testing
