/*
 * Reads a TrueType face out of bytes held by the caller and builds a subset font file from it.
 * Every multi-byte read goes through big-endian helpers that throw std::runtime_error before
 * reading past the end. The constructor finds the face's table directory (inside a collection when
 * asked), locates the required tables and reads the descriptor numbers. GlyphRange maps a glyph id
 * through loca into glyf, and Components walks composite records. Subset uses both to gather the
 * glyph closure, rebuilds glyf, loca and hmtx with the ids unchanged, patches or writes the other
 * tables, and assembles a new sfnt with its directory and checksums.
 */
#include "platform/pdf/TrueTypeSubset.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace qm::pdf {

namespace {

[[noreturn]] void Malformed(const std::string& p_sWhat) {
    throw std::runtime_error("The font file is damaged: " + p_sWhat + ".");
}

uint16_t U16(std::string_view p_s, size_t p_l) {
    // The check is written so that p_l + 2 cannot overflow: first p_l against the size, then the
    // number of bytes left after it.
    if (p_l > p_s.size() || p_s.size() - p_l < 2) Malformed("a table ends early");
    return static_cast<uint16_t>((static_cast<uint8_t>(p_s[p_l]) << 8) | static_cast<uint8_t>(p_s[p_l + 1]));
}

int16_t S16(std::string_view p_s, size_t p_l) { return static_cast<int16_t>(U16(p_s, p_l)); }

uint32_t U32(std::string_view p_s, size_t p_l) {
    return (static_cast<uint32_t>(U16(p_s, p_l)) << 16) | U16(p_s, p_l + 2);
}

void Put16(std::string& p_s, uint16_t p_l) {
    p_s.push_back(static_cast<char>(p_l >> 8));
    p_s.push_back(static_cast<char>(p_l & 0xFF));
}

void Put32(std::string& p_s, uint32_t p_l) {
    Put16(p_s, static_cast<uint16_t>(p_l >> 16));
    Put16(p_s, static_cast<uint16_t>(p_l & 0xFFFF));
}

void Set16(std::string& p_s, size_t p_l, uint16_t p_lValue) {
    p_s[p_l] = static_cast<char>(p_lValue >> 8);
    p_s[p_l + 1] = static_cast<char>(p_lValue & 0xFF);
}

void Set32(std::string& p_s, size_t p_l, uint32_t p_lValue) {
    Set16(p_s, p_l, static_cast<uint16_t>(p_lValue >> 16));
    Set16(p_s, p_l + 2, static_cast<uint16_t>(p_lValue & 0xFFFF));
}

// The sfnt checksum: the sum of the big-endian 32-bit words, the last one
// padded with zeros.
uint32_t CheckSum(std::string_view p_s) {
    uint32_t sum = 0;
    // Example: five bytes AB CD EF 01 23 give the words 0xABCDEF01 and 0x23000000; the sum wraps
    // modulo 2^32, as the sfnt checksum expects.
    for (size_t i = 0; i < p_s.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) {
            word <<= 8;
            if (i + k < p_s.size()) word |= static_cast<uint8_t>(p_s[i + k]);
        }
        sum += word;
    }
    return sum;
}

// Composite glyph flags.
constexpr uint16_t kArgsAreWords = 0x0001;
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;

}  // namespace

