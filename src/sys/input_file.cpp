/*
 * Builds one bounded string from repeated ReadLine calls; an error discards what was gathered.
 */
#include "sys/input_file.h"

namespace sys {

Input InStream::ReadAll(size_t max_bytes) {
    Input in;
    for (;;) {
        Line line = ReadLine();
        if (line.err) {
            Input failed;
            failed.err = std::move(line.err);
            return failed;
        }
        in.data += line.text;
        if (in.data.size() > max_bytes) {
            // Keeps one byte past the limit: with max_bytes 4, 5 remain.
            in.data.resize(max_bytes + 1);
            in.too_large = true;
            return in;
        }
        if (line.eof) return in;
    }
}

}  // namespace sys
