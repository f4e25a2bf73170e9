// The upgrade: download the release archive for this platform, verify it against the
// origin's checksums.txt, take the executable out and swap it in beside the running one.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/path.h"
#include "base/sanitize.h"
#include "base/scope_exit.h"
#include "sys/files.h"
#include "sys/remove_on_signal.h"
#include "updater/archive_lib.h"
#include "updater/minisign.h"
#include "updater/sha256.h"
#include "updater/updater.h"
#include "version/version.h"

namespace updater {
namespace {

constexpr size_t kMaxChecksumsSize = 64 << 10;
constexpr size_t kMaxSignatureSize = 16 << 10;

// Ends the text of every refusal of the signature check.
constexpr std::string_view kUnchanged = "; nothing was installed, the executable is unchanged";

// For URLs and archive member names, which always use "/".
std::string_view LastElement(std::string_view path) {
    if (auto p = path.rfind('/'); p != std::string_view::npos) path.remove_prefix(p + 1);
    return path;
}

// Copies a stream of blocks into the open file out; the pull function returns the next
// block, an empty one at the end, or an error.
base::Error writeFile(sys::File& out, const std::function<base::Result<std::string_view>()>& pull) {
    for (;;) {
        auto block = pull();
        if (!block) return block.error();
        if (block->empty()) break;
        if (base::Error e = out.WriteAll(*block)) return e;
    }
    return out.Sync();
}

// Copies a stream of blocks into dest (created 0755 or truncated).
base::Error writeStream(const std::string& dest,
                        const std::function<base::Result<std::string_view>()>& pull) {
    auto out = sys::File::Create(dest, 0755);
    if (!out) return out.error();
    if (base::Error e = writeFile(*out, pull)) return e;
    return out->Close();
}

base::Error ArchiveError(const archive_lib::Lib& lib, struct archive* a) {
    const char* why = lib.error_string(a);
    return base::Error::New(why ? why : "damaged archive");
}

base::Error TooLarge(const std::string& name) {
    return base::Error::New(fmt::format("archive member {} is larger than {} MiB",
                                        base::Quote(name), kMaxExecutableSize >> 20));
}

// The data of the current member as blocks for writeFile. Each block is placed at the
// offset the archive gives it: the holes of a sparse member come out as zeros, up to the
// member's full size. Nothing beyond kMaxExecutableSize is produced.
class MemberData {
  public:
    MemberData(const archive_lib::Lib& lib, struct archive* a, struct archive_entry* entry,
               std::string name)
        : lib_(lib), a_(a), name_(std::move(name)) {
        if (lib.entry_size_is_set(entry)) end_ = lib.entry_size(entry);
    }

    base::Result<std::string_view> Next() {
        static const char zeros[65536] = {};
        for (;;) {
            if (!pending_ && !eof_) {
                size_t size = 0;
                int rc = lib_.read_data_block(a_, &buf_, &size, &offset_);
                if (rc == ARCHIVE_EOF) {
                    eof_ = true;
                } else if (rc != ARCHIVE_OK) {
                    // A warning (a zip entry's bad CRC) means the data is wrong: fail.
                    return base::Fail(ArchiveError(lib_, a_));
                } else if (offset_ < pos_) {
                    return base::Fail("archive member " + base::Quote(name_) +
                                      " has overlapping blocks");
                } else {
                    size_ = static_cast<int64_t>(size);
                    pending_ = true;
                }
            }
            const int64_t at = pending_ ? offset_ : eof_ ? std::max(end_, pos_) : pos_;
            if (at > pos_) {  // a hole before the next block or at the end
                if (at > kMaxExecutableSize) return base::Fail(TooLarge(name_));
                const int64_t n = std::min<int64_t>(at - pos_, sizeof zeros);
                pos_ += n;
                return std::string_view(zeros, static_cast<size_t>(n));
            }
            if (!pending_) return std::string_view();  // the end
            pending_ = false;
            if (size_ == 0) continue;
            if (pos_ + size_ > kMaxExecutableSize) return base::Fail(TooLarge(name_));
            pos_ += size_;
            return std::string_view(static_cast<const char*>(buf_), static_cast<size_t>(size_));
        }
    }

    int64_t written() const { return pos_; }

