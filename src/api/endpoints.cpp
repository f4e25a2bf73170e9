/*
 * Maps the Client calls onto HTTP requests and unwraps the JSON object that surrounds each answer.
 * Calls that return one record or an unpaged list go through Fetch, which decodes into an Envelope
 * whose member name is a template argument. Paged lists go to ListAll with a path and a member
 * name, and calls with nothing to return use Do directly. Identifiers from the caller pass through
 * PathEscape before they are joined into a path. No state is kept here, and errors from Do are
 * handed on as they came.
 */
#include <cstddef>

#include "api/client.h"
#include "api/pagination.h"

namespace api {
namespace {

// A key as a template argument, for the envelope types below.
template <size_t N>
struct Key {
    // N counts the literal's terminating null, so "logs" gives N = 5. The member must stay public:
    // a class type is allowed as a template argument only when its members are.
    char text[N];
    // Implicit, so that a bare literal can stand in a template argument list, as in Fetch<User,
    // "user">. The characters are copied because a pointer to a string literal may not be part of
    // a template argument.
    constexpr Key(const char (&k)[N]) {  // NOLINT(google-explicit-constructor)
        for (size_t i = 0; i < N; ++i) text[i] = k[i];
    }
    // Drops the null: "user" is stored as 5 characters and viewed as 4. The view points into the
    // Key, which is fine for a template argument, since that object lives as long as the program.
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// A response body whose one member of interest, K, holds a T.
template <typename T, Key K>
struct Envelope {
    // Value-initialised, so a response without member K, or with null there, yields an empty T and
    // no error.
    T value{};
};

// The parameter is unnamed and serves only to select the overload by type; its value is not read.
template <typename T, Key K>
constexpr auto DescribeRecord(const Envelope<T, K>*) {
    using R = Envelope<T, K>;
    // The names "api" and "response" are the same for all envelopes; only the member name differs.
    return MakeRecord<R>("api", "response", Keep(K.view(), &R::value));
}

// T and K are given explicitly. The query comes before the body, so a call with just a body passes
// std::nullopt for the query.
template <typename T, Key K>
base::Result<T> Fetch(const Client& c, const base::Context& ctx, std::string_view method,
                      const std::string& path, const std::optional<Values>& query = std::nullopt,
                      const std::optional<base::json::Value>& body = std::nullopt) {
    Envelope<T, K> env;
    // An Error that tests true is a failure. Returning here drops env, so a partly decoded value
    // does not reach the caller.
    if (auto err = c.Do(ctx, method, path, query, body, Into(env))) return base::Fail(err);
    // The move is spelled out because a member of a local is not moved implicitly on return.
    return std::move(env.value);
}

// The application "a/b" gives "/v1/applications/a%2Fb"; unescaped, its slash would start another
// path segment. There is no trailing slash, so callers append parts that begin with one.
std::string AppPath(std::string_view app) {
    return "/v1/applications/" + PathEscape(app);
}

}  // namespace

// ListAll takes the member name as an ordinary argument, not as a Key. The first request carries
// page=1.
base::Result<List<Application>> Client::ListApplications(const base::Context& ctx) const {
    return ListAll<Application>(ctx, *this, "/v1/applications", "applications");
}

base::Result<Application> Client::GetApplication(const base::Context& ctx,
                                                 std::string_view app) const {
    return Fetch<Application, "application">(*this, ctx, "GET", AppPath(app));
}

base::Result<Application> Client::CreateApplication(const base::Context& ctx,
                                                    const ApplicationCreateParams& p) const {
    return Fetch<Application, "application">(*this, ctx, "POST", "/v1/applications", std::nullopt,
                                             ToJSON(p));
}

// There is no envelope to decode: the returned Error, empty on success, is the whole result.
base::Error Client::DeleteApplication(const base::Context& ctx, std::string_view app) const {
    return Do(ctx, "DELETE", AppPath(app));
}

base::Result<List<Deployment>> Client::ListDeployments(const base::Context& ctx,
                                                       std::string_view app, int64_t limit) const {
    std::optional<Values> query;
    // A limit of 10 sends ?limit=10. With 0 or -3 the query stays unset, so no limit parameter is
    // sent at all.
    if (limit > 0) query = Values{{"limit", {std::to_string(limit)}}};
    return Fetch<List<Deployment>, "deployments">(*this, ctx, "GET", AppPath(app) + "/deployments",
                                                  query);
}

// Default parameters still send a body, the empty object "{}".
base::Result<Deployment> Client::CreateDeployment(const base::Context& ctx, std::string_view app,
                                                  const DeploymentCreateParams& p) const {
    return Fetch<Deployment, "deployment">(*this, ctx, "POST", AppPath(app) + "/deployments",
                                           std::nullopt, ToJSON(p));
}

// Returns the whole list at once. ForEachDeploymentLogLine requests the same path but hands lines
// to a callback, so a change of path has to be made in both.
base::Result<List<DeploymentLogLine>> Client::GetDeploymentLogs(const base::Context& ctx,
                                                                std::string_view app,
                                                                std::string_view deployment) const {
    return Fetch<List<DeploymentLogLine>, "logs">(
        *this, ctx, "GET", AppPath(app) + "/deployments/" + PathEscape(deployment) + "/logs");
}

base::Result<List<Domain>> Client::ListDomains(const base::Context& ctx,
                                               std::string_view app) const {
    return Fetch<List<Domain>, "domains">(*this, ctx, "GET", AppPath(app) + "/domains");
}

base::Result<Domain> Client::AddDomain(const base::Context& ctx, std::string_view app,
                                       std::string_view name) const {
    // DomainParams gets its own string, hence the copy from the view.
    return Fetch<Domain, "domain">(*this, ctx, "POST", AppPath(app) + "/domains", std::nullopt,
                                   ToJSON(DomainParams{std::string(name)}));
}

base::Error Client::VerifyDomain(const base::Context& ctx, std::string_view app,
                                 std::string_view domain) const {
    // A POST without a body; the domain is named by the path alone.
    return Do(ctx, "POST", AppPath(app) + "/domains/" + PathEscape(domain) + "/verify");
}

base::Error Client::RemoveDomain(const base::Context& ctx, std::string_view app,
                                 std::string_view domain) const {
    return Do(ctx, "DELETE", AppPath(app) + "/domains/" + PathEscape(domain));
}

base::Result<List<EnvVariable>> Client::ListEnvVariables(const base::Context& ctx,
                                                         std::string_view app) const {
    return Fetch<List<EnvVariable>, "env_variables">(*this, ctx, "GET",
                                                     AppPath(app) + "/env_variables");
}

base::Result<EnvVariable> Client::CreateEnvVariable(const base::Context& ctx, std::string_view app,
                                                    const EnvVariableParams& p) const {
    return Fetch<EnvVariable, "env_variable">(*this, ctx, "POST", AppPath(app) + "/env_variables",
                                              std::nullopt, ToJSON(p));
}

base::Result<EnvVariable> Client::UpdateEnvVariable(const base::Context& ctx, std::string_view app,
                                                    std::string_view variable,
                                                    const EnvVariableParams& p) const {
    // Takes the same parameters as CreateEnvVariable, but names the variable in the path and uses
    // PATCH.
    return Fetch<EnvVariable, "env_variable">(
        *this, ctx, "PATCH", AppPath(app) + "/env_variables/" + PathEscape(variable), std::nullopt,
        ToJSON(p));
}

base::Error Client::DeleteEnvVariable(const base::Context& ctx, std::string_view app,
                                      std::string_view variable) const {
    return Do(ctx, "DELETE", AppPath(app) + "/env_variables/" + PathEscape(variable));
}

base::Result<List<InstanceType>> Client::ListInstanceTypes(const base::Context& ctx) const {
    return Fetch<List<InstanceType>, "instance_types">(*this, ctx, "GET", "/v1/instance_types");
}

base::Result<List<Region>> Client::ListRegions(const base::Context& ctx) const {
    return Fetch<List<Region>, "regions">(*this, ctx, "GET", "/v1/regions");
}

// The result has three outcomes: an error, no list (member missing or null), or a list that may be
// empty. Check the inner optional before using the list.
base::Result<List<Project>> Client::ListProjects(const base::Context& ctx) const {
    return Fetch<List<Project>, "projects">(*this, ctx, "GET", "/v1/projects");
}

base::Result<List<Integration>> Client::ListIntegrations(const base::Context& ctx) const {
    return ListAll<Integration>(ctx, *this, "/v1/integrations", "integrations");
}

base::Result<List<Repository>> Client::ListRepositories(const base::Context& ctx,
                                                        std::string_view integration) const {
    return Fetch<List<Repository>, "repositories">(
        *this, ctx, "GET", "/v1/integrations/" + PathEscape(integration) + "/repositories");
}

base::Result<List<Branch>> Client::ListBranches(const base::Context& ctx,
                                                std::string_view integration,
                                                std::string_view repository) const {
    // Each identifier is escaped on its own and the slashes between them are added afterwards, so
    // a repository "x/y" stays one segment, "x%2Fy".
    return Fetch<List<Branch>, "branches">(*this, ctx, "GET",
                                           "/v1/integrations/" + PathEscape(integration) +
                                               "/repositories/" + PathEscape(repository) +
                                               "/branches");
}

base::Result<List<ContainerRegistry>> Client::ListContainerRegistries(
    const base::Context& ctx) const {
    return ListAll<ContainerRegistry>(ctx, *this, "/v1/container_registries",
                                      "container_registries");
}

base::Result<List<BuildpackBuilder>> Client::ListBuildpackBuilders(const base::Context& ctx) const {
    return ListAll<BuildpackBuilder>(ctx, *this, "/v1/buildpack_builders", "buildpack_builders");
}

base::Result<User> Client::WhoAmI(const base::Context& ctx) const {
    return Fetch<User, "user">(*this, ctx, "GET", "/v1/user");
}

}  // namespace api
