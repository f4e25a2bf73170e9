#pragma once
// The one owner of the standard streams of a run. Results go to Out(); everything else
// meant for the person (notes, warnings, status lines, progress, questions, the final
// error line) goes through this object to standard error. It knows which streams are
// terminals, whether the terminal may be animated and whether anybody can answer, so that
// no command decides that for itself. A mode that shows less is one change here: notes and
// progress are what it would leave out; warnings, questions and errors always show.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sys/sys.h"
#include "ui/prompt.h"
#include "ui/spinner.h"

namespace ui {

class IOStreams {
  public:
    IOStreams(sys::InStream& in, sys::OutStream& out, sys::OutStream& err, const sys::Env& env);
    explicit IOStreams(const sys::System& s) : IOStreams(s.in, s.out, s.err, s.env) {}
    IOStreams(const IOStreams&) = delete;
    IOStreams& operator=(const IOStreams&) = delete;

    // Standard input, for commands that read data from it ("-" as a file name).
    sys::InStream& In() const { return in_; }
    // Standard output: results, what a script reads.
    sys::OutStream& Out() const { return out_; }
    // Standard error itself, for the command framework (usage text, completion
    // diagnostics). Commands use the methods below.
    sys::OutStream& ErrOut() const { return err_; }

    // Each asked afresh; a failed query counts as "no".
    bool IsStdinTTY() const { return in_.IsTerminal(); }
    bool IsStdoutTTY() const { return out_.IsTerminal(); }
    bool IsStderrTTY() const { return err_.IsTerminal(); }

    // The --no-color switch, off at start.
    void SetNoColor(bool v) { noColor_ = v; }
    // Whether the terminal may be animated (nothing printed is ever coloured): not with
    // --no-color, NO_COLOR set to a non-empty value, TERM "dumb" in any case, or standard
    // output not a terminal. Standard output decides even for what standard error shows:
    // output going to a file or pipe means a script is watching. Evaluated afresh each time.
    bool ColorEnabled() const;
    // Whether a question can be answered: standard input is a terminal.
    bool CanPrompt() const { return IsStdinTTY(); }

    // A note or status line ("Using latest deployment #3 (…)\n"), written as given, in one
    // write. Returns the write error; callers that only inform ignore it.
    base::Error Note(std::string_view text);
    // "Warning: " and text.
    base::Error Warn(std::string_view text);
    // Text the person has to act on: a question, or what to do by hand.
    base::Error Prompt(std::string_view text);
    // The error line that ends a failed run. Needs no memory of its own when no progress
    // is shown, so that it can report running out of it.
    base::Error Error(std::string_view text);

    // While alive, a progress indicator on standard error: a spinner where the terminal may
    // be animated (what the streams above write meanwhile first clears its line), else its
    // first message once. At most one is shown: starting another ends the one before.
    class Progress {
      public:
        Progress(Progress&& o) noexcept : io_(o.io_), id_(o.id_) { o.io_ = nullptr; }
        Progress& operator=(Progress&&) = delete;
        ~Progress() { Stop(); }
        // Replaces the message; the next frame shows it. Safe from any thread.
        void Update(std::string msg);
        // Ends the indicator and clears its line; only the first call has an effect.
        void Stop();

      private:
        friend class IOStreams;
        Progress(IOStreams* io, uint64_t id) : io_(io), id_(id) {}
        IOStreams* io_;
        uint64_t id_;
    };
    [[nodiscard]] Progress StartProgress(std::string msg);

    // Questions: see ui::Select and ui::AskString (these need a terminal on standard input).
    // A question ends the progress shown, so that its frames do not draw over the answer.
    base::Result<std::string> Select(std::string_view prompt,
                                     const std::vector<SelectOption>& options);
    base::Result<std::string> AskString(std::string_view prompt, std::string_view def);
    // Writes prompt and reads one line of standard input, terminal or not, so that a script
    // can pipe the answer in. Fails with the prompt's write error.
    base::Result<sys::Line> AskLine(std::string_view prompt);

  private:
    base::Error write(std::string_view text);
    void stopProgress(uint64_t id);
    void endProgress();  // whichever is shown
    void updateProgress(uint64_t id, std::string msg);

    sys::InStream& in_;
    sys::OutStream& out_;
    sys::OutStream& err_;
    const sys::Env& env_;
    bool noColor_ = false;

    std::mutex mu_;  // guards the progress shown
    std::unique_ptr<Spinner> spinner_;
    uint64_t spinnerID_ = 0;  // of spinner_; a handle whose number differs is stale
};

}  // namespace ui
