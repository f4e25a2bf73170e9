// apps create: flags, the lookups that complete them, and the link written afterwards.

#include "testing/command_cases.h"
#include "testing/special_files.h"

namespace cmd {
namespace {

using harness::Case;
using harness::LinkFile;
using harness::Reply;

// These strings do two jobs: they key the canned replies, and they are the start of the request
// lines that cases expect. An expected create is kCreate, one space, then the JSON body as text,
// so field order matters in the expectation. They stand above the Reply constants because objects
// in one source file are initialised in order of definition, and those constants read them.
const std::string kRegions = "GET /v1/regions";
const std::string kTypes = "GET /v1/instance_types";
const std::string kIntegrations = "GET /v1/integrations?page=1";
// The integration id is part of the path, so this reply serves only cases that end up with
// i-forge, whether by flag or by menu choice. The branches path below also fixes repo-1.
const std::string kRepos = "GET /v1/integrations/i-forge/repositories";
const std::string kBranches = "GET /v1/integrations/i-forge/repositories/repo-1/branches";
const std::string kBuilders = "GET /v1/buildpack_builders?page=1";
const std::string kRegistries = "GET /v1/container_registries?page=1";
const std::string kCreate = "POST /v1/applications";

// Singapore has no slug on purpose. The error for an unset region lists slugs and falls back to
// the name, giving "fra1, Singapore", while the terminal menu shows name and id for both.
const auto kRegionList =
    Reply(kRegions, R"({"regions":[{"id":"r-fra","name":"Frankfurt","slug":"fra1"},)"
                    R"({"id":"r-sg","name":"Singapore"}]})");
// With neither cores nor ram in the reply, the menu row is just "nano  t-nano"; a terminal case
// below uses its own list to cover the row with sizes.
const auto kTypeList = Reply(kTypes, R"({"instance_types":[{"id":"t-nano","name":"nano"}]})");
// The service_type decides what else is needed: with i-own a create goes through without
// repository or branch, while i-forge needs both. The username appears in the menu as "gitforge
// (acme)", and i-own, having none, is shown as plain "vantyx".
const auto kIntegrationList =
    Reply(kIntegrations, R"({"integrations":[{"id":"i-own","service_type":"vantyx"},)"
                         R"({"id":"i-forge","service_type":"gitforge","username":"acme"}]})");
// Builder b2 has no default_builder field and so does not count as a default. That leaves b1 as
// the single default, taken without a question and announced on stderr.
const auto kOneDefaultBuilder =
    Reply(kBuilders, R"({"buildpack_builders":[{"id":"b1","name":"Builder 24",)"
                     R"("default_builder":true},{"id":"b2","name":"Old"}]})");
// One platform registry per region, and one of another type in the same region.
// Two platform registries in one region, listed with the others.
const auto kTwoRegistries = Reply(
    kRegistries,
    R"j({"container_registries":[{"id":"c-fra","name":"VR (Frankfurt)","registry_type":"vantyx",)j"
    R"j("region_id":"r-fra"},{"id":"c-fra2","name":"VR (Frankfurt, legacy)",)j"
    R"j("registry_type":"vantyx","region_id":"r-fra"},{"id":"c-hub","name":"Hub",)j"
    R"j("registry_type":"generic"}]})j");
// Selection needs both the type and the region to match. For r-fra, c-hub has the right region but
// the wrong type and c-ams the reverse, so c-fra is the one match. For r-sg nothing matches, which
// gives an error without a terminal and a menu of all three with one.
const auto kRegistryList = Reply(
    kRegistries,
    R"j({"container_registries":[{"id":"c-hub","name":"Hub","registry_type":"dockerhub",)j"
    R"j("region_id":"r-fra"},{"id":"c-fra","name":"Vantyx Registry (Frankfurt)",)j"
    R"j("registry_type":"vantyx","region_id":"r-fra"},{"id":"c-ams","name":"VR (Amsterdam)",)j"
    R"j("registry_type":"vantyx","region_id":"r-ams"}]})j");

// The id is derived from the name, so created("shop") answers with id new-shop and name shop, and
// output that swapped the two would not match. The name is pasted into the JSON unescaped, so pass
// one without quotes or backslashes.
auto created(const std::string& name) {
    return Reply(kCreate,
                 R"({"application":{"id":"new-)" + name + R"(","name":")" + name +
                     R"(","instance_amount":1}})",
                 201);
}
// Expected stdout when the link is written as well. For "shop" the first line is "Created
// application shop (new-shop)". Cases with --no-link spell out the first line alone, and the JSON
// case has its own text before the link line. The {work} marker is left in the string as it is.
std::string createdLines(const std::string& name) {
    return "Created application " + name + " (new-" + name + ")\nLinked directory to " + name +
           " (wrote {work}/vantyx.yml)\n";
}
// Builds a check to run after the command. It compares the whole file, so in the case that starts
// with a link to old-app, any remainder of the old content fails the comparison.
std::function<void(const harness::Harness&)> linkedTo(const std::string& name) {
    const std::string want = LinkFile("proj-1", "Web", "new-" + name, name);
    // The expected text is captured by value because the check runs after linkedTo has returned,
    // when the local string and possibly the caller's name are gone.
    return [want](const harness::Harness& h) {
        EXPECT_EQ(h.ReadFile(h.workdir() + "/vantyx.yml"), want);
    };
}
// Used where nothing may be linked: refused or unusable creates, settings that could not be
// completed, and --no-link. Reading the link file back must give empty text.
const auto kNoLinkFile = [](const harness::Harness& h) {
    EXPECT_EQ(h.ReadFile(h.workdir() + "/vantyx.yml"), "");
};

