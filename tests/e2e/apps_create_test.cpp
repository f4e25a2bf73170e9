// apps create: the creation wizard, without a terminal (every setting from flags) and on
// a pseudo-terminal (the missing ones asked for).

#include <gmock/gmock.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "terminal.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Values of the seed (sandbox/fixtures/default.json).
constexpr const char* kFra = "0a3f8e21-6c4b-4d19-8e07-5f2b9c1d7a40";
constexpr const char* kAms = "1b4e9f32-7d5c-4e2a-9f18-6a3c0d2e8b51";
constexpr const char* kNano = "4e71c265-a08f-4b5d-8c4b-9d6f3a5b1e84";
// Of the default project's two integrations, this one works without a repository or a branch,
// while kProdForge requires both.
constexpr const char* kProdOwnGit = "b5e8d9dc-17f0-4c24-b3d2-04d0abc28f5b";
constexpr const char* kProdForge = "c6f9eaed-2801-4d35-84e3-15e1bcd3906c";
constexpr const char* kRepoWeb = "d70afbfe-3912-4e46-95f4-26f2cde4a17d";
constexpr const char* kWebMain = "b0000001-0000-4000-8000-000000000001";
// Active project of the case where a platform registry exists, but not in the region asked for.
constexpr const char* kStagingUuid = "9c7a2e55-81d4-4b0f-b6e3-47a1c9d20e68";
// "Side Projects": two default builders, two platform registries in Frankfurt, and an
// integration of another service without repositories.
constexpr const char* kSideId = "1077";
// Needs no repository or branch, so a buildpacks run with it gets straight to the builder step.
constexpr const char* kSideOwnGit = "b5e8d9dc-17f0-4c24-b3d2-04d0abc28f71";
// Stops at the repository step on both paths: a flag error without a terminal, an empty list to
// pick from on one.
constexpr const char* kSideForgeEmpty = "d1a0c0de-5e11-4f00-9a00-000000001077";

// "METHOD path?query" of each API request, leaving out the project lookups that
// resolving --project makes.
std::vector<std::string> Calls(const Json& reqs) {
    // Keeps the order of arrival and any duplicates, so comparing the result with a list checks
    // the order and the number of requests at once.
    std::vector<std::string> out;
    for (const Json& r : reqs) {
        std::string path = r["path"];
        // Only the exact path /v1/projects is skipped; a request for anything below it would still
        // show up in the result.
        if (!path.starts_with("/v1/") || path == "/v1/projects") continue;
        std::string q = r["query"];
        // For example, method GET, path /v1/integrations and query page=1 give "GET
        // /v1/integrations?page=1"; with an empty query no question mark is added.
        out.push_back(r["method"].get<std::string>() + " " + path + (q.empty() ? "" : "?" + q));
    }
    return out;
}

// The body of the one create request.
std::string CreateBody(const Json& reqs) {
    // The first match is returned. That there is just one create is checked where a test compares
    // the whole list from Calls.
    for (const Json& r : reqs)
        if (r["method"] == "POST" && r["path"] == "/v1/applications") return r["body"];
    // Empty stands for "no create was sent", which the tests that end the wizard early rely on.
    return "";
}

// A file that cannot be opened reads as an empty string, so a missing link file shows up as a
// failed comparison with the expected text.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Builds the expected output from the sandbox's state. The sandbox assigns the application's ID
// during the create, so the helpers that contain it, Created and LinkFile, give the right text
// only after the command has run.
class AppsCreateTest : public E2E {
  protected:
    // The ID the sandbox gave the application of that name.
    std::string AppID(const std::string& name) {
        // The state is fetched anew on each call, so an application created since the last call is
        // found. The search covers every project and the first match wins, so a test needs a name
        // that no other application has.
        const Json state = sandbox().State();
        for (const Json& p : state["projects"])
            for (const Json& a : p["applications"])
                if (a["name"] == name) return a["id"];
        // An unknown name gives an empty ID, and the text built from it then differs from output
        // that carries a real one.
        return "";
    }

    // The tests compare the file as text, so the order of the keys, the four-space indentation and
    // the final newline are all part of the expectation.
    std::string LinkFile(const std::string& project_id, const std::string& project_name,
                         const std::string& name) {
        return "version: 1\nproject:\n    id: " + project_id + "\n    name: " + project_name +
               "\napp:\n    id: " + AppID(name) + "\n    name: " + name + "\n";
    }

