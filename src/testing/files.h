#pragma once
// File helpers for tests: a temporary directory removed with everything in it, and small
// whole-file reads and writes. Portable C++ only, so the same tests run on every system.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"

namespace testkit {

// A path written with "/" in the running system's own syntax (as it is on POSIX systems).
inline std::string NativePath(std::string path) {
    if (base::kNativePathSyntax == base::PathSyntax::kWindows)
        std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "vantyx-test") {
        static std::atomic<unsigned> serial{0};
        auto base = std::filesystem::temp_directory_path();
        auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        for (unsigned attempt = 0; path_.empty() && attempt < 100; ++attempt) {
            auto p = base / (std::string(prefix) + "-" + std::to_string(tick) + "-" +
                             std::to_string(serial++));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) {
                std::filesystem::permissions(p, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace, ec);
                path_ = p.string();
            }
        }
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view rel) const {
        return path_ + NativePath("/" + std::string(rel));
    }

    // Writes `text` to `rel` (creating its directories) and returns the full path.
    std::string Write(std::string_view rel, std::string_view text) const;

  private:
    std::string path_;
};

inline void WriteFile(const std::string& path, std::string_view data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string TempDir::Write(std::string_view rel, std::string_view text) const {
    std::string p = *this / rel;
    WriteFile(p, text);
    return p;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The permission bits of `path` (0 when it does not exist).
inline unsigned Mode(const std::string& path) {
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) return 0;
    return static_cast<unsigned>(st.permissions()) & 07777;
}

inline std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testkit
