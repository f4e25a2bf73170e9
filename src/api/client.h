#pragma once
// The client of the platform API: request building, headers, retries with back-off,
// response decoding, and one typed method per endpoint.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/errors.h"
#include "api/records.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "net/http.h"
#include "net/url.h"
#include "sys/sys.h"

namespace api {

// Query parameters: keys to lists of values.
using net::EncodeQuery;
using net::PathEscape;
using net::Values;

// Destination of a response body: takes the decoded JSON value, returns a decoding error.
using Decoder = std::function<base::Error(const base::json::Value&)>;

// A destination that decodes into dst (a record, a list, RawObject or a JSON value).
template <typename T>
Decoder Into(T& dst) {
    return [&dst](const base::json::Value& v) { return FromJSON(v, dst); };
}

// Destination of a raw 2xx body, for bodies too large to decode into a value tree. Its
// error is returned as it is.
using BodyReader = std::function<base::Error(std::string_view body)>;

// A list as the platform sent it: absent (missing or null) or present, maybe empty.
template <typename T>
using List = std::optional<std::vector<T>>;

// The records of a list, none when it is absent; never a copy (a list may be long).
template <typename T>
const std::vector<T>& Items(const List<T>& list) {
    static const std::vector<T> none;
    return list ? *list : none;
}
// The same, moved out of a list that is no longer needed.
template <typename T>
std::vector<T> Items(List<T>&& list) {
    return list ? std::move(*list) : std::vector<T>{};
}

struct Client {
    std::string BaseURL;    // without a trailing "/"
    std::string Token;      // bearer token; none sent when empty
    std::string ProjectID;  // "X-Vantyx-Project"; none sent when empty
    std::string UserAgent;  // none sent when empty
    // Set by New; a client without them refuses every request.
    std::shared_ptr<const net::HttpClient> HTTP;
    int64_t RetryMax = 0;  // retries after the first attempt
    // Back-off waits and the "now" of Retry-After dates.
    sys::Clock* Clock = nullptr;

    // One API request: BaseURL + path (+ query), body encoded once as compact JSON and
    // sent identically on every attempt, retries on 429/5xx and transport errors.
    // A status outside 2xx fails with an APIError; a 2xx body is decoded into out
    // ("decode response: ..." on failure; an empty body leaves out unchanged).
    // The response comes back with its body already consumed (empty).
    base::Result<net::HttpResponse> DoRaw(
        const base::Context& ctx, std::string_view method, std::string_view path,
        const std::optional<Values>& query = std::nullopt,
        const std::optional<base::json::Value>& body = std::nullopt, const Decoder& out = nullptr,
        const BodyReader& raw = nullptr) const;
    base::Error Do(const base::Context& ctx, std::string_view method, std::string_view path,
                   const std::optional<Values>& query = std::nullopt,
                   const std::optional<base::json::Value>& body = std::nullopt,
                   const Decoder& out = nullptr) const;

    void setHeaders(net::HttpRequest& req, bool has_body) const;

    // ---- Endpoints ----
    base::Result<List<Application>> ListApplications(const base::Context& ctx) const;
    base::Result<Application> GetApplication(const base::Context& ctx, std::string_view app) const;
    base::Result<Application> CreateApplication(const base::Context& ctx,
                                                const ApplicationCreateParams& p) const;
    base::Error DeleteApplication(const base::Context& ctx, std::string_view app) const;
    base::Result<List<Deployment>> ListDeployments(const base::Context& ctx, std::string_view app,
                                                   int64_t limit) const;
    base::Result<Deployment> CreateDeployment(const base::Context& ctx, std::string_view app,
                                              const DeploymentCreateParams& p) const;
    base::Result<List<DeploymentLogLine>> GetDeploymentLogs(const base::Context& ctx,
                                                            std::string_view app,
                                                            std::string_view deployment) const;
    base::Result<List<Domain>> ListDomains(const base::Context& ctx, std::string_view app) const;
    base::Result<Domain> AddDomain(const base::Context& ctx, std::string_view app,
                                   std::string_view name) const;
    base::Error VerifyDomain(const base::Context& ctx, std::string_view app,
                             std::string_view domain) const;
    base::Error RemoveDomain(const base::Context& ctx, std::string_view app,
                             std::string_view domain) const;
    base::Result<List<EnvVariable>> ListEnvVariables(const base::Context& ctx,
                                                     std::string_view app) const;
    base::Result<EnvVariable> CreateEnvVariable(const base::Context& ctx, std::string_view app,
                                                const EnvVariableParams& p) const;
    base::Result<EnvVariable> UpdateEnvVariable(const base::Context& ctx, std::string_view app,
                                                std::string_view variable,
                                                const EnvVariableParams& p) const;
    base::Error DeleteEnvVariable(const base::Context& ctx, std::string_view app,
                                  std::string_view variable) const;
    base::Result<List<InstanceType>> ListInstanceTypes(const base::Context& ctx) const;
    base::Result<List<Region>> ListRegions(const base::Context& ctx) const;
    base::Result<List<Project>> ListProjects(const base::Context& ctx) const;
    base::Result<List<Integration>> ListIntegrations(const base::Context& ctx) const;
    base::Result<List<Repository>> ListRepositories(const base::Context& ctx,
                                                    std::string_view integration) const;
    base::Result<List<Branch>> ListBranches(const base::Context& ctx, std::string_view integration,
                                            std::string_view repository) const;
    base::Result<List<ContainerRegistry>> ListContainerRegistries(const base::Context& ctx) const;
    base::Result<List<BuildpackBuilder>> ListBuildpackBuilders(const base::Context& ctx) const;
    base::Result<User> WhoAmI(const base::Context& ctx) const;
};

// A client with the standard settings: trailing "/" removed from the base URL, RetryMax 3.
// http carries the requests; clock (which must outlive the client) paces the retries.
Client New(std::string_view baseURL, std::string_view token, std::string_view projectID,
           std::string_view userAgent, std::shared_ptr<const net::HttpClient> http,
           sys::Clock& clock);

// ---- Retry policy ----

// 429 and 500 to 599.
bool shouldRetryStatus(int status);
// False for no error and for a cancelled context; true for any other transport error.
bool isRetryable(const base::Error& err);
// The wait a response asks for in "Retry-After" (seconds > 0, or an HTTP date after
// now); 0 when it asks for none usable.
base::Duration retryAfter(const net::HttpResponse& resp, std::chrono::system_clock::time_point now);
// The wait before the attempt after `attempt` (from 0): retry_after when above 0, else
// 500 ms doubled per attempt, at most 5 s, stretched by up to 10 % of jitter.
base::Duration backoff(int64_t attempt, base::Duration retry_after);
// Waits d on clock, ending at once when ctx ends.
void sleep(const base::Context& ctx, base::Duration d, sys::Clock& clock);

}  // namespace api
