#include "api/log_lines.h"

#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/utf8.h"

namespace api {
namespace {

struct LogsEnvelope {
    List<DeploymentLogLine> logs;
};

constexpr auto DescribeRecord(const LogsEnvelope*) {
    return MakeRecord<LogsEnvelope>("api", "response", Keep("logs", &LogsEnvelope::logs));
}

// Reads the common shape of a log response, {"logs": [{"body": "...", ...}, ...]} with
// exact member names, text or null members, anything else skipped, straight from the
// parser's events. Whatever is not that shape (a member name that only matches when
// case is ignored, a member of another type, a null line, a second "logs", bad syntax)
// makes it give up, and the caller decodes the body the general way instead, so both
// ways always agree.
class LogSax {
  public:
    using number_integer_t = base::json::Value::number_integer_t;
    using number_unsigned_t = base::json::Value::number_unsigned_t;
    using number_float_t = base::json::Value::number_float_t;
    using string_t = std::string;
    using binary_t = base::json::Value::binary_t;

    // emit: nullptr to only check the shape and count the lines.
    explicit LogSax(const LogLineFn* emit) : emit_(emit) {}

    bool null() { return value(Kind::kNull, nullptr); }
    bool boolean(bool) { return value(Kind::kOther, nullptr); }
    bool number_integer(number_integer_t) { return value(Kind::kOther, nullptr); }
    bool number_unsigned(number_unsigned_t) { return value(Kind::kOther, nullptr); }
    bool number_float(number_float_t, const string_t&) { return value(Kind::kOther, nullptr); }
    bool binary(binary_t&) { return false; }
    bool string(string_t& s) { return value(Kind::kString, &s); }

    bool start_object(size_t) {
        if (skip_ > 0 || skipNext_) return enterSkip();
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (depth_ == 2 && inLogs_) {  // a line
            line_ = DeploymentLogLine{};
            depth_ = 3;
            return true;
        }
        return giveUp();  // "logs" or a line member holding an object
    }
    bool end_object() {
        if (skip_ > 0) return leaveSkip();
        if (depth_ == 3) {
            depth_ = 2;
            if (emit_) {
                if (auto err = (*emit_)(count_, line_)) {
                    stopped_ = std::move(err);
                    return false;
                }
            }
            ++count_;
            return true;
        }
        if (depth_ == 1) {
            depth_ = 0;
            done_ = true;
            return true;
        }
        return giveUp();
    }
    bool start_array(size_t) {
        if (skip_ > 0 || skipNext_) return enterSkip();
        if (depth_ == 1 && field_ == Field::kLogs) {
            inLogs_ = true;
            haveList_ = true;
            depth_ = 2;
            return true;
        }
        return giveUp();  // a top-level list, or a line member holding a list
    }
    bool end_array() {
        if (skip_ > 0) return leaveSkip();
        if (depth_ == 2) {
            inLogs_ = false;
            depth_ = 1;
            return true;
        }
        return giveUp();
    }
    bool key(string_t& k) {
        if (skip_ > 0) return true;
        field_ = Field::kNone;
        if (depth_ == 1) {
            if (k == "logs") {
                if (seenLogs_) return giveUp();
                seenLogs_ = true;
                field_ = Field::kLogs;
                return true;
            }
            return unknownKey(k, {"logs"});
        }
        // depth 3: a member of a line
        if (k == "id")
            field_ = Field::kId;
        else if (k == "body")
            field_ = Field::kBody;
        else if (k == "log_level")
            field_ = Field::kLevel;
        else if (k == "created_at")
            field_ = Field::kCreated;
        else
            return unknownKey(k, {"id", "body", "log_level", "created_at"});
        return true;
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
        return giveUp();
    }

    bool regular() const { return done_ && !irregular_ && !stopped_; }
    base::Error stopped() const { return stopped_; }
    std::optional<size_t> count() const {
        return haveList_ ? std::optional<size_t>(count_) : std::nullopt;
    }

  private:
    enum class Kind { kNull, kString, kOther };
    enum class Field { kNone, kLogs, kId, kBody, kLevel, kCreated };

