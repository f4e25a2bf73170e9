#pragma once
// Which project and application a command acts on, and the API clients built from
// that: flags and environment first, then the link file, then (for the project) the
// active project of the user configuration. Names are looked up through the API.

#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "base/context.h"
#include "base/error.h"
#include "cmd/session.h"
#include "config/config.h"

namespace cmd {

// 36 bytes with "-" at 8, 13, 18 and 23; nothing else is examined.
bool looksLikeUUID(std::string_view s);
// The identifier a project is stored and sent under: its UUID, else its ID.
std::string preferUUID(const api::Project& p);

// An authenticated client scoped to the resolved project (user agent with platform).
base::Result<api::Client> clientFor(Session& s, const base::Context& ctx);
// Clients for the interactive link (plain user agent, token not required).
api::Client apiClientNoProject(Session& s);
api::Client apiClientForProject(Session& s, const std::string& projectID);

struct ProjectRef {
    std::string id;
    std::string name;
};
base::Result<ProjectRef> resolveProjectRef(Session& s, const base::Context& ctx);
base::Result<std::string> resolveProjectID(Session& s, const base::Context& ctx);
// A UUID as is; otherwise the first listed project matching by name (ignoring case),
// ID, UUID or name fragment.
base::Result<std::string> resolveProject(Session& s, const base::Context& ctx,
                                         const std::string& search);
base::Result<std::string> resolveAppID(Session& s, const base::Context& ctx,
                                       const api::Client& client);
// Exact ID/UUID/name (ignoring case) anywhere in the list first, then a name fragment.
const api::Project* findProject(const std::vector<api::Project>& projects, std::string_view search);
// Chooses project and application from flags or by asking; the result is not saved.
base::Result<config::ProjectFile> pickProjectAndApp(Session& s, const base::Context& ctx);

// A client made with api::New whose back-off waits go through the session's clock.
api::Client newClient(Session& s, const std::string& token, const std::string& projectID,
                      const std::string& userAgent);

}  // namespace cmd
