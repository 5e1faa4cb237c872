/*
 * Reads big-endian fields out of a font file held as a string_view, checking every read against
 * the bounds so that a short or inconsistent file yields zeros and empty views instead of reads
 * past the end. Open finds the chosen face's table directory, then takes units per em, glyph
 * count, vertical metrics and horizontal metrics from head, maxp, hhea and hmtx, and picks one
 * cmap subtable. GlyphFor, Advance, Table and PostScriptName later read through the stored views,
 * so the caller's bytes must outlive the object. GlyphFor keeps every answer in a mutable cache.
 */
#include "platform/pdf/FontTables.h"

namespace qm::pdf {

namespace {

// Returns 0 when fewer than two bytes remain, which is also what any read from an empty view
// gives. The bytes 0x01 0x00 read as 256.
uint16_t U16(std::string_view p_s, size_t p_at) {
    if (p_at + 2 > p_s.size()) return 0;
    return uint16_t((uint8_t(p_s[p_at]) << 8) | uint8_t(p_s[p_at + 1]));
}

uint32_t U32(std::string_view p_s, size_t p_at) {
    if (p_at + 4 > p_s.size()) return 0;
    return (uint32_t(uint8_t(p_s[p_at])) << 24) | (uint32_t(uint8_t(p_s[p_at + 1])) << 16) |
           (uint32_t(uint8_t(p_s[p_at + 2])) << 8) | uint32_t(uint8_t(p_s[p_at + 3]));
}

// Gives an empty view when the range leaves p_s. Comparing against size - offset avoids overflow
// in offset + length. A zero length also gives an empty view, which callers treat as missing.
std::string_view Slice(std::string_view p_s, uint64_t p_offset, uint64_t p_length) {
    if (p_offset > p_s.size() || p_length > p_s.size() - p_offset) return {};
    return p_s.substr(size_t(p_offset), size_t(p_length));
}

}  // namespace

// A collection header holds the tag at 0, the face count at 8 and one offset per face from 12; a
// count of 3 needs 24 bytes.
uint32_t FontTables::CollectionFaces(std::string_view p_bytes) {
    if (U32(p_bytes, 0) != FontTag('t', 't', 'c', 'f')) return 0;
    const uint32_t count = U32(p_bytes, 8);
    // Each face needs its 4-byte offset in the header.
    if (uint64_t(count) * 4 + 12 > p_bytes.size()) return 0;
    return count;
}

bool FontTables::Open(std::string_view p_bytes, uint32_t p_lIndex) {
    *this = FontTables();
    m_bytes = p_bytes;
    uint64_t start = 0;
    if (const uint32_t faces = CollectionFaces(p_bytes); faces != 0) {
        if (p_lIndex >= faces) return false;
        start = U32(p_bytes, 12 + 4 * size_t(p_lIndex));
    } else if (p_lIndex != 0 || U32(p_bytes, 0) == FontTag('t', 't', 'c', 'f')) {
        return false;
    }
    const std::string_view head = Slice(p_bytes, start, 12);
    if (head.empty()) return false;
    // numTables sits at offset 4 of the offset table. The directory is 12 bytes plus 16 per table:
    // 10 tables need 172 bytes.
    const uint16_t tables = U16(head, 4);
    m_directory = Slice(p_bytes, start, 12 + 16 * uint64_t(tables));
    if (m_directory.empty()) return false;

    const std::string_view headTable = Table(FontTag('h', 'e', 'a', 'd'));
    m_unitsPerEm = U16(headTable, 18);
    // Units per em is at offset 18. A head shorter than 54 bytes, or a value outside 16..16384,
    // leaves 0, which makes Usable false.
    if (headTable.size() < 54 || m_unitsPerEm < 16 || m_unitsPerEm > 16384) m_unitsPerEm = 0;

    const std::string_view maxp = Table(FontTag('m', 'a', 'x', 'p'));
    m_glyphCount = U16(maxp, 4);

    const std::string_view hhea = Table(FontTag('h', 'h', 'e', 'a'));
    if (hhea.size() >= 36) {
        // Ascender and descender are signed, at offsets 4 and 6; the count of long horizontal
        // metrics is at offset 34.
        m_ascender = int16_t(U16(hhea, 4));
        m_descender = int16_t(U16(hhea, 6));
        m_metricCount = U16(hhea, 34);
    }
    m_hmtx = Table(FontTag('h', 'm', 't', 'x'));
    // Each long metric is 4 bytes (advance, then side bearing). A count the hmtx cannot hold is
    // zeroed, so Advance never reads past it.
    if (m_metricCount == 0 || uint64_t(m_metricCount) * 4 > m_hmtx.size()) m_metricCount = 0;

    ChooseCharacterMap(Table(FontTag('c', 'm', 'a', 'p')));
    return true;
}

bool FontTables::OpenCharacterMap(std::string_view p_cmapTable) {
    *this = FontTables();
    ChooseCharacterMap(p_cmapTable);
    // Other tables are absent here, so every id below 0xFFFF is let through GlyphFor.
    m_glyphCount = 0xFFFF;
    return !m_cmap.empty();
}

// Encoding records are 8 bytes from offset 4. Platform 0 with any encoding, or platform 3 with
// encoding 1 or 10, counts as Unicode. Format 12 ranks above format 4, and the first subtable of
// the best rank wins. A subtable running past the cmap is skipped. With none found, m_cmap stays
// empty and every lookup gives 0.
void FontTables::ChooseCharacterMap(std::string_view cmap) {
    // The Unicode subtable: a full map (format 12) before a BMP one (format 4).
    const uint16_t subtables = U16(cmap, 2);
    int best = 0;
    for (uint32_t i = 0; i < subtables && 4 + 8 * uint64_t(i) + 8 <= cmap.size(); ++i) {
        const uint16_t platform = U16(cmap, 4 + 8 * i);
        const uint16_t encoding = U16(cmap, 6 + 8 * i);
        const uint32_t offset = U32(cmap, 8 + 8 * i);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode || offset >= cmap.size()) continue;
        const uint16_t format = U16(cmap, offset);
        uint64_t length = 0;
        if (format == 4) length = U16(cmap, offset + 2);
        else if (format == 12) length = U32(cmap, offset + 4);
        else continue;
        const std::string_view sub = Slice(cmap, offset, length);
        if (sub.empty()) continue;
        const int rank = format == 12 ? 2 : 1;
        if (rank > best) {
            best = rank;
            m_cmap = sub;
            m_cmapFormat = format;
        }
    }
}

