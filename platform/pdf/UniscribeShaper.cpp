// The system's shaper: Uniscribe itemizes, breaks, shapes and places the
// text; GDI gives the fonts and their files. Fonts are made at a height of
// one em in font units on a memory DC, so the advances Uniscribe returns
// are the font's own units and scale exactly to any size.
//
// A run the main font cannot show takes the first font that can: fonts
// known for its script, the main font's linked fonts from the registry,
// then any installed font whose own character map has it. Only fonts with
// TrueType outlines ('glyf') are used, since the PDF embeds them as
// TrueType. Fonts, their files and what they cover are kept for the
// shaper's life (one export run).
#include <windows.h>
#include <usp10.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <memory>
#include <set>

#include "platform/pdf/FontTables.h"
#include "platform/pdf/MessageLayout.h"
#include "platform/pdf/TextShaper.h"
#include "platform/text/Wide.h"

namespace qm::pdf {

namespace {

// GDI names tables in the file's byte order read as a little-endian number.
constexpr DWORD GdiTag(char a, char b, char c, char d) {
    // Example: GdiTag('g','l','y','f') puts 'g' in the lowest byte, so the value's bytes in memory
    // spell the tag in file order.
    return DWORD(uint8_t(a)) | (DWORD(uint8_t(b)) << 8) | (DWORD(uint8_t(c)) << 16) | (DWORD(uint8_t(d)) << 24);
}

// Families tried in order for the main font; the first that loads with its file wins.
const wchar_t* const kMainFonts[] = {L"Segoe UI", L"Arial", L"Liberation Sans", L"DejaVu Sans", L"Tahoma"};

enum class Script { Latin, Greek, Cyrillic, Arabic, Hebrew, Devanagari, Thai, Kana, Han, Hangul, Other };

// Coarse ranges used only to choose a fallback list. The order of tests matters: everything below
// 0x0370 is Latin, then anything below 0x0400 is Greek, and anything below 0x0530 is Cyrillic.
Script ScriptOf(uint32_t c) {
    if (c < 0x0370) return Script::Latin;
    if (c < 0x0400 || (c >= 0x1F00 && c <= 0x1FFF)) return Script::Greek;
    if (c < 0x0530 || (c >= 0x1C80 && c <= 0x1C8F) || (c >= 0x2DE0 && c <= 0x2DFF) || (c >= 0xA640 && c <= 0xA69F))
        return Script::Cyrillic;
    if ((c >= 0x0590 && c <= 0x05FF) || (c >= 0xFB1D && c <= 0xFB4F)) return Script::Hebrew;
    if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
        (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
        return Script::Arabic;
    if ((c >= 0x0900 && c <= 0x097F) || (c >= 0xA8E0 && c <= 0xA8FF)) return Script::Devanagari;
    if (c >= 0x0E00 && c <= 0x0E7F) return Script::Thai;
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F))
        return Script::Kana;
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7AF))
        return Script::Hangul;
    if ((c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
        (c >= 0x20000 && c <= 0x3FFFF))
        return Script::Han;
    return Script::Other;
}

// Fonts to try for a script the main font lacks: Windows' own first, then
// those Linux systems (and Wine on them) usually have.
std::vector<const wchar_t*> FontsFor(Script p_script) {
    // Greek, Cyrillic and Latin share one list; Script::Other and any code not matched above fall
    // through to the symbol-heavy list at the end.
    switch (p_script) {
    case Script::Arabic:
        return {L"Segoe UI", L"Arial", L"Tahoma", L"Times New Roman", L"Noto Sans Arabic", L"Noto Naskh Arabic",
                L"DejaVu Sans"};
    case Script::Hebrew:
        return {L"Segoe UI", L"Arial", L"Tahoma", L"Noto Sans Hebrew", L"DejaVu Sans", L"Liberation Sans"};
    case Script::Devanagari:
        return {L"Nirmala UI", L"Mangal", L"Noto Sans Devanagari", L"Noto Serif Devanagari", L"Lohit Devanagari"};
    case Script::Thai:
        return {L"Leelawadee UI", L"Leelawadee", L"Tahoma", L"Noto Sans Thai", L"Noto Sans Thai Looped",
                L"Noto Serif Thai"};
    case Script::Kana:
        return {L"Yu Gothic", L"Meiryo", L"MS Gothic", L"Microsoft YaHei", L"SimSun", L"WenQuanYi Zen Hei",
                L"WenQuanYi Micro Hei", L"Droid Sans Fallback"};
    case Script::Han:
        return {L"Microsoft YaHei", L"SimSun", L"Yu Gothic", L"MS Gothic", L"Microsoft JhengHei",
                L"WenQuanYi Zen Hei", L"WenQuanYi Micro Hei", L"Droid Sans Fallback"};
    case Script::Hangul:
        return {L"Malgun Gothic", L"Gulim", L"WenQuanYi Zen Hei", L"Noto Sans Korean", L"Droid Sans Fallback"};
    case Script::Greek:
    case Script::Cyrillic:
    case Script::Latin:
        return {L"Segoe UI", L"Arial", L"Tahoma", L"Liberation Sans", L"DejaVu Sans", L"Noto Sans"};
    case Script::Other:
        break;
    }
    return {L"Segoe UI", L"Segoe UI Symbol", L"Arial Unicode MS", L"Noto Sans", L"DejaVu Sans",
            L"Noto Sans Symbols", L"Noto Sans Symbols2", L"Noto Sans Math"};
}

