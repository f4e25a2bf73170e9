#include "bulk.h"

#include <httplib.h>
#include <zlib.h>

#include <memory>

namespace sandbox {
namespace {

constexpr size_t kChunk = 64 << 10;

// piece repeated to about kChunk bytes, so that each write is a useful size.
std::string Block(const std::string& piece) {
    std::string block;
    if (piece.empty()) return block;
    while (block.size() < kChunk) block += piece;
    return block;
}

// piece × repeat compressed as one gzip stream, fed through deflate a block at a time.
std::string Gzip(const std::string& piece, int64_t repeat) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    char buf[kChunk];
    auto feed = [&](const std::string& data, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    };
    const std::string block = Block(piece);
    const int64_t per_block = static_cast<int64_t>(block.size() / piece.size());
    int64_t left = repeat;
    for (; left >= per_block; left -= per_block) feed(block, Z_NO_FLUSH);
    std::string rest;
    for (; left > 0; --left) rest += piece;
    feed(rest, Z_FINISH);
    deflateEnd(&z);
    return out;
}

}  // namespace

void SetBulkContent(httplib::Response& res, const std::string& piece, int64_t repeat, bool gzip,
                    const std::string& content_type) {
    if (piece.empty() || repeat <= 0) return;
    if (gzip) {
        res.set_header("Content-Encoding", "gzip");
        // A type the server would not compress a second time.
        (void)content_type;
        res.set_content(Gzip(piece, repeat), "application/octet-stream");
        return;
    }
    auto block = std::make_shared<const std::string>(Block(piece));
    const size_t total = piece.size() * static_cast<size_t>(repeat);
    res.set_content_provider(total, content_type,
                             [block, total](size_t offset, size_t, httplib::DataSink& sink) {
                                 // Whole pieces only: block holds a whole number of them.
                                 size_t n = std::min(block->size(), total - offset);
                                 return sink.write(block->data(), n);
                             });
}

}  // namespace sandbox
