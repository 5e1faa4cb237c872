// The message on pages: the header block as a two-column table, the body's
// paragraphs, the list of attachments, and the page numbers. Lines break at
// the shaper's break opportunities; a line, and a table row that fits on a
// page, is never split between pages.
#include "platform/pdf/MessageLayout.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

#include "platform/pdf/TextShaper.h"
#include "platform/text/Wide.h"

namespace qm::pdf {

namespace {

constexpr double kMargin = 56.7;        // 2 cm
constexpr double kBodySize = 10;
constexpr double kFooterSize = 8;
// Height multiplies this by the font size, so at kBodySize 10 a line gets 1.5 points more than its
// ascent plus descent; DrawLine puts half of that above the glyphs.
constexpr double kLeading = 0.15;       // extra space between lines, in ems
// Insets a header cell's text on each side; it is also added twice to every table segment's height
// and to the label column's width.
constexpr double kCellPadding = 4;
constexpr double kTableGap = 14;        // between the header table and the body
constexpr double kSectionGap = 16;      // before the attachments' heading

const Rgb kText{0, 0, 0};
// kLink colours the clusters that fall inside a found link; kNoteColor colours attachments that
// were not embedded.
const Rgb kLink{0.0, 0.2, 0.6};
const Rgb kShade{0.92, 0.92, 0.92};
const Rgb kRuleColor{0.55, 0.55, 0.55};
const Rgb kFooterColor{0.35, 0.35, 0.35};
const Rgb kNoteColor{0.45, 0.1, 0.1};

// A line of a shaped paragraph: its clusters [begin, end) in logical order.
struct Line {
    size_t begin = 0, end = 0;
    double width = 0;  // without the whitespace that hangs at its end
    double ascent = 0, descent = 0;
    // For example, ascent 8, descent 2 and size 10 give 8 + 2 + 1.5 = 11.5 points.
    double Height(double p_dSize) const { return ascent + descent + kLeading * p_dSize; }
};

// One source line: its text, its shaping, its broken lines, the link spans found in it, and the
// colour of every cluster that is not inside a link.
struct Paragraph {
    std::string text;
    ShapedParagraph shaped;
    std::vector<Line> lines;
    // Byte offsets [begin, end) into text, kept in text order and never overlapping; uri is
    // already percent-encoded for the page.
    struct Span {
        size_t begin, end;
        std::string uri;
    };
    std::vector<Span> links;
    Rgb color = kText;
};

// Nothing the page cannot draw: tabs become spaces to the next stop of
// eight, other control characters go, broken UTF-8 becomes U+FFFD.
std::string CleanLine(std::string_view p_line) {
    // Widened so each character can be checked by its code point; with a 2-byte wchar_t, a
    // surrogate pair is joined into one code point below.
    const std::wstring wide = Widen(p_line);
    std::string out;
    size_t column = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t c = uint32_t(wide[i]);
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(wide[i + 1]) - 0xDC00);
            ++i;
        }
        if (c == '\t') {
            do {
                out.push_back(' ');
                ++column;
            } while (column % 8 != 0);
            continue;
        }
        // C0 and C1 controls and DEL are dropped and do not advance the column.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
        AppendUtf8(out, c);
        ++column;
    }
    return out;
}

// The paragraphs of a text: lines end in CR LF, LF, CR or a Unicode line or
// paragraph separator; a final line end opens no empty paragraph.
std::vector<std::string> SplitLines(std::string_view p_text) {
    std::vector<std::string> lines;
    size_t start = 0, i = 0;
    while (i < p_text.size()) {
        size_t skip = 0;
        // CR followed by LF is one line end, so "a\r\nb" gives two paragraphs, not three.
        if (p_text[i] == '\r') skip = i + 1 < p_text.size() && p_text[i + 1] == '\n' ? 2 : 1;
        else if (p_text[i] == '\n') skip = 1;
        else if (p_text.compare(i, 3, "\xE2\x80\xA8") == 0 || p_text.compare(i, 3, "\xE2\x80\xA9") == 0) skip = 3;
        if (skip == 0) {
            ++i;
            continue;
        }
        // Two line ends in a row give an empty string, which becomes an empty paragraph that still
        // takes one line's height.
        lines.push_back(CleanLine(p_text.substr(start, i - start)));
        i += skip;
        start = i;
    }
    // Text after the last line end becomes the final paragraph; empty input gives no paragraphs at
    // all.
    if (start < p_text.size()) lines.push_back(CleanLine(p_text.substr(start)));
    return lines;
}

