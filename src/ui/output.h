#pragma once
// Output for scripts and people: the output mode, Go-compatible JSON and output written in
// blocks. (Which streams are terminals, and what the terminal may show: io_streams.h.)

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "sys/sys.h"

namespace ui {

inline constexpr std::string_view ModeJSON = "json";
inline constexpr std::string_view ModeTable = "table";

// "json" for exactly "json", "table" for anything else.
std::string ParseMode(std::string_view output);

// Writes v as indented JSON (two spaces, Go's escaping) plus a line feed, in one write.
base::Error WriteJSON(sys::OutStream& w, const base::json::Value& v);

// Output made piece by piece and written in blocks of about kBlock bytes, so that a long
// listing is never held whole; what fits in one block is still one write. After a
// failed write the rest is dropped, and Finish reports that error.
class BlockWriter {
  public:
    static constexpr size_t kBlock = size_t{1} << 20;

    explicit BlockWriter(sys::OutStream& w) : w_(w) {}
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    void Append(std::string_view s);
    void Append(char c);
    bool Failed() const { return static_cast<bool>(err_); }
    // Writes what is left; the first write error, or none.
    base::Error Finish();

  private:
    sys::OutStream& w_;
    std::string buf_;
    base::Error err_;
};

}  // namespace ui