  private:
    const archive_lib::Lib& lib_;
    struct archive* a_;
    std::string name_;
    int64_t end_ = 0;  // the member's size as its header gives it
    int64_t pos_ = 0;  // bytes produced so far
    const void* buf_ = nullptr;
    int64_t size_ = 0;
    la_int64_t offset_ = 0;
    bool pending_ = false;  // a block was read and is not yet produced
    bool eof_ = false;
};

// Walks the archive read by a (already opened) and copies the first member whose last
// path element is exe into the open file out. Only a regular file is taken: a link
// installed as the executable would leave an empty or foreign file in its place.
base::Error CopyMember(const archive_lib::Lib& lib, struct archive* a, const std::string& exe,
                       sys::File& out) {
    for (;;) {
        struct archive_entry* entry = nullptr;
        int r = lib.read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            return base::Error::New("archive does not contain " + base::Quote(exe));
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return ArchiveError(lib, a);
        const char* pathname = lib.entry_pathname(entry);
        if (pathname == nullptr || LastElement(pathname) != exe) continue;
        const std::string name(pathname);
        const auto type = lib.entry_filetype(entry);
        if (type == AE_IFDIR) continue;
        if (type != AE_IFREG || lib.entry_hardlink(entry) != nullptr) {
            return base::Error::New("archive member " + base::Quote(name) +
                                    " is not a regular file");
        }
        if (lib.entry_size_is_set(entry) && lib.entry_size(entry) > kMaxExecutableSize)
            return TooLarge(name);
        MemberData data(lib, a, entry, name);
        if (base::Error e = writeFile(out, [&] { return data.Next(); })) return e;
        if (data.written() == 0)
            return base::Error::New("archive member " + base::Quote(name) + " is empty");
        return {};
    }
}

// The archive file as libarchive reads it: every block it asks for first looks at the
// context, so that no archive (gigabytes of zeros before the member, say) outlasts the
// upgrade's deadline, however much one block unpacks to.
struct Source {
    const archive_lib::Lib& lib;
    const base::Context& ctx;
    sys::File file;
    base::Error err;  // why a callback failed: reported instead of libarchive's text
    char buf[65536];

    static la_ssize_t Read(struct archive* a, void* self, const void** block) {
        return Guarded<la_ssize_t>(a, self, -1, [&](Source& s) -> la_ssize_t {
            if (!s.Check(a)) return -1;
            auto n = s.file.Read(s.buf, sizeof s.buf);
            if (!n) {
                s.Fail(a, n.error());
                return -1;
            }
            *block = s.buf;
            return static_cast<la_ssize_t>(*n);
        });
    }
    static la_int64_t Skip(struct archive* a, void* self, la_int64_t request) {
        return Guarded<la_int64_t>(a, self, ARCHIVE_FATAL, [&](Source& s) -> la_int64_t {
            if (!s.Check(a)) return ARCHIVE_FATAL;
            // Where the file cannot seek, 0 makes libarchive read its way forward instead.
            return s.file.Seek(request, SEEK_CUR) ? request : 0;
        });
    }
    static la_int64_t Seek(struct archive* a, void* self, la_int64_t offset, int whence) {
        return Guarded<la_int64_t>(a, self, ARCHIVE_FATAL, [&](Source& s) -> la_int64_t {
            if (!s.Check(a)) return ARCHIVE_FATAL;
            auto at = s.file.Seek(offset, whence);
            if (!at) {
                s.Fail(a, at.error());
                return ARCHIVE_FATAL;
            }
            return *at;
        });
    }

