// Routing: from a request to its handler, after the token and the project are checked;
// and the paged listings.
#include <algorithm>
#include <string_view>

#include "model.h"
#include "platform.h"
#include "wire.h"

namespace sandbox {

namespace {

// Access grows step by step: kOpen skips both checks in Route, kUser needs a known token, and
// kProject needs a token and then a project, because the token check runs for everything but
// kOpen.
enum class Access { kOpen, kUser, kProject };

struct RouteDef {
    const char* method;
    const char* pattern;  // segments joined by "/"; "*" matches any one segment
    Access access;
    Reply (Platform::*fn)(Platform::Call&);
};

bool MatchPattern(std::string_view pattern, const std::vector<std::string>& seg,
                  std::vector<std::string>& args) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = pattern.find('/', start);
        parts.push_back(pattern.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // The counts must be equal, so "*" stands for exactly one segment. The lone "*" pattern
    // therefore takes /version.txt but neither /a/b nor the root path, which has no segments.
    if (parts.size() != seg.size()) return false;
    std::vector<std::string> caught;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "*") {
            caught.push_back(seg[i]);
        } else if (parts[i] != seg[i]) {
            return false;
        }
    }
    args = std::move(caught);
    return true;
}

}  // namespace

// The lock is held for the whole request, so handlers run one at a time and the project pointer
// that Route stores stays usable until the reply is built. Tick runs before routing with the same
// time the call carries, so a handler works on state already brought up to that time.
Reply Platform::Handle(const Request& req) {
    std::lock_guard lock(mu_);
    Call c(req, clock_());
    Tick(c.now);
    std::string_view target = req.target;
    size_t q = target.find('?');
    // Without a "?" q is npos, and substr(0, npos) takes the whole target.
    c.seg = SplitPath(target.substr(0, q));
    if (q != std::string_view::npos) c.query = ParseQuery(target.substr(q + 1));
    Reply r = Route(c);
    // Added after Route returns, so refusals such as a 401 carry an id too.
    r.headers.emplace_back("X-Request-Id", "req_" + RandomHex(20));
    return r;
}

Reply Platform::Route(Call& c) {
    using P = Platform;
    // Rows are tried from top to bottom and the first one that fits both path and method wins. A
    // path with several methods has one row for each.
    static const RouteDef routes[] = {
        {"GET", "v1/user", Access::kUser, &P::GetUser},
        {"GET", "v1/projects", Access::kUser, &P::ListProjects},
        {"GET", "v1/regions", Access::kUser, &P::ListRegions},
        {"GET", "v1/instance_types", Access::kUser, &P::ListInstanceTypes},
        {"GET", "v1/applications", Access::kProject, &P::ListApps},
        {"POST", "v1/applications", Access::kProject, &P::CreateApp},
        {"GET", "v1/applications/*", Access::kProject, &P::GetApp},
        {"DELETE", "v1/applications/*", Access::kProject, &P::DeleteApp},
        {"GET", "v1/applications/*/deployments", Access::kProject, &P::ListDeployments},
        {"POST", "v1/applications/*/deployments", Access::kProject, &P::CreateDeployment},
        {"GET", "v1/applications/*/deployments/*/logs", Access::kProject, &P::GetLogs},
        {"GET", "v1/applications/*/domains", Access::kProject, &P::ListDomains},
        {"POST", "v1/applications/*/domains", Access::kProject, &P::AddDomain},
        {"POST", "v1/applications/*/domains/*/verify", Access::kProject, &P::VerifyDomain},
        {"DELETE", "v1/applications/*/domains/*", Access::kProject, &P::RemoveDomain},
        {"GET", "v1/applications/*/env_variables", Access::kProject, &P::ListEnv},
        {"POST", "v1/applications/*/env_variables", Access::kProject, &P::CreateEnv},
        {"PATCH", "v1/applications/*/env_variables/*", Access::kProject, &P::UpdateEnv},
        {"DELETE", "v1/applications/*/env_variables/*", Access::kProject, &P::DeleteEnv},
        {"GET", "v1/integrations", Access::kProject, &P::ListIntegrations},
        {"GET", "v1/integrations/*/repositories", Access::kProject, &P::ListRepositories},
        {"GET", "v1/integrations/*/repositories/*/branches", Access::kProject, &P::ListBranches},
        {"GET", "v1/container_registries", Access::kProject, &P::ListRegistries},
        {"GET", "v1/buildpack_builders", Access::kProject, &P::ListBuilders},
        {"POST", "ui/v1/cli_tokens", Access::kOpen, &P::CreateCliToken},
        {"GET", "ui/v1/cli_tokens/*", Access::kOpen, &P::PollCliToken},
        {"GET", "ui/v1/cli_tokens/*/check", Access::kOpen, &P::CheckCliToken},
        {"GET", "auth/cli/*", Access::kOpen, &P::DashboardPage},
        {"GET", "*", Access::kOpen, &P::ReleaseFile},
    };

    // HEAD has no rows of its own; it takes the GET row and passes the same token and project
    // checks.
    std::string method = c.req.method == "HEAD" ? "GET" : c.req.method;
    const RouteDef* found = nullptr;
    // Tells a wrong method from an unknown path: PUT on v1/user matches a pattern but no method,
    // which gives 405 instead of 404.
    bool path_known = false;
    for (const RouteDef& r : routes) {
        std::vector<std::string> args;
        if (!MatchPattern(r.pattern, c.seg, args)) continue;
        // The release-origin catch-all must not turn API paths into 405s.
        if (std::string_view(r.pattern) != "*") path_known = true;
        if (method != r.method) continue;
        found = &r;
        c.args = std::move(args);
        break;
    }
    if (!found) {
        if (path_known) return ErrorReply(405, "method not allowed");
        // Has to come before the test of c.seg[0], which needs at least one segment.
        if (c.seg.empty()) {
            return TextReply(200, "text/plain; charset=utf-8",
                             "vantyx-sandbox: a local stand-in for the Vantyx platform API\n");
        }
        if (c.seg[0] == "v1" || c.seg[0] == "ui") return ErrorReply(404, "not found");
        return TextReply(404, "text/plain; charset=utf-8", "404 page not found\n");
    }

    if (found->access != Access::kOpen) {
        std::string auth = c.req.Header("authorization");
        if (auth.empty()) return ErrorReply(401, "missing API token");
        std::string token;
        // The scheme is compared without case, the token exactly. Any other scheme leaves token
        // empty, and that is refused as invalid just like an unknown token.
        if (auth.size() > 7 && Lower(auth.substr(0, 7)) == "bearer ") token = auth.substr(7);
        const auto& toks = state_->api_tokens;
        if (token.empty() || std::find(toks.begin(), toks.end(), token) == toks.end())
            return ErrorReply(401, "invalid API token");
    }
    if (found->access == Access::kProject) {
        std::string ref = c.req.Header("x-vantyx-project");
        bool from_header = !ref.empty();
        // Without the header the user's current project is used.
        if (!from_header) ref = Str(state_->user, "current_project_id");
        if (ref.empty())
            return ErrorReply(400, "no project selected: send the X-Vantyx-Project header");
        for (Project& p : state_->projects) {
            // The reference may be a uuid or an id. The pointer refers into state_->projects, so
            // it must not be kept beyond this request.
            if (Str(p.rec, "uuid") == ref || Str(p.rec, "id") == ref) {
                c.project = &p;
                break;
            }
        }
        if (!c.project) return ErrorReply(404, "project " + Quote(ref) + " not found");
    }
    // For kOpen and kUser rows c.project is still null here, so their handlers can't rely on it.
    return (this->*(found->fn))(c);
}