// Directory records are 16 bytes: tag, checksum, offset at +8, length at +12. It returns the first
// record with the tag, or an empty view when the tag is missing or the range leaves the file.
std::string_view FontTables::Table(uint32_t p_lTag) const {
    const uint16_t tables = U16(m_directory, 4);
    for (uint32_t i = 0; i < tables; ++i) {
        const size_t at = 12 + 16 * size_t(i);
        if (U32(m_directory, at) == p_lTag) return Slice(m_bytes, U32(m_directory, at + 8), U32(m_directory, at + 12));
    }
    return {};
}

bool FontTables::Usable() const {
    return m_unitsPerEm != 0 && m_glyphCount != 0 && m_metricCount != 0 && !m_cmap.empty() &&
           !Table(FontTag('g', 'l', 'y', 'f')).empty() && !Table(FontTag('l', 'o', 'c', 'a')).empty();
}

// An id at or beyond the glyph count becomes 0. Every answer, 0 included, is cached per code
// point.
uint16_t FontTables::GlyphFor(uint32_t p_lCode) const {
    if (const auto it = m_cache.find(p_lCode); it != m_cache.end()) return it->second;
    uint16_t glyph = LookUp(p_lCode);
    if (glyph >= m_glyphCount) glyph = 0;
    m_cache.emplace(p_lCode, glyph);
    return glyph;
}

