// Text from update files and release trees shown on a terminal: control
// characters become \xNN, so that no escape sequence reaches the terminal and
// nothing is invisible. That is every byte below 0x20, 0x7F, and the UTF-8 form
// of the C1 controls U+0080 to U+009F (C2 80 to C2 9F), which a UTF-8 terminal
// obeys as well (U+009B starts a sequence like ESC [).
#pragma once

#include <cstdio>
#include <string>

namespace patch {

inline std::string PrintableText(const std::string& text) {
    std::string out;
    const auto escape = [&out](unsigned char c) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += escaped;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escape(c);
            escape(next);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace patch
