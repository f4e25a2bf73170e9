#pragma once
// Helpers of the env commands that tests reach directly.

#include <string>
#include <string_view>

namespace cmd {

// A preview that keeps the length of the value (in code points; an invalid UTF-8 byte
// counts as one and shows as U+FFFD): empty for an empty value, "*" per character up to
// 4, else the first 2 characters, length - 4 asterisks and the last 2 characters.
std::string maskValue(std::string_view value);

}  // namespace cmd
