/*
 * Holds plain value structs for what the API sends and receives, each followed by a constexpr
 * DescribeRecord overload that lists its JSON members. The overload's pointer parameter is unnamed
 * and unused: its type alone selects the table, so no object is needed to call it. A table binds a
 * key to a member pointer, and its entry order is the order of the keys in the output. Keep writes
 * the key whatever the value; OmitEmpty drops it for an empty string, 0, false or an absent
 * optional. A new field therefore needs both a struct member and a table entry, or it is neither
 * read nor written.
 */
#pragma once
// The platform's objects and the request bodies, with their JSON keys, key order and
// omit-when-empty rules (one table per record, used for reading and writing alike).
// ToJSON(record), ToJSON(std::vector<record>) and ToJSON(std::optional<std::vector<...>>)
// give the value tree that the JSON output writes; an absent list is null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/codec.h"
#include "base/time.h"

namespace api {

// The records are read and written by base's record codec and hold its timestamps; the
// API's code and its users name them as the API's own.
namespace codec = base::codec;
using base::DecodeJSON;
using base::FormatRFC3339;
using base::FromJSON;
using base::Keep;
using base::kMaxJSONDepth;
using base::MakeRecord;
using base::Member;
using base::OmitEmpty;
using base::ParseHTTPDate;
using base::ParseJSON;
using base::ParsePage;
using base::ParseRFC3339;
using base::RawObject;
using base::Record;
using base::Time;
using base::ToJSON;

// An empty Application still writes ten of its twelve keys; only uuid and region_name disappear
// when they are empty.
struct Application {
    std::string ID{};
    std::string UUID{};
    std::string Name{};
    std::string Slug{};
    std::string Status{};
    std::string State{};
    int64_t Gen = 0;
    std::string DeploymentStrategy{};
    std::string RegionName{};
    int64_t InstanceAmount = 0;
    // Both timestamps are plain Time values, so a missing one reads as the zero time and is
    // written back as "0001-01-01T00:00:00Z". Test with IsZero(); a missing time cannot be told
    // from a real zero time here.
    Time CreatedAt{};
    Time UpdatedAt{};
};

// The two leading strings in the table appear in decode errors, as in "Go struct field
// Application.name" or "type api.Project". Changing them changes texts that the tests compare
// exactly.
constexpr auto DescribeRecord(const Application*) {
    using R = Application;
    return MakeRecord<R>("api", "Application", Keep("id", &R::ID), OmitEmpty("uuid", &R::UUID),
                         Keep("name", &R::Name), Keep("slug", &R::Slug), Keep("status", &R::Status),
                         Keep("state", &R::State), Keep("gen", &R::Gen),
                         Keep("deployment_strategy", &R::DeploymentStrategy),
                         OmitEmpty("region_name", &R::RegionName),
                         Keep("instance_amount", &R::InstanceAmount),
                         Keep("created_at", &R::CreatedAt), Keep("updated_at", &R::UpdatedAt));
}

// Request body in which only the name is compulsory in the output: a default one is written as
// {"name":""}, and other fields appear once they are set.
struct ApplicationCreateParams {
    std::string Name{};
    std::string PlanID{};
    std::string IntegrationID{};
    std::string RepositoryID{};
    std::string BranchID{};
    std::string InstanceTypeID{};
    std::string RegionID{};
    // Zero counts as empty, so a body cannot ask for 0 instances: the key is left out instead.
    int64_t InstanceAmount = 0;
    std::string BuildpackBuilderID{};
    std::string PrependDir{};
    std::string HealthCheckPath{};
    std::string DeploymentStrategy{};
    std::string ContainerRegistryID{};
    std::string ImageName{};
    std::string ImageTag{};
};

constexpr auto DescribeRecord(const ApplicationCreateParams*) {
    using R = ApplicationCreateParams;
    // With Name "web", InstanceAmount 2 and ImageTag "v1" this gives
    // {"name":"web","instance_amount":2,"image_tag":"v1"}, in table order and regardless of the
    // order in which the fields were set.
    return MakeRecord<R>(
        "api", "ApplicationCreateParams", Keep("name", &R::Name), OmitEmpty("plan_id", &R::PlanID),
        OmitEmpty("integration_id", &R::IntegrationID),
        OmitEmpty("repository_id", &R::RepositoryID), OmitEmpty("branch_id", &R::BranchID),
        OmitEmpty("instance_type_id", &R::InstanceTypeID), OmitEmpty("region_id", &R::RegionID),
        OmitEmpty("instance_amount", &R::InstanceAmount),
        OmitEmpty("buildpack_builder_id", &R::BuildpackBuilderID),
        OmitEmpty("prepend_dir", &R::PrependDir),
        OmitEmpty("health_check_path", &R::HealthCheckPath),
        OmitEmpty("deployment_strategy", &R::DeploymentStrategy),
        OmitEmpty("container_registry_id", &R::ContainerRegistryID),
        OmitEmpty("image_name", &R::ImageName), OmitEmpty("image_tag", &R::ImageTag));
}

struct Deployment {
    std::string ID{};
    std::string Status{};
    // Written even when 0, unlike the commit, trigger and image texts below, which vanish when
    // empty.
    int64_t DeployNumber = 0;
    std::string GitSHA{};
    std::string CommitMessage{};
    std::string Trigger{};
    std::string ImageReference{};
    Time CreatedAt{};
    std::optional<Time> UpdatedAt{};  // absent is distinct from the zero time
};

constexpr auto DescribeRecord(const Deployment*) {
    using R = Deployment;
    // For updated_at, OmitEmpty looks at whether the optional holds a value and not at the value
    // itself. A JSON null or a missing key leaves it absent and unwritten, while an explicit zero
    // time is kept and written out again.
    return MakeRecord<R>("api", "Deployment", Keep("id", &R::ID), Keep("status", &R::Status),
                         Keep("deploy_number", &R::DeployNumber), OmitEmpty("git_sha", &R::GitSHA),
                         OmitEmpty("commit_message", &R::CommitMessage),
                         OmitEmpty("trigger", &R::Trigger),
                         OmitEmpty("image_reference", &R::ImageReference),
                         Keep("created_at", &R::CreatedAt), OmitEmpty("updated_at", &R::UpdatedAt));
}

// Every member is optional in the output, so a default value is written as {}.
struct DeploymentCreateParams {
    std::string DeploymentID{};
    std::string ImageTag{};
    // Only true ever reaches the body; false looks the same as not having set it.
    bool LastDeployment = false;
};

constexpr auto DescribeRecord(const DeploymentCreateParams*) {
    using R = DeploymentCreateParams;
    return MakeRecord<R>(
        "api", "DeploymentCreateParams", OmitEmpty("deployment_id", &R::DeploymentID),
        OmitEmpty("image_tag", &R::ImageTag), OmitEmpty("last_deployment", &R::LastDeployment));
}

struct DeploymentLogLine {
    std::string ID{};
    std::string Body{};
    std::string LogLevel{};
    std::string CreatedAt{};  // exactly the text the platform sent
};

constexpr auto DescribeRecord(const DeploymentLogLine*) {
    using R = DeploymentLogLine;
    // The body is kept even when empty, so a blank log line still has its key. Because created_at
    // is a string, no time parsing takes place and a malformed timestamp cannot make the read
    // fail.
    return MakeRecord<R>("api", "DeploymentLogLine", OmitEmpty("id", &R::ID),
                         Keep("body", &R::Body), OmitEmpty("log_level", &R::LogLevel),
                         Keep("created_at", &R::CreatedAt));
}

struct Domain {
    std::string ID{};
    std::string Name{};
    // The one bool in this header that is written when false, so output for an unverified domain
    // says "verified":false outright.
    bool Verified = false;
    std::string Status{};
};

constexpr auto DescribeRecord(const Domain*) {
    using R = Domain;
    return MakeRecord<R>("api", "Domain", Keep("id", &R::ID), Keep("name", &R::Name),
                         Keep("verified", &R::Verified), OmitEmpty("status", &R::Status));
}

struct DomainParams {
    std::string Name{};
};

constexpr auto DescribeRecord(const DomainParams*) {
    using R = DomainParams;
    // An empty name is still sent, as {"name":""}, instead of producing an empty object.
    return MakeRecord<R>("api", "DomainParams", Keep("name", &R::Name));
}

struct EnvVariable {
    std::string ID{};
    std::string EnvKey{};
    // Kept when empty, so a variable set to the empty string still shows its value as "".
    std::string EnvVal{};
    bool Buildtime = false;
};

constexpr auto DescribeRecord(const EnvVariable*) {
    using R = EnvVariable;
    return MakeRecord<R>("api", "EnvVariable", Keep("id", &R::ID), Keep("env_key", &R::EnvKey),
                         Keep("env_val", &R::EnvVal), OmitEmpty("buildtime", &R::Buildtime));
}

struct EnvVariableParams {
    std::string EnvKey{};
    std::string EnvVal{};
    // False is left out of the body, so a receiver cannot tell an explicit false from a field
    // nobody set.
    bool Buildtime = false;
};

constexpr auto DescribeRecord(const EnvVariableParams*) {
    using R = EnvVariableParams;
    // The rules differ from EnvVariable: here the key is dropped when empty while the value is
    // always sent. A default body is {"env_val":""}, and one with only EnvKey "K" is
    // {"env_key":"K","env_val":""}.
    return MakeRecord<R>("api", "EnvVariableParams", OmitEmpty("env_key", &R::EnvKey),
                         Keep("env_val", &R::EnvVal), OmitEmpty("buildtime", &R::Buildtime));
}

struct InstanceType {
    std::string ID{};
    std::string Name{};
    int64_t Cores = 0;  // CPU cores
    int64_t RAM = 0;    // megabytes
};

constexpr auto DescribeRecord(const InstanceType*) {
    using R = InstanceType;
    // A count of 0 is treated as unknown and its key is dropped, so readers of the output must not
    // expect cores or ram to be there.
    return MakeRecord<R>("api", "InstanceType", Keep("id", &R::ID), Keep("name", &R::Name),
                         OmitEmpty("cores", &R::Cores), OmitEmpty("ram", &R::RAM));
}

// A connection to a source-code hosting service.
struct Integration {
    std::string ID{};
    std::string Name{};
    std::string Status{};
    std::string AccessType{};
    std::string ServiceType{};
    std::string ServiceURL{};
    std::string Username{};
};

constexpr auto DescribeRecord(const Integration*) {
    using R = Integration;
    // Only id and service_type are certain to appear. Unlike the other records that have a name,
    // this one drops it when empty.
    return MakeRecord<R>("api", "Integration", Keep("id", &R::ID), OmitEmpty("name", &R::Name),
                         OmitEmpty("status", &R::Status), OmitEmpty("access_type", &R::AccessType),
                         Keep("service_type", &R::ServiceType),
                         OmitEmpty("service_url", &R::ServiceURL),
                         OmitEmpty("username", &R::Username));
}

struct ContainerRegistry {
    std::string ID{};
    std::string Name{};
    std::string Status{};
    std::string RegistryType{};
    std::string Hostname{};
    bool HasCredentials = false;
    std::string RegionID{};
};

constexpr auto DescribeRecord(const ContainerRegistry*) {
    using R = ContainerRegistry;
    // A missing has_credentials key stands for false, since only true is written.
    return MakeRecord<R>("api", "ContainerRegistry", Keep("id", &R::ID), Keep("name", &R::Name),
                         OmitEmpty("status", &R::Status), Keep("registry_type", &R::RegistryType),
                         OmitEmpty("hostname", &R::Hostname),
                         OmitEmpty("has_credentials", &R::HasCredentials),
                         OmitEmpty("region_id", &R::RegionID));
}

struct BuildpackBuilder {
    std::string ID{};
    std::string Name{};
    std::string Slug{};
    std::string Description{};
    bool DefaultBuilder = false;
};

constexpr auto DescribeRecord(const BuildpackBuilder*) {
    using R = BuildpackBuilder;
    // At most the chosen default carries default_builder in the output; for the others the key is
    // absent, not false.
    return MakeRecord<R>("api", "BuildpackBuilder", Keep("id", &R::ID), Keep("name", &R::Name),
                         OmitEmpty("slug", &R::Slug), OmitEmpty("description", &R::Description),
                         OmitEmpty("default_builder", &R::DefaultBuilder));
}

struct Project {
    std::string ID{};
    std::string UUID{};
    std::string Name{};
    std::string Status{};
};

constexpr auto DescribeRecord(const Project*) {
    using R = Project;
    // Only id and name are kept; a project without a uuid or status is written without those keys.
    return MakeRecord<R>("api", "Project", Keep("id", &R::ID), OmitEmpty("uuid", &R::UUID),
                         Keep("name", &R::Name), OmitEmpty("status", &R::Status));
}

struct Region {
    std::string ID{};
    std::string Name{};
    std::string Slug{};
};

constexpr auto DescribeRecord(const Region*) {
    using R = Region;
    return MakeRecord<R>("api", "Region", Keep("id", &R::ID), Keep("name", &R::Name),
                         OmitEmpty("slug", &R::Slug));
}

struct Repository {
    std::string ID{};
    std::string ServiceID{};
    std::string Name{};
    std::string FullName{};
    std::string Description{};
    std::string DefaultBranch{};
    // These four flags share one rule: a flag is written only when true, and a missing key reads
    // as false because the members start out false.
    bool Private = false;
    bool Fork = false;
    bool Archived = false;
    bool Disabled = false;
};

constexpr auto DescribeRecord(const Repository*) {
    using R = Repository;
    return MakeRecord<R>(
        "api", "Repository", Keep("id", &R::ID), OmitEmpty("service_id", &R::ServiceID),
        Keep("name", &R::Name), OmitEmpty("full_name", &R::FullName),
        OmitEmpty("description", &R::Description), OmitEmpty("default_branch", &R::DefaultBranch),
        OmitEmpty("private", &R::Private), OmitEmpty("fork", &R::Fork),
        OmitEmpty("archived", &R::Archived), OmitEmpty("disabled", &R::Disabled));
}

// The tests build this one positionally, as Branch{"b1", "main"}, so swapping the two strings
// would still compile but exchange their meaning.
struct Branch {
    std::string ID{};
    std::string Name{};
};

constexpr auto DescribeRecord(const Branch*) {
    using R = Branch;
    return MakeRecord<R>("api", "Branch", Keep("id", &R::ID), Keep("name", &R::Name));
}

// The signed-in account.
struct User {
    std::string ID{};
    std::string Email{};
    std::string Name{};
    // The current project's id and name are omitted separately, so either may appear in the output
    // without the other.
    std::string CurrentProjectID{};
    std::string CurrentProjectName{};
};

constexpr auto DescribeRecord(const User*) {
    using R = User;
    return MakeRecord<R>("api", "User", Keep("id", &R::ID), Keep("email", &R::Email),
                         OmitEmpty("name", &R::Name),
                         OmitEmpty("current_project_id", &R::CurrentProjectID),
                         OmitEmpty("current_project_name", &R::CurrentProjectName));
}

}  // namespace api