    std::string Created(const std::string& name) {
        return "Created application " + name + " (" + AppID(name) + ")\n";
    }
    // Valid only for runs in work_dir_ itself; a test that starts the command in another directory
    // has to spell out the line.
    std::string Linked(const std::string& name) {
        return "Linked directory to " + name + " (wrote " + work_dir_ + "/vantyx.yml)\n";
    }
};

// ---- Without a terminal ----

TEST_F(AppsCreateTest, CompleteCallPerStrategy) {
    // Each case passes every setting its strategy needs. One run is then checked from all sides:
    // notes, output, link file, the lookups made, and the body sent.
    struct Case {
        std::string name;
        std::vector<std::string> flags;
        std::string note;  // standard error
        std::vector<std::string> lookups;
        // Compared as text, not as parsed JSON, so the order of the keys and the absence of unset
        // ones are checked too.
        std::string body;
    };
    // The strategy decides which fields appear: integration fields for dockerfile and buildpacks,
    // registry and image fields for prebuilt_image. Without --instance-amount the body carries 1
    // (shop-docker), a given 3 is passed on (shop-bp), and 0 drops the field (shop-img).
    const std::vector<Case> cases = {
        {"shop-docker",
         {"--strategy", "dockerfile", "--region", kFra, "--instance-type", kNano, "--integration",
          kProdForge, "--repo", kRepoWeb, "--branch", kWebMain},
         "",
         // Integrations are listed once, to learn the service type; nothing else is looked up.
         {"GET /v1/integrations?page=1"},
         std::string(R"({"name":"shop-docker","integration_id":")") + kProdForge +
             R"(","repository_id":")" + kRepoWeb + R"(","branch_id":")" + kWebMain +
             R"(","instance_type_id":")" + kNano + R"(","region_id":")" + kFra +
             R"(","instance_amount":1,"deployment_strategy":"dockerfile"})"},
        {"shop-bp",
         // The platform's own Git needs no repository; one given anyway is still sent.
         {"--strategy", "buildpacks", "--region", kFra, "--instance-type", kNano, "--integration",
          kProdOwnGit, "--repo", kRepoWeb, "--instance-amount", "3"},
         "Using default buildpack builder Vantyx Builder 24.\n",
         {"GET /v1/integrations?page=1", "GET /v1/buildpack_builders?page=1"},
         std::string(R"({"name":"shop-bp","integration_id":")") + kProdOwnGit +
             R"(","repository_id":")" + kRepoWeb + R"(","instance_type_id":")" + kNano +
             R"(","region_id":")" + kFra +
             R"(","instance_amount":3,"buildpack_builder_id":"82b5a6a9-e4cd-4f91-80af-d1ad7e9f5c28","deployment_strategy":"buildpacks"})"},
        {"shop-img",
         // An instance amount of 0 and an image tag not given are left out.
         {"--strategy", "prebuilt_image", "--region", kAms, "--instance-type", kNano,
          "--image-name", "acme/shop", "--instance-amount", "0", "--prepend-dir", "web",
          "--health-check-path", "/healthz"},
         "Using Vantyx registry Vantyx Registry (Amsterdam) for region.\n",
         {"GET /v1/container_registries?page=1"},
         std::string(R"({"name":"shop-img","instance_type_id":")") + kNano + R"(","region_id":")" +
             kAms +
             R"(","prepend_dir":"web","health_check_path":"/healthz","deployment_strategy":"prebuilt_image","container_registry_id":"c0000001-0000-4000-8000-000000000002","image_name":"acme/shop"})"},
    };
    // One login serves all cases. They share the sandbox and the directory, which is why each
    // application has its own name and each run overwrites the link file of the one before.
    LoginAs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the request list would still hold the lookups and the create of the
        // previous case, and CreateBody would return that older body.
        sandbox().ClearRequests();
        std::vector<std::string> args = {"apps", "create", "--name", c.name};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        RunResult r = Run(args);
        // Ends the whole test, not just this case, because the checks below need the application
        // to exist.
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, c.note);
        EXPECT_EQ(r.out, Created(c.name) + Linked(c.name));
        EXPECT_EQ(Slurp(work_dir_ + "/vantyx.yml"), LinkFile(kProdUuid, kProdName, c.name));
        Json reqs = sandbox().Requests();
        std::vector<std::string> want = c.lookups;
        // The create has to come last: all lookups that fill in missing settings are made before
        // it.
        want.push_back("POST /v1/applications");
        EXPECT_EQ(Calls(reqs), want);
        EXPECT_EQ(CreateBody(reqs), c.body);
    }
}

