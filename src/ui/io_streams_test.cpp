/*
 * Checks what reaches standard error through fake streams whose terminal state, input and failures
 * the tests set. The rules for animation come first, then plain messages, progress with and
 * without a spinner, and last the questions. How many frames a spinner draws depends on timing, so
 * those tests look for the line-clearing sequence and the text after it instead of comparing the
 * whole output.
 */
#include "ui/io_streams.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_system.h"

namespace ui {
namespace {

// Spelled out again because the constant in the tested code is local to its file.
const std::string kClear = "\r\33[K";

// The streams of a run whose standard output is a terminal (or not).
struct Streams {
    explicit Streams(bool stdoutTerminal = false) : out(stdoutTerminal), io(in, out, err, env) {}
    sys::FakeIn in;
    sys::FakeOut out;
    // A terminal even when standard output is not, so the tests can show which of the two decides.
    sys::FakeOut err{true};
    sys::FakeEnv env;
    // Declared last because it refers to the fakes above: it is built after them and destroyed
    // before them, which ends a spinner still shown while err exists.
    IOStreams io;
};

TEST(IOStreamsTest, EachRuleTurnsAnimationOff) {
    struct Case {
        bool no_color_flag;
        sys::FakeEnv env;
        bool terminal;
        bool want;
    };
    // Each row departs from the first in one point, so a failure names the rule. "dumber" shows
    // that TERM is compared whole and not by its beginning.
    Case cases[] = {
        {false, {}, true, true},
        {false, {{"NO_COLOR", ""}}, true, true},  // present but empty does not count
        {false, {{"NO_COLOR", "1"}}, true, false},
        {false, {{"TERM", "xterm-256color"}}, true, true},
        {false, {{"TERM", "dumb"}}, true, false},
        {false, {{"TERM", "Dumb"}}, true, false},
        {false, {{"TERM", "DUMB"}}, true, false},
        {false, {{"TERM", "dumber"}}, true, true},
        {false, {}, false, false},  // standard output redirected
        {true, {}, true, false},    // --no-color
    };
    for (auto& c : cases) {
        sys::FakeIn in;
        sys::FakeOut out(c.terminal);
        sys::FakeOut err(true);  // standard error's own state never decides
        IOStreams io(in, out, err, c.env);
        io.SetNoColor(c.no_color_flag);
        EXPECT_EQ(io.ColorEnabled(), c.want)
            << c.no_color_flag << " NO_COLOR=" << c.env.Get("NO_COLOR")
            << " TERM=" << c.env.Get("TERM") << " tty=" << c.terminal;
    }
}

TEST(IOStreamsTest, TerminalStateIsNotCached) {
    Streams s(true);
    EXPECT_TRUE(s.io.ColorEnabled());
    // The environment changes after io was built, so a value remembered from the constructor would
    // fail here.
    s.env.Set("NO_COLOR", "yes");
    EXPECT_FALSE(s.io.ColorEnabled());
    // Removed again so that only the terminal state can cause the next "no".
    s.env.Unset("NO_COLOR");
    s.out.SetTerminal(false);
    EXPECT_FALSE(s.io.ColorEnabled());

    EXPECT_FALSE(s.io.CanPrompt());
    s.in.SetTerminal(true);
    EXPECT_TRUE(s.io.CanPrompt());
    EXPECT_TRUE(s.io.IsStderrTTY());
    s.err.SetTerminal(false);
    EXPECT_FALSE(s.io.IsStderrTTY());
}

TEST(IOStreamsTest, NotesGoToStandardErrorAsGivenAndReturnTheWriteError) {
    Streams s;
    // An error object is true when it holds a failure, so EXPECT_FALSE means that the write
    // succeeded.
    EXPECT_FALSE(s.io.Note("Using latest deployment #3 (d-1)\n"));
    EXPECT_FALSE(s.io.Warn("created app but failed to write vantyx.yml: denied\n"));
    EXPECT_FALSE(s.io.Prompt("Open this URL manually:\n"));
    EXPECT_FALSE(s.io.Error("boom\n"));
    EXPECT_EQ(s.err.str(),
              "Using latest deployment #3 (d-1)\n"
              "Warning: created app but failed to write vantyx.yml: denied\n"
              "Open this URL manually:\nboom\n");
    // Four calls make four writes: Warn joins its prefix to the text beforehand.
    EXPECT_EQ(s.err.writes(), 4);
    EXPECT_EQ(s.out.str(), "");

    s.err.FailWith(base::Error::New("write /dev/stderr: broken pipe"));
    EXPECT_EQ(s.io.Note("x\n").Text(), "write /dev/stderr: broken pipe");
}

TEST(IOStreamsTest, ProgressWithoutAnimationShowsItsMessageOnce) {
    // Without a terminal on standard output nothing is animated: the message appears once with a
    // line feed, and neither Update nor the handle's destructor at the end of the block adds to
    // it.
    Streams s(false);
    {
        auto p = s.io.StartProgress("Waiting for deployment\u2026");
        p.Update("Waiting for deployment #7 (building)\u2026");
        EXPECT_FALSE(s.io.Note("note\n"));
    }
    EXPECT_EQ(s.err.str(), "Waiting for deployment\u2026\nnote\n");
}

TEST(IOStreamsTest, WhileASpinnerDrawsTextFirstClearsItsLine) {
    Streams s(true);
    auto p = s.io.StartProgress("Starting login\u2026");
    EXPECT_FALSE(s.io.Note("note\n"));
    EXPECT_FALSE(s.io.Prompt("Open this URL manually\n"));
    p.Stop();
    // After the last clear of the line, nothing more is drawn.
    const std::string shown = s.err.str();
    // Frames may be drawn before and between the two texts, so only each text with the clear right
    // before it is looked for.
    EXPECT_NE(shown.find(kClear + "note\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find(kClear + "Open this URL manually\n"), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with(kClear)) << shown;

    s.err.Clear();
    EXPECT_FALSE(s.io.Note("after\n"));
    EXPECT_EQ(s.err.str(), "after\n");
}

TEST(IOStreamsTest, NoColorStopsTheAnimation) {
    Streams s(true);
    // Standard output is a terminal here, so the switch alone keeps clearing sequences out of the
    // result.
    s.io.SetNoColor(true);
    auto p = s.io.StartProgress("Working");
    EXPECT_FALSE(s.io.Note("note\n"));
    p.Stop();
    EXPECT_EQ(s.err.str(), "Working\nnote\n");
}

TEST(IOStreamsTest, AnotherProgressEndsTheOneBefore) {
    Streams s(true);
    // This handle has number 1 and the next one 2, so first.Stop() compares 1 with 2 and changes
    // nothing.
    auto first = s.io.StartProgress("one");
    auto second = s.io.StartProgress("two");
    // The stale handle leaves the progress now shown alone.
    first.Stop();
    s.err.Clear();
    EXPECT_FALSE(s.io.Note("note\n"));
    // The clear before the note shows that the second spinner is still there.
    EXPECT_NE(s.err.str().find(kClear + "note\n"), std::string::npos) << s.err.str();
    second.Stop();
    EXPECT_TRUE(s.err.str().ends_with(kClear)) << s.err.str();
    s.err.Clear();
    EXPECT_FALSE(s.io.Note("plain\n"));
    EXPECT_EQ(s.err.str(), "plain\n");
}

TEST(IOStreamsTest, AQuestionEndsTheProgressFirst) {
    Streams s(true);
    s.in.SetInput("y\nrest\n");
    auto p = s.io.StartProgress("Working");
    auto answer = s.io.AskLine("Remove? [y/N]: ");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "y\n");
    // The spinner was stopped (its line cleared) before the prompt, and draws no more.
    EXPECT_TRUE(s.err.str().ends_with(kClear + "Remove? [y/N]: ")) << s.err.str();
    // The handle's number still matches, but the question has already removed the spinner, so Stop
    // must not write another clear.
    const int writes = s.err.writes();
    p.Stop();
    EXPECT_EQ(s.err.writes(), writes);
}

TEST(IOStreamsTest, AskLineReadsWithoutATerminalUnlessThePromptFails) {
    Streams s;
    s.in.SetInput("abc\n");
    auto answer = s.io.AskLine("Type the ID to confirm: ");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "abc\n");
    EXPECT_EQ(s.err.str(), "Type the ID to confirm: ");

    // Filled again so that the last check can tell a line left alone from one that was read.
    s.in.SetInput("abc\n");
    s.err.FailWith(base::Error::New("write /dev/stderr: bad file descriptor"));
    answer = s.io.AskLine("Type the ID to confirm: ");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().Text(), "write /dev/stderr: bad file descriptor");
    EXPECT_EQ(s.in.ReadLine().text, "abc\n");  // nothing was read
}

TEST(IOStreamsTest, QuestionsNeedATerminalOnStandardInput) {
    Streams s;
    // Set once for three questions: the two refused ones must not read it, as the accepted one
    // needs it for its answer.
    s.in.SetInput("1\n");
    EXPECT_EQ(s.io.Select("Pick:", {{"A", "", "a"}}).error().Text(),
              "not a tty; pass the value via flag");
    EXPECT_EQ(s.io.AskString("Name", "x").error().Text(), "not a tty; pass the value via flag");
    s.in.SetTerminal(true);
    EXPECT_EQ(s.io.Select("Pick:", {{"A", "", "a"}}).value_or(""), "a");
    // The refused questions wrote nothing. With one option the range reads 1-1, and an empty hint
    // adds no blanks after the label.
    EXPECT_EQ(s.err.str(), "Pick:\n  1) A\nChoice [1-1]: ");
}

}  // namespace
}  // namespace ui