// Builds a full argument list: with({"--name", "x"}, kPlace) gives apps create --name x --region
// r-fra --instance-type t-nano. Both vectors are copies, so shared constants such as kPlace stay
// unchanged.
std::vector<std::string> with(std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.begin(), {"apps", "create"});
    // The end is asked for again here because the insert at the front may have moved the elements
    // and invalidated earlier iterators.
    base.insert(base.end(), more.begin(), more.end());
    return base;
}
// Giving both settings keeps the region and instance type lookups out of a case, so its expected
// requests start with the integrations or registries, or are empty.
const std::vector<std::string> kPlace = {"--region", "r-fra", "--instance-type", "t-nano"};

// Calls whose flags are enough to reach the create without a question. The cases pin which stream
// gets what: results and the link line go to stdout, while notes about defaults picked on the
// user's behalf go to stderr, even when stdout carries JSON.
TEST(AppsCreateTest, CompleteCalls) {
    // Watch the optional fields in the bodies. An instance amount not given is sent as 1, 3 is
    // sent as 3, and 0 leaves the field out. Without a terminal an absent image tag is left out
    // too, whereas the terminal prompt sends "latest". A refusal by the API exits with 3, but a
    // 201 whose reply has no application exits with 1, since there is no id to link to.
    harness::RunCases({
        {.name = "dockerfile from another service asks nothing and lists integrations once",
         .args = with({"--name", "shop", "--strategy", "dockerfile", "--integration", "i-forge",
                       "--repo", "repo-1", "--branch", "br-2"},
                      kPlace),
         .api = {kIntegrationList, created("shop")},
         .out = createdLines("shop"),
         .requests = {{kIntegrations,
                       kCreate + R"( {"name":"shop","integration_id":"i-forge",)"
                                 R"("repository_id":"repo-1","branch_id":"br-2",)"
                                 R"("instance_type_id":"t-nano","region_id":"r-fra",)"
                                 R"("instance_amount":1,"deployment_strategy":"dockerfile"})"}},
         .after = linkedTo("shop")},
        {.name = "buildpacks on the platform's Git: the one default builder, a repo still sent",
         .args = with({"--name", "bp", "--strategy", "buildpacks", "--integration", "i-own",
                       "--repo", "repo-1", "--instance-amount", "3"},
                      kPlace),
         .api = {kIntegrationList, kOneDefaultBuilder, created("bp")},
         .out = createdLines("bp"),
         .err = "Using default buildpack builder Builder 24.\n",
         .requests = {{kIntegrations, kBuilders,
                       kCreate + R"( {"name":"bp","integration_id":"i-own",)"
                                 R"("repository_id":"repo-1","instance_type_id":"t-nano",)"
                                 R"("region_id":"r-fra","instance_amount":3,)"
                                 R"("buildpack_builder_id":"b1",)"
                                 R"("deployment_strategy":"buildpacks"})"}}},
        {.name = "prebuilt image: the region's platform registry; amount 0 and no tag left out",
         .args = with({"--name", "img", "--strategy", "prebuilt_image", "--image-name", "acme/shop",
                       "--instance-amount", "0", "--prepend-dir", "web", "--health-check-path",
                       "/healthz", "--no-link"},
                      kPlace),
         .api = {kRegistryList, created("img")},
         .out = "Created application img (new-img)\n",
         .err = "Using Vantyx registry Vantyx Registry (Frankfurt) for region.\n",
         .requests = {{kRegistries,
                       kCreate + R"( {"name":"img","instance_type_id":"t-nano",)"
                                 R"("region_id":"r-fra","prepend_dir":"web",)"
                                 R"("health_check_path":"/healthz",)"
                                 R"("deployment_strategy":"prebuilt_image",)"
                                 R"("container_registry_id":"c-fra","image_name":"acme/shop"})"}},
         .after = kNoLinkFile},
        {.name = "json, then the link line, replacing an old link",
         .args = with({"--name", "js", "--strategy", "dockerfile", "--integration", "i-own",
                       "--output", "json"},
                      kPlace),
         .api = {kIntegrationList, created("js")},
         .link = LinkFile("proj-1", "Web", "old-app", "old"),
         .out = "{\n  \"id\": \"new-js\",\n  \"name\": \"js\",\n  \"slug\": \"\",\n  \"status\": "
                "\"\",\n  \"state\": \"\",\n  \"gen\": 0,\n  \"deployment_strategy\": \"\",\n  "
                "\"instance_amount\": 1,\n  \"created_at\": \"0001-01-01T00:00:00Z\",\n  "
                "\"updated_at\": \"0001-01-01T00:00:00Z\"\n}\n"
                "Linked directory to js (wrote {work}/vantyx.yml)\n",
         .after = linkedTo("js")},
        {.name = "positional arguments are ignored",
         .args = with({"extra", "--name", "x", "--strategy", "dockerfile", "--integration", "i-own",
                       "--no-link"},
                      kPlace),
         .api = {kIntegrationList, created("x")},
         .out = "Created application x (new-x)\n"},
        {.name = "the create refused",
         .args =
             with({"--name", "dup", "--strategy", "dockerfile", "--integration", "i-own"}, kPlace),
         .api = {kIntegrationList,
                 Reply(kCreate, R"({"errors":["name has already been taken"]})", 422)},
         .err = "API 422: name has already been taken\n",
         .code = 3,
         .after = kNoLinkFile},
        {.name = "a reply without application links nothing",
         .args = with({"--name", "ghost", "--strategy", "dockerfile", "--integration", "i-own"},
                      kPlace),
         .api = {kIntegrationList, Reply(kCreate, R"({"created":true})", 201)},
         .err = "the server accepted the create but its reply names no application; check "
                "`vantyx apps list` before creating it again\n",
         .code = 1,
         .after = kNoLinkFile},
        harness::NotLoggedIn(with({"--name", "x", "--strategy", "dockerfile"}, kPlace)),
    });
}

