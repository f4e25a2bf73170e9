#include "bulk.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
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

// The whole body compressed as one gzip stream, fed through deflate a block at a time.
std::string Gzip(const BulkBody& b) {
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
    feed(b.prefix, Z_NO_FLUSH);
    int64_t left = b.piece.empty() ? 0 : b.repeat;
    const std::string block = Block(b.piece);
    const int64_t per_block =
        block.empty() ? 1 : static_cast<int64_t>(block.size() / b.piece.size());
    for (; left >= per_block && !block.empty(); left -= per_block) feed(block, Z_NO_FLUSH);
    std::string rest;
    for (; left > 0; --left) rest += b.piece;
    feed(rest + b.suffix, Z_FINISH);
    deflateEnd(&z);
    return out;
}

}  // namespace

void SetBulkContent(httplib::Response& res, const BulkBody& body, bool gzip,
                    const std::string& content_type) {
    const int64_t repeat = body.piece.empty() ? 0 : std::max<int64_t>(body.repeat, 0);
    const size_t middle = body.piece.size() * static_cast<size_t>(repeat);
    const size_t total = body.prefix.size() + middle + body.suffix.size();
    if (total == 0) return;
    if (gzip) {
        res.set_header("Content-Encoding", "gzip");
        // A type the server would not compress a second time.
        (void)content_type;
        res.set_content(Gzip(body), "application/octet-stream");
        return;
    }
    auto shared = std::make_shared<const BulkBody>(body);
    auto block = std::make_shared<const std::string>(Block(body.piece));
    res.set_content_provider(
        total, content_type,
        [shared, block, middle, total](size_t offset, size_t, httplib::DataSink& sink) {
            const BulkBody& b = *shared;
            const size_t head = b.prefix.size();
            if (offset < head) return sink.write(b.prefix.data() + offset, head - offset);
            if (offset < head + middle) {
                // Whole pieces only: block holds a whole number of them, and every write
                // before this one ended on a piece boundary.
                size_t n = std::min(block->size(), head + middle - offset);
                return sink.write(block->data(), n);
            }
            const size_t done = offset - head - middle;
            return sink.write(b.suffix.data() + done, total - offset);
        });
}

}  // namespace sandbox