// Table offsets in the directory count from the start of the whole file, even inside a collection,
// so m_sFile stays the whole file and only m_lDirectory moves.
TrueTypeFont::TrueTypeFont(std::string_view p_sFile, uint32_t p_lCollectionIndex) : m_sFile(p_sFile) {
    if (m_sFile.size() < 12) Malformed("it is too short to be a font");
    uint32_t tag = U32(m_sFile, 0);
    if (tag == 0x74746366) {  // 'ttcf'
        // The ttcf header holds the face count at byte 8 and one 32-bit directory offset per face
        // from byte 12 on.
        const uint32_t count = U32(m_sFile, 8);
        if (p_lCollectionIndex >= count) {
            throw std::runtime_error("The font collection has " + std::to_string(count) + " fonts; font " +
                                     std::to_string(p_lCollectionIndex) + " was asked for.");
        }
        m_lDirectory = U32(m_sFile, 12 + 4 * static_cast<size_t>(p_lCollectionIndex));
        tag = U32(m_sFile, m_lDirectory);
    }
    if (tag == 0x4F54544F) {  // 'OTTO'
        throw std::runtime_error(
            "The font has PostScript (CFF) outlines, not TrueType ones; only TrueType outlines can be embedded.");
    }
    if (tag != 0x00010000 && tag != 0x74727565) Malformed("it is not a TrueType font");
    // numTables sits at byte 4 of the face's directory; Find walks that many records.
    m_lTableCount = U16(m_sFile, m_lDirectory + 4);

    if (!Find("glyf").present) {
        throw std::runtime_error(
            "The font has no TrueType outlines ('glyf'); fonts with PostScript (CFF) outlines cannot be embedded.");
    }
    m_head = Find("head");
    m_hhea = Find("hhea");
    m_maxp = Find("maxp");
    m_hmtx = Find("hmtx");
    m_loca = Find("loca");
    m_glyf = Find("glyf");
    if (!m_head.present || !m_hhea.present || !m_maxp.present || !m_hmtx.present || !m_loca.present) {
        Malformed("a required table is missing");
    }
    const std::string_view head = Bytes(m_head), hhea = Bytes(m_hhea), maxp = Bytes(m_maxp);
    m_lUnitsPerEm = U16(head, 18);
    // A units-per-em value below 16 is refused, so the scaling done by callers never divides by
    // zero or by a tiny number.
    if (m_lUnitsPerEm < 16) Malformed("its units per em are out of range");
    xMin = S16(head, 36);
    yMin = S16(head, 38);
    xMax = S16(head, 40);
    yMax = S16(head, 42);
    // indexToLocFormat at byte 50 of head: nonzero means loca holds 32-bit offsets, zero means
    // 16-bit halves.
    m_bLongLoca = S16(head, 50) != 0;
    ascent = S16(hhea, 4);
    descent = S16(hhea, 6);
    m_lHMetricCount = U16(hhea, 34);
    m_lGlyphCount = U16(maxp, 4);
    // hmtx holds m_lHMetricCount full records and glyphs past them reuse the last advance, so that
    // count must be between 1 and the glyph count.
    if (m_lGlyphCount == 0 || m_lHMetricCount == 0 || m_lHMetricCount > m_lGlyphCount) {
        Malformed("its glyph counts do not agree");
    }
    // These two length checks let Advance and GlyphRange read any in-range glyph's entries without
    // reaching past the table.
    if (m_hmtx.length < 4u * m_lHMetricCount) Malformed("its metrics table is too short");
    if (m_loca.length < (m_bLongLoca ? 4u : 2u) * (m_lGlyphCount + 1u)) Malformed("its glyph index is too short");

    const Table os2 = Find("OS/2");
    if (os2.present) {
        const std::string_view b = Bytes(os2);
        weightClass = U16(b, 4);
        // The high byte of sFamilyClass is the class; classes 1 to 7 are counted as serif.
        serif = (U16(b, 30) >> 8) >= 1 && (U16(b, 30) >> 8) <= 7;
        // capHeight exists only from OS/2 version 2 on, at byte 88, so the table must have at
        // least 90 bytes.
        if (U16(b, 0) >= 2 && b.size() >= 90) capHeight = S16(b, 88);
    }
    const Table post = Find("post");
    if (post.present) {
        const std::string_view b = Bytes(post);
        // italicAngle is 16.16 fixed point: the bits 0xFFF40000 read as signed give -786432, and
        // -786432 / 65536 = -12.0 degrees.
        italicAngle = static_cast<int32_t>(U32(b, 4)) / 65536.0;
        fixedPitch = U32(b, 12) != 0;
    }
}

