#include "ui/output.h"

#include <atomic>
#include <exception>

#include "base/utf8.h"

namespace ui {
namespace {
std::atomic<bool> g_no_color{false};
}  // namespace

void SetNoColor(bool v) {
    g_no_color.store(v, std::memory_order_relaxed);
}

bool NoColor() {
    return g_no_color.load(std::memory_order_relaxed);
}

bool isTerminal(const sys::OutStream& out) {
    return out.IsTerminal();
}

bool ColorEnabled(const sys::Env& env, const sys::OutStream& out) {
    if (NoColor()) return false;
    if (!env.Get("NO_COLOR").empty()) return false;
    // Standard output decides even for the spinner on standard error: output redirected to
    // a file or pipe means a script is watching.
    if (!isTerminal(out)) return false;
    if (base::AsciiLower(env.Get("TERM")) == "dumb") return false;
    return true;
}

std::string ParseMode(std::string_view output) {
    return output == ModeJSON ? std::string(ModeJSON) : std::string(ModeTable);
}

base::Error WriteJSON(sys::OutStream& w, const base::json::Value& v) {
    std::string text;
    try {
        text = base::json::Indent(v);
    } catch (const std::exception& e) {
        return base::Error::New(std::string("json: ") + e.what());
    }
    text += '\n';
    return w.Write(text);
}

void BlockWriter::Append(std::string_view s) {
    if (err_) return;
    buf_.append(s);
    if (buf_.size() >= kBlock) {
        err_ = w_.Write(buf_);
        buf_.clear();
    }
}

void BlockWriter::Append(char c) {
    Append(std::string_view(&c, 1));
}

base::Error BlockWriter::Finish() {
    if (!err_ && !buf_.empty()) err_ = w_.Write(buf_);
    buf_.clear();
    buf_.shrink_to_fit();
    return err_;
}

}  // namespace ui