    // Runs a callback's body; nothing thrown (memory running out) crosses libarchive.
    template <typename R, typename F>
    static R Guarded(struct archive* a, void* self, R failed, F&& body) {
        auto* s = static_cast<Source*>(self);
        try {
            return body(*s);
        } catch (...) {
            s->lib.set_error(a, ENOMEM, "out of memory");
            return failed;
        }
    }
    bool Check(struct archive* a) {
        base::Error e = ctx.Err();
        if (e) Fail(a, std::move(e));
        return !err;
    }
    void Fail(struct archive* a, base::Error e) {
        lib.set_error(a, ECANCELED, "stopped");  // the text shown is err's
        err = std::move(e);
    }
};

base::Error Extract(const base::Context& ctx, const std::string& archive, const std::string& exe,
                    sys::File& out, bool zip) {
    auto lib = archive_lib::Load();
    if (!lib) return lib.error();
    const archive_lib::Lib& L = **lib;
    auto in = sys::File::OpenRead(archive, archive);
    if (!in) return in.error();
    auto src = std::make_unique<Source>(L, ctx, std::move(*in));
    struct archive* a = L.read_new();
    if (a == nullptr) return base::Error::New("cannot allocate an archive reader");
    if (zip) {
        L.read_support_format_zip_seekable(a);
    } else {
        L.read_support_filter_gzip(a);
        L.read_support_format_tar(a);
    }
    L.read_set_callback_data(a, src.get());
    L.read_set_read_callback(a, &Source::Read);
    L.read_set_skip_callback(a, &Source::Skip);
    L.read_set_seek_callback(a, &Source::Seek);
    base::Error err;
    if (L.read_open1(a) != ARCHIVE_OK) {
        err = ArchiveError(L, a);
    } else {
        err = CopyMember(L, a, exe, out);
    }
    L.read_free(a);
    // The deadline, or the file's own failure, rather than libarchive's retelling.
    if (err && src->err) return src->err;
    return err;
}

bool IsZip(const std::string& archive, const std::string& exe) {
    std::string_view last = base::LastPathElement(exe);
    std::string_view ext = last.substr(std::min(last.rfind('.'), last.size()));
    bool exeExt = ext.size() == 4 && (ext[1] | 0x20) == 'e' && (ext[2] | 0x20) == 'x' &&
                  (ext[3] | 0x20) == 'e';
    return archive.ends_with(".zip") || exeExt;
}

// Copies src to dst (created 0755), for file systems without hard links.
base::Error CopyFile(const std::string& src, const std::string& dst) {
    auto in = sys::File::OpenRead(src, src);
    if (!in) return in.error();
    char buf[65536];
    return writeStream(dst, [&]() -> base::Result<std::string_view> {
        ASSIGN_OR_RETURN(size_t n, in->Read(buf, sizeof buf));
        return std::string_view(buf, n);
    });
}

}  // namespace

const base::Error& errAlreadyLatest() {
    static const base::Error e = base::Error::New("already on the latest version");
    return e;
}

base::Result<std::pair<std::string, std::string>> assetURLFor(std::string_view origin,
                                                              std::string_view os,
                                                              std::string_view arch) {
    if (os == "linux") {
        if (arch != "amd64")
            return base::Fail(fmt::format("no pre-built binary for linux/{}", arch));
        return std::pair{originFile(origin, "/vantyx_linux_amd64.tar.gz"), std::string("vantyx")};
    }
    if (os == "windows") {
        if (arch != "amd64") {
            return base::Fail(fmt::format("no pre-built binary for windows/{}", arch));
        }
        return std::pair{originFile(origin, "/vantyx_windows_amd64.zip"),
                         std::string("vantyx.exe")};
    }
    if (os == "darwin") {
        return std::pair{originFile(origin, "/vantyx_darwin_all.tar.gz"), std::string("vantyx")};
    }
    return base::Fail(fmt::format("unsupported platform {}/{}", os, arch));
}

std::optional<std::string> checksumFor(std::string_view checksums, std::string_view name) {
    while (!checksums.empty()) {
        size_t nl = checksums.find('\n');
        std::string_view line = checksums.substr(0, nl);
        checksums = nl == std::string_view::npos ? std::string_view() : checksums.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // "<64 hex>  <name>"; sha256sum marks binary mode with "*" instead of the space.
        if (line.size() < 66 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) continue;
        if (line.substr(66) != name) continue;
        std::string hex(line.substr(0, 64));
        bool ok = true;
        for (char& ch : hex) {
            if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
            ok = ok && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'));
        }
        if (ok) return hex;
    }
    return std::nullopt;
}

base::Error Config::downloadTo(const base::Context& ctx, const std::string& url,
                               const std::function<base::Error(std::string_view)>& sink) const {
    net::HttpRequest req;
    req.url = url;
    base::Error sinkErr;
    auto resp = httpClient().Stream(
        ctx, req, [](const net::HttpResponse& r) { return r.status == 200; },
        [&](std::string_view chunk) {
            sinkErr = sink(chunk);
            return !sinkErr;
        });
    if (sinkErr) return sinkErr;
    if (!resp) return resp.error();
    if (resp->status != 200)
        return base::Error::New(fmt::format("download {}: status {}", url, resp->status));
    return {};
}

base::Error extractBinaryTo(const base::Context& ctx, const std::string& archive,
                            const std::string& exe, sys::File& out) {
    return Extract(ctx, archive, exe, out, IsZip(archive, exe));
}

base::Error replaceExecutable(const std::string& exe, const std::string& newPath) {
    return replaceExecutable(exe, newPath,
                             sys::kCanReplaceRunningExecutable ? KeepOld::kLink : KeepOld::kRename);
}

// Where a running program's file cannot be replaced (Windows), a refused rename most
// often means that another program holds the file open: an older vantyx still running
// from it, for one. Says so beside the system's "permission denied".
static base::Error inUse(base::Error e, const std::string& exe, const std::string& old) {
    if (sys::ErrnoOf(e) != EACCES) return e;
    return base::Wrap(fmt::format("{} or {} is in use by another program (an older vantyx may "
                                  "still be running); close it and run `vantyx upgrade` again",
                                  base::ShownPath(base::LastPathElement(exe)),
                                  base::ShownPath(base::LastPathElement(old))),
                      e);
}

base::Error replaceExecutable(const std::string& exe, const std::string& newPath, KeepOld how) {
    const std::string old = exe + ".old";
    sys::RemoveQuietly(old);
    if (how == KeepOld::kRename) {
        if (base::Error e = sys::Rename(exe, old))
            return base::Wrap("rename current to .old", inUse(e, exe, old));
        if (base::Error e = sys::Rename(newPath, exe)) {
            (void)sys::Rename(old, exe);  // the current one back in its place
            return base::Wrap("move new binary into place", inUse(e, exe, old));
        }
        return {};
    }
    // Keep the current file as ".old" without ever taking it away from its path.
    if (sys::Link(exe, old)) {
        // File systems without hard links get a copy.
        if (base::Error e = CopyFile(exe, old)) {
            sys::RemoveQuietly(old);
            return base::Wrap("rename current to .old", e);
        }
    }
    if (base::Error e = sys::Rename(newPath, exe)) {
        sys::RemoveQuietly(old);  // the current file never moved
        return base::Wrap("move new binary into place", e);
    }
    return {};
}

void CleanupWindowsLeftover(const sys::Host& host) {
    if (auto exe = host.ExecutablePath()) sys::RemoveQuietly(*exe + ".old");
}

base::Result<std::string> Config::fetchSmall(const base::Context& ctx, const std::string& url,
                                             size_t limit) const {
    std::string body;
    base::Error err = downloadTo(ctx, url, [&](std::string_view chunk) -> base::Error {
        if (body.size() + chunk.size() > limit)
            return base::Error::New(fmt::format("{} is larger than {} bytes", url, limit));
        body.append(chunk);
        return {};
    });
    if (err) return base::Fail(err);
    return body;
}

base::Error Config::verifyChecksums(const base::Context& ctx, std::string_view sums,
                                    const std::string& version) const {
    auto refuse = [](std::string text, base::Error cause = {}) {
        text += kUnchanged;
        return cause ? base::Error::Wrapped(std::move(text), std::move(cause))
                     : base::Error::New(std::move(text));
    };
    std::vector<minisign::PublicKey> keys;
    for (size_t i = 0; i < TrustedKeys.size(); ++i) {
        auto k = minisign::ParsePublicKey(TrustedKeys[i]);
        if (!k) {
            return refuse(fmt::format("release key {} of this build: {}", i + 1, k.error().Text()));
        }
        keys.push_back(*k);
    }
    const std::string sigURL = originFile(baseURL(), "/checksums.txt.minisig");
    auto sig = fetchSmall(ctx, sigURL, kMaxSignatureSize);
    if (!sig)
        return refuse("fetch the signature of checksums.txt: " + sig.error().Text(), sig.error());
    auto comment = minisign::Verify(sums, "checksums.txt", *sig, keys);
    if (!comment) return refuse(comment.error().Text());
    // A signed list of an older release, served as the latest, is not this release's.
    if (*comment != "vantyx " + version) {
        return refuse(fmt::format("checksums.txt is signed for {}, not for vantyx {}",
                                  base::Quote(*comment), version));
    }
    return {};
}

base::Result<std::string> Config::Upgrade(const base::Context& ctx,
                                          const std::function<void(const std::string&)>& progressFn,
                                          std::string* latestOut) const {
    auto progress = [&](const std::string& s) {
        if (progressFn) progressFn(s);
    };
    // What a package manager installed, it upgrades: nothing is downloaded or replaced.
    const auto managed = managedInstall(Host, Env);
    progress("Checking latest release…");
    auto latest = FetchLatest(ctx);
    if (!latest) {
        // The refusal, with the package manager's way, matters more than the check.
        if (managed) return base::Fail(managedRefusal(*managed, baseURL(), ""));
        return base::Fail(base::Wrap("check latest", latest.error()));
    }
    if (latestOut) *latestOut = *latest;
    if (!Force && !CurrentVersion.empty() && CurrentVersion != "dev" &&
        compareVersions(*latest, CurrentVersion) != 1) {
        return base::Fail(errAlreadyLatest());
    }
    if (managed) return base::Fail(managedRefusal(*managed, baseURL(), *latest));
    ASSIGN_OR_RETURN(auto asset, assetURLFor(baseURL(), version::OS(), version::Arch()));
    const auto& [url, exeName] = asset;
    const std::string archiveName(LastElement(url));

    // Nothing is installed that the origin's checksum list does not vouch for, and, in a
    // build with release keys, nothing that one of them did not sign.
    if (TrustedKeys.empty()) progress(std::string(kUnsignedNotice));
    const std::string sumsURL = originFile(baseURL(), "/checksums.txt");
    auto sums = fetchSmall(ctx, sumsURL, kMaxChecksumsSize);
    if (!sums) return base::Fail(base::Wrap("fetch checksums", sums.error()));
    if (!TrustedKeys.empty()) {
        if (base::Error e = verifyChecksums(ctx, *sums, *latest)) return base::Fail(e);
    }
    auto want = checksumFor(*sums, archiveName);
    if (!want) {
        return base::Fail(
            fmt::format("no checksum for {} in checksums.txt; refusing to install", archiveName));
    }

    auto located = Host.ExecutablePath();
    if (!located) return base::Fail(base::Wrap("locate current executable", located.error()));
    std::string exe = *located;
    auto resolved = sys::RealPath(exe);
    if (!resolved) return base::Fail(base::Wrap("resolve current executable", resolved.error()));
    exe = *resolved;

    // Two upgrades of one executable at once would swap in each other's files: the
    // second one stops here.
    const std::string exeDir = base::DirName(exe);
    auto refused = sys::ReplaceLock::Refusal::kNone;
    auto lock = sys::ReplaceLock::TryLock(exe, &refused);
    if (!lock) {
        switch (refused) {
            case sys::ReplaceLock::Refusal::kBusy:
                return base::Fail(
                    fmt::format("another upgrade of {} is in progress; run `vantyx "
                                "upgrade` again when it has ended",
                                base::ShownPath(exe)));
            case sys::ReplaceLock::Refusal::kForeign:
                return base::Fail(lock.error().Text() +
                                  "; remove it (once no other upgrade is running) and run `vantyx "
                                  "upgrade` again");
            case sys::ReplaceLock::Refusal::kNone:
                break;
        }
        return base::Fail(base::Wrap("lock", lock.error()));
    }

    // An interrupted upgrade leaves neither the download, nor a partial new file, nor the
    // lock file behind. The guard ends before the lock, which then removes its file itself.
    sys::RemoveOnSignal removeOnSignal;
    removeOnSignal.Track(lock->path());

    progress(fmt::format("Downloading {}…", archiveName));
    ASSIGN_OR_RETURN(sys::TempFile download,
                     removeOnSignal.CreateTemp(sys::TempDir(Env), "vantyx-dl-"));
    const std::string& tmp = download.path;
    base::ScopeExit removeTmp([&tmp] { sys::RemoveQuietly(tmp); });
    Sha256 sha;
    int64_t size = 0;
    base::Error dl = downloadTo(ctx, url, [&](std::string_view chunk) {
        sha.Update(chunk);
        size += static_cast<int64_t>(chunk.size());
        return download.file.WriteAll(chunk);
    });
    if (dl) return base::Fail(dl);
    if (base::Error e = download.file.Close()) return base::Fail(e);
    if (size < kMinArchiveSize) {
        return base::Fail(fmt::format(
            "downloaded archive is suspiciously small ({} bytes); refusing to install", size));
    }
    if (sha.HexDigest() != *want) {
        return base::Fail(
            fmt::format("checksum mismatch for {}; refusing to install", archiveName));
    }

    progress("Extracting…");
    // A file of our own, created here and now (never an existing file or a link planted
    // under a predictable name), beside the executable so that one rename swaps it in.
    auto created =
        removeOnSignal.CreateTemp(exeDir, std::string(base::LastPathElement(exe)) + ".new-");
    if (!created) return base::Fail(base::Wrap("extract", created.error()));
    sys::TempFile& fresh = *created;
    const std::string& next = fresh.path;
    base::ScopeExit removeNew([&next] { sys::RemoveQuietly(next); });
    // Under the same deadline as the download.
    if (base::Error e = extractBinaryTo(ctx, tmp, exeName, fresh.file))
        return base::Fail(base::Wrap("extract", e));
    if (base::Error e = fresh.file.SetPerm(0755)) return base::Fail(e);
    if (base::Error e = fresh.file.Close()) return base::Fail(e);

    progress("Replacing current binary…");
    if (base::Error e = replaceExecutable(exe, next)) return base::Fail(base::Wrap("replace", e));
    return *latest;
}

}  // namespace updater
