#pragma once
// What the platform's handlers share: reading requests and records, writing replies.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform.h"

namespace sandbox {

std::string Lower(std::string s);
// The value of a hex digit, -1 for any other character.
int HexVal(char ch);
// The decoded parameters of a raw query ("+" stands for a space).
std::multimap<std::string, std::string> ParseQuery(std::string_view q);
// UTC with milliseconds, e.g. "2026-04-18T14:41:48.000Z".
std::string FormatTime(Time t);
// A text in double quotes with JSON escapes, for messages that name what the client sent.
std::string Quote(const std::string& s);

// The record as the API shows it: members starting with "_" are the sandbox's own.
Json Public(const Json& rec);
Json PublicList(const std::vector<Json>& recs);

Reply JsonReply(int status, const Json& body);
Reply ErrorReply(int status, const std::string& msg);
Reply Invalid(const std::vector<std::string>& msgs);
Reply NoContent();
Reply TextReply(int status, std::string content_type, std::string body);

// Members of a record; "", false or def when absent or of another type.
std::string Str(const Json& rec, const char* key);
bool Bool(const Json& rec, const char* key);
int64_t Int(const Json& rec, const char* key, int64_t def);

// Digits only, at most nine of them, and not zero.
std::optional<int64_t> ParsePositive(const std::string& s);
// The name's ASCII letters (in lower case) and digits, each run of anything else between
// them as one "-"; "app" when there are none.
std::string Slugify(std::string_view name);

// Reading of request bodies: collects type errors as 422 messages.
class Fields {
  public:
    explicit Fields(const Json& body) : body_(body) {}

    std::optional<std::string> Text(const char* key) {
        auto it = body_.find(key);
        if (it == body_.end() || it->is_null()) return std::nullopt;
        if (!it->is_string()) {
            errors.push_back(std::string(key) + " must be a string");
            return std::nullopt;
        }
        return it->get<std::string>();
    }
    std::optional<int64_t> Integer(const char* key) {
        auto it = body_.find(key);
        if (it == body_.end() || it->is_null()) return std::nullopt;
        if (!it->is_number_integer()) {
            errors.push_back(std::string(key) + " must be an integer");
            return std::nullopt;
        }
        return it->get<int64_t>();
    }
    std::optional<bool> Boolean(const char* key) {
        auto it = body_.find(key);
        if (it == body_.end() || it->is_null()) return std::nullopt;
        if (!it->is_boolean()) {
            errors.push_back(std::string(key) + " must be a boolean");
            return std::nullopt;
        }
        return it->get<bool>();
    }

    std::vector<std::string> errors;

  private:
    const Json& body_;
};

// The record with the given "id" in a list of records or of structs holding one (rec).
template <typename T>
T* FindById(std::vector<T>& items, const std::string& id) {
    for (T& it : items) {
        if constexpr (std::is_same_v<T, Json>) {
            if (Str(it, "id") == id) return &it;
        } else {
            if (Str(it.rec, "id") == id) return &it;
        }
    }
    return nullptr;
}

// Reads the request body as a JSON object into c.body; a reply when it is refused.
std::optional<Reply> ParseBody(Platform::Call& c, bool required);

}  // namespace sandbox