// The characters a plain mail address may have around its @; one of them just before a scheme
// keeps that scheme from starting a link.
bool AddressChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == '+' || c == '%';
}

// A link target as a PDF may carry it: printable ASCII, anything else
// percent-encoded.
std::string EncodeUri(std::string_view p_s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : p_s) {
        const auto c = uint8_t(ch);
        // Space, controls, bytes above 0x7E and the listed delimiters become %XX in uppercase hex,
        // so each byte of a multi-byte UTF-8 character gets its own escape; a '%' already in the
        // text is kept, so existing escapes pass through unchanged.
        if (c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' &&
            c != '{' && c != '|' && c != '}') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Web and mail addresses in a paragraph: http, https and mailto addresses
// as written, and plain mail addresses as mailto links.
std::vector<Paragraph::Span> FindLinks(const std::string& p_text) {
    std::vector<Paragraph::Span> links;
    auto lower = [](std::string s) {
        for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return s;
    };
    // Schemes are matched case-insensitively against this copy; only ASCII letters change, so its
    // byte offsets are the text's own.
    const std::string folded = lower(p_text);
    auto stop = [](char c) {
        return uint8_t(c) <= 0x20 || c == '<' || c == '>' || c == '"' || c == '\'' || c == '`';
    };
    auto trimEnd = [&](size_t p_begin, size_t p_end) {
        while (p_end > p_begin && std::string_view(".,;:!?)]}'\"").find(p_text[p_end - 1]) != std::string_view::npos)
            --p_end;
        return p_end;
    };
    size_t i = 0;
    while (i < p_text.size()) {
        size_t schemeEnd = 0;
        for (const char* scheme : {"https://", "http://", "mailto:"}) {
            const size_t n = std::string_view(scheme).size();
            if (folded.compare(i, n, scheme) == 0 && (i == 0 || !AddressChar(p_text[i - 1]))) {
                schemeEnd = i + n;
                break;
            }
        }
        if (schemeEnd != 0) {
            size_t end = schemeEnd;
            while (end < p_text.size() && !stop(p_text[end])) ++end;
            end = trimEnd(schemeEnd, end);
            // A scheme with nothing after it once trimmed is no link, and scanning goes on at the
            // next byte.
            if (end > schemeEnd) {
                links.push_back({i, end, EncodeUri(std::string_view(p_text).substr(i, end - i))});
                i = end;
                continue;
            }
        }
        if (p_text[i] == '@' && i > 0) {
            size_t begin = i;
            while (begin > 0 && AddressChar(p_text[begin - 1])) --begin;
            while (begin < i && p_text[begin] == '.') ++begin;
            size_t end = i + 1;
            while (end < p_text.size() && AddressChar(p_text[end])) ++end;
            while (end > i + 1 && (p_text[end - 1] == '.' || p_text[end - 1] == '-')) --end;
            const std::string_view domain = std::string_view(p_text).substr(i + 1, end - i - 1);
            // A span must not reach into the previous one, because DrawLine's lookup relies on
            // links not overlapping.
            const bool overlaps = !links.empty() && links.back().end > begin;
            // Needs a non-empty local part and a dot in the domain that does not lead it, so "a@b"
            // and "a@.b" are not linked.
            if (begin < i && domain.find('.') != std::string_view::npos && domain.front() != '.' && !overlaps) {
                links.push_back({begin, end, "mailto:" + EncodeUri(std::string_view(p_text).substr(begin, end - begin))});
                i = end;
                continue;
            }
        }
        ++i;
    }
    return links;
}

// Units are powers of 1024: 1 gives "1 byte", 1023 gives "1023 bytes", and 1536 gives "1.5 KB".
std::string SizeText(uint64_t p_size) {
    char buffer[64];
    if (p_size < 1024) {
        std::snprintf(buffer, sizeof buffer, "%llu %s", static_cast<unsigned long long>(p_size),
                      p_size == 1 ? "byte" : "bytes");
    } else if (p_size < 1024 * 1024) {
        std::snprintf(buffer, sizeof buffer, "%.1f KB", double(p_size) / 1024);
    } else if (p_size < 1024ull * 1024 * 1024) {
        std::snprintf(buffer, sizeof buffer, "%.1f MB", double(p_size) / (1024.0 * 1024));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f GB", double(p_size) / (1024.0 * 1024 * 1024));
    }
    return buffer;
}

// One layout pass: the writable area and the current position m_y. Header, Body and Attachments
// move m_y down in that order, and Footers then numbers the finished pages. y grows upward, so m_y
// starts at m_top and decreases as lines are placed.
class Layout {
public:
    Layout(TextShaper& p_shaper, Document& p_document)
        : m_shaper(p_shaper), m_document(p_document), m_left(kMargin), m_right(p_document.pageWidth - kMargin),
          m_top(p_document.pageHeight - kMargin), m_bottom(kMargin) {
        // A page too small for margins still gets a usable strip.
        if (m_right - m_left < 72) {
            // For example, a page 100 wide gives m_left = min(56.7, 12.5) = 12.5 and m_right =
            // max(48.5, 87.5) = 87.5.
            m_left = std::min(m_left, p_document.pageWidth / 8);
            m_right = std::max(m_left + 36, p_document.pageWidth - m_left);
        }
        if (m_top - m_bottom < 72) {
            m_bottom = std::min(m_bottom, p_document.pageHeight / 8);
            m_top = std::max(m_bottom + 36, p_document.pageHeight - m_bottom);
        }
        // A page exists before any content, so CurrentPage always has a page to return.
        NewPage();
    }

    void Header(const std::vector<HeaderRow>& p_rows);
    void Body(const std::string& p_body);
    void Attachments(const std::vector<AttachmentEntry>& p_entries);
    void Footers();

private:
    // The page being filled is always the last one in the document.
    Page& CurrentPage() { return m_document.pages.back(); }
    void NewPage() {
        m_document.pages.emplace_back();
        m_y = m_top;
        m_pageEmpty = true;
    }

    Paragraph Prepare(std::string p_text, double p_dSize, bool p_bBold, double p_dWidth, bool p_bLinks);
    std::vector<Line> BreakLines(const ShapedParagraph& p_shaped, double p_dWidth) const;
    // Draws one line with its top at p_dTop between p_dLeft and p_dRight.
    void DrawLine(Page& p_page, const Paragraph& p_paragraph, const Line& p_line, double p_dLeft, double p_dRight,
                  double p_dTop, std::vector<Box>* p_boxes = nullptr);
    // Flows a paragraph's lines down the pages.
    void Flow(const Paragraph& p_paragraph, std::vector<std::pair<int, Box>>* p_lineBoxes = nullptr);

    TextShaper& m_shaper;
    Document& m_document;
    double m_left, m_right, m_top, m_bottom;
    double m_y = 0;  // the top of the next line
    // While true, content is placed even when it is taller than the room left, so an oversized
    // line or row cannot keep opening new pages.
    bool m_pageEmpty = true;
};

// Greedy line breaking: each line takes clusters until the next non-whitespace cluster would pass
// p_dWidth, then ends at the latest break opportunity on it.
std::vector<Line> Layout::BreakLines(const ShapedParagraph& p_shaped, double p_dWidth) const {
    std::vector<Line> lines;
    const auto& clusters = p_shaped.clusters;
    size_t start = 0;
    while (start < clusters.size()) {
        double width = 0;  // everything so far
        // The latest cluster on this line that a new line may begin with.
        size_t lastBreak = start;
        size_t end = clusters.size();
        for (size_t i = start; i < clusters.size(); ++i) {
            const ShapedCluster& c = clusters[i];
            if (i > start && c.breakBefore) lastBreak = i;
            // Whitespace never forces a break, so spaces past the edge stay on the line and hang;
            // the first cluster is always taken, so a cluster wider than p_dWidth still makes
            // progress.
            if (!c.whitespace && i > start && width + c.width > p_dWidth) {
                // With width 35 and clusters a, b, space and c, each 10 wide, and a break before
                // c, c would reach 40 > 35, so the line ends before c as "ab " with a visible
                // width of 20.
                end = lastBreak > start ? lastBreak : i;  // a word longer than the line breaks inside
                break;
            }
            width += c.width;
        }
        Line line;
        line.begin = start;
        line.end = end;
        // The width leaves out trailing whitespace, so right alignment and centring use the
        // visible extent.
        size_t visibleEnd = end;
        while (visibleEnd > start && clusters[visibleEnd - 1].whitespace) --visibleEnd;
        for (size_t i = start; i < visibleEnd; ++i) line.width += clusters[i].width;
        // Ascent and descent are the largest among the runs on the line, hanging whitespace
        // included.
        for (size_t i = start; i < end; ++i) {
            const ShapedRun& run = p_shaped.runs[size_t(clusters[i].run)];
            line.ascent = std::max(line.ascent, run.ascent);
            line.descent = std::max(line.descent, run.descent);
        }
        lines.push_back(line);
        start = end;
    }
    // Text that shapes to no clusters still gets one line with begin == end, so it takes a line's
    // height.
    if (lines.empty()) lines.emplace_back();  // an empty paragraph keeps its line
    for (Line& line : lines) {
        // Runs that report no metrics get defaults in proportion to the paragraph's size.
        if (line.ascent <= 0) line.ascent = 0.93 * p_shaped.size;
        if (line.descent <= 0) line.descent = 0.24 * p_shaped.size;
    }
    return lines;
}

Paragraph Layout::Prepare(std::string p_text, double p_dSize, bool p_bBold, double p_dWidth, bool p_bLinks) {
    Paragraph paragraph;
    paragraph.text = std::move(p_text);
    paragraph.shaped = m_shaper.Shape(paragraph.text, p_dSize, p_bBold, m_document);
    // Set here because BreakLines and Line::Height read it for the default metrics and the
    // leading.
    paragraph.shaped.size = p_dSize;
    paragraph.lines = BreakLines(paragraph.shaped, p_dWidth);
    // Only message text gets links; labels, the heading, attachment entries and footers pass
    // false.
    if (p_bLinks) paragraph.links = FindLinks(paragraph.text);
    return paragraph;
}

void Layout::DrawLine(Page& p_page, const Paragraph& p_paragraph, const Line& p_line, double p_dLeft,
                      double p_dRight, double p_dTop, std::vector<Box>* p_boxes) {
    const ShapedParagraph& shaped = p_paragraph.shaped;
    // An empty line draws nothing and adds no box.
    if (p_line.begin >= p_line.end) return;
    // The baseline sits half the leading below the line's top, plus the ascent, so the leading is
    // split evenly above and below.
    const double baseline = p_dTop - p_line.ascent - kLeading * shaped.size / 2;

    // Whitespace at the line's logical end hangs: it keeps its characters
    // for copying but takes no room.
    size_t visibleEnd = p_line.end;
    while (visibleEnd > p_line.begin && shaped.clusters[visibleEnd - 1].whitespace) --visibleEnd;

    // Pieces: stretches of one run, in logical order, then drawn in the
    // order the bidi levels give.
    struct Piece {
        size_t begin, end;
    };
    std::vector<Piece> pieces;
    std::vector<int> levels;
    for (size_t i = p_line.begin; i < p_line.end; ++i) {
        // Consecutive clusters of the same run form one piece, and levels[n] is the bidi level of
        // pieces[n].
        if (pieces.empty() || shaped.clusters[i].run != shaped.clusters[pieces.back().begin].run) {
            pieces.push_back({i, i + 1});
            levels.push_back(shaped.runs[size_t(shaped.clusters[i].run)].bidiLevel);
        } else {
            pieces.back().end = i + 1;
        }
    }
    // The pieces' indices in left-to-right drawing order; indices out of range are skipped below.
    const std::vector<int> order = m_shaper.VisualOrder(levels);

    // Right-to-left paragraphs are right-aligned: the line starts at the right edge minus its
    // visible width.
    double x = shaped.rightToLeft ? p_dRight - p_line.width : p_dLeft;
    std::map<size_t, std::pair<double, double>> linkExtent;  // the links this line touches: left and right
    GlyphRun* current = nullptr;
    for (const int pieceIndex : order) {
        if (pieceIndex < 0 || size_t(pieceIndex) >= pieces.size()) continue;
        const Piece& piece = pieces[size_t(pieceIndex)];
        const ShapedRun& run = shaped.runs[size_t(shaped.clusters[piece.begin].run)];
        // An odd level means right-to-left, so the piece's clusters are walked from last to first
        // while x still increases.
        const bool reversed = run.bidiLevel % 2 == 1;
        // Each piece starts its own glyph run, since its font and position differ from the
        // previous piece.
        current = nullptr;
        for (size_t k = 0; k < piece.end - piece.begin; ++k) {
            const size_t ci = reversed ? piece.end - 1 - k : piece.begin + k;
            const ShapedCluster& cluster = shaped.clusters[ci];
            const bool hanging = ci >= visibleEnd;
            Rgb color = p_paragraph.color;
            // Links are in text order and do not overlap: the last one
            // starting at or before the cluster is the only candidate.
            const auto& links = p_paragraph.links;
            const auto after = std::upper_bound(links.begin(), links.end(), cluster.textBegin,
                                                [](size_t p_at, const Paragraph::Span& p_link) { return p_at < p_link.begin; });
            if (after != links.begin() && cluster.textBegin < std::prev(after)->end) {
                const size_t l = size_t(std::prev(after) - links.begin());
                color = kLink;
                // Keyed by link index, linkExtent gathers the leftmost and rightmost x of a link's
                // clusters on this line, so a link split by reordering still gets one rectangle
                // per line.
                auto [extent, fresh] = linkExtent.try_emplace(l, x, x + cluster.width);
                extent->second.first = std::min(extent->second.first, x);
                extent->second.second = std::max(extent->second.second, x + cluster.width);
            }
            // A new glyph run starts whenever the colour changes, as at a link's start and end.
            if (current == nullptr || current->color.r != color.r || current->color.g != color.g ||
                current->color.b != color.b) {
                GlyphRun glyphRun;
                glyphRun.font = run.font;
                glyphRun.size = shaped.size;
                glyphRun.x = x;
                glyphRun.y = baseline;
                glyphRun.color = color;
                p_page.runs.push_back(std::move(glyphRun));
                current = &p_page.runs.back();
            }
            for (const Glyph& glyph : cluster.glyphs) {
                current->glyphs.push_back(glyph);
                // Hanging glyphs keep their characters for copying but get a zero advance.
                if (hanging) current->glyphs.back().advance = 0;
            }
            if (!hanging) x += cluster.width;
        }
    }
    const double bottom = baseline - p_line.descent, top = baseline + p_line.ascent;
    for (const auto& [l, extent] : linkExtent) {
        // A link whose clusters on this line all hang has no width and gets no rectangle.
        if (extent.second <= extent.first) continue;
        p_page.links.push_back({{extent.first, bottom, extent.second - extent.first, top - bottom},
                                p_paragraph.links[l].uri});
    }
    if (p_boxes != nullptr) {
        const double left = shaped.rightToLeft ? p_dRight - p_line.width : p_dLeft;
        // The box covers the visible width, and at least 1 point, so a line of only spaces still
        // yields a box.
        p_boxes->push_back({left, bottom, std::max(p_line.width, 1.0), top - bottom});
    }
}

void Layout::Flow(const Paragraph& p_paragraph, std::vector<std::pair<int, Box>>* p_lineBoxes) {
    for (const Line& line : p_paragraph.lines) {
        const double height = line.Height(p_paragraph.shaped.size);
        // A line moves to a new page only when it does not fit and the page already holds content.
        if (m_y - height < m_bottom && !m_pageEmpty) NewPage();
        std::vector<Box> boxes;
        DrawLine(CurrentPage(), p_paragraph, line, m_left, m_right, m_y, &boxes);
        if (p_lineBoxes != nullptr)
            for (const Box& box : boxes) p_lineBoxes->push_back({int(m_document.pages.size() - 1), box});
        m_y -= height;
        m_pageEmpty = false;
    }
}

void Layout::Header(const std::vector<HeaderRow>& p_rows) {
    if (p_rows.empty()) return;
    const double tableWidth = m_right - m_left;
    // The label column is as wide as the widest label, within a third of the table.
    double labelWidth = 0;
    std::vector<Paragraph> labels;
    for (const HeaderRow& row : p_rows) {
        // Labels are shaped once on an unbounded width to measure their natural widths, then
        // broken again to the column's width below.
        labels.push_back(Prepare(CleanLine(row.label), kBodySize, true, 1e9, false));
        double width = 0;
        for (const Line& line : labels.back().lines) width = std::max(width, line.width);
        labelWidth = std::max(labelWidth, width);
    }
    // For example, a widest label of 40 gives 40 + 8 + 1 = 49, and a table 480 wide caps it at
    // 160, so the column is 49.
    const double labelColumn = std::min(labelWidth + 2 * kCellPadding + 1, tableWidth / 3);
    const double split = m_left + labelColumn;

    auto rule = [&](double x1, double y1, double x2, double y2) {
        CurrentPage().rules.push_back({x1, y1, x2, y2, 0.5, kRuleColor});
    };
    for (size_t r = 0; r < p_rows.size(); ++r) {
        Paragraph label = std::move(labels[r]);
        label.lines = BreakLines(label.shaped, labelColumn - 2 * kCellPadding);
        // A value's own line ends are kept; each line of it wraps in the column.
        std::vector<Paragraph> values;
        for (std::string& text : SplitLines(p_rows[r].value))
            values.push_back(Prepare(std::move(text), kBodySize, false, tableWidth - labelColumn - 2 * kCellPadding, true));
        // An empty value still gets one empty line, so the row keeps a height.
        if (values.empty()) values.push_back(Prepare("", kBodySize, false, 1e9, false));

        struct Item {
            const Paragraph* paragraph;
            const Line* line;
            double height;
        };
        // Flattens paragraphs into lines with their heights, so a row can be split between pages
        // line by line; the pointers stay valid while label and values live, which is until this
        // row is done.
        auto items = [](const std::vector<const Paragraph*>& p_paragraphs) {
            std::vector<Item> out;
            for (const Paragraph* p : p_paragraphs)
                for (const Line& line : p->lines) out.push_back({p, &line, line.Height(p->shaped.size)});
            return out;
        };
        const std::vector<Item> left = items({&label});
        std::vector<const Paragraph*> valuePointers;
        for (const Paragraph& v : values) valuePointers.push_back(&v);
        const std::vector<Item> right = items(valuePointers);

        auto height = [](const std::vector<Item>& p_items, size_t p_from, size_t p_to) {
            double h = 0;
            for (size_t i = p_from; i < p_to; ++i) h += p_items[i].height;
            return h;
        };
        size_t nextLeft = 0, nextRight = 0;
        // Each pass draws one segment of the row on the current page; a row that fits is drawn in
        // a single segment.
        while (nextLeft < left.size() || nextRight < right.size()) {
            const double rowHeight =
                std::max(height(left, nextLeft, left.size()), height(right, nextRight, right.size())) + 2 * kCellPadding;
            // A row that fits on a fresh page is never split: it moves there.
            if (m_y - rowHeight < m_bottom && !m_pageEmpty && rowHeight <= m_top - m_bottom) NewPage();
            const double room = m_y - m_bottom - 2 * kCellPadding;
            auto take = [&](const std::vector<Item>& p_items, size_t p_from) {
                size_t to = p_from;
                double h = 0;
                // On an empty page, the first line of each column is taken even if it is taller
                // than room, so the loop always advances.
                while (to < p_items.size() && (h + p_items[to].height <= room || (to == p_from && m_pageEmpty))) {
                    h += p_items[to].height;
                    ++to;
                }
                return to;
            };
            size_t toLeft = take(left, nextLeft), toRight = take(right, nextRight);
            // Reached only on a page that already holds content, since an empty page always takes
            // a line; the retry on a new page then makes progress.
            if (toLeft == nextLeft && toRight == nextRight) {
                // Not even one line fits below what this page holds already.
                NewPage();
                continue;
            }
            // Both cells share the height of the taller column's taken lines plus padding.
            const double segment =
                std::max(height(left, nextLeft, toLeft), height(right, nextRight, toRight)) + 2 * kCellPadding;
            const double top = m_y, bottom = m_y - segment;
            // The label column is shaded, then rules outline the segment and the line between the
            // columns.
            CurrentPage().fills.push_back({{m_left, bottom, labelColumn, segment}, kShade});
            rule(m_left, top, m_right, top);
            rule(m_left, bottom, m_right, bottom);
            rule(m_left, bottom, m_left, top);
            rule(split, bottom, split, top);
            rule(m_right, bottom, m_right, top);
            double y = top - kCellPadding;
            for (size_t i = nextLeft; i < toLeft; ++i) {
                DrawLine(CurrentPage(), *left[i].paragraph, *left[i].line, m_left + kCellPadding, split - kCellPadding, y);
                y -= left[i].height;
            }
            y = top - kCellPadding;
            for (size_t i = nextRight; i < toRight; ++i) {
                DrawLine(CurrentPage(), *right[i].paragraph, *right[i].line, split + kCellPadding, m_right - kCellPadding, y);
                y -= right[i].height;
            }
            nextLeft = toLeft;
            nextRight = toRight;
            m_y = bottom;
            m_pageEmpty = false;
        }
    }
    m_y -= kTableGap;
}

void Layout::Body(const std::string& p_body) {
    // Each source line is its own paragraph, broken to the full text width, with links found in
    // it.
    for (std::string& text : SplitLines(p_body)) Flow(Prepare(std::move(text), kBodySize, false, m_right - m_left, true));
}

void Layout::Attachments(const std::vector<AttachmentEntry>& p_entries) {
    if (p_entries.empty()) return;
    m_y -= kSectionGap;
    const Paragraph heading = Prepare("Attachments", kBodySize * 1.2, true, m_right - m_left, false);
    // The heading stays with its first entry.
    const double headingHeight = heading.lines.front().Height(heading.shaped.size);
    if (m_y - headingHeight - 1.4 * kBodySize < m_bottom && !m_pageEmpty) NewPage();
    Flow(heading);
    m_y -= 4;
    for (const AttachmentEntry& entry : p_entries) {
        std::string text = CleanLine(entry.name) + " (" + SizeText(entry.size) + ")";
        // Embedded only when the index points into the document's files.
        const bool embedded = entry.file >= 0 && size_t(entry.file) < m_document.files.size();
        // The reason it is missing is shown only for entries that were not embedded.
        if (!embedded && !entry.note.empty()) text += " \xE2\x80\x94 " + CleanLine(entry.note);
        Paragraph paragraph = Prepare(std::move(text), kBodySize, false, m_right - m_left, false);
        if (!embedded) paragraph.color = kNoteColor;
        std::vector<std::pair<int, Box>> boxes;
        Flow(paragraph, &boxes);
        // Every line box of an embedded entry becomes a mark for its file, so each line of a
        // wrapped name carries the mark.
        if (embedded)
            for (const auto& [page, box] : boxes)
                m_document.pages[size_t(page)].attachmentMarks.push_back({box, entry.file});
    }
}

// Runs after all content, so the page count in each footer is final.
void Layout::Footers() {
    const size_t count = m_document.pages.size();
    for (size_t i = 0; i < count; ++i) {
        // The unbounded width keeps the footer on one line.
        Paragraph footer = Prepare("Page " + std::to_string(i + 1) + " of " + std::to_string(count), kFooterSize,
                                   false, 1e9, false);
        footer.color = kFooterColor;
        const Line& line = footer.lines.front();
        const double center = m_document.pageWidth / 2;
        // Centres the line's ascent in the bottom margin, but keeps the top at least one line
        // height up so the line stays on the page; for example, m_bottom 56.7 and ascent 8 give
        // 28.35 + 4 = 32.35.
        const double top = std::max(m_bottom / 2 + line.ascent / 2, line.Height(kFooterSize));
        DrawLine(m_document.pages[i], footer, line, center - line.width / 2, center + line.width / 2, top);
    }
}

}  // namespace

// The order matters: the header must start on the first page, and the footers need the final page
// count.
void LayOutMessage(const MessageLayoutInput& p_input, TextShaper& p_shaper, Document& p_document) {
    Layout layout(p_shaper, p_document);
    layout.Header(p_input.header);
    layout.Body(p_input.body);
    layout.Attachments(p_input.attachments);
    layout.Footers();
}

}  // namespace qm::pdf