// Pins the order in which settings are checked: name, strategy, region, instance type, then
// whether the strategy is known. Git strategies go on with integration, repository, branch and
// builder; prebuilt_image goes on with registry and image name. The first missing one ends the
// run.
TEST_F(AppsCreateTest, MissingSettingsAreErrorsNamingTheFlag) {
    struct Case {
        std::string what;
        std::string project;  // active project
        std::vector<std::string> args;
        std::string err;
        std::vector<std::string> lookups;
        // A missing flag exits with 1. The one case that expects 3 fails on the platform's answer
        // to a lookup instead.
        int code = 1;
    };
    const std::string side = kSideId;
    // The lookups show how far a run got. A setting given by flag is not looked up, so the unknown
    // strategy case, with region and instance type given, makes no request at all. A missing
    // region costs one request, whose answer fills the list in the message.
    const std::vector<Case> cases = {
        {"nothing given", kProdUuid, {}, "--name is required\n", {}},
        {"no strategy",
         kProdUuid,
         {"--name", "a"},
         "--strategy is required (dockerfile, buildpacks or prebuilt_image)\n",
         {}},
        {"no region: slugs, or the name where a region has none",
         kProdUuid,
         {"--name", "a", "--strategy", "dockerfile"},
         "--region is required (available: fra1, ams1, nyc1, Singapore)\n",
         {"GET /v1/regions"}},
        {"no instance type",
         kProdUuid,
         {"--name", "a", "--strategy", "Dockerfile", "--region", kFra},
         "--instance-type is required\n",
         {"GET /v1/instance_types"}},
        {"strategies are compared exactly, after region and instance type",
         kProdUuid,
         {"--name", "a", "--strategy", "Dockerfile", "--instance-type", kNano},
         "--region is required (available: fra1, ams1, nyc1, Singapore)\n",
         {"GET /v1/regions"}},
        {"unknown strategy",
         kProdUuid,
         {"--name", "a", "--strategy", "Dockerfile", "--region", kFra, "--instance-type", kNano},
         "unknown deployment strategy \"Dockerfile\"\n",
         {}},
        {"no integration",
         kProdUuid,
         {"--name", "a", "--strategy", "dockerfile", "--region", kFra, "--instance-type", kNano},
         "--integration is required\n",
         {"GET /v1/integrations?page=1"}},
        {"no repository for another service",
         kProdUuid,
         {"--name", "a", "--strategy", "dockerfile", "--region", kFra, "--instance-type", kNano,
          "--integration", kProdForge},
         "--repo is required for non-Vantyx integrations\n",
         {"GET /v1/integrations?page=1",
          std::string("GET /v1/integrations/") + kProdForge + "/repositories"}},
        {"no branch",
         kProdUuid,
         {"--name", "a", "--strategy", "buildpacks", "--region", kFra, "--instance-type", kNano,
          "--integration", kProdForge, "--repo", kRepoWeb},
         "--branch is required for non-Vantyx integrations\n",
         {"GET /v1/integrations?page=1", std::string("GET /v1/integrations/") + kProdForge +
                                             "/repositories/" + kRepoWeb + "/branches"}},
        {"an integration not listed counts as another service; lookup errors pass unchanged",
         kProdUuid,
         {"--name", "a", "--strategy", "dockerfile", "--region", kFra, "--instance-type", kNano,
          "--integration", "nope"},
         "",  // the platform's own message, checked below
         {"GET /v1/integrations?page=1", "GET /v1/integrations/nope/repositories"},
         3},
        {"no repositories: still the flag error without a terminal",
         side,
         {"--name", "a", "--strategy", "dockerfile", "--region", kFra, "--instance-type", kNano,
          "--integration", kSideForgeEmpty},
         "--repo is required for non-Vantyx integrations\n",
         {"GET /v1/integrations?page=1",
          std::string("GET /v1/integrations/") + kSideForgeEmpty + "/repositories"}},
        {"two default builders",
         side,
         {"--name", "a", "--strategy", "buildpacks", "--region", kFra, "--instance-type", kNano,
          "--integration", kSideOwnGit},
         "--buildpack-builder is required (no unique default available)\n",
         {"GET /v1/integrations?page=1", "GET /v1/buildpack_builders?page=1"}},
        {"two platform registries in the region",
         side,
         {"--name", "a", "--strategy", "prebuilt_image", "--region", kFra, "--instance-type", kNano,
          "--image-name", "x/y"},
         std::string("--container-registry is required (no unique Vantyx registry for region ") +
             kFra + ")\n",
         {"GET /v1/container_registries?page=1"}},
        {"a platform registry of another region does not count",
         kStagingUuid,
         {"--name", "a", "--strategy", "prebuilt_image", "--region", kAms, "--instance-type", kNano,
          "--image-name", "x/y"},
         std::string("--container-registry is required (no unique Vantyx registry for region ") +
             kAms + ")\n",
         {"GET /v1/container_registries?page=1"}},
        {"no image name, after the registry was taken",
         kProdUuid,
         {"--name", "a", "--strategy", "prebuilt_image", "--region", kFra, "--instance-type",
          kNano},
         "Using Vantyx registry Vantyx Registry (Frankfurt) for region.\n"
         "--image-name is required\n",
         {"GET /v1/container_registries?page=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The login is repeated for each case because the active project decides which
        // integrations, builders and registries the run finds.
        LoginAs(kSeedToken, c.project, "");
        // Comes after the login, so that the list compared below holds the requests of this run
        // alone.
        sandbox().ClearRequests();
        std::vector<std::string> args = {"apps", "create"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Answers on standard input are never read: it is not a terminal.
        RunResult r = Run(args, {.stdin_text = "1\n1\n1\n"});
        EXPECT_EQ(r.code, c.code);
        // An empty expectation marks the case whose message comes from the platform. Its wording
        // is not pinned, only that it names the integration ID that was passed.
        if (c.err.empty()) {
            EXPECT_THAT(r.err, HasSubstr("nope"));
        } else {
            // An exact match, so a prompt or a second error printed along with the expected one
            // would fail the case.
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Calls(sandbox().Requests()), c.lookups);  // and no create request
        EXPECT_FALSE(std::filesystem::exists(work_dir_ + "/vantyx.yml"));
    }
}

// Empty lists must end in a clear error too. The region message keeps its form with nothing
// between "available: " and the bracket, and a project without integrations gets its own message
// instead of the flag error.
TEST_F(AppsCreateTest, ProjectWithoutRegionsOrIntegrations) {
    // Replaces the seed with a minimal state. It has no "regions" key, and the project has no
    // "integrations"; both then count as empty lists.
    sandbox().Reset(Json::parse(R"({
      "user": {"id": "u1", "email": "e@example.test"},
      "api_tokens": ["tok-empty"],
      "instance_types": [{"id": "t1", "name": "nano"}],
      "projects": [{"id": "p1", "name": "Bare"}]
    })"));
    // The token has to be one listed under "api_tokens" in the state just loaded, so the login
    // follows the reset.
    LoginAs("tok-empty", "p1", "Bare");
    RunResult r = Run({"apps", "create", "--name", "a", "--strategy", "dockerfile"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "--region is required (available: )\n");

    // Listed even though --integration names one.
    sandbox().ClearRequests();
    // This state has no region "r1", yet the run gets past that step: the flag's value is taken as
    // given, and the request list below shows no region lookup.
    r = Run({"apps", "create", "--name", "a", "--strategy", "buildpacks", "--region", "r1",
             "--instance-type", "t1", "--integration", "i1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "no git integrations configured. Connect one in the dashboard first\n");
    EXPECT_EQ(Calls(sandbox().Requests()), std::vector<std::string>{"GET /v1/integrations?page=1"});
}

// Names from the platform go to the user's terminal, where raw control characters would act on it.
// The test covers both ways they get there: inside an error message and inside a note of a
// successful run.
TEST_F(AppsCreateTest, ServerTextIsShownEscaped) {
    // The slug holds a real escape character followed by "[2J", which clears a terminal's screen,
    // and the builder's name holds a carriage return, which would let the rest of the name
    // overwrite the line.
    sandbox().Reset(Json::parse(R"({
      "user": {"id": "u1", "email": "e@example.test"},
      "api_tokens": ["tok-odd"],
      "regions": [{"id": "r1", "name": "Odd", "slug": "fra\u001b[2J"}],
      "instance_types": [{"id": "t1", "name": "nano"}],
      "buildpack_builders": [{"id": "b1", "name": "Evil\rBuilder", "default_builder": true}],
      "projects": [{"id": "p1", "name": "Odd", "integrations": [{"id": "i1", "service_type": "vantyx"}]}]
    })"));
    LoginAs("tok-odd", "p1", "Odd");
    RunResult r = Run({"apps", "create", "--name", "a", "--strategy", "buildpacks"});
    // The doubled backslash stands for one printed backslash: the output must have the four
    // visible characters \x1b where the slug has one escape byte.
    EXPECT_EQ(r.err, "--region is required (available: fra\\x1b[2J)\n");
    // The builder is the project's only default, so it is taken without a flag and its name is
    // printed. The integration's service type "vantyx" makes repository and branch unnecessary.
    r = Run({"apps", "create", "--name", "a", "--strategy", "buildpacks", "--region", "r1",
             "--instance-type", "t1", "--integration", "i1", "--no-link"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "Using default buildpack builder Evil\\rBuilder.\n");
}

TEST_F(AppsCreateTest, NoLinkWritesNothing) {
    LoginAs();
    // With the platform's own Git this call is complete without a repository and a branch; several
    // tests below use the same short form.
    RunResult r = Run({"apps", "create", "--no-link", "--name", "quiet", "--strategy", "dockerfile",
                       "--region", kFra, "--instance-type", kNano, "--integration", kProdOwnGit});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Created("quiet"));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(work_dir_ + "/vantyx.yml"));
}

TEST_F(AppsCreateTest, JsonModeThenTheLinkLineReplacingAnOldLink) {
    LoginAs();
    // The directory is already linked to another application. The create must neither refuse
    // because of that nor leave parts of the old file in place.
    Link(kProdUuid, kProdName, kWebAppId, "web");
    RunResult r =
        Run({"apps", "create", "--output", "json", "--name", "js", "--strategy", "dockerfile",
             "--region", kFra, "--instance-type", kNano, "--integration", kProdOwnGit});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string linked = Linked("js");
    // Has to hold before the cut below, which subtracts the length of the link line from the
    // length of the output.
    ASSERT_THAT(r.out, testing::EndsWith("}\n" + linked));
    // The link line is plain text even in JSON mode, so it is cut off and only what comes before
    // it is parsed.
    Json app = Json::parse(r.out.substr(0, r.out.size() - linked.size()));
    EXPECT_EQ(app["name"], "js");
    EXPECT_EQ(app["id"], AppID("js"));
    EXPECT_EQ(app["instance_amount"], 1);
    // Checks the raw text, which the parsed value no longer shows: two-space indentation, with
    // "id" as the first key.
    EXPECT_TRUE(r.out.starts_with("{\n  \"id\": ")) << r.out;
    EXPECT_EQ(Slurp(work_dir_ + "/vantyx.yml"), LinkFile(kProdUuid, kProdName, "js"));
}

TEST_F(AppsCreateTest, FailedLinkWriteIsOnlyAWarning) {
    LoginAs();
    // Nobody, not even root, can create a file in /proc.
    RunResult r = Run({"apps", "create", "--name", "nolink", "--strategy", "dockerfile", "--region",
                       kFra, "--instance-type", kNano, "--integration", kProdOwnGit},
                      {.cwd = "/proc"});
    // The application exists by the time the link file is written, so the command reports success
    // and the lost link only as a warning.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Created("nolink"));
    // Only the fixed start is compared; what follows is the reason the write failed, which depends
    // on the system.
    EXPECT_THAT(r.err, StartsWith("Warning: created app but failed to write vantyx.yml: "));
}

TEST_F(AppsCreateTest, ReplyWithoutApplicationFailsAndLinksNothing) {
    LoginAs();
    // The create gets a success status with a body that has no application in it, so there is
    // neither an ID to print nor one to link.
    sandbox().Fault({{"method", "POST"},
                     {"path", "/v1/applications"},
                     {"status", 201},
                     {"body", {{"created", true}}}});
    RunResult r = Run({"apps", "create", "--name", "ghost", "--strategy", "dockerfile", "--region",
                       kFra, "--instance-type", kNano, "--integration", kProdOwnGit});
    // The 201 alone must not count as success. The message sends the user to the list first, since
    // repeating the command could create a second application.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "the server accepted the create but its reply names no application; check "
              "`vantyx apps list` before creating it again\n");
    EXPECT_FALSE(std::filesystem::exists(work_dir_ + "/vantyx.yml"));
}

// A full standard output is a failure, as for every other command; the application
// exists all the same, so the directory is still linked.
TEST_F(AppsCreateTest, OutputThatCannotBeWrittenFails) {
    LoginAs();
    // In "sh -c" the first argument after the script becomes $0 and the rest become $@, so the
    // script runs the binary with its arguments unchanged. On /dev/full each write fails for lack
    // of space, and exec makes the exit code the command's own.
    std::vector<std::string> argv = {"/bin/sh",         "-c",       "exec \"$0\" \"$@\" >/dev/full",
                                     VantyxBin(),       "apps",     "create",
                                     "--name",          "full",     "--strategy",
                                     "dockerfile",      "--region", kFra,
                                     "--instance-type", kNano,      "--integration",
                                     kProdOwnGit};
    RunResult r = RunProcess(argv, Environment(), work_dir_, "", std::chrono::seconds(60));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "write /dev/stdout: no space left on device\n");
    EXPECT_EQ(Slurp(work_dir_ + "/vantyx.yml"), LinkFile(kProdUuid, kProdName, "full"));
}

// A directory name is outside text: its control sequences are shown escaped.
TEST_F(AppsCreateTest, WorkingDirectoryNameIsShownEscaped) {
    LoginAs();
    // Two sequences a terminal would act on: one sets the window title and ends with the bell
    // character, the other clears the screen. A Linux file name may hold any byte except the slash
    // and the null byte, so such a directory can exist.
    const std::string dir = work_dir_ + "/\x1b]0;PWNED\a\x1b[2J";
    std::filesystem::create_directories(dir);
    RunResult r = Run({"apps", "create", "--name", "esc", "--strategy", "dockerfile", "--region",
                       kFra, "--instance-type", kNano, "--integration", kProdOwnGit},
                      {.cwd = dir});
    ASSERT_EQ(r.code, 0) << r.err;
    // Escape and bell come out as the visible texts \x1b and \a, while the printable characters
    // around them stay as they are.
    EXPECT_EQ(r.out, Created("esc") + "Linked directory to esc (wrote " + work_dir_ +
                         "/\\x1b]0;PWNED\\a\\x1b[2J/vantyx.yml)\n");
}

// ---- On a terminal ----

class AppsCreateTerminalTest : public AppsCreateTest {
  protected:
    // Runs the command on a pseudo-terminal but sends its standard output to a file. Prompts and
    // errors therefore land in the transcript and results in the file, and a test can check each
    // without the other.
    std::unique_ptr<TerminalRun> Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {VantyxBin(), "apps", "create"};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<TerminalRun>(argv, Environment(), work_dir_, Stdout());
    }
    // Read it only after Wait has returned; before that the command may still be writing.
    std::string Stdout() const { return root_ + "/stdout"; }
};

// Goes through every question of the dockerfile path. Each answer is sent only after its prompt
// was seen, so a question that is missing or out of order fails at its own step.
TEST_F(AppsCreateTerminalTest, DockerfileWizardAnsweredByNumber) {
    LoginAs();
    auto t = Start({});
    ASSERT_TRUE(t->Expect("Application name: ")) << t->transcript();
    // The Enter key sends a carriage return, so the answers end in "\r" and not in "\n".
    t->Send("shop\r");
    ASSERT_TRUE(
        t->Expect("Deployment strategy:\n"
                  "  1) dockerfile  build from a Dockerfile in a Git repo\n"
                  "  2) buildpacks  Cloud Native Buildpacks\n"
                  "  3) prebuilt_image  pull a pre-built image from a registry\n"
                  "Choice [1-3]: "))
        << t->transcript();
    // One past the end of the list. The question is asked again without printing the options a
    // second time.
    t->Send("4\r");
    ASSERT_TRUE(t->Expect("Please enter a number between 1 and 3.\nChoice [1-3]: "))
        << t->transcript();
    t->Send("1\r");
    // The list pairs names with IDs, while the flag error for a missing region offers slugs.
    // Answer 2 must arrive in the body as the ID of Amsterdam.
    ASSERT_TRUE(t->Expect(std::string("Region:\n  1) Frankfurt  ") + kFra + "\n  2) Amsterdam  " +
                          kAms +
                          "\n  3) New York  2c5fa043-8e6d-4f3b-a029-7b4d1e3f9c62\n"
                          "  4) Singapore  3d60b154-9f7e-4a4c-b13a-8c5e2f4a0d73\n"
                          "Choice [1-4]: "))
        << t->transcript();
    t->Send("2\r");
    // Cores and memory are shown in brackets after the name, except for the last entry, which is
    // listed by name and ID alone.
    ASSERT_TRUE(
        t->Expect(std::string("Instance type:\n  1) nano  (1 cores, 512MB RAM)  ") + kNano +
                  "\n  2) small  (1 cores, 2048MB RAM)  5f82d376-b19a-4c6e-9d5c-ae7a4b6c2f95\n"
                  "  3) medium  (2 cores, 4096MB RAM)  6093e487-c2ab-4d7f-ae6d-bf8b5c7d3a06\n"
                  "  4) dedicated-xl  71a4f598-d3bc-4e80-bf7e-c09c6d8e4b17\n"
                  "Choice [1-4]: "))
        << t->transcript();
    t->Send("3\r");
    // The second label adds the account in brackets. Choosing that entry is what brings up the
    // repository and branch questions.
    ASSERT_TRUE(t->Expect(std::string("Git integration:\n  1) vantyx  ") + kProdOwnGit +
                          "\n  2) gitforge (acme-dev)  " + kProdForge + "\nChoice [1-2]: "))
        << t->transcript();
    t->Send("2\r");
    ASSERT_TRUE(t->Expect(std::string("Repository:\n  1) acme/web  ") + kRepoWeb +
                          "\n  2) acme/api  e81b0c0f-4a23-4f57-a605-37036def5b8e\n"
                          "  3) acme/docs  f92c1d10-5b34-4068-b716-48147ef06c9f\n"
                          "Choice [1-3]: "))
        << t->transcript();
    // Takes the second repository, not the first, so the requests and the body below show that the
    // answer was really used.
    t->Send("2\r");
    // These are the branches of the repository just chosen: their IDs begin with b0000002, whereas
    // kWebMain, a branch of the first repository, begins with b0000001.
    ASSERT_TRUE(
        t->Expect("Branch:\n  1) main  b0000002-0000-4000-8000-000000000001\n"
                  "  2) release/2026.04  b0000002-0000-4000-8000-000000000002\n"
                  "Choice [1-2]: "))
        << t->transcript();
    t->Send("2\r");
    ASSERT_EQ(t->Wait(), 0) << t->transcript();

    EXPECT_EQ(Slurp(Stdout()), Created("shop") + Linked("shop"));
    EXPECT_EQ(Slurp(work_dir_ + "/vantyx.yml"), LinkFile(kProdUuid, kProdName, "shop"));
    Json reqs = sandbox().Requests();
    // Each list is fetched once, in the order of the questions. The last lookup carries the ID of
    // the repository picked before it, so the lists cannot be fetched in advance.
    EXPECT_EQ(Calls(reqs),
              (std::vector<std::string>{
                  "GET /v1/regions", "GET /v1/instance_types", "GET /v1/integrations?page=1",
                  std::string("GET /v1/integrations/") + kProdForge + "/repositories",
                  std::string("GET /v1/integrations/") + kProdForge +
                      "/repositories/e81b0c0f-4a23-4f57-a605-37036def5b8e/branches",
                  "POST /v1/applications"}));
    // Traces the answers into the body: region 2, instance type 3, integration 2, repository 2 and
    // branch 2, each as the ID shown beside that number. The instance amount is never asked for
    // and goes out as 1.
    EXPECT_EQ(
        CreateBody(reqs),
        std::string(R"({"name":"shop","integration_id":")") + kProdForge +
            R"(","repository_id":"e81b0c0f-4a23-4f57-a605-37036def5b8e","branch_id":"b0000002-0000-4000-8000-000000000002","instance_type_id":"6093e487-c2ab-4d7f-ae6d-bf8b5c7d3a06","region_id":")" +
            kAms + R"(","instance_amount":1,"deployment_strategy":"dockerfile"})");
}

TEST_F(AppsCreateTerminalTest, RegistryOfAnyTypeAndRegionThenImageTagDefault) {
    // This project has two platform registries in Frankfurt, so none can be picked automatically.
    // The question then offers all its registries, including the one in Amsterdam and the generic
    // one.
    LoginAs(kSeedToken, kSideId, "Side Projects");
    auto t = Start({"--name", "side-img", "--strategy", "prebuilt_image", "--region", kFra,
                    "--instance-type", kNano, "--no-link"});
    ASSERT_TRUE(
        t->Expect("Container registry:\n"
                  "  1) Vantyx Registry (Frankfurt) (vantyx)  "
                  "c0000003-0000-4000-8000-000000000001\n"
                  "  2) Vantyx Registry (Frankfurt, legacy) (vantyx)  "
                  "c0000003-0000-4000-8000-000000000002\n"
                  "  3) Vantyx Registry (Amsterdam) (vantyx)  "
                  "c0000003-0000-4000-8000-000000000003\n"
                  "  4) Robin on Docker Hub (generic)  c0000003-0000-4000-8000-000000000004\n"
                  "Choice [1-4]: "))
        << t->transcript();
    t->Send("2\r");
    ASSERT_TRUE(t->Expect("Image name (e.g. myorg/myapp): ")) << t->transcript();
    // The spaces around the name are removed: the body below carries "side/app".
    t->Send("  side/app \r");
    ASSERT_TRUE(t->Expect("Image tag [latest]: ")) << t->transcript();
    // An empty answer accepts the default in brackets, and the tag "latest" is then sent
    // explicitly. Without a terminal, a tag not given is left out of the body, as in the shop-img
    // case.
    t->Send("\r");
    ASSERT_EQ(t->Wait(), 0) << t->transcript();
    EXPECT_EQ(Slurp(Stdout()), Created("side-img"));
    EXPECT_EQ(
        CreateBody(sandbox().Requests()),
        std::string(R"({"name":"side-img","instance_type_id":")") + kNano + R"(","region_id":")" +
            kFra +
            R"(","instance_amount":1,"deployment_strategy":"prebuilt_image","container_registry_id":"c0000003-0000-4000-8000-000000000002","image_name":"side/app","image_tag":"latest"})");
}

