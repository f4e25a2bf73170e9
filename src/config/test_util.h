/*
 * Gives a test its own directory below the system's temporary one, plus functions to write, read,
 * list and check files in it. The directory lives exactly as long as its TempDir object, so paths
 * built from it go stale when the object does. Files are written and read in binary mode, so
 * contents can be compared byte for byte.
 */
#pragma once
// Helpers shared by the config tests: a temporary directory and small file utilities.

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace config::testing {

class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the six X in place, so it needs a writable buffer and not a literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "cfg-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code form does not throw, which matters because an exception leaving a
        // destructor ends the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same directory when it goes out of scope, while the first object
    // still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Joins plain text and cleans nothing, so ".." stays in the result.
    std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  private:
    std::string path_;
};

inline void WriteFile(const std::string& path, std::string_view data) {
    // Creates missing parents, so a test can name a nested path straight away.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The explicit length keeps NUL bytes in the data.
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Follows symbolic links and returns 0 when stat fails. The mask drops the file type: 0100644 for
// a regular file becomes 0644.
inline unsigned Mode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

inline std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted to let tests compare whole
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Values that a naive YAML writer gets wrong: implicit types, indicators, white space,
// control characters, non-ASCII and bytes that are not UTF-8.
inline std::vector<std::string> TrickyValues() {
    return {"",
            "yes",
            "no",
            "Yes",
            "on",
            "y",
            "true",
            "123",
            "-1",
            "+1",
            "0x1F",
            "0o17",
            "1e3",
            ".5",
            "1_000",
            "12:30",
            "2001-12-14",
            ".inf",
            ".nan",
            ": ",
            "a: b",
            "#",
            "a #b",
            " lead",
            "trail ",
            "  ",
            "~",
            "null",
            "Null",
            "x\r",
            "line1\nline2",
            "x\n",
            "\n",
            "tab\there",
            "\x01"
            "ctl",
            "\x7f",
            "h\xc3\xa9llo",
            "\xe6\x97\xa5\xe6\x9c\xac",
            "-",
            "- x",
            "!x",
            "&x",
            "*x",
            "|",
            ">",
            "[x]",
            "{x}",
            "'x",
            "\"x",
            "%x",
            "@x",
            "`x",
            "<<",
            "=",
            "---",
            "...",
            "? x",
            ",",
            "\\",
            "a:b",
            "-x",
            "https://host:8443/v1",
            "\xef\xbb\xbf"
            "bom",
            "nel\xc2\x85",
            "ls\xe2\x80\xa8",
            "ps\xe2\x80\xa9 and \xc3\xa9",
            "\xff\xfe not utf-8",
            std::string("nul\0byte", 8),
            "c1\xc2\x80\xc2\x9f",
            "nb\xc2\xa0sp",
            "nonchar\xef\xbf\xbe\xef\xbf\xbf",
            "emoji\xf0\x9f\x98\x80",
            "del\x7f"
            "end"};
}

}  // namespace config::testing
