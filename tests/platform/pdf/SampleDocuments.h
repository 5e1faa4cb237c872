#pragma once
// Documents for the PDF writer's tests, made by hand from the system's
// DejaVu Sans and WenQuanYi Zen Hei: glyph ids come from the fonts' own
// character maps (read here, independently of the writer), advances from
// their metrics, one glyph per character, as a simple layout would place
// them. The native check program writes them out for the independent PDF
// readers; the unit tests use them directly.
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/PdfPages.h"

namespace qmtest::pdf {

#ifdef _WIN32
inline const char* const kLatinFontPath = "Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kCjkFontPath = "Z:/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
inline const char* const kDevanagariFontPath = "Z:/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
inline const char* const kThaiFontPath = "Z:/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
#else
inline const char* const kLatinFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kCjkFontPath = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
inline const char* const kDevanagariFontPath = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
inline const char* const kThaiFontPath = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
#endif

inline std::string ReadBytes(const std::string& p_sPath) {
    std::ifstream in(p_sPath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p_sPath);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline uint32_t Be(std::string_view p_s, size_t p_l, int p_lBytes) {
    if (p_l + p_lBytes > p_s.size()) throw std::runtime_error("font ends early");
    uint32_t v = 0;
    for (int i = 0; i < p_lBytes; ++i) v = (v << 8) | static_cast<uint8_t>(p_s[p_l + i]);
    return v;
}

// A font's character map (format 4 or 12 of the Unicode subtables) and its
// advances.
class CmapFont {
public:
    CmapFont(std::string p_sBytes, uint32_t p_lIndex)
        : m_pBytes(std::make_shared<const std::string>(std::move(p_sBytes))) {
        const std::string_view f = *m_pBytes;
        size_t directory = 0;
        if (f.substr(0, 4) == "ttcf") directory = Be(f, 12 + 4 * p_lIndex, 4);
        const uint32_t tables = Be(f, directory + 4, 2);
        for (uint32_t i = 0; i < tables; ++i) {
            const size_t record = directory + 12 + 16 * i;
            m_tables[std::string(f.substr(record, 4))] = {Be(f, record + 8, 4), Be(f, record + 12, 4)};
        }
        m_lUnitsPerEm = Be(Table("head"), 18, 2);
        m_lMetrics = Be(Table("hhea"), 34, 2);
        const std::string_view cmap = Table("cmap");
        size_t best = 0;
        int bestRank = 0;
        for (uint32_t i = 0, n = Be(cmap, 2, 2); i < n; ++i) {
            const uint32_t platform = Be(cmap, 4 + 8 * i, 2), encoding = Be(cmap, 6 + 8 * i, 2);
            const uint32_t offset = Be(cmap, 8 + 8 * i, 4);
            const uint32_t format = Be(cmap, offset, 2);
            int rank = 0;
            if (format == 12 && (platform == 0 || (platform == 3 && encoding == 10))) rank = 2;
            else if (format == 4 && (platform == 0 || (platform == 3 && encoding == 1))) rank = 1;
            if (rank > bestRank) {
                bestRank = rank;
                best = offset;
            }
        }
        if (bestRank == 0) throw std::runtime_error("no Unicode character map");
        if (bestRank == 2) {
            for (uint32_t g = 0, n = Be(cmap, best + 12, 4); g < n; ++g) {
                const size_t at = best + 16 + 12 * g;
                const uint32_t first = Be(cmap, at, 4), last = Be(cmap, at + 4, 4), glyph = Be(cmap, at + 8, 4);
                for (uint32_t c = first; c <= last && c - first < 0x10000; ++c) m_map[c] = glyph + (c - first);
            }
        } else {
            const uint32_t segments = Be(cmap, best + 6, 2) / 2;
            const size_t ends = best + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                         ranges = deltas + 2 * segments;
            for (uint32_t s = 0; s < segments; ++s) {
                const uint32_t end = Be(cmap, ends + 2 * s, 2), start = Be(cmap, starts + 2 * s, 2);
                const uint32_t delta = Be(cmap, deltas + 2 * s, 2), range = Be(cmap, ranges + 2 * s, 2);
                for (uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
                    uint32_t glyph = 0;
                    if (range == 0) {
                        glyph = (c + delta) & 0xFFFF;
                    } else {
                        glyph = Be(cmap, ranges + 2 * s + range + 2 * (c - start), 2);
                        if (glyph) glyph = (glyph + delta) & 0xFFFF;
                    }
                    if (glyph) m_map[c] = glyph;
                }
            }
        }
    }

    const std::string& Bytes() const { return *m_pBytes; }
    // The file as a document's font holds it: shared, never copied.
    const std::shared_ptr<const std::string>& SharedBytes() const { return m_pBytes; }
    uint16_t Glyph(char32_t p_c) const {
        const auto it = m_map.find(p_c);
        return it == m_map.end() ? 0 : static_cast<uint16_t>(it->second);
    }
    // The advance of a glyph at a size, in points.
    double Advance(uint16_t p_lGlyph, double p_dSize) const {
        const uint32_t index = p_lGlyph < m_lMetrics ? p_lGlyph : m_lMetrics - 1;
        return Be(Table("hmtx"), 4 * index, 2) * p_dSize / m_lUnitsPerEm;
    }
    std::string_view Table(const std::string& p_sTag) const {
        const auto it = m_tables.find(p_sTag);
        if (it == m_tables.end()) throw std::runtime_error("no " + p_sTag + " table");
        return std::string_view(*m_pBytes).substr(it->second.first, it->second.second);
    }

private:
    std::shared_ptr<const std::string> m_pBytes;
    std::map<std::string, std::pair<uint32_t, uint32_t>> m_tables;
    std::map<uint32_t, uint32_t> m_map;
    uint32_t m_lUnitsPerEm = 1000, m_lMetrics = 1;
};

inline std::u32string Decode(std::string_view p_s) {
    std::u32string out;
    for (size_t i = 0; i < p_s.size();) {
        const auto c = static_cast<uint8_t>(p_s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t v = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<uint8_t>(p_s[i + k]) & 0x3F);
        out.push_back(v);
        i += n;
    }
    return out;
}

inline std::string Encode(char32_t p_c) {
    std::string out;
    if (p_c < 0x80) {
        out.push_back(static_cast<char>(p_c));
    } else if (p_c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (p_c >> 6)));
        out.push_back(static_cast<char>(0x80 | (p_c & 0x3F)));
    } else if (p_c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (p_c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((p_c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (p_c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (p_c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((p_c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((p_c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (p_c & 0x3F)));
    }
    return out;
}

// One glyph per character of p_sText at the font's own advances.
inline qm::pdf::GlyphRun Run(const CmapFont& p_font, int p_lFont, double p_dSize, double p_dX, double p_dY,
                             std::string_view p_sText) {
    qm::pdf::GlyphRun run;
    run.font = p_lFont;
    run.size = p_dSize;
    run.x = p_dX;
    run.y = p_dY;
    for (char32_t c : Decode(p_sText)) {
        qm::pdf::Glyph glyph;
        glyph.id = p_font.Glyph(c);
        glyph.advance = p_font.Advance(glyph.id, p_dSize);
        glyph.text = Encode(c);
        run.glyphs.push_back(glyph);
    }
    return run;
}

// Clusters as a shaper gives them: each with the characters it stands for
// and the characters whose glyphs draw it, in visual order (left to right);
// the first glyph carries the cluster's text, the others "". Advances are
// the font's, so marks (advance 0 in these fonts) sit on the glyph before.
// p_clusters are in visual order too: a right-to-left line lists its last
// cluster first.
struct ClusterSpec {
    std::string text;
    std::string drawn;
};

inline qm::pdf::GlyphRun Clustered(const CmapFont& p_font, int p_lFont, double p_dSize, double p_dX, double p_dY,
                                   const std::vector<ClusterSpec>& p_clusters) {
    qm::pdf::GlyphRun run;
    run.font = p_lFont;
    run.size = p_dSize;
    run.x = p_dX;
    run.y = p_dY;
    for (const ClusterSpec& cluster : p_clusters) {
        bool first = true;
        for (char32_t c : Decode(cluster.drawn)) {
            qm::pdf::Glyph glyph;
            glyph.id = p_font.Glyph(c);
            if (glyph.id == 0) throw std::runtime_error("the test font lacks a glyph the sample draws");
            glyph.advance = p_font.Advance(glyph.id, p_dSize);
            if (first) glyph.text = cluster.text;
            first = false;
            run.glyphs.push_back(glyph);
        }
    }
    return run;
}

struct Fonts {
    CmapFont latin{ReadBytes(kLatinFontPath), 0};
    CmapFont cjk{ReadBytes(kCjkFontPath), 0};
    CmapFont devanagari{ReadBytes(kDevanagariFontPath), 0};
    CmapFont thai{ReadBytes(kThaiFontPath), 0};
};

inline qm::pdf::FontFace Face(const CmapFont& p_font, const char* p_sName) {
    return {p_sName, p_font.SharedBytes(), 0};
}

// What the readers must find in a sample: the text on its pages, the links,
// the embedded files' names and bytes.
struct Sample {
    std::string name;
    qm::pdf::Document document;
    std::vector<std::string> texts;      // each in the extracted text, in this order
    std::vector<std::string> uris;       // exactly the links the file may have
    bool linePerText = false;            // the page holds the texts only, one line each, in order
};

inline std::vector<std::string> LatinLines() {
    return {"Quarterly figures for the north office",
            "Dear team, the numbers for March are attached below.",
            "Caf\xC3\xA9 costs rose by 4% \xE2\x80\x94 see the na\xC3\xAFve estimate (\xC3\x85ngstr\xC3\xB6m & Co).",
            "Regards, Zo\xC3\xAB"};
}

inline std::vector<Sample> Samples(const Fonts& p_fonts) {
    using namespace qm::pdf;
    std::vector<Sample> samples;

    // A plain Latin message: one font, one page, a header table.
    {
        Sample s;
        s.name = "latin";
        Document& d = s.document;
        d.fonts.push_back(Face(p_fonts.latin, "DejaVuSans"));
        d.info.title = "Quarterly figures \xE2\x80\x94 north office";
        d.info.author = "Zo\xC3\xAB Example <zoe@example.org>";
        d.info.created = "2024-03-05T14:07:00+01:00";
        d.info.language = "en";
        Page page;
        page.fills.push_back({{56, 760, 483, 40}, {0.93, 0.93, 0.93}});
        page.rules.push_back({56, 760, 539, 760, 0.5, {0.5, 0.5, 0.5}});
        page.runs.push_back(Run(p_fonts.latin, 0, 9, 60, 785, "From: Zo\xC3\xAB Example <zoe@example.org>"));
        page.runs.push_back(Run(p_fonts.latin, 0, 9, 60, 768, "Subject: Quarterly figures"));
        double y = 730;
        for (const std::string& line : LatinLines()) {
            page.runs.push_back(Run(p_fonts.latin, 0, 11, 56, y, line));
            s.texts.push_back(line);
            y -= 15;
        }
        page.runs.push_back(Run(p_fonts.latin, 0, 8, 290, 40, "1"));
        d.pages.push_back(page);
        samples.push_back(std::move(s));
    }

    // Chinese and Japanese text beside Latin: two fonts, one from a
    // collection.
    {
        Sample s;
        s.name = "cjk";
        Document& d = s.document;
        d.fonts.push_back(Face(p_fonts.latin, "DejaVuSans"));
        d.fonts.push_back(Face(p_fonts.cjk, "WenQuanYiZenHei"));
        d.info.title = "\xE4\xBC\x9A\xE8\xAE\xAE\xE7\xBA\xAA\xE8\xA6\x81";  // 会议纪要
        d.info.author = "\xE6\x9D\x8E\xE5\x9B\x9B";                          // 李四
        d.info.created = "2023-11-20T09:30:00Z";
        d.info.language = "zh";
        Page page;
        page.runs.push_back(Run(p_fonts.latin, 0, 11, 56, 780, "Minutes of the meeting"));
        s.texts.push_back("Minutes of the meeting");
        const std::vector<std::string> lines = {
            "\xE4\xBB\x8A\xE5\xA4\xA9\xE7\x9A\x84\xE4\xBC\x9A\xE8\xAE\xAE\xE8\xAE\xA8\xE8\xAE\xBA\xE4\xBA\x86"
            "\xE6\x96\xB0\xE7\x9A\x84\xE9\xA1\xB9\xE7\x9B\xAE\xE8\xAE\xA1\xE5\x88\x92\xE3\x80\x82",  // 今天的会议讨论了新的项目计划。
            "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xA7\xE4\xBC\x9A\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x97\xE3\x82\x87"
            "\xE3\x81\x86",  // 東京で会いましょう
        };
        double y = 760;
        for (const std::string& line : lines) {
            page.runs.push_back(Run(p_fonts.cjk, 1, 11, 56, y, line));
            s.texts.push_back(line);
            y -= 16;
        }
        d.pages.push_back(page);
        samples.push_back(std::move(s));
    }

    // Everything else the writer does: glyphs that stand for other text
    // than their first use, a cluster of two glyphs, positions that differ
    // from the font's advances, links of every kind, embedded files with
    // awkward names, two pages.
    {
        Sample s;
        s.name = "full";
        Document& d = s.document;
        d.pageWidth = 612;
        d.pageHeight = 792;
        d.fonts.push_back(Face(p_fonts.latin, "DejaVuSans"));
        d.fonts.push_back(Face(p_fonts.cjk, "WenQuanYiZenHei"));
        d.info.title = "Report (final) \\ draft";
        d.info.author = "";
        d.info.created = "2024-03-06T10:00:00-05:00";
        Page first;
        first.runs.push_back(Run(p_fonts.latin, 0, 11, 56, 740, "well-known items"));
        s.texts.push_back("well-known items");
        // The hyphen's glyph standing for a non-breaking hyphen (U+2011),
        // as a layout does when the font has no glyph of its own for it.
        GlyphRun hyphen = Run(p_fonts.latin, 0, 11, 56, 725, "non-breaking");
        hyphen.glyphs[3].text = "\xE2\x80\x91";
        first.runs.push_back(hyphen);
        s.texts.push_back("non\xE2\x80\x91" "breaking");
        // "re" + combining acute: the 'e' glyph carries the cluster's text
        // "e\u0301", the accent's glyph carries "".
        GlyphRun cluster = Run(p_fonts.latin, 0, 11, 56, 710, "resume");
        Glyph accent;
        accent.id = p_fonts.latin.Glyph(0x301);
        accent.advance = 0;
        accent.dx = -0.3;
        accent.dy = 0.5;
        cluster.glyphs[1].text = "e\xCC\x81";
        cluster.glyphs.insert(cluster.glyphs.begin() + 2, accent);
        first.runs.push_back(cluster);
        s.texts.push_back("re\xCC\x81sume");
        // Letter spacing: advances wider than the font's.
        GlyphRun spaced = Run(p_fonts.latin, 0, 11, 56, 695, "Spacing");
        for (Glyph& g : spaced.glyphs) g.advance += 0.6;
        first.runs.push_back(spaced);
        s.texts.push_back("Spacing");
        // A cluster too long for a character map entry: one glyph standing
        // for a letter under a pile of 130 marks.
        GlyphRun pile = Run(p_fonts.latin, 0, 11, 150, 695, "x");
        for (int i = 0; i < 130; ++i) pile.glyphs[0].text += "\xCC\x81";
        first.runs.push_back(pile);
        s.texts.push_back(pile.glyphs[0].text);
        GlyphRun mixed = Run(p_fonts.cjk, 1, 11, 56, 680, "\xE4\xB8\xAD\xE6\x96\x87");  // 中文
        mixed.color = {0.8, 0.1, 0.1};
        first.runs.push_back(mixed);
        s.texts.push_back("\xE4\xB8\xAD\xE6\x96\x87");
        first.links.push_back({{56, 650, 200, 12}, "https://example.org/report?id=1&x=(2)"});
        first.links.push_back({{56, 635, 200, 12}, "MAILTO:zoe@example.org"});
        first.links.push_back({{56, 620, 200, 12}, "javascript:app.alert(1)"});
        first.links.push_back({{56, 605, 200, 12}, "file:///etc/passwd"});
        first.links.push_back({{56, 590, 200, 12}, "http://example.org/\xC3\xA4 b"});
        s.uris = {"https://example.org/report?id=1&x=(2)", "MAILTO:zoe@example.org", "http://example.org/%C3%A4%20b"};
        d.pages.push_back(first);

        Page second;
        second.runs.push_back(Run(p_fonts.latin, 0, 11, 56, 740, "Attachments"));
        s.texts.push_back("Attachments");
        std::string binary;
        for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
        d.files = {
            {"Original message.eml", "message/rfc822", "From: a@example.org\r\nSubject: x\r\n\r\nbody\r\n",
             "2024-03-05T14:07:00+01:00", "Source", "The original message"},
            {"Zo\xC3\xAB's report.pdf", "application/pdf", "%PDF-1.4 not really\n", "2024-03-04T08:00:00Z", "Data",
             ""},
            {"notes.txt", "text/plain", "first notes\n", "", "Data", ""},
            {"notes.txt", "text/plain", "second notes\n", "", "Data", ""},
            {"../../evil.txt", "", binary, "not a date", "Data", ""},
            {"page.html", "Text/HTML; charset=\"utf-8\"", "<p>hi</p>", "", "Supplement", "A page"},
            {"odd.bin", "application/x weird(type)", "odd", "", "Data", ""},
        };
        for (size_t i = 0; i < d.files.size(); ++i) {
            second.attachmentMarks.push_back({{56, 720 - 15.0 * i, 150, 12}, static_cast<int>(i)});
        }
        second.attachmentMarks.push_back({{56, 600, 150, 12}, 99});  // no such file: no mark
        d.pages.push_back(second);
        samples.push_back(std::move(s));
    }

    // Clusters drawn with several glyphs, as the system's shaper gives
    // complex scripts: a Devanagari vowel sign drawn before its consonant,
    // whose consonant also stands alone on the line; Thai vowels above
    // their consonants; an Arabic ligature and a vowel-marked letter; Hebrew
    // letters with points. Every line must come back as its characters,
    // none lost, doubled or replaced.
    {
        Sample s;
        s.name = "clusters";
        s.linePerText = true;
        Document& d = s.document;
        d.fonts.push_back(Face(p_fonts.latin, "DejaVuSans"));
        d.fonts.push_back(Face(p_fonts.devanagari, "NotoSansDevanagari-Regular"));
        d.fonts.push_back(Face(p_fonts.thai, "NotoSansThai-Regular"));
        d.info.title = "Clusters";
        Page page;
        struct Line {
            int font;
            const CmapFont* cmap;
            std::vector<ClusterSpec> clusters;  // visual order
            std::string text;                   // logical order
        };
        const std::vector<Line> lines = {
            // न दुनिया: "नि" drawn as the i sign, then न.
            {1, &p_fonts.devanagari,
             {{"\xE0\xA4\xA8", "\xE0\xA4\xA8"}, {" ", " "},
              {"\xE0\xA4\xA6\xE0\xA5\x81", "\xE0\xA4\xA6\xE0\xA5\x81"},
              {"\xE0\xA4\xA8\xE0\xA4\xBF", "\xE0\xA4\xBF\xE0\xA4\xA8"},
              {"\xE0\xA4\xAF\xE0\xA4\xBE", "\xE0\xA4\xAF\xE0\xA4\xBE"}},
             "\xE0\xA4\xA8 \xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE"},
            // ว สวัสดี: ว alone, then inside the cluster วั.
            {2, &p_fonts.thai,
             {{"\xE0\xB8\xA7", "\xE0\xB8\xA7"}, {" ", " "}, {"\xE0\xB8\xAA", "\xE0\xB8\xAA"},
              {"\xE0\xB8\xA7\xE0\xB8\xB1", "\xE0\xB8\xA7\xE0\xB8\xB1"}, {"\xE0\xB8\xAA", "\xE0\xB8\xAA"},
              {"\xE0\xB8\x94\xE0\xB8\xB5", "\xE0\xB8\x94\xE0\xB8\xB5"}},
             "\xE0\xB8\xA7 \xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"},
            // سلام مَ: presentation forms, the lam-alef ligature one glyph;
            // the fatha drawn left of its meem.
            {0, &p_fonts.latin,
             {{"\xD9\x85\xD9\x8E", "\xD9\x8E\xEF\xBB\xA1"}, {" ", " "}, {"\xD9\x85", "\xEF\xBB\xA1"},
              {"\xD9\x84\xD8\xA7", "\xEF\xBB\xBC"}, {"\xD8\xB3", "\xEF\xBA\xB3"}},
             "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD9\x85\xD9\x8E"},
            // שָׁלוֹם: points drawn before (left of) their letters.
            {0, &p_fonts.latin,
             {{"\xD7\x9D", "\xD7\x9D"}, {"\xD7\x95\xD6\xB9", "\xD6\xB9\xD7\x95"}, {"\xD7\x9C", "\xD7\x9C"},
              {"\xD7\xA9\xD6\xB8\xD7\x81", "\xD7\x81\xD6\xB8\xD7\xA9"}},
             "\xD7\xA9\xD6\xB8\xD7\x81\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D"},
        };
        double y = 760;
        for (const Line& line : lines) {
            page.runs.push_back(Clustered(*line.cmap, line.font, 14, 56, y, line.clusters));
            s.texts.push_back(line.text);
            y -= 24;
        }
        d.pages.push_back(page);
        samples.push_back(std::move(s));
    }

    // Nothing at all: still a readable file with one empty page.
    {
        Sample s;
        s.name = "empty";
        samples.push_back(std::move(s));
    }

    // Runs with nothing to draw: only the font's missing glyph, or no glyph
    // at all. The font is not embedded, and no page names it.
    {
        Sample s;
        s.name = "nothing";
        s.document.fonts.push_back(Face(p_fonts.latin, "DejaVuSans"));
        Page page;
        GlyphRun missing = Run(p_fonts.latin, 0, 11, 56, 700, "\xE4\xB8\xAD");  // 中: not in the font
        if (missing.glyphs[0].id != 0) throw std::runtime_error("DejaVu Sans has Chinese now");
        page.runs.push_back(missing);
        page.runs.push_back(Run(p_fonts.latin, 0, 11, 56, 680, ""));
        s.document.pages.push_back(page);
        samples.push_back(std::move(s));
    }
    return samples;
}

}  // namespace qmtest::pdf
