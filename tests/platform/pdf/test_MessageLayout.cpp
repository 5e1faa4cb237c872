// The message layout over the font-file shaper with DejaVu Sans: the header
// table, wrapping within the margins, lines and rows kept whole across
// pages, page numbers, attachment marks, links, and the glyphs' text giving
// back what was laid out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/pdf/MessageLayout.h"
#include "platform/pdf/TextShaper.h"

namespace qm::pdf {
namespace {

// The fixture's SetUp asserts that each of these paths gives exactly one usable face, so every
// test stops early if DejaVu Sans is not installed here.
const char kRegular[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// This is also the footer line: ContentRuns keeps only baselines strictly above it, and the footer
// test takes baselines below it as the page number.
constexpr double kMargin = 56.7;  // 2 cm
// Slack in points for comparing positions built by adding floating-point advances.
constexpr double kTolerance = 0.01;

// One drawn run as a reader sees it: its page, its extent and its text.
struct Placed {
    // Index into Document::pages, counted from zero.
    size_t page;
    // Points into the Document the runs came from, so that Document must outlive every Placed made
    // from it.
    const GlyphRun* run;
    // Left is the run's x; right is x plus the sum of its glyph advances, so both are in page
    // units.
    double left, right;
    // The glyphs' text concatenated in drawing order, which for right-to-left runs is the reverse
    // of reading order.
    std::string text;
};

// Flattens the document page by page, keeping each page's runs in the order they are drawn.
std::vector<Placed> Runs(const Document& p_document) {
    std::vector<Placed> out;
    for (size_t p = 0; p < p_document.pages.size(); ++p) {
        for (const GlyphRun& run : p_document.pages[p].runs) {
            // Right starts equal to left and grows by one advance per glyph below; a run with no
            // glyphs has zero width.
            Placed placed{p, &run, run.x, run.x, ""};
            for (const Glyph& glyph : run.glyphs) {
                placed.right += glyph.advance;
                placed.text += glyph.text;
            }
            out.push_back(placed);
        }
    }
    return out;
}

// The runs above the footer, in drawing order.
std::vector<Placed> ContentRuns(const Document& p_document) {
    // The comparison is strict, so a run whose baseline sits exactly on the margin counts as
    // footer.
    std::vector<Placed> out;
    for (const Placed& placed : Runs(p_document))
        if (placed.run->y > kMargin) out.push_back(placed);
    return out;
}

// No separator is added, so this gives the source text back only when the layout keeps the spaces
// it wrapped at.
std::string Joined(const std::vector<Placed>& p_runs) {
    std::string text;
    for (const Placed& placed : p_runs) text += placed.text;
    return text;
}

// Lines as drawn: the runs of one page at one baseline, top to bottom.
std::vector<std::string> LineTexts(const std::vector<Placed>& p_runs) {
    // A new line starts when the page or the baseline changes from the previous run. Baselines are
    // compared exactly, so runs of one line must share an identical y.
    std::vector<std::string> lines;
    const Placed* previous = nullptr;
    for (const Placed& placed : p_runs) {
        if (previous == nullptr || previous->page != placed.page || previous->run->y != placed.run->y)
            lines.emplace_back();
        lines.back() += placed.text;
        previous = &placed;
    }
    return lines;
}

// Each test gets a fresh shaper over DejaVu Sans, with the regular face for body text and the bold
// face for emphasis.
class MessageLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first list holds the regular faces and the second the bold ones; UsableFaces(false)
        // and UsableFaces(true) count them apart.
        m_shaper = std::make_unique<FontFileShaper>(std::vector<FontFace>{LoadFontFile(kRegular)},
                                                    std::vector<FontFace>{LoadFontFile(kBold)});
        ASSERT_EQ(m_shaper->UsableFaces(false), 1u) << kRegular;
        ASSERT_EQ(m_shaper->UsableFaces(true), 1u) << kBold;
    }

    // p_files adds that many placeholder embedded files named f0, f1 and so on, so attachment
    // entries can refer to file indices 0 to p_files - 1.
    Document LayOut(const MessageLayoutInput& p_input, size_t p_files = 0) {
        Document document;
        for (size_t i = 0; i < p_files; ++i) document.files.push_back({"f" + std::to_string(i), "", "x", "", "Data", ""});
        LayOutMessage(p_input, *m_shaper, document);
        return document;
    }