// Without a terminal a missing setting is an error naming its flag, and nothing is created.
TEST(AppsCreateTest, MissingSettings) {
    // Makes one case from what varies: arguments, canned replies, the error text and the exact
    // requests. The request lists passed in below hold lookups and never kCreate, which is how
    // each case proves that nothing was created.
    auto missing =
        [](std::string name, std::vector<std::string> args,
           std::vector<std::pair<std::string, std::vector<testkit::HttpFake::Reply>>> api,
           std::string err, std::vector<std::string> requests) {
            // The second argument of with is empty because a case that needs a region and instance
            // type has already added them through plus. Exit code 1 marks an error found by the
            // command itself, unlike the 3 seen for API errors.
            return Case{.name = std::move(name),
                        .args = with(std::move(args), {}),
                        .api = std::move(api),
                        .in = "1\n1\n1\n",  // never read: not a terminal
                        .err = std::move(err),
                        .code = 1,
                        .requests = std::move(requests),
                        .after = kNoLinkFile};
        };
    // Adds the place flags without the "apps create" prefix, because missing passes the result
    // through with. Calling with here as well would put the prefix in twice.
    auto plus = [](std::vector<std::string> a) {
        a.insert(a.end(), kPlace.begin(), kPlace.end());
        return a;
    };
    // The cases fix the order of checks: name, strategy present, region, instance type, strategy
    // value, then the settings of that strategy. So "Dockerfile" without a region reports the
    // region after one lookup, and with kPlace it reports the unknown strategy after no request.
    // For prebuilt images the registry is settled before the image name, which is why the note
    // about the chosen registry precedes the last error. A region given by flag, such as "r", is
    // not looked up.
    harness::RunCases({
        missing("nothing given", {}, {}, "--name is required\n", {}),
        missing("no strategy", {"--name", "a"}, {},
                "--strategy is required (dockerfile, buildpacks or prebuilt_image)\n", {}),
        missing("no region: slugs, or names where there is none",
                {"--name", "a", "--strategy", "dockerfile"}, {kRegionList},
                "--region is required (available: fra1, Singapore)\n", {kRegions}),
        missing("no regions at all", {"--name", "a", "--strategy", "dockerfile"},
                {Reply(kRegions, R"({"regions":[]})")}, "--region is required (available: )\n",
                {kRegions}),
        missing("no instance type", {"--name", "a", "--strategy", "dockerfile", "--region", "r"},
                {kTypeList}, "--instance-type is required\n", {kTypes}),
        missing("a strategy is compared exactly, after region and instance type",
                {"--name", "a", "--strategy", "Dockerfile", "--instance-type", "t"}, {kRegionList},
                "--region is required (available: fra1, Singapore)\n", {kRegions}),
        missing("unknown strategy", plus({"--name", "a", "--strategy", "Dockerfile"}), {},
                "unknown deployment strategy \"Dockerfile\"\n", {}),
        missing("no integration", plus({"--name", "a", "--strategy", "dockerfile"}),
                {kIntegrationList}, "--integration is required\n", {kIntegrations}),
        missing("no integrations, even with --integration",
                plus({"--name", "a", "--strategy", "buildpacks", "--integration", "i"}),
                {Reply(kIntegrations, R"({"integrations":[]})")},
                "no git integrations configured. Connect one in the dashboard first\n",
                {kIntegrations}),
        missing("no repository for another service",
                plus({"--name", "a", "--strategy", "dockerfile", "--integration", "i-forge"}),
                {kIntegrationList, Reply(kRepos, R"({"repositories":[]})")},
                "--repo is required for non-Vantyx integrations\n", {kIntegrations, kRepos}),
        missing("no branch",
                plus({"--name", "a", "--strategy", "buildpacks", "--integration", "i-forge",
                      "--repo", "repo-1"}),
                {kIntegrationList, Reply(kBranches, R"({"branches":[]})")},
                "--branch is required for non-Vantyx integrations\n", {kIntegrations, kBranches}),
        missing(
            "two default builders",
            plus({"--name", "a", "--strategy", "buildpacks", "--integration", "i-own"}),
            {kIntegrationList, Reply(kBuilders, R"({"buildpack_builders":[{"id":"b1","name":"A",)"
                                                R"("default_builder":true},{"id":"b2","name":"B",)"
                                                R"("default_builder":true}]})")},
            "--buildpack-builder is required (no unique default available)\n",
            {kIntegrations, kBuilders}),
        missing("no builders",
                plus({"--name", "a", "--strategy", "buildpacks", "--integration", "i-own"}),
                {kIntegrationList, Reply(kBuilders, R"({"buildpack_builders":[]})")},
                "no buildpack builders available\n", {kIntegrations, kBuilders}),
        missing("two platform registries in the region",
                plus({"--name", "a", "--strategy", "prebuilt_image", "--image-name", "x/y"}),
                {kTwoRegistries},
                "--container-registry is required (no unique Vantyx registry for region r-fra)\n",
                {kRegistries}),
        missing("a platform registry of another region does not count",
                {"--name", "a", "--strategy", "prebuilt_image", "--region", "r-sg",
                 "--instance-type", "t", "--image-name", "x/y"},
                {kRegistryList},
                "--container-registry is required (no unique Vantyx registry for region r-sg)\n",
                {kRegistries}),
        missing("no image name, after the registry was taken",
                plus({"--name", "a", "--strategy", "prebuilt_image"}), {kRegistryList},
                "Using Vantyx registry Vantyx Registry (Frankfurt) for region.\n"
                "--image-name is required\n",
                {kRegistries}),
    });
}

