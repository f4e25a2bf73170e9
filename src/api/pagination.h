#pragma once
// Paged listings: ListAll fetches page 1, 2, … of a path and returns the records of all
// pages, following the pagination block the platform adds to each response.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/records.h"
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
    return MakeRecord<R>("api", "Pages", Keep("first", &R::First), Keep("last", &R::Last),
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
    return MakeRecord<R>("api", "Pagination", Keep("per_page", &R::PerPage),
                         Keep("current_page", &R::CurrentPage), Keep("total_pages", &R::TotalPages),
                         Keep("total_objects", &R::TotalObjects), Keep("pages", &R::Pages));
}

// The pagination block of a listing response.
struct Meta {
    MetaPagination Pagination{};  // JSON key "meta"
};

constexpr auto DescribeRecord(const Meta*) {
    return MakeRecord<Meta>("api", "Meta", Keep("meta", &Meta::Pagination));
}

// The pagination of one page: "meta" read directly, then "meta"."pagination" over it.
// Members of the wrong type are skipped, never an error.
Meta ReadMeta(const base::json::Value& page);

// An independent copy of the parameters (empty when absent).
Values cloneValues(const std::optional<Values>& v);

// A listing that keeps announcing a next page is cut off here with an error.
inline constexpr int64_t kMaxPages = 10000;

// One page: the response object of GET path?query, read through ParsePage with sink
// (so it holds only the page's "meta" and root members).
base::Result<RawObject> FetchPage(const base::Context& ctx, const Client& c, std::string_view path,
                                  const Values& query, const codec::PageSink& sink);

// The records of one page, decoded one by one as the parser completes them, so that a
// page never exists as a tree beside its records. They wait in a deque (which grows
// without moving them) until the body is gone, and then move to the result.
template <typename T>
class PageRecords {
  public:
    codec::PageSink Sink(std::string_view root) {
        return {.root = root,
                .keep_member = [](std::string_view key) { return codec::HasField<T>(key); },
                .root_begins =
                    [this] {
                        records_.clear();
                        st_ = {};
                    },
                .element = [this](base::json::Value&& v) { Add(v); }};
    }

    // The decoding error of the page's list; items is the page's root member.
    base::Error Error(const base::json::Value& items) const {
        if (st_.first) return st_.first;
        if (items.is_array()) return {};  // its elements went through Add
        std::vector<T> none;              // null, or an error naming the kind
        return FromJSON(items, none);
    }

    // Moves the records to the end of result; no records leave an absent result absent.
    void MoveTo(List<T>& result) {
        if (records_.empty()) return;
        if (!result) result.emplace();
        const size_t need = result->size() + records_.size();
        if (result->capacity() < need) result->reserve(std::max(need, 2 * result->capacity()));
        while (!records_.empty()) {
            result->push_back(std::move(records_.front()));
            records_.pop_front();
        }
    }

  private:
    void Add(const base::json::Value& v) {
        if (st_.stop) return;
        if (st_.first) {  // the result is that error: decoded only for a later time error
            T ignored{};
            codec::Decode(v, ignored, st_);
            return;
        }
        records_.emplace_back();
        codec::Decode(v, records_.back(), st_);
    }

    std::deque<T> records_;
    codec::DecodeState st_;
};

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
        PageRecords<T> records;
        auto raw = FetchPage(ctx, c, path, q, records.Sink(root));
        if (!raw) return base::Fail(raw.error());

        const base::json::Value* items = Member(raw->value, root);
        if (items == nullptr) {
            return base::Fail(fmt::format("api: response missing {} root", base::Quote(root)));
        }
        if (auto err = records.Error(*items)) {
            return base::Fail(base::Wrap(fmt::format("api: decode {}", root), err));
        }
        records.MoveTo(result);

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
