#pragma once
// Shaping a paragraph of text into placed glyphs, as the page layout needs
// it: the glyphs of each cluster (the characters that belong together on
// the page: a letter with its marks, a Devanagari syllable, an Arabic
// ligature) with the characters they stand for, where a line may break,
// the paragraph's direction, and which way the runs of one line are drawn.
// The layout breaks lines and places them; the shaper knows the fonts.
//
// Two shapers: the system's text services with its fonts and their fallback
// (SystemTextShaper, Windows only) and FontFileShaper over given font
// files (portable; the native tests and the fuzzer use it).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/PdfPages.h"

namespace qm::pdf {

// A stretch of the paragraph in one font, one script and one direction.
struct ShapedRun {
    int font = 0;          // index into Document::fonts
    int bidiLevel = 0;     // even: left to right, odd: right to left
    double ascent = 0;     // points above the baseline the font's lines need
    double descent = 0;    // points below the baseline, positive
};

// What cannot be split on a line: its glyphs in visual order (left to
// right), the first carrying the cluster's characters.
struct ShapedCluster {
    size_t textBegin = 0;  // bytes of the paragraph's UTF-8 text it stands for
    size_t textEnd = 0;
    int run = 0;           // index into ShapedParagraph::runs
    double width = 0;      // sum of the glyphs' advances, points
    bool breakBefore = false;  // a line may start with this cluster
    bool whitespace = false;   // may hang past a line's end
    std::vector<Glyph> glyphs;
};

struct ShapedParagraph {
    bool rightToLeft = false;   // the paragraph's own direction
    double size = 10;           // points
    std::vector<ShapedRun> runs;
    std::vector<ShapedCluster> clusters;  // logical order; a run's clusters are contiguous
};

// A shaper keeps what it found between calls (fonts, their files, what they
// cover), so one shaper serves a whole export run; one thread uses it at a
// time.
class TextShaper {
public:
    virtual ~TextShaper() = default;

    // Shapes one paragraph (no line ends in it) at a size in points.
    // Fonts the glyphs come from are added to p_document.fonts once; the
    // runs name them by their index there.
    virtual ShapedParagraph Shape(std::string_view p_sText, double p_dSize, bool p_bBold,
                                  Document& p_document) = 0;

    // The order in which the pieces of one line are drawn from left to
    // right, given their bidi levels in logical order: the i-th entry is
    // the logical index of the i-th piece from the left.
    virtual std::vector<int> VisualOrder(const std::vector<int>& p_levels);
};

// The reordering of resolved levels that Unicode's bidi rule L2 gives:
// from the highest level down to the lowest odd one, every maximal
// sequence at that level or above is reversed.
std::vector<int> ReorderByLevels(const std::vector<int>& p_levels);

// A shaper over font files: each character takes the first font that has a
// glyph for it (the first font's glyph 0 when none has), advances from the
// fonts' horizontal metrics, no joining or reordering. Lines may break
// after spaces and around CJK characters; a paragraph whose first strong
// character is Hebrew or Arabic runs right to left, and so does every run
// of those letters in it. Font faces that are not TrueType with 'glyf'
// outlines are left out.
class FontFileShaper : public TextShaper {
public:
    // p_regular in order of preference; p_bold for bold text (the regular
    // faces when empty).
    FontFileShaper(std::vector<FontFace> p_regular, std::vector<FontFace> p_bold = {});
    ~FontFileShaper() override;

    ShapedParagraph Shape(std::string_view p_sText, double p_dSize, bool p_bBold,
                          Document& p_document) override;

    // How many of the given faces could be read.
    size_t UsableFaces(bool p_bBold) const;

    struct Face;
private:
    std::vector<std::unique_ptr<Face>> m_regular;
    std::vector<std::unique_ptr<Face>> m_bold;
};

// A font file read from disk as a face for FontFileShaper; empty bytes when
// it cannot be read.
FontFace LoadFontFile(const std::string& p_sPath, uint32_t p_lCollectionIndex = 0);

// A character of UTF-8 text and the bytes it takes there. A byte that
// begins no valid character is U+FFFD of one byte, so every byte belongs
// to exactly one character.
struct CodePoint {
    uint32_t code;
    size_t begin, end;
};
std::vector<CodePoint> DecodeUtf8(std::string_view p_sText);

}  // namespace qm::pdf