TEST_F(AppsCreateTerminalTest, NoUniqueDefaultBuilderIsAsked) {
    LoginAs(kSeedToken, kSideId, "Side Projects");
    auto t = Start({"--name", "side-bp", "--strategy", "buildpacks", "--region", kFra,
                    "--instance-type", kNano, "--integration", kSideOwnGit, "--no-link"});
    // Both builders are marked as default, so neither is the obvious choice. The same state
    // without a terminal ends in the --buildpack-builder error.
    ASSERT_TRUE(
        t->Expect("Buildpack builder:\n"
                  "  1) Side Builder Stable  [default]  b7e0d1c2-0000-4a00-8000-000000001077\n"
                  "  2) Side Builder Edge  [default]  b7e0d1c2-0000-4a00-8000-000000001078\n"
                  "Choice [1-2]: "))
        << t->transcript();
    t->Send("2\r");
    ASSERT_EQ(t->Wait(), 0) << t->transcript();
    // Answer 2 stands for the ID ending in 1078; the first entry ends in 1077.
    EXPECT_THAT(CreateBody(sandbox().Requests()),
                HasSubstr(R"("buildpack_builder_id":"b7e0d1c2-0000-4a00-8000-000000001078")"));
}

TEST_F(AppsCreateTerminalTest, EndOfInputCreatesNothing) {
    LoginAs();
    {
        // At a choice: the command ends with the choice's error.
        auto t = Start({"--name", "eof"});
        ASSERT_TRUE(t->Expect("Choice [1-3]: ")) << t->transcript();
        // Byte 4 is Ctrl-D, which a terminal reports as the end of input when nothing has been
        // typed on the line.
        t->Send("\x04");
        EXPECT_EQ(t->Wait(), 1);
        // The error follows the prompt on the same line, as Ctrl-D does not end the line the way
        // Enter does.
        EXPECT_THAT(t->transcript(), testing::EndsWith("Choice [1-3]: aborted\n"));
    }
    {
        // At free text: what was typed so far, here nothing.
        auto t = Start({});
        ASSERT_TRUE(t->Expect("Application name: ")) << t->transcript();
        t->Send("\x04");
        EXPECT_EQ(t->Wait(), 1);
        // Here the end of input counts as an empty answer, so the run fails on the check of the
        // name and not with "aborted".
        EXPECT_THAT(t->transcript(), testing::EndsWith("name must not be empty\n"));
    }
    // Covers both runs above, since the request list is not cleared between them.
    EXPECT_EQ(CreateBody(sandbox().Requests()), "");
    EXPECT_FALSE(std::filesystem::exists(work_dir_ + "/vantyx.yml"));
}