    // Every glyph inside the page's margins, every line above the bottom
    // margin and below the top one.
    static void ExpectWithinMargins(const Document& p_document) {
        // Only content runs are checked; footers lie below the bottom margin by design.
        for (const Placed& placed : ContentRuns(p_document)) {
            EXPECT_GE(placed.left, kMargin - kTolerance) << placed.text;
            EXPECT_LE(placed.right, p_document.pageWidth - kMargin + kTolerance) << placed.text;
            EXPECT_GE(placed.run->y, kMargin) << placed.text;
            // The run's top is taken as its baseline plus its font size.
            EXPECT_LE(placed.run->y + placed.run->size, p_document.pageHeight - kMargin + kTolerance) << placed.text;
        }
    }

    std::unique_ptr<FontFileShaper> m_shaper;
};

TEST_F(MessageLayoutTest, HeaderIsATableWithShadedBoldLabels) {
    MessageLayoutInput input;
    std::string longSubject;
    // Forty numbered words, far more than one line of the value column holds, so this row must
    // wrap over several lines.
    for (int i = 0; i < 40; ++i) longSubject += "subject" + std::to_string(i) + " ";
    input.header = {{"From", "Ann Example <ann@example.org>"}, {"Subject", longSubject}, {"Date", "Tue, 5 Mar 2024"}};
    input.body = "Hello.";
    const Document document = LayOut(input);
    ASSERT_EQ(document.pages.size(), 1u);
    const Page& page = document.pages[0];

    // One shaded label cell per row, stacked from the top margin down.
    ASSERT_EQ(page.fills.size(), 3u);
    // Starting at the top margin, each fill's top must equal the bottom of the fill above it, so
    // the rows stack with no gaps between them.
    double top = document.pageHeight - kMargin;
    for (const Fill& fill : page.fills) {
        EXPECT_NEAR(fill.box.x, kMargin, kTolerance);
        EXPECT_NEAR(fill.box.y + fill.box.height, top, kTolerance);
        // The label column stays narrower than half the content width.
        EXPECT_LT(fill.box.width, (document.pageWidth - 2 * kMargin) / 2);
        // A light shade: red above 0.8 but below 1, so it is neither dark nor white.
        EXPECT_GT(fill.color.r, 0.8);
        EXPECT_LT(fill.color.r, 1.0);
        top = fill.box.y;
    }
    // The long subject wraps, so its row is the tallest.
    EXPECT_GT(page.fills[1].box.height, 2 * page.fills[0].box.height);
    // At least four border rules for each of the three rows.
    EXPECT_GE(page.rules.size(), 3u * 4);

    // Labels in the bold face inside their shaded cells; values beside them.
    const std::vector<Placed> runs = ContentRuns(document);
    std::map<std::string, int> labelFont;
    for (const Placed& placed : runs) {
        // A run counts as a label when it starts left of a shaded cell's right edge and its
        // baseline lies inside that cell's height. Keying by text gives one entry per distinct
        // label.
        for (size_t r = 0; r < page.fills.size(); ++r) {
            const Box& cell = page.fills[r].box;
            if (placed.left < cell.x + cell.width && placed.run->y > cell.y && placed.run->y < cell.y + cell.height)
                labelFont[placed.text] = placed.run->font;
        }
    }
    ASSERT_EQ(labelFont.size(), 3u);
    ASSERT_TRUE(labelFont.count("Subject"));
    // The bold face's index is found from the Subject label, then confirmed through the registered
    // font's PostScript name.
    const int boldFont = labelFont["Subject"];
    EXPECT_NE(document.fonts[size_t(boldFont)].postScriptName.find("Bold"), std::string::npos);
    std::string values;
    // Every run not in the bold face is a header value or the body, in drawing order. Getting the
    // wrapped subject back whole, trailing space included, shows that wrapping loses and repeats
    // nothing.
    for (const Placed& placed : runs)
        if (placed.run->font != boldFont) values += placed.text;
    EXPECT_EQ(values, "Ann Example <ann@example.org>" + longSubject + "Tue, 5 Mar 2024" + "Hello.");
    ExpectWithinMargins(document);

    // The body starts below the table.
    for (const Placed& placed : runs) {
        if (placed.text == "Hello.") {
            // Body baseline below the bottom edge of the last label cell.
            EXPECT_LT(placed.run->y, page.fills.back().box.y);
        }
    }
}

TEST_F(MessageLayoutTest, GlyphTextGivesBackTheBody) {
    // Each case: the body, and the lines a reader should see.
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"line ends kept", "one\r\ntwo\nthree", {"one", "two", "three"}},
        {"blank lines kept", "a\n\n\nb\n", {"a", "", "", "b"}},
        {"tabs to stops", "a\tb", {"a       b"}},
        {"controls dropped", std::string("a\x01" "b\x7F" "c"), {"abc"}},
        {"broken UTF-8 shown", "x\xC3(y", {"x\xEF\xBF\xBD(y"}},
        {"accents and Greek", "Caf\xC3\xA9 \xCE\xB1\xCE\xB2\xCE\xB3", {"Caf\xC3\xA9 \xCE\xB1\xCE\xB2\xCE\xB3"}},
    };
    // The distance between two baselines of body text.
    MessageLayoutInput twoLines;
    // Two one-character lines give the baseline pitch that turns gaps into counts of blank lines
    // below.
    twoLines.body = "x\ny";
    const Document referenceDocument = LayOut(twoLines);
    const std::vector<Placed> reference = ContentRuns(referenceDocument);
    ASSERT_EQ(reference.size(), 2u);
    const double pitch = reference[0].run->y - reference[1].run->y;
    ASSERT_GT(pitch, 10);
    ASSERT_LT(pitch, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageLayoutInput input;
        input.body = c.body;
        const Document document = LayOut(input);
        std::vector<std::string> lines;
        // Blank lines have no runs: count them from the gaps between baselines.
        const std::vector<Placed> runs = ContentRuns(document);
        // A y of -1 marks that no run has been seen yet; content baselines always lie above the
        // margin.
        double previousY = -1;
        for (const Placed& placed : runs) {
            if (previousY >= 0 && placed.run->y != previousY) {
                // Rounds to the nearest whole number of pitches. A drop of three pitches gives
                // gaps = 3, so two blank lines go in before the new line.
                const int gaps = int((previousY - placed.run->y) / pitch + 0.5);
                for (int g = 1; g < gaps; ++g) lines.emplace_back();
            }
            // A run on the same baseline as the one before adds to the current line instead of
            // starting another.
            if (placed.run->y != previousY) lines.emplace_back();
            lines.back() += placed.text;
            previousY = placed.run->y;
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(MessageLayoutTest, LongLinesWrapAtSpacesWithinTheMargins) {
    std::string paragraph;
    // 120 numbered words plus "end", several lines' worth, each word ending in the space the
    // layout may break at.
    for (int i = 0; i < 120; ++i) paragraph += "word" + std::to_string(i) + " ";
    paragraph += "end";
    MessageLayoutInput input;
    input.body = paragraph;
    const Document document = LayOut(input);
    const std::vector<Placed> runs = ContentRuns(document);
    const std::vector<std::string> lines = LineTexts(runs);
    ASSERT_GT(lines.size(), 5u);
    // Every wrapped line ends after a space and starts with a whole word.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        // Every line but the last ends in a space, and the next line begins a whole word: rfind
        // with position 0 is a starts-with test.
        EXPECT_EQ(lines[i].back(), ' ') << lines[i];
        EXPECT_EQ(lines[i + 1].rfind("word", 0) == 0 || lines[i + 1] == "end", true) << lines[i + 1];
    }
    EXPECT_EQ(Joined(runs), paragraph);
    ExpectWithinMargins(document);
    // The lines are filled: the next line's first word would not have fitted.
    const double width = document.pageWidth - 2 * kMargin;
    // Shape registers fonts in the document it is given, so measuring uses a scratch document
    // rather than the one under test.
    Document scratch;
    auto measure = [&](const std::string& p_text) {
        double w = 0;
        // Measures at size 10, taken to be the body text size.
        for (const ShapedCluster& cluster : m_shaper->Shape(p_text, 10, false, scratch).clusters) w += cluster.width;
        return w;
    };
    // Each line is expected to be a single run here, so runs[i] is the i-th line.
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        // The next line's first word, cut at its first space.
        const std::string next = runs[i + 1].text.substr(0, runs[i + 1].text.find(' '));
        // Adding a space and that word to this line's width must overrun the content width, or the
        // word should have stayed on this line.
        EXPECT_GT(runs[i].right - runs[i].left + measure(" " + next), width) << lines[i];
    }
}

