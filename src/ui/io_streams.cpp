/*
 * Sends text for the person to standard error and keeps at most one spinner there. Writes of
 * messages and changes of the spinner take the same mutex, so no message lands between the end of
 * one spinner and the start of the next. Handles reach the spinner through a number that must
 * still be the latest. Questions end the spinner first, then write and read without the mutex.
 */
#include "ui/io_streams.h"

#include <utility>

#include "base/utf8.h"

namespace ui {
namespace {

// Clears the spinner's line, so that text written meanwhile starts at its beginning.
constexpr std::string_view kClearLine = "\r\33[K";

}  // namespace

IOStreams::IOStreams(sys::InStream& in, sys::OutStream& out, sys::OutStream& err,
                     const sys::Env& env)
    : in_(in), out_(out), err_(err), env_(env) {}

bool IOStreams::ColorEnabled() const {
    if (noColor_) return false;
    if (!env_.Get("NO_COLOR").empty()) return false;
    if (!IsStdoutTTY()) return false;
    if (base::AsciiLower(env_.Get("TERM")) == "dumb") return false;
    return true;
}

base::Error IOStreams::write(std::string_view text) {
    // Also keeps the spinner from being removed between the test and the write.
    std::lock_guard lock(mu_);
    // In one write, so that no frame of the drawing thread lands in the middle.
    if (spinner_ && spinner_->animates()) return err_.Write(std::string(kClearLine) += text);
    return err_.Write(text);
}

base::Error IOStreams::Note(std::string_view text) {
    return write(text);
}

base::Error IOStreams::Warn(std::string_view text) {
    return write(std::string("Warning: ") += text);
}

base::Error IOStreams::Prompt(std::string_view text) {
    return write(text);
}

base::Error IOStreams::Error(std::string_view text) {
    return write(text);
}

IOStreams::Progress IOStreams::StartProgress(std::string msg) {
    std::lock_guard lock(mu_);
    // The one before is stopped before the new one draws.
    spinner_.reset();
    // ColorEnabled is asked once per spinner, here.
    spinner_ = std::make_unique<Spinner>(err_, std::move(msg), ColorEnabled());
    spinner_->Start();
    // The first handle gets 1 and the next 2, after which the first no longer matches.
    return Progress(this, ++spinnerID_);
}

void IOStreams::stopProgress(uint64_t id) {
    std::lock_guard lock(mu_);
    if (id == spinnerID_) spinner_.reset();
}

void IOStreams::endProgress() {
    std::lock_guard lock(mu_);
    spinner_.reset();
}

void IOStreams::updateProgress(uint64_t id, std::string msg) {
    std::lock_guard lock(mu_);
    // A question removes the spinner but leaves the number as it is, so a matching handle may
    // still find none.
    if (id == spinnerID_ && spinner_) spinner_->Update(std::move(msg));
}

void IOStreams::Progress::Update(std::string msg) {
    if (io_ != nullptr) io_->updateProgress(id_, std::move(msg));
}

void IOStreams::Progress::Stop() {
    // The pointer is cleared as part of the call, so the destructor that follows an explicit Stop
    // does nothing.
    if (io_ != nullptr) std::exchange(io_, nullptr)->stopProgress(id_);
}

base::Result<std::string> IOStreams::Select(std::string_view prompt,
                                            const std::vector<SelectOption>& options) {
    endProgress();
    return ui::Select(in_, err_, prompt, options);
}

base::Result<std::string> IOStreams::AskString(std::string_view prompt, std::string_view def) {
    endProgress();
    return ui::AskString(in_, err_, prompt, def);
}

base::Result<sys::Line> IOStreams::AskLine(std::string_view prompt) {
    endProgress();
    // Returning before the read leaves the input line for whoever reads next.
    if (auto e = err_.Write(prompt)) return base::Fail(e);
    return in_.ReadLine();
}

}  // namespace ui
