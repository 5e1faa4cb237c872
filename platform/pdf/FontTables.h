#pragma once
// Reading what the layout needs from a TrueType or OpenType font file: the
// table directory (of a single font or one face of a collection), the
// character map, horizontal metrics, units per em and the PostScript name.
// Font files come from the system or from a test's input: every offset is
// checked against the file's size, and a file that does not hold together
// reads as a face without tables.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qm::pdf {

constexpr uint32_t FontTag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

class FontTables {
public:
    // Reads face p_lIndex of the file (0 for a single font). False when the
    // file or that face's table directory cannot be read.
    bool Open(std::string_view p_bytes, uint32_t p_lIndex = 0);

    // Only a character map, from the bytes of a 'cmap' table alone (as GDI
    // hands out one table of a font): GlyphFor answers, nothing else does.
    bool OpenCharacterMap(std::string_view p_cmapTable);

    std::string_view Table(uint32_t p_lTag) const;
    // The 12 + 16 × n bytes of the face's table directory.
    std::string_view Directory() const { return m_directory; }

    // TrueType outlines, a character map and metrics: a face a PDF can embed
    // as a TrueType font and the layout can measure.
    bool Usable() const;

    uint16_t UnitsPerEm() const { return m_unitsPerEm; }
    int Ascender() const { return m_ascender; }    // font units, up
    int Descender() const { return m_descender; }  // font units, negative below the baseline
    uint16_t GlyphCount() const { return m_glyphCount; }

    uint16_t GlyphFor(uint32_t p_lCode) const;  // 0 when the map has none
    uint16_t Advance(uint16_t p_glyph) const;   // font units
    // Name ID 6, printable ASCII; "" when the file gives none.
    std::string PostScriptName() const;

    // Faces in a collection file ('ttcf'); 0 for a file that is not one.
    static uint32_t CollectionFaces(std::string_view p_bytes);

private:
    void ChooseCharacterMap(std::string_view p_cmap);
    uint16_t LookUp(uint32_t p_lCode) const;

    std::string_view m_bytes;
    std::string_view m_directory;
    std::string_view m_cmap;  // the chosen subtable
    uint16_t m_cmapFormat = 0;
    std::string_view m_hmtx;
    uint16_t m_metricCount = 0;
    uint16_t m_unitsPerEm = 0;
    int m_ascender = 0;
    int m_descender = 0;
    uint16_t m_glyphCount = 0;
    mutable std::unordered_map<uint32_t, uint16_t> m_cache;
};

}  // namespace qm::pdf