TEST_F(MessageLayoutTest, AWordLongerThanTheLineBreaksInside) {
    // 400 capital W's are far wider than the content width, so the word must be broken inside at
    // least three times.
    const std::string word(400, 'W');
    MessageLayoutInput input;
    input.body = "short " + word + " tail";
    const Document document = LayOut(input);
    const std::vector<Placed> runs = ContentRuns(document);
    const std::vector<std::string> lines = LineTexts(runs);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "short ");  // the long word starts on a line of its own
    // Joined text equals the input, so no hyphen or other character is added at the breaks inside
    // the word.
    EXPECT_EQ(Joined(runs), input.body);
    ExpectWithinMargins(document);
}

TEST_F(MessageLayoutTest, PagesBreakBetweenLinesAndCarryNumberedFooters) {
    MessageLayoutInput input;
    // Each line ends in a newline, so the body holds exactly 200 lines, enough for at least three
    // pages.
    for (int i = 1; i <= 200; ++i) input.body += "Line " + std::to_string(i) + "\n";
    const Document document = LayOut(input);
    ASSERT_GE(document.pages.size(), 3u);
    ExpectWithinMargins(document);

    // Every line once, in order, none split.
    const std::vector<std::string> lines = LineTexts(ContentRuns(document));
    // A line split across a page break, or drawn twice, would change this count or the texts
    // below.
    ASSERT_EQ(lines.size(), 200u);
    for (int i = 1; i <= 200; ++i) EXPECT_EQ(lines[size_t(i - 1)], "Line " + std::to_string(i));

    // Pages are filled: the first page's last line sits near the bottom margin.
    double lowest = document.pageHeight;
    for (const Placed& placed : ContentRuns(document))
        if (placed.page == 0) lowest = std::min(lowest, placed.run->y);
    EXPECT_LT(lowest, kMargin + 30);

    // N in "Page n of N" is the final page count, the same on every page.
    const std::string count = std::to_string(document.pages.size());
    for (size_t p = 0; p < document.pages.size(); ++p) {
        std::vector<std::string> footers;
        for (const Placed& placed : Runs(document))
            if (placed.page == p && placed.run->y < kMargin) footers.push_back(placed.text);
        ASSERT_EQ(footers.size(), 1u) << "page " << p + 1;
        EXPECT_EQ(footers[0], "Page " + std::to_string(p + 1) + " of " + count);
        EXPECT_GT(footers[0].size(), 0u);
    }
}

