// The escaping of one field of a line (LineFields.h).
#include "LineFields.h"

namespace platform {
namespace files {

std::string escapeField(const std::string& text) {
    std::string out;
    // The output is at least as long as the input, and at most twice as long, since each escaped
    // character becomes two.
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescapeField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text is copied as it is, so the torn field "a\" reads back as
        // "a\".
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        // A letter other than t, n or r after a backslash stands for itself: "\\" gives "\" and
        // "\x" gives "x".
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

} // namespace files
} // namespace platform