uint16_t FontTables::LookUp(uint32_t p_lCode) const {
    const std::string_view s = m_cmap;
    if (m_cmapFormat == 12) {
        // Groups are 12 bytes from offset 16 (first, last, start glyph), searched by binary
        // search. With a group 0x41..0x5A starting at glyph 36, 'C' (0x43) gives 38. The sum is
        // cut to 16 bits.
        const uint32_t groups = U32(s, 12);
        if (uint64_t(groups) * 12 + 16 > s.size()) return 0;
        uint32_t lo = 0, hi = groups;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            const size_t at = 16 + 12 * size_t(mid);
            const uint32_t first = U32(s, at), last = U32(s, at + 4);
            if (p_lCode < first) hi = mid;
            else if (p_lCode > last) lo = mid + 1;
            else return uint16_t(U32(s, at + 8) + (p_lCode - first));
        }
        return 0;
    }
    if (m_cmapFormat != 4 || p_lCode > 0xFFFF) return 0;
    // segCountX2 is at offset 6. After endCode at 14 come 2 pad bytes, then startCode, idDelta and
    // idRangeOffset. Four segments put starts at 24, deltas at 32 and ranges at 40, and need 48
    // bytes.
    const uint32_t segments = U16(s, 6) / 2;
    const size_t ends = 14, starts = ends + 2 * size_t(segments) + 2;
    const size_t deltas = starts + 2 * size_t(segments), ranges = deltas + 2 * size_t(segments);
    if (ranges + 2 * size_t(segments) > s.size()) return 0;
    uint32_t lo = 0, hi = segments;
    // Finds the first segment whose end is at least the code; the code must also be at least that
    // segment's start.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (U16(s, ends + 2 * size_t(mid)) < p_lCode) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= segments) return 0;
    const uint16_t start = U16(s, starts + 2 * size_t(lo));
    if (p_lCode < start) return 0;
    const uint16_t delta = U16(s, deltas + 2 * size_t(lo));
    const uint16_t rangeOffset = U16(s, ranges + 2 * size_t(lo));
    // With no range offset the glyph is code + delta modulo 65536: 0x41 with delta 0xFFE3 gives
    // 36.
    if (rangeOffset == 0) return uint16_t(p_lCode + delta);
    // The range offset counts bytes from its own entry, so the glyph index array entry lies a
    // further 2 bytes per code past start. Glyph 0 stays 0; others get the delta added.
    const size_t at = ranges + 2 * size_t(lo) + rangeOffset + 2 * size_t(p_lCode - start);
    const uint16_t glyph = U16(s, at);
    return glyph == 0 ? 0 : uint16_t(glyph + delta);
}

uint16_t FontTables::Advance(uint16_t p_glyph) const {
    if (m_metricCount == 0) return 0;
    // Glyphs past the last long metric share its advance: with 3 metrics, glyph 10 reads entry 2,
    // at byte 8.
    const uint16_t index = p_glyph < m_metricCount ? p_glyph : uint16_t(m_metricCount - 1);
    return U16(m_hmtx, 4 * size_t(index));
}

// Name records are 12 bytes from offset 6, with the name ID at +6, the length at +8 and the offset
// at +10, counted from the string storage. Platform 3 ranks above 0, and 0 above 1. Two-byte
// encodings keep only characters whose high byte is 0; any other character drops that record.
// Bytes outside printable ASCII, and the delimiters, are dropped, and the result is cut to 63
// characters.
std::string FontTables::PostScriptName() const {
    const std::string_view name = Table(FontTag('n', 'a', 'm', 'e'));
    const uint16_t count = U16(name, 2);
    const uint16_t strings = U16(name, 4);
    std::string best;
    int bestRank = 0;
    for (uint32_t i = 0; i < count && 6 + 12 * uint64_t(i) + 12 <= name.size(); ++i) {
        const size_t at = 6 + 12 * size_t(i);
        const uint16_t platform = U16(name, at), encoding = U16(name, at + 2);
        if (U16(name, at + 6) != 6) continue;
        const std::string_view value = Slice(name, uint64_t(strings) + U16(name, at + 10), U16(name, at + 8));
        const bool wide = platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1));
        const int rank = platform == 3 ? 3 : wide ? 2 : platform == 1 ? 1 : 0;
        if (rank <= bestRank || value.empty()) continue;
        std::string text;
        for (size_t k = wide ? 1 : 0; k < value.size(); k += wide ? 2 : 1) {
            if (wide && value[k - 1] != 0) { text.clear(); break; }
            const char c = value[k];
            // PostScript names are printable ASCII without the PDF's delimiters.
            if (c > 32 && c < 127 && std::string_view("[](){}<>/%").find(c) == std::string_view::npos)
                text.push_back(c);
        }
        if (!text.empty()) {
            best = text.substr(0, 63);
            bestRank = rank;
        }
    }
    return best;
}

}  // namespace qm::pdf
