// Text from update files and release trees shown on a terminal: control
// characters (below 0x20, and 0x7F) become \xNN, so that no escape sequence
// reaches the terminal and nothing is invisible.
#pragma once

#include <cstdio>
#include <string>

namespace patch {

inline std::string PrintableText(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace patch
