#pragma once
// TrueType fonts as the PDF writer needs them: the numbers a font descriptor
// gives (from the head, hhea, OS/2 and post tables), the advance of every
// glyph (hmtx), and a subset of the font that holds the outlines of only the
// glyphs a document uses. The subset keeps every glyph's id, so the PDF's
// glyph codes stay the layout's glyph ids.
//
// The font file comes from the system, which is outside input: every read is
// checked against the file's size, and a malformed file raises
// std::runtime_error instead of reading past its end.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qm::pdf {

class TrueTypeFont {
public:
    // Reads the face of a single font file or of a collection ('ttcf') at
    // p_lCollectionIndex. A font without TrueType outlines ('glyf', as CFF
    // fonts are) is refused. The bytes must outlive the object.
    TrueTypeFont(std::string_view p_sFile, uint32_t p_lCollectionIndex = 0);

    uint16_t GlyphCount() const { return m_lGlyphCount; }
    uint16_t UnitsPerEm() const { return m_lUnitsPerEm; }
    // The advance width of a glyph in font units (hmtx).
    uint16_t Advance(uint16_t p_lGlyph) const;
    // The glyph's outline record in 'glyf' ("" for a glyph without outline).
    std::string_view GlyphData(uint16_t p_lGlyph) const;
    // The glyphs a composite glyph is made of ({} for a simple glyph).
    std::vector<uint16_t> Components(uint16_t p_lGlyph) const;

    // What a font descriptor states, in font units.
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // head's bounding box
    int16_t ascent = 0, descent = 0;                 // hhea
    int16_t capHeight = 0;                           // OS/2 (version 2 on), else 0
    uint16_t weightClass = 400;                      // OS/2
    double italicAngle = 0;                          // post
    bool fixedPitch = false;                         // post
    bool serif = false;                              // OS/2 family class

    // A font file of the face that holds the outlines of p_glyphs, of glyph
    // 0 and of every component of a composite among them; every other glyph
    // is empty. Glyph ids are kept. Tables: head, hhea, maxp, hmtx, loca,
    // glyf, the hinting tables (cvt, fpgm, prep) when the font has them,
    // OS/2, a small post and name, and an empty cmap.
    std::string Subset(const std::set<uint16_t>& p_glyphs, std::string_view p_sPostScriptName) const;

private:
    struct Table {
        uint32_t offset = 0, length = 0;
        bool present = false;
    };
    Table Find(const char* p_sTag) const;
    std::string_view Bytes(const Table& p_table) const;
    void GlyphRange(uint16_t p_lGlyph, uint32_t& p_lStart, uint32_t& p_lEnd) const;

    std::string_view m_sFile;
    uint32_t m_lDirectory = 0;  // offset of the face's table directory
    uint16_t m_lTableCount = 0;
    uint16_t m_lGlyphCount = 0;
    uint16_t m_lUnitsPerEm = 1000;
    uint16_t m_lHMetricCount = 0;
    bool m_bLongLoca = false;
    Table m_head, m_hhea, m_maxp, m_hmtx, m_loca, m_glyf;
};

}  // namespace qm::pdf
