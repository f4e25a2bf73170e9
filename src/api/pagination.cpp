/*
 * Fetches one page and decodes it inside the client's read callback, so that only the reduced
 * response object outlives the body, and reads the pagination block from such an object.
 */
#include "api/pagination.h"

namespace api {

Meta ReadMeta(const base::json::Value& page) {
    Meta m;
    const base::json::Value* meta = Member(page, "meta");
    if (meta == nullptr) return m;
    (void)FromJSON(*meta, m.Pagination);
    // Decoded second into the same record so that nested values win: total_pages 3 with a nested 5
    // reads as 5.
    if (const base::json::Value* nested = Member(*meta, "pagination"))
        (void)FromJSON(*nested, m.Pagination);
    return m;
}

Values cloneValues(const std::optional<Values>& v) {
    return v ? *v : Values{};
}

base::Result<RawObject> FetchPage(const base::Context& ctx, const Client& c, std::string_view path,
                                  const Values& query, const codec::PageSink& sink) {
    RawObject page;
    const BodyReader read = [&](std::string_view body) -> base::Error {
        auto parsed = ParsePage(body, sink);
        if (!parsed) return base::Wrap("decode response", parsed.error());
        // An empty body has no value; page stays empty and ListPages reports the missing root.
        if (!*parsed) return {};
        if (auto err = FromJSON(**parsed, page)) return base::Wrap("decode response", err);
        return {};
    };
    auto r = c.DoRaw(ctx, "GET", path, query, std::nullopt, nullptr, read);
    if (!r) return base::Fail(r.error());
    return page;
}

}  // namespace api
