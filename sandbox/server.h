#pragma once
// The HTTP side of vantyx-sandbox: serves a Platform on 127.0.0.1 (plain or TLS), keeps
// a log of the requests it saw, injects faults, and answers the admin paths under
// "/_sandbox/" (see README.md).

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace sandbox {

struct ServerOptions {
    int port = 0;          // 0: a free port
    bool tls = false;      // serve HTTPS with a certificate made at start
    bool verbose = false;  // one line per request on standard error
};

// A rule of fault injection, matched against requests outside "/_sandbox/".
struct Fault {
    int64_t id = 0;
    std::string method;  // "" matches every method
    std::string path;    // prefix of the raw path; "" matches every path
    std::string match;   // regular expression searched in the raw target (path and query)
    std::optional<std::regex> match_re;
    int64_t times = 1;                // matching requests still to take; 0 means without end
    int status = 0;                   // answer with this status instead of the platform; 0: don't
    std::string retry_after;          // "Retry-After" of that answer
    std::optional<std::string> body;  // its body; a JSON error by default
    std::string content_type;
    int64_t delay_ms = 0;   // wait before answering
    bool truncate = false;  // send only half of the body, then close the connection
    bool drop = false;      // close the connection without any answer
    int64_t repeat = 1;     // the body sent this many times over (streamed)
    std::string prefix;     // sent once before the repeated body (e.g. `{"applications":[`)
    std::string suffix;     // sent once after it
    bool gzip = false;      // the body sent gzip-encoded, whatever the request accepts
    int64_t hits = 0;

    static std::expected<Fault, std::string> FromJson(const Json& j);
    Json ToJson() const;
};

class Server {
  public:
    explicit Server(Platform& platform);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 and, with TLS, writes the certificate into a fresh temporary
    // directory (removed by the destructor).
    std::expected<void, std::string> Bind(const ServerOptions& opts);
    int port() const { return port_; }
    std::string base_url() const;
    std::string ca_file() const { return ca_file_; }

    // Serves until Stop(); false when the accept loop failed.
    bool Run();
    void Stop();

  private:
    void Serve(const httplib::Request& hreq, httplib::Response& hres, const std::string& body);
    void Admin(const Request& req, httplib::Response& hres);

    Platform& platform_;
    std::unique_ptr<httplib::Server> http_;
    ServerOptions opts_;
    int port_ = 0;
    std::string cert_dir_;
    std::string ca_file_;

    std::mutex mu_;  // guards the request log and the faults
    std::vector<Json> requests_;
    int64_t next_seq_ = 1;
    std::vector<Fault> faults_;
    int64_t next_fault_ = 1;
};

}  // namespace sandbox