TEST_F(AppsCreateTerminalTest, EmptyChoiceList) {
    LoginAs(kSeedToken, kSideId, "Side Projects");
    auto t = Start({"--name", "a", "--strategy", "dockerfile", "--region", kFra, "--instance-type",
                    kNano, "--integration", kSideForgeEmpty});
    // Nothing is sent to the terminal: with no repositories to offer, the command has to end by
    // itself instead of waiting for an answer.
    EXPECT_EQ(t->Wait(), 1);
    // The whole transcript is compared, so not even the heading of the list may be printed before
    // the error.
    EXPECT_EQ(t->transcript(), "no options to pick from\n");
    EXPECT_EQ(CreateBody(sandbox().Requests()), "");
}

TEST_F(AppsCreateTerminalTest, CtrlCEndsTheProcessBeforeAnyRequest) {
    LoginAs();
    auto t = Start({});
    ASSERT_TRUE(t->Expect("Application name: ")) << t->transcript();
    // Byte 3 is Ctrl-C, sent in the middle of a line: the text typed before it must not be taken
    // as the name.
    t->Send("half\x03");
    // By shell convention a process ended by a signal reports 128 plus the signal's number; SIGINT
    // is 2, which makes 130.
    EXPECT_EQ(t->Wait(), 128 + SIGINT);
    // Looks at the raw list and not at Calls, so a project lookup would fail the test as well.
    EXPECT_TRUE(sandbox().Requests().empty());
}

}  // namespace
}  // namespace e2e