    bool value(Kind kind, std::string* s) {
        if (skip_ > 0) return true;
        if (skipNext_) {  // the scalar value of an unknown member
            skipNext_ = false;
            return true;
        }
        if (depth_ == 0) {
            if (kind != Kind::kNull) return giveUp();
            done_ = true;  // a null body: no list
            return true;
        }
        if (depth_ == 1 && field_ == Field::kLogs && kind == Kind::kNull) return true;
        if (depth_ != 3) return giveUp();      // "logs" not a list, or a line that is no object
        if (kind == Kind::kNull) return true;  // leaves the member empty
        if (kind != Kind::kString) return giveUp();
        switch (field_) {
            case Field::kId:
                line_.ID = std::move(*s);
                break;
            case Field::kBody:
                line_.Body = std::move(*s);
                break;
            case Field::kLevel:
                line_.LogLevel = std::move(*s);
                break;
            case Field::kCreated:
                line_.CreatedAt = std::move(*s);
                break;
            default:
                return giveUp();
        }
        return true;
    }

    // A member the records do not have is skipped, unless it would match one of theirs
    // with case ignored (or might, being non-ASCII).
    bool unknownKey(const std::string& k, std::initializer_list<std::string_view> known) {
        for (unsigned char c : k) {
            if (c >= 0x80) return giveUp();
        }
        const std::string lower = base::AsciiLower(k);
        for (auto name : known) {
            if (lower == name) return giveUp();
        }
        skipNext_ = true;
        return true;
    }
    bool enterSkip() {
        skipNext_ = false;
        // Deeper than the general decoder reads is its error to report.
        if (static_cast<size_t>(++skip_ + depth_) > kMaxJSONDepth) return giveUp();
        return true;
    }
    bool leaveSkip() {
        --skip_;
        return true;
    }
    bool giveUp() {
        irregular_ = true;
        return false;
    }

    const LogLineFn* emit_;
    int depth_ = 0;  // 1 in the response, 2 in the list, 3 in a line
    int skip_ = 0;   // depth inside a skipped value
    bool skipNext_ = false;
    Field field_ = Field::kNone;
    bool seenLogs_ = false;
    bool inLogs_ = false;
    bool haveList_ = false;
    bool done_ = false;
    bool irregular_ = false;
    base::Error stopped_;
    size_t count_ = 0;
    DeploymentLogLine line_;
};

// One pass of the event reader over the body.
LogSax readEvents(std::string_view body, const LogLineFn* emit) {
    LogSax sax(emit);
    try {
        base::json::Value::sax_parse(body.begin(), body.end(), &sax,
                                     nlohmann::json::input_format_t::json, /*strict=*/false);
    } catch (const std::exception&) {
        // Treated as irregular below: the general decoder reports it.
    }
    return sax;
}

bool onlySpace(std::string_view s) {
    for (char c : s) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

}  // namespace

base::Result<std::optional<size_t>> DecodeLogLines(std::string_view body, const LogLineFn& each) {
    if (onlySpace(body)) return std::optional<size_t>();
    // First a dry pass, so that no line is handed out before the whole body is known to
    // be regular; then the pass that hands them out.
    if (readEvents(body, nullptr).regular()) {
        LogSax sax = readEvents(body, &each);
        if (auto err = sax.stopped()) return base::Fail(err);
        return sax.count();
    }
    LogsEnvelope env;
    if (auto err = DecodeJSON(body, env)) return base::Fail(base::Wrap("decode response", err));
    if (!env.logs) return std::optional<size_t>();
    for (size_t i = 0; i < env.logs->size(); ++i) {
        if (auto err = each(i, (*env.logs)[i])) return base::Fail(err);
    }
    return std::optional<size_t>(env.logs->size());
}

base::Result<std::optional<size_t>> ForEachDeploymentLogLine(const Client& c,
                                                             const base::Context& ctx,
                                                             std::string_view app,
                                                             std::string_view deployment,
                                                             const LogLineFn& each) {
    std::optional<size_t> count;
    BodyReader read = [&](std::string_view body) -> base::Error {
        auto n = DecodeLogLines(body, each);
        if (!n) return n.error();
        count = *n;
        return {};
    };
    const std::string path =
        "/v1/applications/" + PathEscape(app) + "/deployments/" + PathEscape(deployment) + "/logs";
    if (auto r = c.DoRaw(ctx, "GET", path, std::nullopt, std::nullopt, nullptr, read); !r) {
        return base::Fail(r.error());
    }
    return count;
}

}  // namespace api
