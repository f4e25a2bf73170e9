#pragma once
// Release archives made for the tests of package updater, with libarchive's writer.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "sys/files.h"
#include "updater/updater.h"

namespace updater::fixtures {

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

inline std::string RandomBytes(size_t n) {
    std::mt19937 rng(42);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

struct Member {
    std::string name;
    std::string data;
    mode_t type = AE_IFREG;
    std::string link{};  // target of a symbolic or hard link
    // Sparse map (offset, length) and the full size of a sparse member; data then holds
    // the whole content, holes included.
    std::vector<std::pair<int64_t, int64_t>> sparse{};
    int64_t size = -1;
};

// Writes a gzip-compressed tar (or a zip) holding the members, in order.
inline void WriteArchive(const std::string& path, const std::vector<Member>& members, bool zip) {
    struct archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_add_filter_gzip(a);
        archive_write_set_format_pax_restricted(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& m : members) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_size(e, m.size >= 0 ? m.size : static_cast<la_int64_t>(m.data.size()));
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, 0755);
        if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.link.c_str());
        if (m.type == AE_IFREG && !m.link.empty()) archive_entry_set_hardlink(e, m.link.c_str());
        for (auto [offset, length] : m.sparse) archive_entry_sparse_add_entry(e, offset, length);
        archive_write_header(a, e);
        if (m.type == AE_IFREG) archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// extractBinaryTo into a new file at dest (0755, or truncated), closed afterwards.
inline base::Error ExtractTo(const base::Context& ctx, const std::string& archive,
                             const std::string& exe, const std::string& dest) {
    auto out = sys::File::Create(dest, 0755);
    if (!out) return out.error();
    if (base::Error e = extractBinaryTo(ctx, archive, exe, *out)) return e;
    return out->Close();
}

}  // namespace updater::fixtures
