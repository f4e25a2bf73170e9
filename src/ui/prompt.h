#pragma once
// Questions to the person at the terminal. Prompts go to standard error and answers come
// from standard input; without a terminal on standard input both fail at once, so that a
// script never waits for input that cannot come. Commands ask through their IOStreams
// (io_streams.h).

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sys/sys.h"

namespace ui {

struct SelectOption {
    std::string Label;  // what the person sees
    std::string Hint;   // shown after the label (e.g. an ID); empty for none
    std::string Value;  // what Select returns; never shown

    bool operator==(const SelectOption&) const = default;
};

// True when standard input is a terminal.
bool IsInteractive(const sys::InStream& in);

// Shows the numbered options and asks until a valid number arrives; returns that
// option's Value. "no options to pick from", "not a tty; pass the value via flag",
// "aborted" at end of input, or the read error.
base::Result<std::string> Select(sys::InStream& in, sys::OutStream& err, std::string_view prompt,
                                 const std::vector<SelectOption>& options);

// Asks for one line; an empty answer (or end of input with nothing typed) gives def.
base::Result<std::string> AskString(sys::InStream& in, sys::OutStream& err, std::string_view prompt,
                                    std::string_view def);

}  // namespace ui