// Cuts one page out of the full record list and puts it under the key root. Both parameters are
// checked before anything is refused, so a request with two bad values gets both messages in one
// 422.
Reply Platform::Paged(Call& c, const char* root, const std::vector<Json>& records) {
    int64_t page = 1;
    int64_t per_page = settings_.page_size;
    std::vector<std::string> errs;
    if (auto it = c.query.find("page"); it != c.query.end()) {
        auto v = ParsePositive(it->second);
        if (!v) errs.push_back("page must be a positive integer");
        page = v.value_or(1);
    }
    if (auto it = c.query.find("per_page"); it != c.query.end()) {
        auto v = ParsePositive(it->second);
        if (!v || *v > 100) errs.push_back("per_page must be an integer from 1 to 100");
        per_page = v.value_or(per_page);
    }
    if (!errs.empty()) return Invalid(errs);
    int64_t total = static_cast<int64_t>(records.size());
    // Rounds up: 4 records at 3 per page give (4 + 2) / 3 = 2 pages. An empty list still counts as
    // one page, so "last" is never 0.
    int64_t pages = std::max<int64_t>(1, (total + per_page - 1) / per_page);
    Json list = Json::array();
    // Page 2 of 4 records at 3 per page runs from 3 to min(4, 6) = 4, one record. A page past the
    // end starts at or above total and gives an empty list with status 200, not an error.
    for (int64_t i = (page - 1) * per_page; i < std::min(total, page * per_page); ++i)
        list.push_back(Public(records[static_cast<size_t>(i)]));
    Json body;
    body[root] = std::move(list);
    // prev is capped at the last page, so asking for page 9 of 2 points back to page 2, while next
    // is null.
    Json pagination{{"per_page", per_page},
                    {"current_page", page},
                    {"total_pages", pages},
                    {"total_objects", total},
                    {"pages",
                     {{"first", 1},
                      {"last", pages},
                      {"prev", page > 1 ? Json(std::min(page - 1, pages)) : Json(nullptr)},
                      {"next", page < pages ? Json(page + 1) : Json(nullptr)}}}};
    // With any other setting the reply has no "meta" at all.
    if (settings_.pagination == "flat") {
        body["meta"] = std::move(pagination);
    } else if (settings_.pagination == "nested") {
        body["meta"] = Json{{"pagination", std::move(pagination)}};
    }
    return JsonReply(200, body);
}

}  // namespace sandbox
