// apps create as only a real process shows it: a standard output that cannot be written,
// and the wizard on a pseudo-terminal, end of input and Ctrl-C included (every flag, lookup
// and question: src/cmd/apps_create_test.cpp).

#include <gmock/gmock.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "terminal.h"

namespace e2e {
namespace {

// Values of the seed (sandbox/fixtures/default.json).
constexpr const char* kFra = "0a3f8e21-6c4b-4d19-8e07-5f2b9c1d7a40";
// The wizard test picks entries by position, so the order of the seed matters as well as its IDs:
// answer 2 in the region menu must be kAms, and answer 2 in the integration menu must be
// kProdForge.
constexpr const char* kAms = "1b4e9f32-7d5c-4e2a-9f18-6a3c0d2e8b51";
constexpr const char* kNano = "4e71c265-a08f-4b5d-8c4b-9d6f3a5b1e84";
constexpr const char* kProdOwnGit = "b5e8d9dc-17f0-4c24-b3d2-04d0abc28f5b";
constexpr const char* kProdForge = "c6f9eaed-2801-4d35-84e3-15e1bcd3906c";
constexpr const char* kRepoWeb = "d70afbfe-3912-4e46-95f4-26f2cde4a17d";

// "METHOD path?query" of each API request, leaving out the project lookups that
// resolving --project makes.
std::vector<std::string> Calls(const Json& reqs) {
    std::vector<std::string> out;
    for (const Json& r : reqs) {
        std::string path = r["path"];
        // The project path is matched exactly, so a request for something below it, such as
        // /v1/projects/ID, would stay in the list.
        if (!path.starts_with("/v1/") || path == "/v1/projects") continue;
        std::string q = r["query"];
        out.push_back(r["method"].get<std::string>() + " " + path + (q.empty() ? "" : "?" + q));
    }
    return out;
}

// The body of the one create request.
std::string CreateBody(const Json& reqs) {
    // The first match wins. Without a create request the result is an empty string, which the
    // end-of-input test compares against.
    for (const Json& r : reqs)
        if (r["method"] == "POST" && r["path"] == "/v1/applications") return r["body"];
    return "";
}

// A file that cannot be opened reads as an empty string, just like an empty file; a test that must
// tell the two apart has to check for existence itself.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The helpers build the expected text from the ID the sandbox assigned, so call them after the
// command has ended.
class AppsCreateTest : public E2E {
  protected:
    // The ID the sandbox gave the application of that name.
    std::string AppID(const std::string& name) {
        // The state is fetched anew on each call, and projects are searched in order for the first
        // application of that name. A test should therefore pick a name the seed does not use. An
        // unknown name gives an empty ID, and the expected text then no longer matches real
        // output.
        const Json state = sandbox().State();
        for (const Json& p : state["projects"])
            for (const Json& a : p["applications"])
                if (a["name"] == name) return a["id"];
        return "";
    }

    std::string LinkFile(const std::string& project_id, const std::string& project_name,
                         const std::string& name) {
        return "version: 1\nproject:\n    id: " + project_id + "\n    name: " + project_name +
               "\napp:\n    id: " + AppID(name) + "\n    name: " + name + "\n";
    }