// Characters nothing is drawn for: a cluster of these is never "missing".
bool Invisible(uint32_t c) {
    // Controls, C1 controls, soft hyphen, zero-width and direction marks, line and paragraph
    // separators, embedding controls, invisible operators, the BOM, variation selectors and tags.
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// One family in one weight, made at a height of one em so that metrics come out in font units; a
// record stays in the shaper's map even when usable is false, so a failed family is not tried
// again.
struct SysFont {
    std::wstring family;
    bool bold = false;
    HFONT handle = nullptr;
    SCRIPT_CACHE cache = nullptr;
    int unitsPerEm = 0;
    double ascent = 0, descent = 0;  // ems
    WORD defaultGlyph = 0;
    bool usable = false;
    bool dataTried = false;
    FontFace face;                   // the file, read when the font is first used
    std::string cmapBytes;           // what it covers, read when asked
    FontTables characterMap;
    bool characterMapRead = false;
    // Where Register last put this face, so repeated runs in one document skip the linear search.
    const Document* lastDocument = nullptr;
    int lastIndex = -1;

    // Frees the Uniscribe cache and the GDI font; the shaper clears its fonts before deleting its
    // DC.
    ~SysFont() {
        if (cache != nullptr) ScriptFreeCache(&cache);
        if (handle != nullptr) DeleteObject(handle);
    }
};

// A stretch of one item shaped in one font.
struct Piece {
    // A piece is one font's shaping of one character range, with Uniscribe's arrays as returned
    // for it.
    SysFont* font = nullptr;
    SCRIPT_ANALYSIS analysis{};
    int begin = 0, end = 0;          // UTF-16 units of the paragraph
    std::vector<WORD> glyphs;
    // For each UTF-16 unit, the index of its cluster's first glyph in the logical sense Uniscribe
    // uses; in right-to-left pieces the glyphs are in visual order.
    std::vector<WORD> logClust;      // per character, relative to the piece's glyphs
    std::vector<SCRIPT_VISATTR> visAttr;
    std::vector<int> advances;
    std::vector<GOFFSET> offsets;
};

// The first call asks only for the size; an error, zero or a size past 2^31 - 1 gives empty bytes,
// and so does a second call that returns a different count.
std::string ReadFontData(HDC p_dc, DWORD p_table) {
    const DWORD size = GetFontData(p_dc, p_table, 0, nullptr, 0);
    if (size == GDI_ERROR || size == 0 || size > 0x7FFFFFFF) return {};
    std::string bytes(size, '\0');
    if (GetFontData(p_dc, p_table, 0, bytes.data(), size) != size) return {};
    return bytes;
}

// Cluster boundaries of a piece: the characters sharing one log-cluster
// value, and the glyphs from that value to the next cluster's.
struct ClusterSpan {
    // Both ranges are half-open.
    int charBegin, charEnd;  // relative to the piece
    int glyphBegin, glyphEnd;
};

// Groups runs of equal logClust values into clusters. Left to right, a cluster's glyphs run from
// its value to the next larger value in use. Right to left, they end at its value and start after
// the next smaller value. Example: logClust {0,0,2,3} with 4 glyphs gives chars [0,2)→glyphs
// [0,2), [2,3)→[2,3), [3,4)→[3,4); logClust {3,3,1,0} right to left gives [0,2)→[2,4),
// [2,3)→[1,2), [3,4)→[0,1).
std::vector<ClusterSpan> Clusters(const Piece& p_piece) {
    std::vector<ClusterSpan> out;
    const int count = p_piece.end - p_piece.begin;
    const int glyphs = int(p_piece.glyphs.size());
    const bool rtl = p_piece.analysis.fRTL != 0;
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(p_piece.logClust[size_t(i)]);
    std::vector<int> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    int i = 0;
    while (i < count) {
        int j = i + 1;
        while (j < count && values[size_t(j)] == values[size_t(i)]) ++j;
        // A value past the glyph count is clamped into range, so the glyph indices taken below
        // stay valid.
        const int v = std::clamp(values[size_t(i)], 0, std::max(glyphs - 1, 0));
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), values[size_t(i)]);
        ClusterSpan span{i, j, 0, 0};
        if (!rtl) {
            span.glyphBegin = v;
            span.glyphEnd = at + 1 != sorted.end() ? std::min(*(at + 1), glyphs) : glyphs;
        } else {
            span.glyphBegin = at != sorted.begin() ? std::max(*(at - 1) + 1, 0) : 0;
            span.glyphEnd = v + 1;
        }
        // A cluster may end up with no glyphs; Shape merges those into the cluster before them.
        if (span.glyphEnd < span.glyphBegin) span.glyphEnd = span.glyphBegin;
        out.push_back(span);
        i = j;
    }
    return out;
}

class UniscribeShaper : public TextShaper {
public:
    // A memory DC is enough: fonts are selected into it only to read data, shape and place.
    UniscribeShaper() { m_dc = CreateCompatibleDC(nullptr); }
    ~UniscribeShaper() override {
        // The fonts go first, so their GDI objects and caches are freed while the DC still exists.
        m_fonts.clear();
        if (m_dc != nullptr) DeleteDC(m_dc);
    }

