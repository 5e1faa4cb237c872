// The system's shaper (Uniscribe with GDI's fonts) on the scripts mail is
// written in: Arabic joins and runs right to left, Hebrew is drawn
// reversed, Devanagari and Thai come out in clusters, CJK text takes a
// fallback font that has it, and every font handed to the PDF has TrueType
// outlines and a PostScript name. Under Wine the fonts are the Linux
// system's (DejaVu, Liberation, Noto, WenQuanYi).
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/pdf/FontTables.h"
#include "platform/pdf/MessageLayout.h"
#include "platform/pdf/TextShaper.h"

namespace qm::pdf {
namespace {

size_t CodePoints(const std::string& p_s) {
    size_t n = 0;
    for (const char c : p_s)
        if ((uint8_t(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string ClusterText(const ShapedParagraph& p_shaped) {
    std::string text;
    for (const ShapedCluster& cluster : p_shaped.clusters) {
        for (const Glyph& glyph : cluster.glyphs) text += glyph.text;
    }
    return text;
}

std::set<std::string> FontNames(const Document& p_document, const ShapedParagraph& p_shaped) {
    std::set<std::string> names;
    for (const ShapedRun& run : p_shaped.runs) names.insert(p_document.fonts[size_t(run.font)].postScriptName);
    return names;
}

std::string Joined(const std::set<std::string>& p_names) {
    std::string out;
    for (const std::string& name : p_names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

class UniscribeShaperTest : public ::testing::Test {
protected:
    void SetUp() override { m_shaper = SystemTextShaper(); }

    // Every font of the document is a TrueType face a PDF can embed.
    static void ExpectEmbeddableFonts(const Document& p_document) {
        ASSERT_FALSE(p_document.fonts.empty());
        for (const FontFace& face : p_document.fonts) {
            FontTables tables;
            ASSERT_TRUE(tables.Open(face.fileBytes, face.collectionIndex)) << face.postScriptName;
            EXPECT_TRUE(tables.Usable()) << face.postScriptName;
            EXPECT_FALSE(tables.Table(FontTag('g', 'l', 'y', 'f')).empty()) << face.postScriptName;
            EXPECT_FALSE(face.postScriptName.empty());
            EXPECT_EQ(face.postScriptName.find(' '), std::string::npos);
            const std::string fromFile = tables.PostScriptName();
            if (!fromFile.empty()) {
                EXPECT_EQ(face.postScriptName, fromFile);
            }
        }
    }

    std::unique_ptr<TextShaper> m_shaper;
};

struct ScriptCase {
    const char* script;
    std::string text;
    bool rightToLeft;
    bool clustersJoinCharacters;  // some cluster stands for more than one character
};

TEST_F(UniscribeShaperTest, EveryScriptShowsWithoutMissingGlyphs) {
    const std::vector<ScriptCase> cases = {
        {"Latin", "Hello, world", false, false},
        {"Arabic", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85", true,
         false},
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", true, false},
        {"Devanagari",
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
         "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE",
         false, true},
        {"Thai", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\x8A\xE0\xB8\xB2\xE0\xB8\xA7\xE0\xB9\x82\xE0\xB8\xA5\xE0\xB8\x81",
         false, true},
        {"Chinese", "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C", false, false},
        {"Japanese", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A",
         false, false},
        {"Greek", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xE1\xBD\xB3\xCF\x81\xCE\xB1 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5",
         false, false},
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80", false, false},
        // Scripts no list names: some installed font has them, and it is found.
        {"Cherokee", "\xE1\x8F\xA3\xE1\x8E\xB3\xE1\x8E\xA9", false, false},
        {"Hieroglyphs", "\xF0\x93\x80\x80\xF0\x93\x80\x81", false, false},
        {"Mixed", "Hi \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE4\xBD\xA0\xE5\xA5\xBD \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 "
                  "\xCE\xB1\xCE\xB2 \xD0\xB6 \xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
                  "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5 end",
         false, true},
    };
    Document document;
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.script);
        const ShapedParagraph shaped = m_shaper->Shape(c.text, 10, false, document);
        ASSERT_FALSE(shaped.clusters.empty());
        EXPECT_EQ(shaped.rightToLeft, c.rightToLeft);
        EXPECT_EQ(ClusterText(shaped), c.text);
        size_t glyphs = 0;
        size_t textBegin = 0;
        for (const ShapedCluster& cluster : shaped.clusters) {
            EXPECT_EQ(cluster.textBegin, textBegin);  // clusters cover the text in logical order
            textBegin = cluster.textEnd;
            ASSERT_FALSE(cluster.glyphs.empty());
            EXPECT_EQ(cluster.glyphs[0].text, c.text.substr(cluster.textBegin, cluster.textEnd - cluster.textBegin));
            for (size_t g = 0; g < cluster.glyphs.size(); ++g) {
                if (g > 0) {
                    EXPECT_EQ(cluster.glyphs[g].text, "");
                }
                if (!cluster.whitespace) {
                    EXPECT_NE(cluster.glyphs[g].id, 0) << cluster.glyphs[0].text;
                }
                ++glyphs;
            }
            if (!cluster.whitespace) {
                EXPECT_GT(cluster.width, 0);
            }
        }
        if (c.clustersJoinCharacters) {
            EXPECT_LT(shaped.clusters.size(), CodePoints(c.text));
        }
        bool anyRightToLeft = false;
        for (const ShapedRun& run : shaped.runs) {
            if (run.bidiLevel % 2 == 1) anyRightToLeft = true;
            EXPECT_GT(run.ascent, 5);
            EXPECT_GT(run.descent, 0);
        }
        EXPECT_EQ(anyRightToLeft, c.rightToLeft || std::string(c.script) == "Mixed");
        std::cout << "[ fonts    ] " << c.script << ": " << Joined(FontNames(document, shaped)) << "\n";
    }
    ExpectEmbeddableFonts(document);
}

TEST_F(UniscribeShaperTest, ArabicLettersTakeTheirJoinedForms) {
    // Beh, teh, noon, meem, each alone and then joined in one word.
    const std::vector<std::string> letters = {"\xD8\xA8", "\xD8\xAA", "\xD9\x86", "\xD9\x85"};
    Document document;
    std::string word;
    std::vector<uint16_t> isolated;
    for (const std::string& letter : letters) {
        word += letter;
        const ShapedParagraph alone = m_shaper->Shape(letter, 10, false, document);
        ASSERT_EQ(alone.clusters.size(), 1u);
        ASSERT_EQ(alone.clusters[0].glyphs.size(), 1u);
        isolated.push_back(alone.clusters[0].glyphs[0].id);
    }
    const ShapedParagraph joined = m_shaper->Shape(word, 10, false, document);
    ASSERT_EQ(joined.runs.size(), 1u);
    EXPECT_EQ(joined.runs[0].bidiLevel % 2, 1);
    EXPECT_TRUE(joined.rightToLeft);
    // Each letter that stays a cluster of its own takes its initial,
    // medial or final form, never the isolated one; letters the font draws
    // as one ligature share a cluster (noon and final meem in some fonts).
    EXPECT_EQ(ClusterText(joined), word);
    size_t single = 0;
    for (const ShapedCluster& cluster : joined.clusters) {
        ASSERT_FALSE(cluster.glyphs.empty());
        EXPECT_NE(cluster.glyphs[0].id, 0);
        for (size_t i = 0; i < letters.size(); ++i) {
            if (cluster.glyphs[0].text != letters[i]) continue;
            ++single;
            EXPECT_NE(cluster.glyphs[0].id, isolated[i]) << letters[i];
        }
    }
    EXPECT_GE(single, 2u);
}

TEST_F(UniscribeShaperTest, RightToLeftTextIsDrawnReversed) {
    // Hebrew shin, lamed, vav, final mem, then digits that keep their order.
    MessageLayoutInput input;
    input.body = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 123";
    Document document;
    LayOutMessage(input, *m_shaper, document);
    ASSERT_EQ(document.pages.size(), 1u);
    std::string visual;
    double right = 0;
    for (const GlyphRun& run : document.pages[0].runs) {
        if (run.y < 56.7) continue;  // the footer
        double x = run.x;
        for (const Glyph& glyph : run.glyphs) {
            visual += glyph.text;
            x += glyph.advance;
        }
        right = std::max(right, x);
    }
    EXPECT_EQ(visual, "123 \xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9");
    EXPECT_NEAR(right, document.pageWidth - 56.7, 0.01);  // aligned right
    ExpectEmbeddableFonts(document);
}

TEST_F(UniscribeShaperTest, BoldTakesABoldFace) {
    Document document;
    const ShapedParagraph regular = m_shaper->Shape("Subject", 10, false, document);
    const ShapedParagraph bold = m_shaper->Shape("Subject", 10, true, document);
    ASSERT_EQ(regular.runs.size(), 1u);
    ASSERT_EQ(bold.runs.size(), 1u);
    EXPECT_NE(regular.runs[0].font, bold.runs[0].font);
    const std::string name = document.fonts[size_t(bold.runs[0].font)].postScriptName;
    EXPECT_NE(name.find("Bold"), std::string::npos) << name;
    // The same font again for the same document is not added twice.
    (void)m_shaper->Shape("Other", 10, true, document);
    EXPECT_EQ(document.fonts.size(), 2u);
    ExpectEmbeddableFonts(document);
}

}  // namespace
}  // namespace qm::pdf