// A failing lookup must end the command with the server's own message and not turn into a
// complaint about a flag.
TEST(AppsCreateTest, LookupErrorsPassUnchanged) {
    // In the last case "nope" is not in the integration list, so it is handled like a foreign
    // service and its repositories are requested. The 404 from that request is what the user sees,
    // with exit code 3, and not "--repo is required".
    harness::RunCases({
        [] {
            // The lambda is called on the spot so that a prepared case can be extended inside the
            // list. No place flags are given, so the region lookup is the first request and the
            // one refused.
            Case c = harness::Refused(with({"--name", "a", "--strategy", "dockerfile"}, {}),
                                      kRegions, 401, "denied");
            c.after = kNoLinkFile;
            return c;
        }(),
        harness::Refused(
            with({"--name", "a", "--strategy", "dockerfile", "--integration", "nope"}, kPlace),
            kIntegrations, 404, "gone"),
        {.name = "an integration not listed counts as another service",
         .args = with({"--name", "a", "--strategy", "dockerfile", "--integration", "nope"}, kPlace),
         .api = {kIntegrationList, Reply("GET /v1/integrations/nope/repositories",
                                         R"({"error":"integration \"nope\" not found"})", 404)},
         .err = "API 404: integration \"nope\" not found\n",
         .code = 3,
         .requests = {{kIntegrations, "GET /v1/integrations/nope/repositories"}},
         .after = kNoLinkFile},
    });
}