    std::string Created(const std::string& name) {
        return "Created application " + name + " (" + AppID(name) + ")\n";
    }
    std::string Linked(const std::string& name) {
        return "Linked directory to " + name + " (wrote " + work_dir_ + "/vantyx.yml)\n";
    }
};

// ---- Without a terminal ----

// A full standard output is a failure, as for every other command; the application
// exists all the same, so the directory is still linked.
TEST_F(AppsCreateTest, OutputThatCannotBeWrittenFails) {
    LoginAs();
    // The shell takes the word after its script as $0 and the rest as $@, so exec replaces the
    // shell with the program and its flags. Each write to /dev/full fails with "no space left on
    // device".
    std::vector<std::string> argv = {"/bin/sh",         "-c",       "exec \"$0\" \"$@\" >/dev/full",
                                     VantyxBin(),       "apps",     "create",
                                     "--name",          "full",     "--strategy",
                                     "dockerfile",      "--region", kFra,
                                     "--instance-type", kNano,      "--integration",
                                     kProdOwnGit};
    RunResult r = RunProcess(argv, Environment(), work_dir_, "", std::chrono::seconds(60));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "write /dev/stdout: no space left on device\n");
    // This covers the application too: had it not been created, AppID would be empty and the
    // expected file would differ from a real one.
    EXPECT_EQ(Slurp(work_dir_ + "/vantyx.yml"), LinkFile(kProdUuid, kProdName, "full"));
}

// ---- On a terminal ----

class AppsCreateTerminalTest : public AppsCreateTest {
  protected:
    // Standard output goes to a file while the questions appear on the terminal. The transcript
    // thus holds the dialogue and the file holds the result lines, and each can be checked alone.
    std::unique_ptr<TerminalRun> Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {VantyxBin(), "apps", "create"};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<TerminalRun>(argv, Environment(), work_dir_, Stdout());
    }
    std::string Stdout() const { return root_ + "/stdout"; }
};

TEST_F(AppsCreateTerminalTest, DockerfileWizardAnsweredByNumber) {
    LoginAs();
    auto t = Start({});
    // Each answer waits for its question, and a missing question ends the test at once with the
    // transcript, since the later steps depend on it.
    ASSERT_TRUE(t->Expect("Application name: ")) << t->transcript();
    t->Send("shop\r");
    ASSERT_TRUE(
        t->Expect("Deployment strategy:\n"
                  "  1) dockerfile  build from a Dockerfile in a Git repo\n"
                  "  2) buildpacks  Cloud Native Buildpacks\n"
                  "  3) prebuilt_image  pull a pre-built image from a registry\n"
                  "Choice [1-3]: "))
        << t->transcript();
    // One above the highest choice. The error is followed directly by the prompt, so the list is
    // not printed a second time.
    t->Send("4\r");
    ASSERT_TRUE(t->Expect("Please enter a number between 1 and 3.\nChoice [1-3]: "))
        << t->transcript();
    t->Send("1\r");
    ASSERT_TRUE(t->Expect(std::string("Region:\n  1) Frankfurt  ") + kFra + "\n  2) Amsterdam  " +
                          kAms +
                          "\n  3) New York  2c5fa043-8e6d-4f3b-a029-7b4d1e3f9c62\n"
                          "  4) Singapore  3d60b154-9f7e-4a4c-b13a-8c5e2f4a0d73\n"
                          "Choice [1-4]: "))
        << t->transcript();
    t->Send("2\r");
    ASSERT_TRUE(
        t->Expect(std::string("Instance type:\n  1) nano  (1 cores, 512MB RAM)  ") + kNano +
                  "\n  2) small  (1 cores, 2048MB RAM)  5f82d376-b19a-4c6e-9d5c-ae7a4b6c2f95\n"
                  "  3) medium  (2 cores, 4096MB RAM)  6093e487-c2ab-4d7f-ae6d-bf8b5c7d3a06\n"
                  "  4) dedicated-xl  71a4f598-d3bc-4e80-bf7e-c09c6d8e4b17\n"
                  "Choice [1-4]: "))
        << t->transcript();
    // Entry 3 is medium, whose ID 6093e487... must come back as instance_type_id in the request
    // body.
    t->Send("3\r");
    ASSERT_TRUE(t->Expect(std::string("Git integration:\n  1) vantyx  ") + kProdOwnGit +
                          "\n  2) gitforge (acme-dev)  " + kProdForge + "\nChoice [1-2]: "))
        << t->transcript();
    // This answer also decides the next requests: the repositories and branches are looked up
    // under kProdForge.
    t->Send("2\r");
    ASSERT_TRUE(t->Expect(std::string("Repository:\n  1) acme/web  ") + kRepoWeb +
                          "\n  2) acme/api  e81b0c0f-4a23-4f57-a605-37036def5b8e\n"
                          "  3) acme/docs  f92c1d10-5b34-4068-b716-48147ef06c9f\n"
                          "Choice [1-3]: "))
        << t->transcript();
    t->Send("2\r");
    ASSERT_TRUE(
        t->Expect("Branch:\n  1) main  b0000002-0000-4000-8000-000000000001\n"
                  "  2) release/2026.04  b0000002-0000-4000-8000-000000000002\n"
                  "Choice [1-2]: "))
        << t->transcript();
    t->Send("2\r");
    // Wait for the exit before reading the output, the link file and the requests, so that they
    // are complete.
    ASSERT_EQ(t->Wait(), 0) << t->transcript();

    EXPECT_EQ(Slurp(Stdout()), Created("shop") + Linked("shop"));
    EXPECT_EQ(Slurp(work_dir_ + "/vantyx.yml"), LinkFile(kProdUuid, kProdName, "shop"));
    Json reqs = sandbox().Requests();
    // The whole list is compared in order: each menu's data is fetched once, the rejected answer
    // causes no extra request, and the create comes last.
    EXPECT_EQ(Calls(reqs),
              (std::vector<std::string>{
                  "GET /v1/regions", "GET /v1/instance_types", "GET /v1/integrations?page=1",
                  std::string("GET /v1/integrations/") + kProdForge + "/repositories",
                  std::string("GET /v1/integrations/") + kProdForge +
                      "/repositories/e81b0c0f-4a23-4f57-a605-37036def5b8e/branches",
                  "POST /v1/applications"}));
    // The body is compared as text, so key order and spacing count. The wizard never asked for
    // instance_amount; 1 is what the command sends by itself.
    EXPECT_EQ(
        CreateBody(reqs),
        std::string(R"({"name":"shop","integration_id":")") + kProdForge +
            R"(","repository_id":"e81b0c0f-4a23-4f57-a605-37036def5b8e","branch_id":"b0000002-0000-4000-8000-000000000002","instance_type_id":"6093e487-c2ab-4d7f-ae6d-bf8b5c7d3a06","region_id":")" +
            kAms + R"(","instance_amount":1,"deployment_strategy":"dockerfile"})");
}

