#pragma once
// Errors as values.
//
// An Error is either empty ("no error") or holds an immutable node with a message and
// an optional wrapped cause. Fixed errors (sentinels) are recognised by identity with
// Is(); richer error types derive from ErrorNode and are found in a chain with As<T>().
// Copying an Error is cheap (a shared pointer).

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

class Error;

// One link of an error chain. Derive from it for typed errors (see api::APIError).
class ErrorNode {
  public:
    virtual ~ErrorNode() = default;
    // The full text of this error, including the text of any wrapped cause.
    virtual std::string Text() const = 0;
    // The wrapped cause, or nullptr.
    virtual const ErrorNode* Cause() const { return nullptr; }
};

class Error {
  public:
    Error() = default;
    explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

    // A plain error with a fixed text.
    static Error New(std::string text);
    // An error whose text is `text` and which keeps `cause` reachable.
    static Error Wrapped(std::string text, Error cause);

    explicit operator bool() const { return node_ != nullptr; }

    // The error's message; empty for "no error".
    std::string Text() const { return node_ ? node_->Text() : std::string(); }
    const ErrorNode* node() const { return node_.get(); }

    // Identity comparison: the same error value (not merely the same text).
    friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

  private:
    std::shared_ptr<const ErrorNode> node_;
};

// "prefix: <cause text>", the cause kept reachable (Go's fmt.Errorf("prefix: %w", cause)).
Error Wrap(std::string_view prefix, Error cause);

// "out of memory": an allocation failed (std::bad_alloc). Made at start, so that
// reporting it needs no memory.
const Error& ErrOutOfMemory();

// True when `target` (a sentinel) is `err` or anywhere in its chain of causes.
bool Is(const Error& err, const Error& target);

// The first node of type T in the chain, or nullptr.
template <typename T>
const T* As(const Error& err) {
    for (const ErrorNode* n = err.node(); n != nullptr; n = n->Cause()) {
        if (auto* t = dynamic_cast<const T*>(n)) return t;
    }
    return nullptr;
}

// A value or an error.
template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}
inline std::unexpected<Error> Fail(std::string text) {
    return std::unexpected<Error>(Error::New(std::move(text)));
}

// Go's %q for a string: double-quoted, with Go's escapes (\", \\, \n, \t, \xNN for
// invalid UTF-8, \u/\U for non-printable code points).
std::string Quote(std::string_view s);

// Appends one code point as Go writes it inside a literal quoted with `quote` (' or "):
// the quote and backslash escaped, \a \b \f \n \r \t \v, \xNN / \uNNNN / \UNNNNNNNN for
// code points that are not printable.
void AppendQuotedRune(std::string& out, char32_t cp, char quote);

// What ASSIGN_OR_RETURN hands back on failure: it becomes a base::Error in a function
// returning an error and an unexpected value in one returning a Result<T>.
struct Propagated {
    Error err;
    operator Error() const { return err; }
    template <typename T>
    operator Result<T>() const {
        return std::unexpected<Error>(err);
    }
};

}  // namespace base

#define VANTYX_CONCAT_INNER_(a, b) a##b
#define VANTYX_CONCAT_(a, b) VANTYX_CONCAT_INNER_(a, b)
#define VANTYX_ASSIGN_OR_RETURN_(tmp, lhs, expr)      \
    auto tmp = (expr);                                \
    if (!tmp) return ::base::Propagated{tmp.error()}; \
    lhs = std::move(*tmp)

// ASSIGN_OR_RETURN(auto apps, client.ListApplications(ctx)); evaluates a Result, returns
// its error from the enclosing function, or binds the value to lhs.
#define ASSIGN_OR_RETURN(lhs, expr) \
    VANTYX_ASSIGN_OR_RETURN_(VANTYX_CONCAT_(vantyx_result_, __LINE__), lhs, expr)