    ShapedParagraph Shape(std::string_view p_sText, double p_dSize, bool p_bBold, Document& p_document) override;
    std::vector<int> VisualOrder(const std::vector<int>& p_levels) override;

private:
    SysFont* Font(const std::wstring& p_family, bool p_bBold);
    SysFont* MainFont(bool p_bBold);
    bool LoadData(SysFont& p_font);
    int Register(SysFont& p_font, Document& p_document);
    bool ShapeWith(SysFont& p_font, const SCRIPT_ANALYSIS& p_analysis, int p_begin, int p_end, Piece& p_piece);
    std::vector<std::pair<int, int>> MissingSpans(const Piece& p_piece) const;
    Piece Slice(const Piece& p_piece, const std::vector<ClusterSpan>& p_clusters, int p_begin, int p_end) const;
    void ShapeRange(const SCRIPT_ANALYSIS& p_analysis, int p_begin, int p_end, std::vector<SysFont*>& p_candidates,
                    size_t p_from, int p_depth, std::vector<Piece>& p_out);
    std::vector<SysFont*> Candidates(int p_begin, int p_end, bool p_bBold);
    SysFont* AnyFontFor(uint32_t p_code, bool p_bBold);
    uint32_t CodeAt(int p_index) const;

    HDC m_dc = nullptr;
    // A family looked up once stays here even when unusable, so Font answers nullptr at once the
    // next time.
    std::map<std::pair<std::wstring, bool>, std::unique_ptr<SysFont>> m_fonts;
    // Remembers the main font per weight, including a nullptr result.
    std::map<bool, SysFont*> m_main;
    std::vector<std::wstring> m_families;  // every installed TrueType family, read when first needed
    bool m_familiesRead = false;
    // The result of AnyFontFor per character and weight, nullptr included, so a failed search is
    // not repeated.
    std::map<std::pair<uint32_t, bool>, SysFont*> m_anyFont;
    std::map<std::wstring, std::vector<std::wstring>> m_links;

    // The paragraph being shaped.
    std::wstring m_text;
    // Break attributes per UTF-16 unit of the current paragraph, filled item by item by
    // ScriptBreak before that item is shaped.
    std::vector<SCRIPT_LOGATTR> m_logAttr;
};