// Text from the server may hold control characters that a terminal would act on: an escape
// sequence can clear the screen, and a carriage return can overwrite the line. Both must come out
// as visible characters.
TEST(AppsCreateTest, ServerTextIsShownEscaped) {
    harness::RunCases({
        {.name = "a region slug in the error",
         .args = with({"--name", "a", "--strategy", "buildpacks"}, {}),
         .api = {Reply(kRegions,
                       R"({"regions":[{"id":"r1","name":"Odd","slug":"fra\u001b[2J"}]})")},
         .err = "--region is required (available: fra\\x1b[2J)\n",
         .code = 1},
        {.name = "a builder name in the note",
         .args = with(
             {"--name", "a", "--strategy", "buildpacks", "--integration", "i-own", "--no-link"},
             kPlace),
         .api = {kIntegrationList,
                 Reply(kBuilders, R"({"buildpack_builders":[{"id":"b1","name":"Evil\rBuilder",)"
                                  R"("default_builder":true}]})"),
                 created("a")},
         .out = "Created application a (new-a)\n",
         .err = "Using default buildpack builder Evil\\rBuilder.\n"},
    });
}

// A directory's name is outside text: its controls are shown escaped.
TEST(AppsCreateTest, TheWorkingDirectoryIsShownEscaped) {
    if (!testkit::kAnyByteNames) GTEST_SKIP() << "names here are UTF-16";
    // One sequence that sets a terminal's title and one that clears its screen. The name has no
    // slash, so it is still a single directory. Each \x1b ends where it should because the bracket
    // after it is not a hex digit.
    const std::string dir = "\x1b]0;PWNED\a\x1b[2J";
    // Escaping applies to the message only: the printed path shows \x1b and \a as text, while the
    // file has to be found under the raw name.
    harness::RunCases({
        {.name = "in the link line",
         .args =
             with({"--name", "esc", "--strategy", "dockerfile", "--integration", "i-own"}, kPlace),
         .api = {kIntegrationList, created("esc")},
         .cwd = dir,
         .out = "Created application esc (new-esc)\nLinked directory to esc (wrote "
                "{work}/\\x1b]0;PWNED\\a\\x1b[2J/vantyx.yml)\n",
         .after =
             [dir](const harness::Harness& h) {
                 EXPECT_EQ(h.ReadFile(h.workdir() + "/" + dir + "/vantyx.yml"),
                           LinkFile("proj-1", "Web", "new-esc", "esc"));
             }},
    });
}

// On a terminal every missing setting is asked for.
TEST(AppsCreateTest, OnATerminal) {
    // The strategy menu as it appears on stderr, shared by the full wizard and the end-of-input
    // case. It ends right after the prompt, since the answer typed is not part of the captured
    // text; the next prompt follows on the same line.
    const std::string strategy =
        "Deployment strategy:\n"
        "  1) dockerfile  build from a Dockerfile in a Git repo\n"
        "  2) buildpacks  Cloud Native Buildpacks\n"
        "  3) prebuilt_image  pull a pre-built image from a registry\n"
        "Choice [1-3]: ";
    // repo-1 is listed by its full_name, acme/web; repo-2 has none and falls back to its name,
    // api.
    const auto repos =
        Reply(kRepos, R"({"repositories":[{"id":"repo-1","name":"web","full_name":"acme/web"},)"
                      R"({"id":"repo-2","name":"api"}]})");
    const std::vector<std::string> flags = {"--name", "a", "--no-link"};
    // Unlike the helper of the same name in MissingSettings, this one returns a finished argument
    // list, with "apps create" and kPlace already in it. Passing its result through with would
    // repeat the prefix.
    auto plus = [&](std::vector<std::string> more) {
        std::vector<std::string> all = with(flags, kPlace);
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The wizard reads shop, then 4, which is out of range and repeats just the choice prompt,
    // then 1 for dockerfile, 1 for r-fra, 1 for t-nano, 2 for i-forge, 1 for repo-1 and 1 for
    // br-1. Lists with one entry are still asked. Typed text is trimmed: "  side/app " is sent as
    // side/app, and a blank tag becomes latest. A blank name or image name ends the command
    // instead of asking again, and so does a "1" cut off by end of input before its newline.
    harness::RunCases({
        {.name = "the dockerfile wizard answered by number",
         .args = {"apps", "create"},
         .api = {kRegionList, kTypeList, kIntegrationList, repos,
                 Reply(kBranches, R"({"branches":[{"id":"br-1","name":"main"}]})"),
                 created("shop")},
         .in = "shop\n4\n1\n1\n1\n2\n1\n1\n",
         .terminal = true,
         .out = createdLines("shop"),
         .err = "Application name: " + strategy +
                "Please enter a number between 1 and 3.\nChoice [1-3]: "
                "Region:\n  1) Frankfurt  r-fra\n  2) Singapore  r-sg\nChoice [1-2]: "
                "Instance type:\n  1) nano  t-nano\nChoice [1-1]: "
                "Git integration:\n  1) vantyx  i-own\n  2) gitforge (acme)  i-forge\n"
                "Choice [1-2]: "
                "Repository:\n  1) acme/web  repo-1\n  2) api  repo-2\nChoice [1-2]: "
                "Branch:\n  1) main  br-1\nChoice [1-1]: ",
         .requests = {{kRegions, kTypes, kIntegrations, kRepos, kBranches,
                       kCreate + R"( {"name":"shop","integration_id":"i-forge",)"
                                 R"("repository_id":"repo-1","branch_id":"br-1",)"
                                 R"("instance_type_id":"t-nano","region_id":"r-fra",)"
                                 R"("instance_amount":1,"deployment_strategy":"dockerfile"})"}},
         .after = linkedTo("shop")},
        {.name = "instance types with cores or memory show them",
         .args = with({"--name", "a", "--strategy", "dockerfile", "--region", "r", "--integration",
                       "i-own", "--no-link"},
                      {}),
         .api = {Reply(kTypes, R"({"instance_types":[{"id":"t1","name":"nano","cores":1,)"
                               R"("ram":512},{"id":"t2","name":"xl"}]})"),
                 kIntegrationList, created("a")},
         .in = "2\n",
         .terminal = true,
         .out = "Created application a (new-a)\n",
         .err = "Instance type:\n  1) nano  (1 cores, 512MB RAM)  t1\n  2) xl  t2\n"
                "Choice [1-2]: "},
        {.name = "no unique platform registry: every registry, then the image tag default",
         .args = with({"--name", "img", "--strategy", "prebuilt_image", "--region", "r-sg",
                       "--instance-type", "t-nano", "--no-link"},
                      {}),
         .api = {kRegistryList, created("img")},
         .in = "1\nacme/x\n  \n",
         .terminal = true,
         .out = "Created application img (new-img)\n",
         .err = "Container registry:\n  1) Hub (dockerhub)  c-hub\n"
                "  2) Vantyx Registry (Frankfurt) (vantyx)  c-fra\n"
                "  3) VR (Amsterdam) (vantyx)  c-ams\nChoice [1-3]: "
                "Image name (e.g. myorg/myapp): Image tag [latest]: ",
         .requests = {{kRegistries, kCreate +
                                        R"( {"name":"img","instance_type_id":"t-nano",)"
                                        R"("region_id":"r-sg","instance_amount":1,)"
                                        R"("deployment_strategy":"prebuilt_image",)"
                                        R"("container_registry_id":"c-hub","image_name":"acme/x",)"
                                        R"("image_tag":"latest"})"}}},
        {.name = "two platform registries: every registry, a trimmed image name, the tag default",
         .args = with({"--name", "img", "--strategy", "prebuilt_image", "--region", "r-fra",
                       "--instance-type", "t-nano", "--no-link"},
                      {}),
         .api = {kTwoRegistries, created("img")},
         .in = "2\n  side/app \n\n",
         .terminal = true,
         .out = "Created application img (new-img)\n",
         .err = "Container registry:\n  1) VR (Frankfurt) (vantyx)  c-fra\n"
                "  2) VR (Frankfurt, legacy) (vantyx)  c-fra2\n  3) Hub (generic)  c-hub\n"
                "Choice [1-3]: Image name (e.g. myorg/myapp): Image tag [latest]: ",
         .requests = {{kRegistries, kCreate + R"( {"name":"img","instance_type_id":"t-nano",)"
                                              R"("region_id":"r-fra","instance_amount":1,)"
                                              R"("deployment_strategy":"prebuilt_image",)"
                                              R"("container_registry_id":"c-fra2",)"
                                              R"("image_name":"side/app","image_tag":"latest"})"}}},
        {.name = "two default builders: the choice list",
         .args = plus({"--strategy", "buildpacks", "--integration", "i-own"}),
         .api = {kIntegrationList,
                 Reply(kBuilders, R"({"buildpack_builders":[{"id":"b1","name":"A",)"
                                  R"("default_builder":true},{"id":"b2","name":"B",)"
                                  R"("default_builder":true},{"id":"b3","name":"C"}]})"),
                 created("a")},
         .in = "2\n",
         .terminal = true,
         .out = "Created application a (new-a)\n",
         .err = "Buildpack builder:\n  1) A  [default]  b1\n  2) B  [default]  b2\n"
                "  3) C  b3\nChoice [1-3]: ",
         .requests = {{kIntegrations, kBuilders,
                       kCreate + R"( {"name":"a","integration_id":"i-own",)"
                                 R"("instance_type_id":"t-nano","region_id":"r-fra",)"
                                 R"("instance_amount":1,"buildpack_builder_id":"b2",)"
                                 R"("deployment_strategy":"buildpacks"})"}}},
        {.name = "end of input at a choice creates nothing",
         .args = with({"--name", "a"}, {}),
         .in = "1",
         .terminal = true,
         .err = strategy + "aborted\n",
         .code = 1,
         .requests = std::vector<std::string>{},
         .after = kNoLinkFile},
        {.name = "an empty name",
         .args = with({}, {}),
         .in = "  \n",
         .terminal = true,
         .err = "Application name: name must not be empty\n",
         .code = 1},
        {.name = "an empty image name",
         .args = plus({"--strategy", "prebuilt_image", "--container-registry", "c-hub"}),
         .in = "\n",
         .terminal = true,
         .err = "Image name (e.g. myorg/myapp): image-name must not be empty\n",
         .code = 1,
         .requests = std::vector<std::string>{}},
        {.name = "an empty choice list",
         .args = plus({"--strategy", "dockerfile", "--integration", "i-forge"}),
         .api = {kIntegrationList, Reply(kRepos, R"({"repositories":[]})")},
         .terminal = true,
         .err = "no options to pick from\n",
         .code = 1,
         .requests = {{kIntegrations, kRepos}}},
    });
}

// By the time the link is written the application exists on the server, so the command still
// succeeds. A failing exit code would invite a second create. Stdout must then lack the "Linked
// directory" line.
TEST(AppsCreateTest, AFailedLinkWriteIsOnlyAWarning) {
    testkit::HttpFake& server = testkit::HttpFake::Plain();
    // The server is held by reference, so it is reset before this test registers its own replies.
    server.Reset();
    // A Reply value is a pair of request key and reply list, which this loop registers one by one.
    // The braced list works because both entries have the same type.
    for (const auto& [key, replies] : {kIntegrationList, created("x")}) server.On(key, replies);
    harness::Harness h;
    h.WriteConfig(harness::kLoggedIn);
    // The login, the server address and the working directory all have to be in place before Run,
    // which is when the command uses them.
    h.sys.env.Set("VANTYX_API_URL", server.url());
    h.sys.wd.Set("/proc");  // nobody, not even root, can create a file here
    auto r =
        h.Run(with({"--name", "x", "--strategy", "dockerfile", "--integration", "i-own"}, kPlace));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Created application x (new-x)\n");
    // Only the start is compared, because what follows the colon is the reason for the failed
    // write, and its wording is not fixed here.
    EXPECT_TRUE(r.err.starts_with("Warning: created app but failed to write vantyx.yml: "))
        << r.err;
}

}  // namespace
}  // namespace cmd
