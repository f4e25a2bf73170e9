/*
 * Gathers output in memory before writing it, and returns failures of the JSON encoder or the
 * stream as errors.
 */
#include "ui/output.h"

#include <exception>

namespace ui {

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
    // Tested after appending, so a block can exceed kBlock: 1,000,000 bytes held plus 100,000 more
    // go out as one write of 1,100,000.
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
