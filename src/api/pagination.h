#pragma once
// Paged listings: ListAll fetches page 1, 2, … of a path and returns the records of all
// pages, following the pagination block the platform adds to each response.

#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/codec.h"
#include "base/error.h"

namespace api {

struct MetaPages {
    int64_t First = 0;
    int64_t Last = 0;
    std::optional<int64_t> Prev{};
    std::optional<int64_t> Next{};
};

constexpr auto DescribeRecord(const MetaPages*) {
    using R = MetaPages;
    return MakeRecord<R>("Pages", Keep("first", &R::First), Keep("last", &R::Last),
                         OmitEmpty("prev", &R::Prev), OmitEmpty("next", &R::Next));
}

struct MetaPagination {
    int64_t PerPage = 0;
    int64_t CurrentPage = 0;
    int64_t TotalPages = 0;
    int64_t TotalObjects = 0;
    MetaPages Pages{};
};

constexpr auto DescribeRecord(const MetaPagination*) {
    using R = MetaPagination;
    return MakeRecord<R>("Pagination", Keep("per_page", &R::PerPage),
                         Keep("current_page", &R::CurrentPage), Keep("total_pages", &R::TotalPages),
                         Keep("total_objects", &R::TotalObjects), Keep("pages", &R::Pages));
}

// The pagination block of a listing response.
struct Meta {
    MetaPagination Pagination{};  // JSON key "meta"
};

constexpr auto DescribeRecord(const Meta*) {
    return MakeRecord<Meta>("Meta", Keep("meta", &Meta::Pagination));
}

// The pagination of one page: "meta" read directly, then "meta"."pagination" over it.
// Members of the wrong type are skipped, never an error.
Meta ReadMeta(const base::json::Value& page);

// An independent copy of the parameters (empty when absent).
Values cloneValues(const std::optional<Values>& v);

// A listing that keeps announcing a next page is cut off here with an error.
inline constexpr int64_t kMaxPages = 10000;

// One page: the response object of GET path?query (keys and values as received).
base::Result<RawObject> FetchPage(const base::Context& ctx, const Client& c, std::string_view path,
                                  const Values& query);

// ListAll with the page bound as a parameter.
template <typename T>
base::Result<List<T>> ListPages(const base::Context& ctx, const Client& c, std::string_view path,
                                std::string_view root, const std::optional<Values>& query,
                                int64_t max_pages) {
    const Values params = cloneValues(query);
    List<T> result;
    int64_t page = 1;
    for (int64_t fetched = 0;; ++fetched) {
        if (fetched == max_pages) {
            return base::Fail(
                fmt::format("api: listing {} stopped after {} pages", path, max_pages));
        }
        Values q = params;  // the caller's parameters are never changed
        q["page"] = {std::to_string(page)};
        auto raw = FetchPage(ctx, c, path, q);
        if (!raw) return base::Fail(raw.error());

        const base::json::Value* items = Member(raw->value, root);
        if (items == nullptr) {
            return base::Fail(fmt::format("api: response missing {} root", base::Quote(root)));
        }
        std::vector<T> records;
        if (auto err = FromJSON(*items, records)) {
            return base::Fail(base::Wrap(fmt::format("api: decode {}", root), err));
        }
        if (!records.empty()) {
            if (!result) {
                result = std::move(records);
            } else {
                result->insert(result->end(), std::make_move_iterator(records.begin()),
                               std::make_move_iterator(records.end()));
            }
        }

        const Meta meta = ReadMeta(raw->value);
        const auto& next = meta.Pagination.Pages.Next;
        if (!next || *next <= page) return result;
        if (meta.Pagination.TotalPages > 0 && *next > meta.Pagination.TotalPages) return result;
        page = *next;
    }
}

// All records under `root` of every page of path, in order. The list is absent when no
// page had a record.
template <typename T>
base::Result<List<T>> ListAll(const base::Context& ctx, const Client& c, std::string_view path,
                              std::string_view root,
                              const std::optional<Values>& query = std::nullopt) {
    return ListPages<T>(ctx, c, path, root, query, kMaxPages);
}

}  // namespace api
