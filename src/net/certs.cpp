/*
 * Picks the CA certificates for a TLS connection and hands them to libcurl. Choose settles on a
 * bundle path or, when certificate directories are set, on one text joined from the bundle and the
 * directories' files; Apply then sets whichever it got on the handle. The joined text is cached
 * for the life of the process behind a mutex, and callers share it read-only.
 */
#include "net/certs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sys/files.h"
#include "sys/process.h"

namespace net::certs {
namespace {

// A file that cannot be opened yields an empty string, so it adds no certificates and raises no
// error.
std::string ReadWhole(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

bool IsRegularFile(const char* path) {
    auto info = sys::Stat(path, path);
    return info && info->type == sys::FileType::kRegular;
}

std::string FirstExisting(std::span<const char* const> bundles) {
    for (const char* f : bundles) {
        if (IsRegularFile(f)) return f;
    }
    return {};
}

std::shared_ptr<const std::string> ReadDirs(const std::string& file, const std::string& dirs) {
    std::string pem = file.empty() ? std::string() : ReadWhole(file);
    size_t start = 0;
    // With ':' as separator, "/a::/b" gives "/a", an empty entry that is skipped, and "/b". After
    // the last entry start is one past the size, which ends the loop.
    while (start <= dirs.size()) {
        // A list as PATH is: on Windows ';' separates, since ':' is in every path.
        size_t end = dirs.find(sys::kListSeparator, start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        // With ec passed, a directory that cannot be opened gives no entries instead of throwing.
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            std::error_code fec;
            if (entry.is_regular_file(fec)) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            // Keeps the last line of a file without a final line feed apart from the first line of
            // the next.
            pem += "\n";
            pem += ReadWhole(f);
        }
    }
    return std::make_shared<const std::string>(std::move(pem));
}

}  // namespace

Trust Choose(const Settings& settings, std::span<const char* const> bundles) {
    std::string file = settings.file.empty() ? FirstExisting(bundles) : settings.file;
    if (settings.dirs.empty()) return Trust{std::move(file), nullptr};

    static std::mutex mu;
    static std::map<std::pair<std::string, std::string>, std::shared_ptr<const std::string>> cache;
    std::lock_guard<std::mutex> lock(mu);
    // Keyed by the resolved file, not settings.file, so bundle lists that resolve to different
    // files get separate entries.
    auto& slot = cache[{file, settings.dirs}];
    if (!slot) slot = ReadDirs(file, settings.dirs);
    return Trust{{}, slot};
}

void Apply(const curl::Lib* lib, CURL* e, const Trust& trust) {
    if (trust.pem) {
        // CURL_BLOB_COPY makes libcurl keep its own copy, so trust need not outlive this call.
        curl_blob blob{const_cast<char*>(trust.pem->data()), trust.pem->size(), CURL_BLOB_COPY};
        lib->easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
        lib->easy_setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &blob);
    } else if (!trust.bundle.empty()) {
        lib->easy_setopt(e, CURLOPT_CAINFO, trust.bundle.c_str());
        lib->easy_setopt(e, CURLOPT_PROXY_CAINFO, trust.bundle.c_str());
    } else {
        return;  // no bundle anywhere: libcurl's own default, whatever the system has
    }
    // Otherwise libcurl would also look in its built-in certificate directory. A library
    // without one may not know the option at all (Schannel's refuses it).
    if (lib->version_info(CURLVERSION_NOW)->capath == nullptr) return;
    lib->easy_setopt(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    lib->easy_setopt(e, CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
}

}  // namespace net::certs