TEST_F(MessageLayoutTest, ARowTallerThanAPageSplitsBetweenLines) {
    MessageLayoutInput input;
    std::string value;
    // 120 newline-separated lines in one header value, taller than a page, so the row must
    // continue on the next page.
    for (int i = 1; i <= 120; ++i) value += "Received line " + std::to_string(i) + "\n";
    input.header = {{"Subject", "Small"}, {"Received", value}};
    input.body = "Body";
    const Document document = LayOut(input);
    ASSERT_GE(document.pages.size(), 2u);
    ExpectWithinMargins(document);
    // The value column's lines, without the labels beside them.
    std::vector<Placed> values;
    // Runs that start more than 8 points right of the margin are taken as the value column; labels
    // start nearer the margin.
    for (const Placed& placed : ContentRuns(document))
        if (placed.left > kMargin + 2 * 4) values.push_back(placed);
    const std::vector<std::string> lines = LineTexts(values);
    // Next counts matching lines in order; ending at 121 means all 120 appear once each, in order
    // and unsplit.
    int next = 1;
    for (const std::string& line : lines) {
        if (line.rfind("Received line ", 0) == 0) {
            EXPECT_EQ(line, "Received line " + std::to_string(next++));
        }
    }
    EXPECT_EQ(next, 121);
    // The row's cells continue on the next page, shaded there as well.
    EXPECT_FALSE(document.pages[1].fills.empty());
    // No fill reaches below the bottom margin, so the shading of the split row breaks with its
    // text instead of overflowing the page.
    for (const Page& page : document.pages)
        for (const Fill& fill : page.fills) EXPECT_GE(fill.box.y, kMargin - kTolerance);
}