TEST_F(AppsCreateTerminalTest, EndOfInputCreatesNothing) {
    LoginAs();
    {
        // At a choice: the command ends with the choice's error.
        auto t = Start({"--name", "eof"});
        // With the name given as a flag, the first question is the strategy menu.
        ASSERT_TRUE(t->Expect("Choice [1-3]: ")) << t->transcript();
        // Ctrl-D on an empty line, which the terminal turns into end of input.
        t->Send("\x04");
        EXPECT_EQ(t->Wait(), 1);
        EXPECT_THAT(t->transcript(), testing::EndsWith("Choice [1-3]: aborted\n"));
    }
    {
        // At free text: what was typed so far, here nothing.
        auto t = Start({});
        ASSERT_TRUE(t->Expect("Application name: ")) << t->transcript();
        t->Send("\x04");
        EXPECT_EQ(t->Wait(), 1);
        EXPECT_THAT(t->transcript(), testing::EndsWith("name must not be empty\n"));
    }
    // The sandbox has served both runs by now, so one check covers the two of them.
    EXPECT_EQ(CreateBody(sandbox().Requests()), "");
    EXPECT_FALSE(std::filesystem::exists(work_dir_ + "/vantyx.yml"));
}

TEST_F(AppsCreateTerminalTest, CtrlCEndsTheProcessBeforeAnyRequest) {
    LoginAs();
    auto t = Start({});
    ASSERT_TRUE(t->Expect("Application name: ")) << t->transcript();
    // No return follows "half", so the interrupt arrives in the middle of an unfinished answer.
    t->Send("half\x03");
    // SIGINT is 2, which makes 130, the status a shell reports for a process ended by that signal.
    EXPECT_EQ(t->Wait(), 128 + SIGINT);
    // The raw list is checked, not Calls, so even a project lookup would fail the test.
    EXPECT_TRUE(sandbox().Requests().empty());
}

}  // namespace
}  // namespace e2e
