/*
 * Turns a value tree into JSON text by appending to one output string. Compact and Indent both
 * call Write, which walks the containers with its own stack and hands scalars and empty containers
 * to WriteLeaf. Strings and object keys go through AppendString, floats through AppendFloat. A
 * number kept as text travels through the tree as a binary value with a private subtype, which
 * AsNumberText recognises when the leaf is written.
 */
#include "base/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace base::json {
namespace {

const char kHex[] = "0123456789abcdef";

// The binary subtype that marks a NumberText ("N").
constexpr std::uint64_t kNumberTextSubtype = 0x4E;

void AppendFloat(std::string& out, double f) {
    if (!std::isfinite(f)) {
        out += "null";
        return;
    }
    if (f == 0) {
        out += std::signbit(f) ? "-0" : "0";
        return;
    }
    // The shortest digits that read back as f (what Go's strconv picks), from the
    // correctly rounded %e form with the fewest digits.
    char buf[64];
    // Precision 16 gives 17 significant digits, enough for any double to read back exactly, so buf
    // holds a match when the loop ends. For 0.13, "1e-01" reads back as 0.1 and is refused, then
    // "1.3e-01" matches.
    for (int prec = 0; prec <= 16; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*e", prec, f);
        if (std::strtod(buf, nullptr) == f) break;
    }
    std::string_view s = buf;
    const bool neg = s[0] == '-';
    if (neg) s.remove_prefix(1);
    const size_t epos = s.find('e');
    std::string digits(1, s[0]);
    // Skips the point: "1.3e-01" has its 'e' at 3 and gives digits "13", while "1e-01" has it at 1
    // and no fraction to add.
    if (epos > 1) digits.append(s.substr(2, epos - 2));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int exp = std::atoi(std::string(s.substr(epos + 1)).c_str());

    if (neg) out += '-';
    const double a = std::fabs(f);
    if (a < 1e-6 || a >= 1e21) {
        // Go: exponent form, at least two exponent digits, but "e-07" cleaned to "e-7".
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exp < 0 ? "e-" : "e+";
        if (exp >= 0 && exp < 10) out += '0';
        out += std::to_string(exp < 0 ? -exp : exp);
        return;
    }
    // exp is the place of the first digit, so -exp - 1 zeros go before it: 0.0025 has digits "25"
    // and exp -3, giving "0.", "00", "25".
    if (exp < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exp - 1), '0');
        out += digits;
        return;
    }
    const auto int_len = static_cast<size_t>(exp) + 1;
    // With exp 3, int_len is 4: 1500 has digits "15" and is filled up with two zeros. For 12.5,
    // digits "125" and int_len 2 put the point after "12".
    if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
    } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len);
    }
}

// Writes a scalar, or an empty container.
void WriteLeaf(std::string& out, const Value& v) {
    switch (v.type()) {
        case Value::value_t::binary:
            if (auto text = AsNumberText(v)) {
                // Go holds it as a float64; one beyond a double never decodes.
                AppendFloat(out, std::strtod(std::string(*text).c_str(), nullptr));
            } else {
                out += "null";
            }
            break;
        case Value::value_t::null:
        case Value::value_t::discarded:
            out += "null";
            break;
        case Value::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case Value::value_t::number_integer:
            out += std::to_string(v.get<int64_t>());
            break;
        case Value::value_t::number_unsigned:
            out += std::to_string(v.get<uint64_t>());
            break;
        case Value::value_t::number_float:
            AppendFloat(out, v.get<double>());
            break;
        case Value::value_t::string:
            AppendString(out, v.get_ref<const std::string&>());
            break;
        case Value::value_t::array:
            out += "[]";
            break;
        case Value::value_t::object:
            out += "{}";
            break;
    }
}

// Iterative, so that a value nested thousands of levels deep costs heap, not stack.
void Write(std::string& out, const Value& root, bool indent) {
    auto newline = [&](size_t d) {
        if (!indent) return;
        out += '\n';
        out.append(d * 2, ' ');
    };
    // A container that is open in the output, and its next child to write. The frames point into
    // root, which must stay unchanged until Write returns.
    struct Frame {
        const Value* v;
        Value::const_iterator next;
    };
    std::vector<Frame> stack;
    auto enter = [&](const Value& v) {
        // Empty containers get no frame, so "[]" and "{}" stay on one line even when indenting.
        if (!v.is_structured() || v.empty()) return WriteLeaf(out, v);
        out += v.is_array() ? '[' : '{';
        stack.push_back({&v, v.begin()});
    };
    enter(root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.v->end()) {
            newline(stack.size() - 1);
            out += f.v->is_array() ? ']' : '}';
            stack.pop_back();
            continue;
        }
        if (f.next != f.v->begin()) out += ',';
        newline(stack.size());
        // Step on before entering the child, so that this frame resumes at the next sibling once
        // the child's frame is popped.
        const Value::const_iterator it = f.next++;
        if (f.v->is_object()) {
            AppendString(out, it.key());
            out += indent ? ": " : ":";
        }
        enter(*it);  // may grow the stack: f is not used after this
    }
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20 || c == '<' || c == '>' || c == '&') {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 15];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        auto [cp, len] = DecodeRune(s.substr(i));
        // A length of 1 marks a byte that does not decode. A genuine U+FFFD in the text takes
        // three bytes and is copied as it is.
        if (cp == kRuneError && len == 1) {
            out += "\\ufffd";
        } else if (cp == 0x2028 || cp == 0x2029) {
            out += cp == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
            out.append(s.substr(i, len));
        }
        i += len;
    }
    out += '"';
}

Value NumberText(std::string_view literal) {
    return Value::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()),
                         kNumberTextSubtype);
}

// The view points into v's own bytes, so it holds only while v lives unchanged.
std::optional<std::string_view> AsNumberText(const Value& v) {
    if (!v.is_binary()) return std::nullopt;
    const auto& bin = v.get_binary();
    if (!bin.has_subtype() || bin.subtype() != kNumberTextSubtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size());
}

std::string Compact(const Value& v) {
    std::string out;
    Write(out, v, false);
    return out;
}

std::string Indent(const Value& v) {
    std::string out;
    Write(out, v, true);
    return out;
}

}  // namespace base::json