// Joins a surrogate pair that starts at p_index: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. A lone high surrogate or a low surrogate comes back as the unit itself.
uint32_t UniscribeShaper::CodeAt(int p_index) const {
    const uint32_t c = m_text[size_t(p_index)];
    if (c >= 0xD800 && c <= 0xDBFF && size_t(p_index) + 1 < m_text.size()) {
        const uint32_t low = m_text[size_t(p_index) + 1];
        if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    return c;
}

SysFont* UniscribeShaper::Font(const std::wstring& p_family, bool p_bBold) {
    // Creates the slot on first lookup; every early return below leaves it unusable, so the family
    // is refused at once on later calls.
    auto& slot = m_fonts[{p_family, p_bBold}];
    if (slot) return slot->usable ? slot.get() : nullptr;
    slot = std::make_unique<SysFont>();
    SysFont& font = *slot;
    font.family = p_family;
    font.bold = p_bBold;
    // A face name must fit LF_FACESIZE with its terminator.
    if (m_dc == nullptr || p_family.empty() || p_family.size() >= LF_FACESIZE) return nullptr;

    auto create = [&](int p_height) {
        LOGFONTW lf{};
        // A negative height asks GDI for the character height, the em, rather than the cell
        // height.
        lf.lfHeight = -p_height;
        lf.lfWeight = p_bBold ? FW_BOLD : FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
        lf.lfQuality = ANTIALIASED_QUALITY;
        lstrcpynW(lf.lfFaceName, p_family.c_str(), LF_FACESIZE);
        return CreateFontIndirectW(&lf);
    };
    // The probe height only needs to be large enough to read the metrics; its em square is then
    // used to make the real font.
    HFONT probe = create(2048);
    if (probe == nullptr) return nullptr;
    HGDIOBJ old = SelectObject(m_dc, probe);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(m_dc, LF_FACESIZE, face);
    OUTLINETEXTMETRICW metrics{};
    metrics.otmSize = sizeof metrics;
    const bool outline = GetOutlineTextMetricsW(m_dc, sizeof metrics, &metrics) != 0;
    // A size query for glyf tells whether the font has TrueType outlines, which the PDF embedding
    // needs.
    const DWORD glyf = GetFontData(m_dc, GdiTag('g', 'l', 'y', 'f'), 0, nullptr, 0);
    SelectObject(m_dc, old);
    DeleteObject(probe);
    // GDI gives some other font for a family it does not have: that one is
    // tried under its own name, not under this.
    if (lstrcmpiW(face, p_family.c_str()) != 0 || !outline || glyf == GDI_ERROR || glyf == 0) return nullptr;
    const int em = int(metrics.otmEMSquare);
    // The em square must fall within 16 to 16384 for the font to be made at that height.
    if (em < 16 || em > 16384) return nullptr;

    font.unitsPerEm = em;
    // At a height of one em, the advances and offsets from ScriptPlace are in the font's own
    // units.
    font.handle = create(em);
    if (font.handle == nullptr) return nullptr;
    old = SelectObject(m_dc, font.handle);
    TEXTMETRICW tm{};
    GetTextMetricsW(m_dc, &tm);
    SCRIPT_FONTPROPERTIES properties{};
    properties.cBytes = sizeof properties;
    // wgDefault is the glyph Uniscribe uses for characters the font lacks; MissingSpans treats it
    // like glyph 0.
    if (ScriptGetFontProperties(m_dc, &font.cache, &properties) == S_OK) font.defaultGlyph = properties.wgDefault;
    SelectObject(m_dc, old);
    // tmAscent and tmDescent of a one-em font divided by the em give ems; Shape multiplies them by
    // the point size.
    font.ascent = double(tm.tmAscent) / em;
    font.descent = double(tm.tmDescent) / em;
    font.usable = true;
    return &font;
}

SysFont* UniscribeShaper::MainFont(bool p_bBold) {
    if (const auto it = m_main.find(p_bBold); it != m_main.end()) return it->second;
    SysFont* main = nullptr;
    for (const wchar_t* family : kMainFonts) {
        main = Font(family, p_bBold);
        // The main font needs both a usable GDI font and a readable file; a family that fails
        // either is skipped.
        if (main != nullptr && LoadData(*main)) break;
        main = nullptr;
    }
    if (main == nullptr) {
        // None of the usual ones: the first installed family that will do.
        AnyFontFor('A', p_bBold);
        main = m_anyFont[{uint32_t('A'), p_bBold}];
    }
    m_main[p_bBold] = main;
    return main;
}

bool UniscribeShaper::LoadData(SysFont& p_font) {
    // Only the first call does the work; later calls report whether the file was read.
    if (p_font.dataTried) return p_font.face.fileBytes != nullptr;
    p_font.dataTried = true;
    HGDIOBJ old = SelectObject(m_dc, p_font.handle);
    // Asking for the 'ttcf' table gives the whole collection file when the font comes from one;
    // otherwise the bytes come from table 0 below.
    std::string file = ReadFontData(m_dc, GdiTag('t', 't', 'c', 'f'));
    uint32_t index = 0;
    bool found = false;
    // A nonzero count means the bytes are a collection, and each of its faces is compared with
    // what GDI selected.
    if (const uint32_t faces = FontTables::CollectionFaces(file); faces != 0) {
        // Which face of the collection GDI chose: the one whose table
        // directory (or, where GDI hands out the whole file for it, whose
        // name table) is the selected font's.
        // Only the face's table directory: some GDIs give a length for
        // table 0 that runs past the end of the face.
        std::string directory(12, '\0');
        // The first 12 bytes carry the face's table count at bytes 4 and 5; the directory is then
        // re-read at 12 + 16 bytes per table.
        if (GetFontData(m_dc, 0, 0, directory.data(), 12) == 12) {
            const size_t tables = (uint8_t(directory[4]) << 8) | uint8_t(directory[5]);
            directory.resize(12 + 16 * tables);
            if (GetFontData(m_dc, 0, 0, directory.data(), DWORD(directory.size())) != directory.size()) directory.clear();
        } else {
            directory.clear();
        }
        // When table 0 itself starts with a collection header, the directory cannot tell the faces
        // apart, and each face's name table is compared instead.
        const bool whole = FontTables::CollectionFaces(directory) != 0;
        const std::string name = ReadFontData(m_dc, GdiTag('n', 'a', 'm', 'e'));
        for (uint32_t i = 0; i < faces && !found; ++i) {
            FontTables tables;
            if (!tables.Open(file, i)) continue;
            if (!whole) {
                // The face whose own directory bytes begin GDI's directory is the selected one.
                found = directory.compare(0, tables.Directory().size(), tables.Directory()) == 0;
            } else {
                found = !name.empty() && tables.Table(FontTag('n', 'a', 'm', 'e')) == name;
            }
            if (found) index = i;
        }
    } else {
        file = ReadFontData(m_dc, 0);
        found = !file.empty();
    }
    SelectObject(m_dc, old);
    FontTables tables;
    // Any failure marks the font unusable, so ShapeWith and the fallback search skip it from then
    // on.
    if (!found || !tables.Open(file, index) || !tables.Usable()) {
        p_font.usable = false;
        return false;
    }
    // A file another font of this shaper already read (the regular and bold
    // faces of one collection, a family reached under two names) is kept
    // once: documents share the bytes and never copy them.
    for (const auto& [key, other] : m_fonts) {
        if (other && other.get() != &p_font && other->face.fileBytes && other->face.fileBytes->size() == file.size() &&
            *other->face.fileBytes == file) {
            p_font.face.fileBytes = other->face.fileBytes;
            break;
        }
    }
    p_font.face.collectionIndex = index;
    p_font.face.postScriptName = tables.PostScriptName();
    if (!p_font.face.fileBytes) p_font.face.fileBytes = std::make_shared<const std::string>(std::move(file));
    // Example: a bold family "My Font" with no PostScript name gives "MyFont-Bold": spaces,
    // non-ASCII and the delimiters [](){}<>/% are dropped.
    if (p_font.face.postScriptName.empty()) {
        // A name made from the family, as PostScript names are spelled.
        for (const char c : Narrow(p_font.family))
            if (c > 32 && c < 127 && std::string_view("[](){}<>/%").find(c) == std::string_view::npos)
                p_font.face.postScriptName.push_back(c);
        if (p_font.face.postScriptName.empty()) p_font.face.postScriptName = "Font";
        if (p_font.bold) p_font.face.postScriptName += "-Bold";
    }
    return true;
}

// Returns the face's index in p_document.fonts and adds the face there when it is not yet present.
// The cached index is used only when it is still in range and names the same face. Otherwise, a
// face matches by PostScript name, collection index and the same shared file pointer.
int UniscribeShaper::Register(SysFont& p_font, Document& p_document) {
    if (p_font.lastDocument == &p_document && p_font.lastIndex >= 0 &&
        size_t(p_font.lastIndex) < p_document.fonts.size() &&
        p_document.fonts[size_t(p_font.lastIndex)].postScriptName == p_font.face.postScriptName)
        return p_font.lastIndex;
    int index = -1;
    for (size_t i = 0; i < p_document.fonts.size() && index < 0; ++i) {
        const FontFace& known = p_document.fonts[i];
        if (known.postScriptName == p_font.face.postScriptName &&
            known.collectionIndex == p_font.face.collectionIndex &&
            known.fileBytes == p_font.face.fileBytes)
            index = int(i);
    }
    if (index < 0) {
        index = int(p_document.fonts.size());
        p_document.fonts.push_back(p_font.face);
    }
    p_font.lastDocument = &p_document;
    p_font.lastIndex = index;
    return index;
}

bool UniscribeShaper::ShapeWith(SysFont& p_font, const SCRIPT_ANALYSIS& p_analysis, int p_begin, int p_end,
                                Piece& p_piece) {
    // LoadData is needed before shaping because a piece's font must be registrable with its file
    // later.
    if (!p_font.usable || !LoadData(p_font)) return false;
    const int count = p_end - p_begin;
    p_piece = Piece();
    p_piece.font = &p_font;
    p_piece.analysis = p_analysis;
    p_piece.begin = p_begin;
    p_piece.end = p_end;
    p_piece.logClust.resize(size_t(count));
    // Example: 10 characters start at a capacity of 31 glyphs, then 62, 124 and 248 while
    // ScriptShape reports E_OUTOFMEMORY.
    int capacity = count * 3 / 2 + 16;
    int glyphs = 0;
    HGDIOBJ old = SelectObject(m_dc, p_font.handle);
    HRESULT hr = E_OUTOFMEMORY;
    for (int attempt = 0; attempt < 4 && hr == E_OUTOFMEMORY; ++attempt, capacity *= 2) {
        p_piece.glyphs.assign(size_t(capacity), 0);
        p_piece.visAttr.assign(size_t(capacity), SCRIPT_VISATTR{});
        hr = ScriptShape(m_dc, &p_font.cache, m_text.data() + p_begin, count, capacity, &p_piece.analysis,
                         p_piece.glyphs.data(), p_piece.logClust.data(), p_piece.visAttr.data(), &glyphs);
    }
    // Zero glyphs counts as failure, so ShapeRange goes on to the next font.
    if (hr == S_OK && glyphs > 0) {
        p_piece.glyphs.resize(size_t(glyphs));
        p_piece.visAttr.resize(size_t(glyphs));
        p_piece.advances.assign(size_t(glyphs), 0);
        p_piece.offsets.assign(size_t(glyphs), GOFFSET{});
        ABC abc{};
        hr = ScriptPlace(m_dc, &p_font.cache, p_piece.glyphs.data(), glyphs, p_piece.visAttr.data(),
                         &p_piece.analysis, p_piece.advances.data(), p_piece.offsets.data(), &abc);
    } else if (hr == S_OK) {
        hr = E_FAIL;
    }
    // The DC's previous font is put back whatever the result.
    SelectObject(m_dc, old);
    return hr == S_OK;
}

// A cluster is missing when it has a visible, non-whitespace character and any of its glyphs is 0
// or the font's default glyph. Low surrogates are skipped because CodeAt at the high surrogate
// already gave the whole character. Adjacent missing clusters are merged, so clusters [3,5) and
// [5,6) give one span [3,6).
std::vector<std::pair<int, int>> UniscribeShaper::MissingSpans(const Piece& p_piece) const {
    std::vector<std::pair<int, int>> spans;
    for (const ClusterSpan& cluster : Clusters(p_piece)) {
        bool visible = false;
        for (int c = cluster.charBegin; c < cluster.charEnd; ++c) {
            const uint32_t code = CodeAt(p_piece.begin + c);
            if (code >= 0xDC00 && code <= 0xDFFF) continue;
            if (!Invisible(code) && !m_logAttr[size_t(p_piece.begin + c)].fWhiteSpace) visible = true;
        }
        bool missing = false;
        for (int g = cluster.glyphBegin; g < cluster.glyphEnd && visible; ++g) {
            const WORD glyph = p_piece.glyphs[size_t(g)];
            if (glyph == 0 || glyph == p_piece.font->defaultGlyph) missing = true;
        }
        if (!missing) continue;
        const int begin = p_piece.begin + cluster.charBegin, end = p_piece.begin + cluster.charEnd;
        if (!spans.empty() && spans.back().second == begin) spans.back().second = end;
        else spans.push_back({begin, end});
    }
    return spans;
}

// Cuts a piece down to a character range whose ends lie on cluster boundaries, taking the glyphs
// of every cluster in it and rebasing logClust to the first of them.
Piece UniscribeShaper::Slice(const Piece& p_piece, const std::vector<ClusterSpan>& p_clusters, int p_begin,
                             int p_end) const {
    Piece out;
    out.font = p_piece.font;
    out.analysis = p_piece.analysis;
    out.begin = p_begin;
    out.end = p_end;
    // low starts at the glyph count and high at 0, so a range that meets no cluster copies no
    // glyphs.
    int low = int(p_piece.glyphs.size()), high = 0;
    // The clusters are in character order: find the first one of the slice.
    auto it = std::lower_bound(p_clusters.begin(), p_clusters.end(), p_begin - p_piece.begin,
                               [](const ClusterSpan& p_span, int p_at) { return p_span.charBegin < p_at; });
    for (; it != p_clusters.end() && p_piece.begin + it->charBegin < p_end; ++it) {
        low = std::min(low, it->glyphBegin);
        high = std::max(high, it->glyphEnd);
    }
    if (high < low) high = low;
    for (int g = low; g < high; ++g) {
        out.glyphs.push_back(p_piece.glyphs[size_t(g)]);
        out.visAttr.push_back(p_piece.visAttr[size_t(g)]);
        out.advances.push_back(p_piece.advances[size_t(g)]);
        out.offsets.push_back(p_piece.offsets[size_t(g)]);
    }
    for (int c = p_begin; c < p_end; ++c)
        out.logClust.push_back(WORD(std::max(0, int(p_piece.logClust[size_t(c - p_piece.begin)]) - low)));
    return out;
}

// Scans the installed families in sorted order for the first whose own character map has p_code
// and whose file loads.
SysFont* UniscribeShaper::AnyFontFor(uint32_t p_code, bool p_bBold) {
    const auto key = std::make_pair(p_code, p_bBold);
    if (const auto it = m_anyFont.find(key); it != m_anyFont.end()) return it->second;
    SysFont*& result = m_anyFont[key];
    result = nullptr;
    if (!m_familiesRead) {
        m_familiesRead = true;
        LOGFONTW lf{};
        lf.lfCharSet = DEFAULT_CHARSET;
        std::set<std::wstring> seen;
        // Families are read once per shaper: TrueType only, without the '@' vertical variants; the
        // std::set gives them sorted and without duplicates.
        EnumFontFamiliesExW(
            m_dc, &lf,
            [](const LOGFONTW* p_lf, const TEXTMETRICW*, DWORD p_type, LPARAM p_param) -> int {
                auto* names = reinterpret_cast<std::set<std::wstring>*>(p_param);
                if ((p_type & TRUETYPE_FONTTYPE) != 0 && p_lf->lfFaceName[0] != L'@')
                    names->insert(p_lf->lfFaceName);
                return 1;
            },
            reinterpret_cast<LPARAM>(&seen), 0);
        m_families.assign(seen.begin(), seen.end());
    }
    for (const std::wstring& family : m_families) {
        SysFont* font = Font(family, p_bBold);
        if (font == nullptr) continue;
        if (!font->characterMapRead) {
            // The font's own character map: GDI's Unicode ranges stop at
            // the BMP, and characters past it need fonts too.
            font->characterMapRead = true;
            HGDIOBJ old = SelectObject(m_dc, font->handle);
            font->cmapBytes = ReadFontData(m_dc, GdiTag('c', 'm', 'a', 'p'));
            SelectObject(m_dc, old);
            font->characterMap.OpenCharacterMap(font->cmapBytes);
        }
        // A glyph in the font's own map is not enough: the file must also load, or the font could
        // not be embedded.
        if (font->characterMap.GlyphFor(p_code) != 0 && LoadData(*font)) {
            result = font;
            return result;
        }
    }
    return nullptr;
}

// The order of candidates is the order ShapeRange tries them: the main font, then the list for the
// item's first non-Latin character (the Latin list when there is none), then the main font's
// linked families. Null fonts and repeats are dropped.
std::vector<SysFont*> UniscribeShaper::Candidates(int p_begin, int p_end, bool p_bBold) {
    std::vector<SysFont*> out;
    auto add = [&](SysFont* p_font) {
        if (p_font != nullptr && std::find(out.begin(), out.end(), p_font) == out.end()) out.push_back(p_font);
    };
    SysFont* main = MainFont(p_bBold);
    add(main);
    Script script = Script::Latin;
    for (int i = p_begin; i < p_end; ++i) {
        const Script s = ScriptOf(CodeAt(i));
        if (s != Script::Latin) {
            script = s;
            break;
        }
    }
    for (const wchar_t* family : FontsFor(script)) add(Font(family, p_bBold));
    // The main font's links, as the registry gives them ("file,Family[,scaling]").
    if (main != nullptr) {
        // The links are read once per main family and kept even when empty, so the registry is not
        // asked again.
        auto [it, fresh] = m_links.try_emplace(main->family);
        if (fresh) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink",
                              0, KEY_READ, &key) == ERROR_SUCCESS) {
                DWORD type = 0, size = 0;
                // REG_MULTI_SZ data between 1 byte and 1 MiB is read; anything else leaves the
                // list empty.
                if (RegQueryValueExW(key, main->family.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
                    type == REG_MULTI_SZ && size > 0 && size < (1u << 20)) {
                    // The extra wide character keeps the data terminated even when the stored
                    // value lacks its final terminators.
                    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
                    if (RegQueryValueExW(key, main->family.c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
                        size_t at = 0;
                        // Entries are separated by NULs and the list ends at an empty entry;
                        // "x.ttf,Fam,128,96" gives "Fam", and an entry without a comma names only
                        // a file and is skipped.
                        while (at < data.size() && data[at] != 0) {
                            const std::wstring entry(data.c_str() + at);
                            at += entry.size() + 1;
                            const size_t comma = entry.find(L',');
                            if (comma == std::wstring::npos) continue;
                            std::wstring family = entry.substr(comma + 1);
                            family = family.substr(0, family.find(L','));
                            if (!family.empty()) it->second.push_back(family);
                        }
                    }
                }
                RegCloseKey(key);
            }
        }
        for (const std::wstring& family : it->second) add(Font(family, p_bBold));
    }
    return out;
}

