// A tiny program around the prompts and the terminal checks, so that tests can drive them
// on a real pseudo-terminal and with redirected standard streams.
//
//   ui_prompt_probe select|ask|color
//
// Prints "RESULT=<value>" or "ERROR=<text>" on standard output.

#include <string>
#include <string_view>

#include "sys/real.h"
#include "ui/io_streams.h"

int main(int argc, char** argv) {
    sys::FdIn in(0);
    sys::FdOut out(1);
    sys::FdOut err(2);
    sys::RealEnv env;
    ui::IOStreams io(in, out, err, env);
    std::string_view mode = argc > 1 ? argv[1] : "select";

    base::Result<std::string> r;
    if (mode == "select") {
        r = io.Select(
            "Pick a fruit:",
            {{"Apple", "a-1", "apple"}, {"Banana", "", "banana"}, {"Cherry", "c-3", "cherry"}});
    } else if (mode == "ask") {
        r = io.AskString("Name", "latest");
    } else if (mode == "color") {
        r = std::string(io.ColorEnabled() ? "on" : "off");
    } else {
        r = base::Fail("unknown mode");
    }
    (void)out.Write(r ? "RESULT=" + *r + "\n" : "ERROR=" + r.error().Text() + "\n");
    return r ? 0 : 1;
}
