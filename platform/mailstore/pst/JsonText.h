// A string as a JSON string literal (UTF-8 kept, quotes, backslashes and
// control characters escaped), for the reader's dump tools.
#pragma once

#include <cstdio>
#include <string>

namespace qm::pst {

inline std::string Json(const std::string& p_s)
{
    std::string s = "\"";
    for (unsigned char c : p_s) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 0x20) {
            char ac[8];
            std::snprintf(ac, sizeof(ac), "\\u%04x", c);
            s += ac;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + "\"";
}

}  // namespace qm::pst