// Shapes [p_begin, p_end) with the first candidate from p_from that succeeds, then sends each run
// of missing clusters to the later candidates by recursion. p_candidates is shared by all levels
// of the recursion, so a font AnyFontFor adds is kept for later ranges of the same item.
void UniscribeShaper::ShapeRange(const SCRIPT_ANALYSIS& p_analysis, int p_begin, int p_end,
                                 std::vector<SysFont*>& p_candidates, size_t p_from, int p_depth,
                                 std::vector<Piece>& p_out) {
    Piece piece;
    size_t k = p_from;
    bool shaped = false;
    while (!shaped) {
        // After the loop, k is one past the font that shaped, so a recursive call tries only the
        // fonts after it.
        for (; k < p_candidates.size() && !shaped; ++k) shaped = ShapeWith(*p_candidates[k], p_analysis, p_begin, p_end, piece);
        if (shaped) break;
        // Past the list: any installed font that covers the first character.
        SysFont* any = p_depth < 12 ? AnyFontFor(CodeAt(p_begin), p_candidates.empty() ? false : p_candidates[0]->bold)
                                    : nullptr;
        // The search stops when no installed font covers the character or the one found is already
        // a candidate, which has failed before; AnyFontFor is asked only while the depth is below
        // 12.
        if (any == nullptr || std::find(p_candidates.begin(), p_candidates.end(), any) != p_candidates.end()) break;
        p_candidates.push_back(any);
    }
    if (!shaped) {
        // In a recursive call, adding nothing tells the caller to keep its own glyphs for this
        // range.
        if (p_from > 0) return;  // the caller keeps its own glyphs for this range
        // No font shapes this script: its characters one by one in the main font.
        SCRIPT_ANALYSIS plain = p_analysis;
        // SCRIPT_UNDEFINED asks Uniscribe to shape without script-specific processing, which a
        // font lacking the script's shaping support may still manage.
        plain.eScript = SCRIPT_UNDEFINED;
        for (SysFont* font : p_candidates)
            if (ShapeWith(*font, plain, p_begin, p_end, piece)) {
                p_out.push_back(std::move(piece));
                return;
            }
        return;
    }
    // Clusters that got glyph 0 or the default glyph.
    const std::vector<std::pair<int, int>> missing = MissingSpans(piece);
    if (missing.empty()) {
        p_out.push_back(std::move(piece));
        return;
    }
    // The covered stretches keep this font's glyphs; the others try the
    // next fonts, keeping these glyphs when no later font shapes them.
    int at = p_begin;
    const std::vector<ClusterSpan> clusters = Clusters(piece);
    auto keep = [&](int p_b, int p_e) {
        if (p_e > p_b) p_out.push_back(Slice(piece, clusters, p_b, p_e));
    };
    for (const auto& [b, e] : missing) {
        keep(at, b);
        const size_t before = p_out.size();
        // Recursion is bounded at depth 24; past it, missing spans keep this font's glyphs.
        if (p_depth < 24) ShapeRange(p_analysis, b, e, p_candidates, k, p_depth + 1, p_out);
        // Nothing was added, so no later font shaped the span and this font's glyphs stay.
        if (p_out.size() == before) keep(b, e);
        at = e;
    }
    keep(at, p_end);
}

