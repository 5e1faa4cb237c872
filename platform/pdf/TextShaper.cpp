/*
 * Turns bidi levels into a drawing order and splits UTF-8 text into characters with the byte
 * ranges they occupy. The base shaper's VisualOrder forwards to the level reordering, which a
 * subclass may replace. DecodeUtf8 gives the shapers their characters and the byte offsets that
 * clusters use to point back into the paragraph.
 */
#include "platform/pdf/TextShaper.h"

#include <algorithm>

namespace qm::pdf {

std::vector<int> ReorderByLevels(const std::vector<int>& p_levels) {
    std::vector<int> order(p_levels.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    if (p_levels.empty()) return order;
    const int highest = *std::max_element(p_levels.begin(), p_levels.end());
    // Starts above every level, so with no odd level the loop below does nothing and the order
    // stays logical.
    int lowestOdd = highest + 1;
    for (const int level : p_levels)
        if (level % 2 == 1) lowestOdd = std::min(lowestOdd, level);
    // Example: levels {0,1,1,2}; at level 2 only position 3 is reversed, which changes nothing; at
    // level 1 positions 1 to 3 are reversed, giving {0,3,2,1}.
    for (int level = highest; level >= lowestOdd; --level) {
        size_t i = 0;
        while (i < order.size()) {
            // Levels are looked up through order[i] because earlier passes have already moved
            // pieces; a reversed stretch stays contiguous, so the next lower level sees it as part
            // of one sequence.
            if (p_levels[size_t(order[i])] < level) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < order.size() && p_levels[size_t(order[end])] >= level) ++end;
            std::reverse(order.begin() + long(i), order.begin() + long(end));
            i = end;
        }
    }
    return order;
}

std::vector<int> TextShaper::VisualOrder(const std::vector<int>& p_levels) {
    return ReorderByLevels(p_levels);
}

std::vector<CodePoint> DecodeUtf8(std::string_view p_s) {
    std::vector<CodePoint> out;
    size_t i = 0;
    while (i < p_s.size()) {
        const auto c = uint8_t(p_s[i]);
        // The lead byte sets the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
        // is 4; a continuation byte or any other lead gives 0, which falls through to U+FFFD of
        // one byte.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t code = 0xFFFD;
        if (len == 1) {
            code = c;
        } else if (len > 1 && i + len <= p_s.size()) {
            // 0x7F >> len keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three,
            // 0x07 for four.
            uint32_t v = c & (0x7F >> len);
            bool ok = true;
            for (size_t k = 1; k < len && ok; ++k) {
                const auto cc = uint8_t(p_s[i + k]);
                ok = (cc & 0xC0) == 0x80;
                v = (v << 6) | (cc & 0x3F);
            }
            static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            // Rejects overlong forms (C0 80 gives 0, below kMin[2] = 0x80), surrogates and values
            // past U+10FFFF; on rejection only the lead byte is consumed, so the bytes after it
            // are decoded again on their own.
            if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) code = v;
            else len = 1;
        } else {
            len = 1;
        }
        out.push_back({code, i, i + len});
        i += len;
    }
    return out;
}

}  // namespace qm::pdf