TEST_F(MessageLayoutTest, AttachmentsAreListedWithMarksOnEmbeddedOnes) {
    MessageLayoutInput input;
    input.body = "See the files.";
    // Each entry gives a name, a size in bytes, an index into the document's files or -1 for none,
    // and an error text. Sizes read like 12345 / 1024 = 12.06, shown as "12.1 KB", 3 * 1024 * 1024
    // as "3.0 MB", and 99 as "99 bytes".
    input.attachments = {{"report.pdf", 12345, 0, ""},
                         {"broken.zip", 99, -1, "could not be read"},
                         {"photo.jpg", 3 * 1024 * 1024, 1, ""}};
    // Two placeholder files give the indices 0 and 1 that the first and third entries use.
    const Document document = LayOut(input, 2);
    const std::vector<Placed> runs = ContentRuns(document);
    const std::vector<std::string> lines = LineTexts(runs);
    // The list follows the body under an "Attachments" heading, and an entry's error text follows
    // a separator.
    const std::vector<std::string> expected = {"See the files.", "Attachments", "report.pdf (12.1 KB)",
                                               "broken.zip (99 bytes) \xE2\x80\x94 could not be read",
                                               "photo.jpg (3.0 MB)"};
    EXPECT_EQ(lines, expected);

    // The marks are on the last page, where the list is drawn.
    const Page& page = document.pages.back();
    // Only entries with a file index of 0 or more get a mark; the unreadable one with -1 gets
    // none.
    ASSERT_EQ(page.attachmentMarks.size(), 2u);
    const std::vector<std::pair<std::string, int>> marked = {{"report.pdf (12.1 KB)", 0}, {"photo.jpg (3.0 MB)", 1}};
    for (size_t m = 0; m < marked.size(); ++m) {
        const AttachmentMark& mark = page.attachmentMarks[m];
        EXPECT_EQ(mark.file, marked[m].second);
        // The mark covers its entry's text and nothing of the other entries.
        for (const Placed& placed : runs) {
            // Vertically a mark holds only its own entry's baseline, and horizontally it spans
            // that entry's whole text.
            const bool inside = placed.run->y > mark.area.y && placed.run->y < mark.area.y + mark.area.height;
            EXPECT_EQ(inside, placed.text == marked[m].first) << placed.text;
            if (inside) {
                EXPECT_LE(mark.area.x, placed.left + kTolerance);
                EXPECT_GE(mark.area.x + mark.area.width, placed.right - kTolerance);
            }
        }
    }
}