TrueTypeFont::Table TrueTypeFont::Find(const char* p_sTag) const {
    uint32_t wanted = 0;
    // Packs the four-character tag big-endian to match the directory's tag field; p_sTag must have
    // four characters.
    for (int i = 0; i < 4; ++i) wanted = (wanted << 8) | static_cast<uint8_t>(p_sTag[i]);
    for (uint16_t i = 0; i < m_lTableCount; ++i) {
        // Each directory record is 16 bytes after the 12-byte header: tag, checksum, offset,
        // length.
        const size_t record = m_lDirectory + 12 + 16 * static_cast<size_t>(i);
        if (U32(m_sFile, record) != wanted) continue;
        Table table;
        table.offset = U32(m_sFile, record + 8);
        table.length = U32(m_sFile, record + 12);
        // Written without adding offset and length, so a huge length cannot wrap past the check.
        if (table.offset > m_sFile.size() || m_sFile.size() - table.offset < table.length) {
            Malformed(std::string("its '") + p_sTag + "' table lies past the end of the file");
        }
        table.present = true;
        return table;
    }
    return {};
}

std::string_view TrueTypeFont::Bytes(const Table& p_table) const {
    return m_sFile.substr(p_table.offset, p_table.length);
}

uint16_t TrueTypeFont::Advance(uint16_t p_lGlyph) const {
    // Glyphs at or past m_lHMetricCount take the advance of the last full record.
    const uint16_t index = std::min<uint16_t>(p_lGlyph, static_cast<uint16_t>(m_lHMetricCount - 1));
    return U16(Bytes(m_hmtx), 4 * static_cast<size_t>(index));
}

void TrueTypeFont::GlyphRange(uint16_t p_lGlyph, uint32_t& p_lStart, uint32_t& p_lEnd) const {
    if (p_lGlyph >= m_lGlyphCount) {
        throw std::runtime_error("Glyph " + std::to_string(p_lGlyph) + " is not in the font, which has " +
                                 std::to_string(m_lGlyphCount) + " glyphs.");
    }
    const std::string_view loca = Bytes(m_loca);
    if (m_bLongLoca) {
        p_lStart = U32(loca, 4 * static_cast<size_t>(p_lGlyph));
        p_lEnd = U32(loca, 4 * static_cast<size_t>(p_lGlyph) + 4);
    } else {
        // The short loca form stores half the byte offset, so each value is doubled.
        p_lStart = 2u * U16(loca, 2 * static_cast<size_t>(p_lGlyph));
        p_lEnd = 2u * U16(loca, 2 * static_cast<size_t>(p_lGlyph) + 2);
    }
    // An end within glyf's length keeps the substr in GlyphData inside the table; equal start and
    // end means a glyph with no outline.
    if (p_lStart > p_lEnd || p_lEnd > m_glyf.length) {
        Malformed("the outline of glyph " + std::to_string(p_lGlyph) + " lies outside its table");
    }
}

std::string_view TrueTypeFont::GlyphData(uint16_t p_lGlyph) const {
    uint32_t start = 0, end = 0;
    GlyphRange(p_lGlyph, start, end);
    return Bytes(m_glyf).substr(start, end - start);
}

std::vector<uint16_t> TrueTypeFont::Components(uint16_t p_lGlyph) const {
    const std::string_view glyph = GlyphData(p_lGlyph);
    std::vector<uint16_t> components;
    // A negative numberOfContours marks a composite; the first component record starts after the
    // 10-byte glyph header.
    if (glyph.size() < 10 || S16(glyph, 0) >= 0) return components;
    size_t at = 10;
    for (;;) {
        const uint16_t flags = U16(glyph, at);
        components.push_back(U16(glyph, at + 2));
        // Each record is flags and glyph index (4 bytes), then two arguments of 1 byte each, or 2
        // bytes each when kArgsAreWords is set, then 0, 2, 4 or 8 bytes of transform.
        at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
        if (flags & kHaveScale) at += 2;
        else if (flags & kHaveXYScale) at += 4;
        else if (flags & kHaveTwoByTwo) at += 8;
        if (!(flags & kMoreComponents)) break;
        // Stops a glyph whose last record claims more components; U16 would also throw on the next
        // read.
        if (at >= glyph.size()) Malformed("composite glyph " + std::to_string(p_lGlyph) + " ends early");
    }
    return components;
}

