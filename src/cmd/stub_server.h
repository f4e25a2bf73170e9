#pragma once
// A recording stand-in for the platform API, for in-process command tests: canned JSON
// bodies per "METHOD path", every request logged.

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cmd::testing {

struct Request {
    std::string method;
    std::string path;  // with the query, as sent
    std::string body;
    httplib::Headers headers;
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

class StubServer {
  public:
    struct Reply {
        int status = 200;
        std::string body;
    };

    StubServer() {
        server_.set_keep_alive_timeout(1);
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::string target = req.path;
            if (!req.params.empty()) {
                target += "?";
                bool first = true;
                for (const auto& [k, v] : req.params) {
                    if (!first) target += "&";
                    first = false;
                    target += k + "=" + v;
                }
            }
            Reply reply{404, R"({"error":"not found"})"};
            {
                std::lock_guard<std::mutex> lock(mu_);
                requests_.push_back({req.method, target, req.body, req.headers});
                auto key = req.method + " " + target;
                auto it = routes_.find(key);
                if (it == routes_.end()) it = routes_.find(req.method + " " + req.path);
                if (it != routes_.end()) {
                    auto& queue = it->second;
                    reply = queue.front();
                    if (queue.size() > 1) queue.erase(queue.begin());
                }
            }
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.Patch(".*", handler);
        server_.Delete(".*", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~StubServer() {
        server_.stop();
        thread_.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // "GET /v1/projects" (path with or without the query) answers these replies in turn;
    // the last one repeats.
    void On(const std::string& key, std::vector<Reply> replies) {
        std::lock_guard<std::mutex> lock(mu_);
        routes_[key] = std::move(replies);
    }
    void On(const std::string& key, std::string body, int status = 200) {
        On(key, std::vector<Reply>{{status, std::move(body)}});
    }

    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> lock(mu_);
        return requests_;
    }
    // "METHOD path" of every request, in order.
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        for (const auto& r : requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
    // Forgets every route and the log (servers are shared by the tests of a binary, as
    // stopping one waits for idle keep-alive connections).
    void Reset() {
        std::lock_guard<std::mutex> lock(mu_);
        routes_.clear();
        requests_.clear();
    }
    static StubServer& Shared() {
        static StubServer* s = new StubServer();
        return *s;
    }
    void ClearLog() {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.clear();
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    std::map<std::string, std::vector<Reply>> routes_;
    std::vector<Request> requests_;
};

}  // namespace cmd::testing
