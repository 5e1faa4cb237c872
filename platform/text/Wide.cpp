#include "platform/text/Wide.h"

#include <cstdint>

namespace qm {

// Hand-written so that the same code runs natively and on Windows. Invalid
// UTF-8 bytes become U+FFFD instead of being dropped, so nothing silently
// vanishes from a name or a path.
std::wstring Widen(std::string_view p_sText) {
    std::wstring out;
    out.reserve(p_sText.size());
    size_t i = 0;
    const size_t n = p_sText.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(p_sText[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6) {
            len = 2;
        } else if ((c >> 4) == 0xE) {
            len = 3;
        } else if ((c >> 3) == 0x1E) {
            len = 4;
        }
        if (len > 1) {
            bool ok = i + len <= n;
            uint32_t v = c & (0x7F >> len);
            for (size_t k = 1; ok && k < len; ++k) {
                const auto cc = static_cast<unsigned char>(p_sText[i + k]);
                if ((cc & 0xC0) != 0x80) {
                    ok = false;
                } else {
                    v = (v << 6) | (cc & 0x3F);
                }
            }
            static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
            } else {
                len = 1;
                cp = 0xFFFD;
            }
        }
        i += len;
        if (cp >= 0x10000 && sizeof(wchar_t) == 2) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return out;
}

void AppendUtf8(std::string& p_sOut, uint32_t p_lCode) {
    if (p_lCode > 0x10FFFF || (p_lCode >= 0xD800 && p_lCode <= 0xDFFF)) p_lCode = 0xFFFD;
    if (p_lCode < 0x80) {
        p_sOut.push_back(static_cast<char>(p_lCode));
    } else if (p_lCode < 0x800) {
        p_sOut.push_back(static_cast<char>(0xC0 | (p_lCode >> 6)));
        p_sOut.push_back(static_cast<char>(0x80 | (p_lCode & 0x3F)));
    } else if (p_lCode < 0x10000) {
        p_sOut.push_back(static_cast<char>(0xE0 | (p_lCode >> 12)));
        p_sOut.push_back(static_cast<char>(0x80 | ((p_lCode >> 6) & 0x3F)));
        p_sOut.push_back(static_cast<char>(0x80 | (p_lCode & 0x3F)));
    } else {
        p_sOut.push_back(static_cast<char>(0xF0 | (p_lCode >> 18)));
        p_sOut.push_back(static_cast<char>(0x80 | ((p_lCode >> 12) & 0x3F)));
        p_sOut.push_back(static_cast<char>(0x80 | ((p_lCode >> 6) & 0x3F)));
        p_sOut.push_back(static_cast<char>(0x80 | (p_lCode & 0x3F)));
    }
}

std::string Narrow(std::wstring_view p_sText) {
    std::string out;
    out.reserve(p_sText.size());
    for (size_t i = 0; i < p_sText.size(); ++i) {
        uint32_t cp = static_cast<uint32_t>(p_sText[i]);
        if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < p_sText.size()) {
            const uint32_t lo = static_cast<uint32_t>(p_sText[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, cp);  // a lone surrogate becomes U+FFFD
    }
    return out;
}

}  // namespace qm