std::string TrueTypeFont::Subset(const std::set<uint16_t>& p_glyphs, std::string_view p_sPostScriptName) const {
    // Glyph 0 and the closure over composite glyphs' components.
    std::set<uint16_t> keep;
    // A work stack rather than recursion: components of components are pushed as they are found,
    // and the set ends the walk.
    std::vector<uint16_t> pending(p_glyphs.begin(), p_glyphs.end());
    pending.push_back(0);
    while (!pending.empty()) {
        const uint16_t glyph = pending.back();
        pending.pop_back();
        if (!keep.insert(glyph).second) continue;  // seen: also ends cycles of a damaged font
        for (uint16_t component : Components(glyph)) pending.push_back(component);
    }
    // Glyphs past the last one kept are dropped; the ones below it stay as
    // empty glyphs, so every kept glyph keeps its id.
    const uint16_t count = static_cast<uint16_t>(*keep.rbegin() + 1);

    std::string glyf, loca, hmtx;
    const std::string_view source = Bytes(m_glyf);
    for (uint16_t glyph = 0; glyph < count; ++glyph) {
        // Each glyph's loca entry is where its outline starts in the new glyf; an empty glyph gets
        // the same offset as the next one.
        Put32(loca, static_cast<uint32_t>(glyf.size()));
        if (keep.count(glyph)) {
            uint32_t start = 0, end = 0;
            GlyphRange(glyph, start, end);
            glyf.append(source.substr(start, end - start));
            while (glyf.size() % 4) glyf.push_back('\0');
            const std::string_view metrics = Bytes(m_hmtx);
            Put16(hmtx, Advance(glyph));
            // The left side bearing: of the long metrics, or of the bearings
            // that follow them.
            const size_t at = glyph < m_lHMetricCount ? 4u * glyph + 2
                                                       : 4u * m_lHMetricCount + 2u * (glyph - m_lHMetricCount);
            // The constructor checks only the length of the full records, so a trailing bearing
            // outside the table is written as 0 instead of throwing.
            Put16(hmtx, at + 2 <= metrics.size() ? U16(metrics, at) : 0);
        } else {
            // Every glyph in the subset gets a full four-byte record, kept or not, which is why
            // hhea's metric count becomes count below.
            Put32(hmtx, 0);  // empty glyphs: zeros, which compress to nothing
        }
    }
    Put32(loca, static_cast<uint32_t>(glyf.size()));

    std::string head(Bytes(m_head));
    if (head.size() < 54) Malformed("its head table is too short");
    Set32(head, 8, 0);   // checkSumAdjustment, set when the file is whole
    // The new loca was written with Put32, so head must declare 32-bit offsets.
    Set16(head, 50, 1);  // long glyph offsets
    std::string hhea(Bytes(m_hhea));
    if (hhea.size() < 36) Malformed("its hhea table is too short");
    // numberOfHMetrics equals the glyph count, because the new hmtx holds a full record for every
    // glyph.
    Set16(hhea, 34, count);
    std::string maxp(Bytes(m_maxp));
    if (maxp.size() < 6) Malformed("its maxp table is too short");
    // numGlyphs in maxp, matching the new loca's count + 1 entries.
    Set16(maxp, 4, count);

    // post version 3: no glyph names.
    std::string post;
    Put32(post, 0x00030000);
    const Table sourcePost = Find("post");
    if (sourcePost.present && sourcePost.length >= 16) {
        // Bytes 4 to 15 of the source post: italic angle, underline position and thickness, and
        // isFixedPitch.
        post.append(Bytes(sourcePost).substr(4, 12));  // italic angle, underline, fixed pitch
    } else {
        post.append(12, '\0');
    }
    // The four memory-usage fields are left at zero, completing the 32-byte post header.
    post.append(16, '\0');

    // name: the PostScript name as family, full and PostScript name, in the
    // Windows Unicode platform.
    std::string name;
    {
        std::string ascii;
        for (char c : p_sPostScriptName) {
            // Only printable ASCII without space is kept, so each character becomes one UTF-16
            // unit below; an empty result falls back to "Font".
            if (c > 0x20 && c < 0x7F) ascii.push_back(c);
        }
        if (ascii.empty()) ascii = "Font";
        std::string utf16;
        for (char c : ascii) {
            // UTF-16BE: a zero high byte before each ASCII byte.
            utf16.push_back('\0');
            utf16.push_back(c);
        }
        // Name ids 1 (family), 2 (subfamily, always Regular here), 4 (full name) and 6 (PostScript
        // name).
        const uint16_t ids[] = {1, 2, 4, 6};
        const std::string regular("\0R\0e\0g\0u\0l\0a\0r", 14);
        Put16(name, 0);
        Put16(name, 4);
        // Header fields: format 0, four records, and the string storage offset, which is 6 header
        // bytes plus four 12-byte records.
        Put16(name, 6 + 12 * 4);
        uint16_t offset = 0;
        std::string strings;
        for (uint16_t id : ids) {
            const std::string& text = id == 2 ? regular : utf16;
            // Platform 3, encoding 1 (Windows Unicode BMP), language 0x409, then name id, length
            // and offset into the storage.
            Put16(name, 3);
            Put16(name, 1);
            Put16(name, 0x409);
            Put16(name, id);
            Put16(name, static_cast<uint16_t>(text.size()));
            Put16(name, offset);
            strings += text;
            offset = static_cast<uint16_t>(offset + text.size());
        }
        name += strings;
    }

    // cmap: an empty Windows Unicode map. The PDF reaches glyphs by id, but
    // font readers expect a file to have the table.
    std::string cmap;
    // Version, one subtable (3, 1) at 12; format 4 of 24 bytes whose one
    // segment is the closing 0xFFFF.
    for (int value : {0, 1, 3, 1, 0, 12, 4, 24, 0, 2, 2, 0, 0, 0xFFFF, 0, 0xFFFF, 1, 0}) {
        Put16(cmap, static_cast<uint16_t>(value));
    }

    // std::map orders the tags by their bytes, so "OS/2" sorts before the lowercase tags, which is
    // the order the directory needs.
    std::map<std::string, std::string> tables;  // sorted by tag, as the directory must be
    tables["head"] = head;
    tables["hhea"] = hhea;
    tables["maxp"] = maxp;
    tables["hmtx"] = hmtx;
    tables["loca"] = loca;
    tables["glyf"] = glyf;
    tables["post"] = post;
    tables["name"] = name;
    tables["cmap"] = cmap;
    // These are copied unchanged when present; glyph ids are unchanged, so hinting programs and
    // OS/2 still apply.
    for (const char* tag : {"cvt ", "fpgm", "prep", "OS/2"}) {
        const Table table = Find(tag);
        if (table.present) tables[tag] = std::string(Bytes(table));
    }

    const uint16_t tableCount = static_cast<uint16_t>(tables.size());
    uint16_t power = 1, log2 = 0;
    // Finds the largest power of two not above the table count. Example: 12 tables give power 8
    // and log2 3, so searchRange is 128 and rangeShift is 192 - 128 = 64.
    while (power * 2 <= tableCount) {
        power = static_cast<uint16_t>(power * 2);
        ++log2;
    }
    std::string font;
    Put32(font, 0x00010000);
    Put16(font, tableCount);
    Put16(font, static_cast<uint16_t>(power * 16));
    Put16(font, log2);
    Put16(font, static_cast<uint16_t>(tableCount * 16 - power * 16));
    // Table data starts right after the 12-byte header and the 16-byte records.
    size_t offset = 12 + 16 * static_cast<size_t>(tableCount);
    size_t headOffset = 0;
    for (const auto& [tag, bytes] : tables) {
        font.append(tag);
        Put32(font, CheckSum(bytes));
        Put32(font, static_cast<uint32_t>(offset));
        Put32(font, static_cast<uint32_t>(bytes.size()));
        if (tag == "head") headOffset = offset;
        // Offsets advance by the length rounded up to four, matching the padding the second loop
        // writes.
        offset += (bytes.size() + 3) & ~static_cast<size_t>(3);
    }
    for (const auto& [tag, bytes] : tables) {
        font.append(bytes);
        while (font.size() % 4) font.push_back('\0');
    }
    // checkSumAdjustment is the sfnt constant minus the checksum of the whole file; it is computed
    // while the field is still zero from the copy of head above.
    Set32(font, headOffset + 8, 0xB1B0AFBAu - CheckSum(font));
    return font;
}

}  // namespace qm::pdf
