// The portable shaper over font files: one glyph per character from the
// first font that has it. It knows no joining or reordering, so it is for
// the tests and the fuzzer, not for pages people read in complex scripts.
#include <fstream>
#include <algorithm>

#include "platform/pdf/FontTables.h"
#include "platform/pdf/TextShaper.h"

namespace qm::pdf {

// One accepted font with its parsed tables. tables views the bytes that face.fileBytes owns, so
// both stay together in one heap entry. lastDocument and lastIndex remember where this face sat in
// the last Document's font list; -1 means not placed yet.
struct FontFileShaper::Face {
    FontFace face;
    FontTables tables;
    const Document* lastDocument = nullptr;
    int lastIndex = -1;
};

namespace {

// Counts a code point as right to left. Shape uses it to set the paragraph's direction and to give
// a cluster level 1.
bool RightToLeftLetter(uint32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// Marks and joiners that stay with the preceding character instead of starting a new cluster,
// including ZWNJ, ZWJ and variation selectors.
bool Combining(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
           c == 0x05BF || c == 0x05C1 || c == 0x05C2 || c == 0x05C4 || c == 0x05C5 || c == 0x05C7 ||
           (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
           (c >= 0x06D6 && c <= 0x06ED) || (c >= 0x0900 && c <= 0x0903) || (c >= 0x093A && c <= 0x094F) ||
           (c >= 0x0951 && c <= 0x0957) || c == 0x0962 || c == 0x0963 || c == 0x0E31 ||
           (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200C || c == 0x200D || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// Spaces that make a cluster whitespace and are drawn with the font's ' ' glyph. U+2007 is left
// out, so it neither breaks nor becomes ' '.
bool Space(uint32_t c) {
    return c == 0x20 || c == 0x09 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A && c != 0x2007) || c == 0x205F ||
           c == 0x3000;
}

// Ideographs, kana and hangul: a line may break before and after each.
bool Ideographic(uint32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x31FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Unicode's strong left-to-right letters, roughly: enough to find a
// paragraph's direction from its first letter.
bool LeftToRightLetter(uint32_t c) {
    // ASCII counts only letters. OR-ing 0x20 folds upper case onto lower, so one range test covers
    // both: 'A' (0x41) becomes 0x61, 'a'.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    // In Latin-1 only the letters from 0xC0 count, except the multiplication and division signs.
    if (c < 0x100) return c >= 0xC0 && c != 0xD7 && c != 0xF7;
    if (RightToLeftLetter(c) || Combining(c)) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows
    if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
    if (c >= 0xFE30 && c <= 0xFE6F) return false;
    if (c >= 0xFF00 && c <= 0xFF20) return false;
    // Any code point not excluded above counts as a strong left-to-right letter, including symbols
    // and digits outside the excluded blocks.
    return true;
}

}  // namespace

// Reads the whole file into memory. It opens at the end so tellg gives the size. An unreadable,
// empty or over-1 GiB file returns a face without fileBytes, which the constructor then skips.
FontFace LoadFontFile(const std::string& p_sPath, uint32_t p_lCollectionIndex) {
    FontFace face;
    std::ifstream in(p_sPath, std::ios::binary | std::ios::ate);
    if (!in) return face;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > (std::streamoff(1) << 30)) return face;
    std::string bytes(size_t(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return face;
    // Copies of this face, such as those pushed into a Document's fonts, share this one buffer.
    // documentFont tells faces apart by this pointer.
    face.fileBytes = std::make_shared<const std::string>(std::move(bytes));
    face.collectionIndex = p_lCollectionIndex;
    return face;
}

// Keeps only the faces whose tables open and pass Usable, in the given order, which is the
// fallback order in Shape. A face without a PostScript name is named after its place among the
// faces accepted so far in its own list; the third accepted regular face becomes "Font3".
FontFileShaper::FontFileShaper(std::vector<FontFace> p_regular, std::vector<FontFace> p_bold) {
    auto take = [](std::vector<FontFace>& p_faces, std::vector<std::unique_ptr<Face>>& p_out) {
        for (FontFace& face : p_faces) {
            auto entry = std::make_unique<Face>();
            entry->face = std::move(face);
            if (!entry->face.fileBytes ||
                !entry->tables.Open(*entry->face.fileBytes, entry->face.collectionIndex) || !entry->tables.Usable())
                continue;
            entry->face.postScriptName = entry->tables.PostScriptName();
            if (entry->face.postScriptName.empty())
                entry->face.postScriptName = "Font" + std::to_string(p_out.size() + 1);
            p_out.push_back(std::move(entry));
        }
    };
    take(p_regular, m_regular);
    take(p_bold, m_bold);
}

FontFileShaper::~FontFileShaper() = default;

// Asking for bold with no bold faces counts the regular ones, the same fallback Shape uses.
size_t FontFileShaper::UsableFaces(bool p_bBold) const {
    return p_bBold && !m_bold.empty() ? m_bold.size() : m_regular.size();
}

// Decodes the text and sets the paragraph's direction from its first strong letter. It then cuts
// the text into clusters, shapes each with the first face that maps its base, and resolves a bidi
// level per cluster. Last, it groups neighbouring clusters with the same font and level into runs,
// adding any font not yet in the Document to p_document.fonts.
ShapedParagraph FontFileShaper::Shape(std::string_view p_sText, double p_dSize, bool p_bBold,
                                      Document& p_document) {
    ShapedParagraph out;
    out.size = p_dSize;
    const auto& faces = p_bBold && !m_bold.empty() ? m_bold : m_regular;
    const std::vector<CodePoint> text = DecodeUtf8(p_sText);
    // Empty text or no faces gives a paragraph with only size set.
    if (faces.empty() || text.empty()) return out;

    // Only the first strong letter counts. A paragraph with no letters stays left to right.
    for (const CodePoint& cp : text) {
        if (RightToLeftLetter(cp.code)) {
            out.rightToLeft = true;
            break;
        }
        if (LeftToRightLetter(cp.code)) break;
    }
    const int paragraphLevel = out.rightToLeft ? 1 : 0;

    // Gives this face's index in p_document.fonts and appends the face when it is absent. The fast
    // path reuses the remembered index if the entry there still has the same PostScript name. The
    // search also compares collection index and the shared buffer, so same-named faces from
    // different files get separate entries.
    auto documentFont = [&](Face& p_face) {
        if (p_face.lastDocument == &p_document && p_face.lastIndex >= 0 &&
            size_t(p_face.lastIndex) < p_document.fonts.size() &&
            p_document.fonts[size_t(p_face.lastIndex)].postScriptName == p_face.face.postScriptName)
            return p_face.lastIndex;
        int index = -1;
        for (size_t i = 0; i < p_document.fonts.size() && index < 0; ++i) {
            const FontFace& known = p_document.fonts[i];
            if (known.postScriptName == p_face.face.postScriptName &&
                known.collectionIndex == p_face.face.collectionIndex &&
                known.fileBytes == p_face.face.fileBytes)
                index = int(i);
        }
        if (index < 0) {
            index = int(p_document.fonts.size());
            p_document.fonts.push_back(p_face.face);
        }
        p_face.lastDocument = &p_document;
        p_face.lastIndex = index;
        return index;
    };

    // Clusters: a character with the marks that follow it.
    size_t i = 0;
    int strongBefore = paragraphLevel;  // level of the last strong character
    std::vector<int> levels;            // per cluster; neutrals -1 until resolved
    std::vector<size_t> faceOf;
    while (i < text.size()) {
        // The cluster takes the marks that follow the base. A mark at the very start of the text
        // still starts its own cluster, because end begins at i + 1.
        size_t end = i + 1;
        while (end < text.size() && Combining(text[end].code)) ++end;
        const uint32_t base = text[i].code;
        // When no face maps the base, face 0 is used and its lookups give glyph 0.
        size_t chosen = 0;
        bool found = false;
        for (size_t f = 0; f < faces.size() && !found; ++f) {
            if (faces[f]->tables.GlyphFor(base) != 0) {
                chosen = f;
                found = true;
            }
        }
        ShapedCluster cluster;
        cluster.textBegin = text[i].begin;
        cluster.textEnd = text[end - 1].end;
        cluster.whitespace = Space(base);
        const FontTables& tables = faces[chosen]->tables;
        // Converts font units to the text size. With 2048 units per em at size 12, an advance of
        // 1229 becomes about 7.2. UnitsPerEm is nonzero because Usable required it.
        const double scale = p_dSize / tables.UnitsPerEm();
        for (size_t k = i; k < end; ++k) {
            Glyph glyph;
            glyph.id = Space(text[k].code) ? tables.GlyphFor(' ') : tables.GlyphFor(text[k].code);
            glyph.advance = tables.Advance(glyph.id) * scale;
            // Only the cluster's first glyph carries text: the UTF-8 bytes from the base to the
            // end of its last mark.
            if (k == i) glyph.text = std::string(p_sText.substr(cluster.textBegin, cluster.textEnd - cluster.textBegin));
            cluster.width += glyph.advance;
            cluster.glyphs.push_back(std::move(glyph));
        }
        if (!out.clusters.empty()) {
            const ShapedCluster& before = out.clusters.back();
            const uint32_t previous = text[i - 1].code;
            // A break may come at the first non-space after whitespace, or before a non-space
            // cluster when it or the code point just before it is ideographic. In "a 中" the
            // cluster "中" may break, and so may the space's successor. previous is the last code
            // point of the prior cluster, which may be a mark.
            cluster.breakBefore = (before.whitespace && !cluster.whitespace) ||
                                  (!cluster.whitespace && (Ideographic(base) || Ideographic(previous)));
        }
        // Right-to-left letters get 1. Left-to-right letters get 0, or 2 inside a right-to-left
        // paragraph. ASCII digits get 2 when the paragraph or the last strong letter is right to
        // left, else 0. Everything else stays -1 until the neutral pass. Digits never change
        // strongBefore.
        int level = -1;
        if (RightToLeftLetter(base)) level = 1;
        else if (LeftToRightLetter(base)) level = paragraphLevel == 1 ? 2 : 0;
        else if (base >= '0' && base <= '9') level = paragraphLevel == 1 || strongBefore % 2 == 1 ? 2 : 0;
        if (level >= 0 && !(base >= '0' && base <= '9')) strongBefore = level;
        levels.push_back(level);
        faceOf.push_back(chosen);
        out.clusters.push_back(std::move(cluster));
        i = end;
    }
    // Neutrals between two stretches of one direction take it; the others
    // take the paragraph's.
    for (size_t c = 0; c < levels.size();) {
        if (levels[c] >= 0) {
            ++c;
            continue;
        }
        size_t end = c;
        while (end < levels.size() && levels[end] < 0) ++end;
        const int before = c > 0 ? levels[c - 1] : paragraphLevel;
        const int after = end < levels.size() ? levels[end] : paragraphLevel;
        const int level = (before % 2) == (after % 2) ? std::min(before, after) : paragraphLevel;
        for (size_t k = c; k < end; ++k) levels[k] = level;
        c = end;
    }
    for (size_t c = 0; c < out.clusters.size(); ++c) {
        Face& face = *faces[faceOf[c]];
        const int font = documentFont(face);
        // A new run starts whenever the font or the level changes. Runs stay in logical order.
        // Ascent and descent come from the run's first cluster's face and are both positive in
        // text units, since Descender is negative.
        if (out.runs.empty() || out.runs.back().font != font || out.runs.back().bidiLevel != levels[c]) {
            ShapedRun run;
            run.font = font;
            run.bidiLevel = levels[c];
            const double scale = p_dSize / face.tables.UnitsPerEm();
            run.ascent = face.tables.Ascender() * scale;
            run.descent = -face.tables.Descender() * scale;
            out.runs.push_back(run);
        }
        out.clusters[c].run = int(out.runs.size() - 1);
    }
    return out;
}

}  // namespace qm::pdf