TEST_F(MessageLayoutTest, AddressesBecomeLinks) {
    struct Case {
        std::string body;
        std::vector<std::string> uris;
    };
    const std::vector<Case> cases = {
        {"Go to https://example.org/a?b=1, then http://x.test.", {"https://example.org/a?b=1", "http://x.test"}},
        {"Mail ann.lee+tag@mail.example.com or mailto:bob@example.net!",
         {"mailto:ann.lee+tag@mail.example.com", "mailto:bob@example.net"}},
        {"No links: ftp://example.org, user@localhost, @handle, javascript:alert(1)", {}},
        {"(https://example.org/\xC3\xA9t\xC3\xA9)", {"https://example.org/%C3%A9t%C3%A9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        MessageLayoutInput input;
        input.body = c.body;
        const Document document = LayOut(input);
        std::vector<std::string> uris;
        for (const LinkArea& link : document.pages[0].links) {
            uris.push_back(link.uri);
            // Each link area must be big enough to click.
            EXPECT_GT(link.area.width, 10);
            EXPECT_GT(link.area.height, 5);
        }
        EXPECT_EQ(uris, c.uris);
    }
}

TEST_F(MessageLayoutTest, RightToLeftParagraphsAlignRight) {
    // Hebrew "shalom olam", then a left-to-right line.
    MessageLayoutInput input;
    input.body = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\nLeft";
    const Document document = LayOut(input);
    const std::vector<Placed> runs = ContentRuns(document);
    ASSERT_GE(runs.size(), 2u);
    // Extremes over the Hebrew runs, started at values that any real edge replaces.
    double hebrewRight = 0, hebrewLeft = 1e9;
    std::string visual;
    for (const Placed& placed : runs) {
        if (placed.text == "Left") {
            // The left-to-right line keeps to the left margin.
            EXPECT_NEAR(placed.left, kMargin, kTolerance);
            continue;
        }
        hebrewRight = std::max(hebrewRight, placed.right);
        hebrewLeft = std::min(hebrewLeft, placed.left);
        visual += placed.text;
    }
    // The Hebrew line ends at the right margin and, being short, starts past the page's middle.
    EXPECT_NEAR(hebrewRight, document.pageWidth - kMargin, kTolerance);
    EXPECT_GT(hebrewLeft, document.pageWidth / 2);
    // Drawn left to right, the second word comes first, each reversed.
    EXPECT_EQ(visual, "\xD7\x9D\xD7\x9C\xD7\x95\xD7\xA2 \xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9");
}

TEST_F(MessageLayoutTest, WrappedRightToLeftLinesAlignRightInReadingOrder) {
    std::string paragraph;
    // Sixty copies of a two-word phrase, each followed by a space, so the paragraph wraps over
    // several lines.
    for (int i = 0; i < 60; ++i) paragraph += "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D ";
    MessageLayoutInput input;
    input.body = paragraph;
    const Document document = LayOut(input);
    ExpectWithinMargins(document);
    // Per line, glyph by glyph from the right: the text in reading order.
    std::vector<std::pair<double, std::vector<std::string>>> lines;  // baseline, clusters drawn left to right
    // Right edge per baseline, keyed by the exact y the runs share.
    std::map<double, double> rightEdge;
    for (const Placed& placed : ContentRuns(document)) {
        if (lines.empty() || lines.back().first != placed.run->y) lines.push_back({placed.run->y, {}});
        for (const Glyph& glyph : placed.run->glyphs) lines.back().second.push_back(glyph.text);
        double& right = rightEdge[placed.run->y];
        right = std::max(right, placed.right);
    }
    ASSERT_GT(lines.size(), 3u);
    std::string reading;
    for (auto& [y, clusters] : lines) {
        EXPECT_NEAR(rightEdge[y], document.pageWidth - kMargin, kTolerance);
        // Reversing each line's clusters turns drawing order back into reading order; joined line
        // by line, the result must equal the source paragraph.
        for (auto it = clusters.rbegin(); it != clusters.rend(); ++it) reading += *it;
    }
    EXPECT_EQ(reading, paragraph);
}

TEST(ReorderByLevels, FollowsRuleL2) {
    struct Case {
        std::vector<int> levels;
        std::vector<int> order;
    };
    // The result lists logical indices in visual order. For {0, 1, 2, 1, 0}, level 2 reverses
    // index 2 alone, then level 1 reverses indices 1 to 3, giving {0, 3, 2, 1, 4}.
    const std::vector<Case> cases = {
        {{}, {}},
        {{0, 0, 0}, {0, 1, 2}},
        {{1, 1, 1}, {2, 1, 0}},
        {{0, 1, 1, 0}, {0, 2, 1, 3}},
        {{1, 2, 2, 1}, {3, 1, 2, 0}},  // numbers inside right-to-left text keep their order
        {{0, 1, 2, 1, 0}, {0, 3, 2, 1, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReorderByLevels(c.levels), c.order);
}

TEST(FontFileShaper, LeavesOutFacesItCannotUse) {
    // Bytes that are no font, a missing file and face 3 of a single-font file all fail; only the
    // last face is usable.
    std::vector<FontFace> faces = {FontFace{"", "not a font", 0}, LoadFontFile("/nonexistent/font.ttf"),
                                   LoadFontFile(kRegular, 3), LoadFontFile(kRegular)};
    FontFileShaper shaper(std::move(faces));
    EXPECT_EQ(shaper.UsableFaces(false), 1u);
    Document document;
    const ShapedParagraph shaped = shaper.Shape("Ab", 10, false, document);
    // Shaping registers the used face in the document on first use.
    ASSERT_EQ(document.fonts.size(), 1u);
    EXPECT_EQ(document.fonts[0].postScriptName, "DejaVuSans");
    ASSERT_EQ(shaped.clusters.size(), 2u);
    for (const ShapedCluster& cluster : shaped.clusters) {
        ASSERT_EQ(cluster.glyphs.size(), 1u);
        EXPECT_NE(cluster.glyphs[0].id, 0);
        // At size 10 each Latin glyph is wider than 3 and narrower than 10 points.
        EXPECT_GT(cluster.width, 3);
        EXPECT_LT(cluster.width, 10);
    }
    // Shaping again for the same document registers the font once.
    (void)shaper.Shape("cd", 12, false, document);
    EXPECT_EQ(document.fonts.size(), 1u);
}

}  // namespace
}  // namespace qm::pdf