ShapedParagraph UniscribeShaper::Shape(std::string_view p_sText, double p_dSize, bool p_bBold,
                                       Document& p_document) {
    ShapedParagraph out;
    out.size = p_dSize;
    // UTF-16 for Uniscribe, and where each unit's character starts in the UTF-8.
    m_text.clear();
    std::vector<size_t> offsets;
    // Each UTF-16 unit records the UTF-8 byte where its character begins, both halves of a pair
    // the same one; the extra entry at the end is the text's size. Example: "aé" gives offsets {0,
    // 1, 3}, so offsets[end] is a cluster's end byte.
    for (const CodePoint& point : DecodeUtf8(p_sText)) {
        const uint32_t code = point.code;
        if (code >= 0x10000) {
            m_text.push_back(wchar_t(0xD800 + ((code - 0x10000) >> 10)));
            m_text.push_back(wchar_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
            offsets.push_back(point.begin);
            offsets.push_back(point.begin);
        } else {
            m_text.push_back(wchar_t(code));
            offsets.push_back(point.begin);
        }
    }
    offsets.push_back(p_sText.size());
    const int length = int(m_text.size());
    // Empty text, no DC or no main font gives a paragraph with no runs and no clusters.
    if (length == 0 || m_dc == nullptr || MainFont(p_bBold) == nullptr) return out;

    // The paragraph's direction: its first strong character's.
    std::vector<WORD> types(size_t(length), 0);
    // CT_CTYPE2 gives each unit's bidi category; the first left-to-right or right-to-left one
    // decides, and a paragraph without either stays left to right.
    GetStringTypeW(CT_CTYPE2, m_text.data(), length, types.data());
    for (const WORD type : types) {
        if (type == C2_LEFTTORIGHT) break;
        if (type == C2_RIGHTTOLEFT) {
            out.rightToLeft = true;
            break;
        }
    }

    SCRIPT_CONTROL control{};
    SCRIPT_STATE state{};
    state.uBidiLevel = out.rightToLeft ? 1 : 0;
    // ScriptItemize writes one item past the count it reports, to mark the end, so it is given one
    // less than the buffer's size. The buffer doubles on E_OUTOFMEMORY until it reaches 4 units
    // per character + 64.
    std::vector<SCRIPT_ITEM> items(size_t(length) + 2);
    int itemCount = 0;
    HRESULT hr = E_OUTOFMEMORY;
    while (hr == E_OUTOFMEMORY && items.size() < size_t(length) * 4 + 64) {
        hr = ScriptItemize(m_text.data(), length, int(items.size()) - 1, &control, &state, items.data(), &itemCount);
        if (hr == E_OUTOFMEMORY) items.resize(items.size() * 2);
    }
    if (hr != S_OK || itemCount <= 0) return out;

    m_logAttr.assign(size_t(length), SCRIPT_LOGATTR{});
    std::vector<Piece> pieces;
    for (int i = 0; i < itemCount; ++i) {
        const int begin = items[size_t(i)].iCharPos;
        // The item after the last one marks the end of the last item's range.
        const int end = items[size_t(i) + 1].iCharPos;
        if (begin < 0 || end > length || end <= begin) continue;
        SCRIPT_ANALYSIS analysis = items[size_t(i)].a;
        // Break attributes are needed before shaping, since MissingSpans reads fWhiteSpace.
        ScriptBreak(m_text.data() + begin, end - begin, &analysis, m_logAttr.data() + begin);
        std::vector<SysFont*> candidates = Candidates(begin, end, p_bBold);
        ShapeRange(analysis, begin, end, candidates, 0, 0, pieces);
    }

    // Each piece becomes its own run, even when neighbouring pieces share a font.
    for (const Piece& piece : pieces) {
        SysFont& font = *piece.font;
        // Converts font units to points: at 10 pt with an em of 2048, an advance of 1024 becomes 5
        // pt.
        const double scale = p_dSize / font.unitsPerEm;
        ShapedRun run;
        run.font = Register(font, p_document);
        run.bidiLevel = piece.analysis.s.uBidiLevel;
        run.ascent = font.ascent * p_dSize;
        run.descent = font.descent * p_dSize;
        out.runs.push_back(run);
        const int runIndex = int(out.runs.size() - 1);
        for (const ClusterSpan& span : Clusters(piece)) {
            const int begin = piece.begin + span.charBegin, end = piece.begin + span.charEnd;
            ShapedCluster cluster;
            cluster.textBegin = offsets[size_t(begin)];
            cluster.textEnd = offsets[size_t(end)];
            cluster.run = runIndex;
            // A cluster counts as whitespace only when every one of its characters is.
            cluster.whitespace = true;
            for (int c = begin; c < end; ++c)
                if (!m_logAttr[size_t(c)].fWhiteSpace) cluster.whitespace = false;
            if (!out.clusters.empty()) {
                // The first cluster never gets breakBefore; later ones get it on a soft break or
                // where a word follows whitespace.
                cluster.breakBefore = m_logAttr[size_t(begin)].fSoftBreak != 0 ||
                                      (out.clusters.back().whitespace && !cluster.whitespace);
            }
            for (int g = span.glyphBegin; g < span.glyphEnd; ++g) {
                Glyph glyph;
                glyph.id = piece.glyphs[size_t(g)];
                glyph.advance = piece.advances[size_t(g)] * scale;
                glyph.dx = piece.offsets[size_t(g)].du * scale;
                glyph.dy = piece.offsets[size_t(g)].dv * scale;
                // Only the cluster's first glyph carries its text, so the characters are given
                // once.
                if (g == span.glyphBegin)
                    glyph.text = std::string(p_sText.substr(cluster.textBegin, cluster.textEnd - cluster.textBegin));
                cluster.width += glyph.advance;
                cluster.glyphs.push_back(std::move(glyph));
            }
            // Characters without a glyph of their own belong to the cluster
            // before them; they are never drawn as a glyph 0 box.
            if (cluster.glyphs.empty() && !out.clusters.empty() && out.clusters.back().run == runIndex &&
                out.clusters.back().textEnd == cluster.textBegin) {
                ShapedCluster& previous = out.clusters.back();
                previous.textEnd = cluster.textEnd;
                previous.glyphs.front().text =
                    std::string(p_sText.substr(previous.textBegin, previous.textEnd - previous.textBegin));
                continue;
            }
            // Otherwise one default-constructed glyph carries the characters, so they still appear
            // in a glyph's text.
            if (cluster.glyphs.empty()) {
                Glyph glyph;
                glyph.text = std::string(p_sText.substr(cluster.textBegin, cluster.textEnd - cluster.textBegin));
                cluster.glyphs.push_back(std::move(glyph));
            }
            out.clusters.push_back(std::move(cluster));
        }
    }
    return out;
}

// Uniscribe's own reordering; levels are clamped into 0..61 before being narrowed to BYTE, and the
// portable reordering is used when ScriptLayout fails.
std::vector<int> UniscribeShaper::VisualOrder(const std::vector<int>& p_levels) {
    if (p_levels.empty()) return {};
    std::vector<BYTE> levels;
    for (const int level : p_levels) levels.push_back(BYTE(std::clamp(level, 0, 61)));
    std::vector<int> order(p_levels.size());
    if (ScriptLayout(int(levels.size()), levels.data(), order.data(), nullptr) != S_OK) return ReorderByLevels(p_levels);
    return order;
}

}  // namespace

// Each call gives a new shaper with its own DC and font caches.
std::unique_ptr<TextShaper> SystemTextShaper() {
    return std::make_unique<UniscribeShaper>();
}

}  // namespace qm::pdf
