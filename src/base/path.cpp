/*
 * Splits, cleans and joins paths purely as text, without asking the file system. VolumeLen first
 * cuts off a drive or share, so that the rest can be treated alike for both syntaxes. CleanPath
 * does the main work; DirName, JoinPath and ResolvePath build their text and pass it through
 * there, apart from the cases they return untouched. The syntax is handed down through each call,
 * so either system's rules can be used on the other.
 */
#include "base/path.h"

namespace base {
namespace {

bool IsSep(char c, PathSyntax syntax) {
    return c == '/' || (syntax == PathSyntax::kWindows && c == '\\');
}

char Separator(PathSyntax syntax) {
    return syntax == PathSyntax::kWindows ? '\\' : '/';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of the leading volume name: "C:" or "\\host\share" on Windows, nothing on POSIX.
size_t VolumeLen(std::string_view p, PathSyntax syntax) {
    if (syntax != PathSyntax::kWindows) return 0;
    if (p.size() >= 2 && p[1] == ':' && IsLetter(p[0])) return 2;
    const size_t l = p.size();
    // Five characters is the shortest share, such as "\\h\s".
    if (l >= 5 && IsSep(p[0], syntax) && IsSep(p[1], syntax) && !IsSep(p[2], syntax) &&
        p[2] != '.') {
        // "\\" then the server name, one separator, then the share name.
        for (size_t n = 3; n < l - 1; ++n) {
            // n is now at the separator after the server name. The loop bound of l - 1 keeps the
            // read after ++n inside p. The result leaves out the separator behind the share:
            // "\\host\share\a" gives 12.
            if (!IsSep(p[n], syntax)) continue;
            ++n;
            if (IsSep(p[n], syntax) || p[n] == '.') break;
            for (; n < l; ++n) {
                if (IsSep(p[n], syntax)) break;
            }
            return n;
        }
    }
    return 0;
}

bool IsUNC(std::string_view p, PathSyntax syntax) {
    // A drive gives exactly 2 and a share at least 5, so anything above 2 is a share.
    return VolumeLen(p, syntax) > 2;
}

std::string WithSeparator(std::string s, PathSyntax syntax) {
    if (syntax == PathSyntax::kWindows) {
        for (char& c : s) {
            if (c == '/') c = '\\';
        }
    }
    return s;
}

}  // namespace

std::string CleanPath(std::string_view original, PathSyntax syntax) {
    const size_t vol_len = VolumeLen(original, syntax);
    const std::string_view vol = original.substr(0, vol_len);
    const std::string_view path = original.substr(vol_len);
    if (path.empty()) {
        // A share alone stays as it is; "C:" is the current directory of that drive.
        if (vol_len > 1 && IsSep(original[0], syntax) && IsSep(original[1], syntax)) {
            return WithSeparator(std::string(original), syntax);
        }
        return std::string(original) + ".";
    }
    const char sep = Separator(syntax);
    const bool rooted = IsSep(path[0], syntax);
    std::string out;
    size_t dotdot = 0;  // out[:dotdot] cannot be backtracked over
    if (rooted) {
        out = std::string(1, sep);
        dotdot = 1;
    }
    auto is_sep = [&](size_t i) { return IsSep(path[i], syntax); };
    size_t r = rooted ? 1 : 0;
    const size_t n = path.size();
    while (r < n) {
        if (is_sep(r)) {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || is_sep(r + 1))) {
            // Past this branch a '.' at r has a character after it, so the next condition can read
            // path[r + 1].
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || is_sep(r + 2))) {
            r += 2;
            // Drops the last element with its separator: "a/b" shrinks to "a", and "/a" to "/",
            // because w stops at dotdot.
            if (out.size() > dotdot) {
                size_t w = out.size() - 1;
                while (w > dotdot && out[w] != sep) --w;
                // With nothing left to drop, a rooted path ignores the "..", while a relative one
                // keeps it and moves dotdot behind it, so "../.." stays whole.
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out += sep;
                out += "..";
                dotdot = out.size();
            }
        } else {
            // The separator goes in front of an element, not after it, so a trailing one in the
            // input leaves no trace. A rooted out of size 1 already ends in one.
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += sep;
            for (; r < n && !is_sep(r); ++r) out += path[r];
        }
    }
    if (out.empty()) out = ".";
    return WithSeparator(std::string(vol), syntax) + out;
}

std::string DirName(std::string_view path, PathSyntax syntax) {
    const size_t vol_len = VolumeLen(path, syntax);
    size_t i = path.size();
    while (i > vol_len && !IsSep(path[i - 1], syntax)) --i;
    std::string dir = CleanPath(path.substr(vol_len, i - vol_len), syntax);
    // CleanPath turns the empty rest of a bare share into ".", which must not be glued to the
    // share name.
    if (dir == "." && vol_len > 2) return std::string(path.substr(0, vol_len));  // a share
    return std::string(path.substr(0, vol_len)) + dir;
}

std::string JoinPath(std::string_view a, std::string_view b, PathSyntax syntax) {
    if (a.empty() && b.empty()) return "";
    if (a.empty()) return CleanPath(b, syntax);
    if (b.empty()) return CleanPath(a, syntax);
    const char sep = Separator(syntax);
    if (syntax == PathSyntax::kWindows && a.size() == 2 && a[1] == ':') {
        // "C:" + "x" stays relative to the current directory of that drive.
        return CleanPath(std::string(a) + std::string(b), syntax);
    }
    std::string joined(a);
    joined += sep;
    joined += b;
    // "\" and "host\share" join to "\\host\share", which reads as a share though neither part is
    // one. Cleaning the parts separately below gives "\host\share" instead.
    std::string p = CleanPath(joined, syntax);
    // Joining two paths that are not shares never makes one ("\" + "\host\share").
    if (!IsUNC(p, syntax)) return p;
    std::string head = CleanPath(a, syntax);
    if (IsUNC(head, syntax)) return p;
    std::string tail = CleanPath(b, syntax);
    if (head.back() == sep) return head + tail;
    return head + sep + tail;
}

bool IsAbsPath(std::string_view path, PathSyntax syntax) {
    if (syntax != PathSyntax::kWindows) return !path.empty() && path[0] == '/';
    const size_t vol_len = VolumeLen(path, syntax);
    if (vol_len > 2) return true;  // a share is always absolute
    path.remove_prefix(vol_len);
    return vol_len == 2 && !path.empty() && IsSep(path[0], syntax);
}

std::string ResolvePath(std::string_view wd, std::string_view path, PathSyntax syntax) {
    if (IsAbsPath(path, syntax)) return std::string(path);
    const size_t vol_len = VolumeLen(path, syntax);
    // Absolute paths have left above, so a volume here means a drive-relative path such as "C:x".
    if (vol_len > 0) return std::string(path);
    // Reached only with Windows syntax, as a leading "/" is already absolute on POSIX. Just the
    // drive or share of wd is put in front.
    if (!path.empty() && IsSep(path[0], syntax)) {
        return CleanPath(std::string(wd.substr(0, VolumeLen(wd, syntax))) + std::string(path),
                         syntax);
    }
    return JoinPath(wd, path, syntax);
}

// The result is a view into path, so it lives no longer than the caller's text. It is empty when
// path ends in a separator.
std::string_view LastPathElement(std::string_view path, PathSyntax syntax) {
    size_t i = path.size();
    while (i > 0 && !IsSep(path[i - 1], syntax)) --i;
    return path.substr(i);
}

}  // namespace base
