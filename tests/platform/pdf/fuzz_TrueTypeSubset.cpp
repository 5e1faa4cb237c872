// Fuzz target for the font subsetter: a font file from the system is
// outside input. Whatever the bytes, reading and subsetting may only raise
// std::runtime_error; a subset that was made must read back with the same
// glyph outlines for every glyph it kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/pdf/TrueTypeSubset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_data, size_t p_size) {
    if (p_size < 4) return 0;
    // The first bytes choose the collection index and the glyphs; the rest
    // is the font.
    const uint32_t index = p_data[0] & 3;
    const std::set<uint16_t> glyphs = {static_cast<uint16_t>(p_data[1]), static_cast<uint16_t>(p_data[2] * 7),
                                       static_cast<uint16_t>(p_data[3] % 5)};
    const std::string bytes(reinterpret_cast<const char*>(p_data + 4), p_size - 4);
    std::string subset;
    std::set<uint16_t> wanted;
    try {
        const qm::pdf::TrueTypeFont font(bytes, index);
        for (uint16_t glyph : glyphs) {
            if (glyph < font.GlyphCount()) wanted.insert(glyph);
        }
        subset = font.Subset(wanted, "Fuzz");
    } catch (const std::runtime_error&) {
        return 0;  // a damaged font is refused, which is all it may do
    }
    // What the subsetter wrote must read back: a failure here is ours.
    try {
        const qm::pdf::TrueTypeFont font(bytes, index);
        const qm::pdf::TrueTypeFont again(subset, 0);
        for (uint16_t glyph : wanted) {
            const std::string_view kept = again.GlyphData(glyph);
            if (kept.substr(0, font.GlyphData(glyph).size()) != font.GlyphData(glyph)) std::abort();
            if (again.Advance(glyph) != font.Advance(glyph)) std::abort();
        }
    } catch (const std::runtime_error&) {
        std::abort();
    }
    return 0;
}
