// The PDF file writer's own pieces: the syntax helpers, the TrueType
// subsetter, the sRGB profile and the written file's determinism and safety.
// What independent readers make of the files is checked by check_pdf.py.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/pdf/IccProfile.h"
#include "platform/pdf/PdfObjects.h"
#include "platform/pdf/PdfWriter.h"
#include "platform/pdf/TrueTypeSubset.h"
#include "tests/platform/pdf/SampleDocuments.h"

namespace {

using qmtest::pdf::Be;

// Built on first use and shared by every test in the process, so the fonts are read only once.
const qmtest::pdf::Fonts& TestFonts() {
    static const qmtest::pdf::Fonts s_fonts;
    return s_fonts;
}

// A glyph whose first header byte has its high bit set has a negative contour count, which marks a
// composite glyph; a glyph header takes 10 bytes.
bool Composite(std::string_view p_sGlyph) { return p_sGlyph.size() >= 10 && (p_sGlyph[0] & 0x80); }

// The checksums of an sfnt file: each table's and the whole file's.
void ExpectChecksumsRight(const std::string& p_sFont) {
    // Sums big-endian 32-bit words, padding the last partial word with zeros; the total wraps
    // modulo 2^32.
    auto sum = [](std::string_view p_s) {
        uint32_t total = 0;
        for (size_t i = 0; i < p_s.size(); i += 4) {
            std::string word(p_s.substr(i, 4));
            word.resize(4, '\0');
            total += Be(word, 0, 4);
        }
        return total;
    };
    // The table count sits at offset 4; 16-byte records start at 12 and hold the tag, checksum,
    // offset and length.
    const uint32_t tables = Be(p_sFont, 4, 2);
    for (uint32_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * i;
        const std::string tag = p_sFont.substr(record, 4);
        std::string bytes = p_sFont.substr(Be(p_sFont, record + 8, 4), Be(p_sFont, record + 12, 4));
        // The head table's whole-file adjustment, at its offset 8, counts as zero when that
        // table's own checksum is taken.
        if (tag == "head") bytes.replace(8, 4, 4, '\0');
        EXPECT_EQ(sum(bytes), Be(p_sFont, record + 4, 4)) << tag;
    }
    // The whole file sums to the sfnt format's fixed constant only when head's adjustment was
    // written from all the other sums.
    EXPECT_EQ(sum(p_sFont), 0xB1B0AFBAu);
}

TEST(PdfObjects, NumbersAreShortAndLocaleFree) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"},     {12.5, "12.5"},         {-3, "-3"},      {0.0004, "0"}, {0.0006, "0.001"},
                 {-0.25, "-0.25"}, {595.276, "595.276"}, {1e300, "1000000000"}, {-1.0 / 0.0, "0"}};
    for (const auto& c : cases) EXPECT_EQ(qm::pdf::Num(c.value), c.text) << c.value;
}

TEST(PdfObjects, NamesAndStringsAreEscaped) {
    EXPECT_EQ(qm::pdf::NameToken("message/rfc822"), "/message#2Frfc822");
    // Delimiters, spaces and '#' become '#' plus two hex digits.
    EXPECT_EQ(qm::pdf::NameToken("a b#(c)"), "/a#20b#23#28c#29");
    EXPECT_EQ(qm::pdf::TextString("Report (final) \\ x"), "(Report \\(final\\) \\\\ x)");
    // Text that is not plain printable ASCII becomes UTF-16BE hex after the FEFF mark.
    EXPECT_EQ(qm::pdf::TextString("Zo\xC3\xAB"), "<FEFF005A006F00EB>");
    EXPECT_EQ(qm::pdf::TextString("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>");  // a surrogate pair
    EXPECT_EQ(qm::pdf::TextString("a\tb"), "<FEFF006100090062>");      // control characters are not ASCII-safe
    // The tab, the CR and the LF each become a space, and the invalid byte becomes the UTF-8
    // replacement character.
    EXPECT_EQ(qm::pdf::CleanText("a\tb\r\nc\xFF"), "a b  c\xEF\xBF\xBD");
}

TEST(PdfObjects, IsoTimesBecomePdfAndXmpDates) {
    const struct {
        const char* iso;
        const char* pdf;
        const char* xmp;
    } cases[] = {
        {"2024-03-05T14:07:00+01:00", "D:20240305140700+01'00'", "2024-03-05T14:07:00+01:00"},
        {"2023-11-20T09:30:00Z", "D:20231120093000Z", "2023-11-20T09:30:00Z"},
        {"2023-11-20T09:30-0530", "D:20231120093000-05'30'", "2023-11-20T09:30:00-05:30"},
        {"2023-11-20 09:30:15.250+02:00", "D:20231120093015+02'00'", "2023-11-20T09:30:15+02:00"},
        {"2023-11-20", "D:20231120", "2023-11-20"},
        {"", "", ""},
        {"not a date", "", ""},
        {"2023-13-20T09:30:00Z", "", ""},
        {"2023-11-20T09:30:00+01:00 trailing", "", ""},
    };
    for (const auto& c : cases) {
        const qm::pdf::DateForms forms = qm::pdf::ParseIsoTime(c.iso);
        EXPECT_EQ(forms.pdf, c.pdf) << c.iso;
        EXPECT_EQ(forms.xmp, c.xmp) << c.iso;
    }
}

TEST(TrueTypeSubset, KeepsUsedGlyphsAndComponentsOnly) {
    const auto& fonts = TestFonts();
    const qm::pdf::TrueTypeFont font(fonts.latin.Bytes());
    // A precomposed letter that the font draws from two other glyphs.
    uint16_t composite = 0;
    // Tries several precomposed letters and keeps the first that is stored as a composite.
    for (char32_t c : {U'\u00E9', U'\u00C5', U'\u00F6', U'\u01FA'}) {
        if (Composite(font.GlyphData(fonts.latin.Glyph(c)))) {
            composite = fonts.latin.Glyph(c);
            break;
        }
    }
    ASSERT_NE(composite, 0) << "DejaVu Sans has no composite among the letters tried";
    const std::vector<uint16_t> components = font.Components(composite);
    ASSERT_GE(components.size(), 2u);
    const uint16_t simple = fonts.latin.Glyph(U'A'), unused = fonts.latin.Glyph(U'Z');
    ASSERT_FALSE(font.GlyphData(unused).empty());

    // Glyph ids keep their numbers in the subset: count is the highest kept id plus one, and
    // glyphs not kept stay as empty entries.
    const std::string subset = font.Subset({composite, simple}, "DejaVuSans");
    ExpectChecksumsRight(subset);
    const qm::pdf::TrueTypeFont again(subset);
    uint16_t highest = std::max(composite, simple);
    for (uint16_t component : components) highest = std::max(highest, component);
    EXPECT_EQ(again.GlyphCount(), highest + 1);
    std::set<uint16_t> kept = {0, composite, simple};
    kept.insert(components.begin(), components.end());
    for (uint16_t glyph = 0; glyph < again.GlyphCount(); ++glyph) {
        if (kept.count(glyph)) {
            const std::string_view original = font.GlyphData(glyph);
            // Only a prefix is compared, as a glyph's data in the subset may carry padding.
            EXPECT_EQ(again.GlyphData(glyph).substr(0, original.size()), original) << glyph;
            EXPECT_EQ(again.Advance(glyph), font.Advance(glyph)) << glyph;
        } else {
            EXPECT_TRUE(again.GlyphData(glyph).empty()) << glyph;
        }
    }
    EXPECT_EQ(again.UnitsPerEm(), font.UnitsPerEm());
    EXPECT_LT(subset.size(), 20000u);  // the whole font is 700 KB
}

TEST(TrueTypeSubset, ReadsTheChosenFaceOfACollection) {
    const auto& fonts = TestFonts();
    const qm::pdf::TrueTypeFont font(fonts.cjk.Bytes(), 0);
    const uint16_t glyph = fonts.cjk.Glyph(U'\u4E2D');  // 中
    ASSERT_NE(glyph, 0);
    const std::string subset = font.Subset({glyph}, "WenQuanYiZenHei");
    ExpectChecksumsRight(subset);
    // A face taken from a collection comes out as a single font with version 0x00010000.
    EXPECT_EQ(subset.substr(0, 4), std::string("\0\1\0\0", 4));  // a single font, not a collection
    const qm::pdf::TrueTypeFont again(subset);
    EXPECT_EQ(again.GlyphData(glyph).substr(0, font.GlyphData(glyph).size()), font.GlyphData(glyph));
    // The collection has fewer than 41 faces, so index 40 throws.
    EXPECT_THROW(qm::pdf::TrueTypeFont(fonts.cjk.Bytes(), 40), std::runtime_error);
}

TEST(TrueTypeSubset, RefusesFontsWithoutTrueTypeOutlines) {
    // An OpenType font with PostScript outlines, and a TrueType-tagged file
    // whose outlines are a 'CFF ' table: each refused with a reason.
    std::string otto("OTTO\0\1\0\0\0\0\0\0", 12);
    std::string cff("\0\1\0\0\0\1\0\0\0\0\0\0CFF \0\0\0\0\0\0\0\x1c\0\0\0\4abcd", 32);
    // Both must be refused with a runtime_error whose message names CFF.
    for (const std::string& bytes : {otto, cff}) {
        try {
            qm::pdf::TrueTypeFont font(bytes);
            ADD_FAILURE() << "a font without glyf was read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("CFF"), std::string::npos) << e.what();
        }
    }
}

TEST(TrueTypeSubset, DamagedFontsRaiseInsteadOfReadingPastTheEnd) {
    const std::string& whole = TestFonts().latin.Bytes();
    // Cut inside the header, the table directory and the tables; each length must throw and none
    // may read past the end.
    for (size_t length : {0u, 11u, 100u, 400u, 5000u}) {
        EXPECT_THROW(qm::pdf::TrueTypeFont(whole.substr(0, length)), std::runtime_error) << length;
    }
    // The glyph data cut short: the directory reads, the outline table does not.
    std::string cut = whole.substr(0, whole.size() / 2);
    EXPECT_THROW(
        {
            const qm::pdf::TrueTypeFont font(cut);
            font.Subset({100, 2000}, "x");
        },
        std::runtime_error);
}

TEST(IccProfile, IsAWellFormedSrgbDisplayProfile) {
    const std::string profile = qm::pdf::SrgbIccProfile();
    // The profile's first word holds its own length.
    EXPECT_EQ(Be(profile, 0, 4), profile.size());
    EXPECT_EQ(profile.substr(12, 12), "mntrRGB XYZ ");
    EXPECT_EQ(profile.substr(36, 4), "acsp");
    // The tag count sits at offset 128, followed by 12-byte entries holding a signature, an offset
    // and a size.
    const uint32_t tags = Be(profile, 128, 4);
    std::set<std::string> names;
    for (uint32_t i = 0; i < tags; ++i) {
        const size_t at = 132 + 12 * i;
        names.insert(profile.substr(at, 4));
        EXPECT_LE(Be(profile, at + 4, 4) + Be(profile, at + 8, 4), profile.size());
        EXPECT_EQ(Be(profile, at + 4, 4) % 4, 0u);
        if (profile.substr(at, 4) == "rXYZ") {
            // The red colorant adapted to D50, as the standard's published profile gives it.
            const size_t data = Be(profile, at + 4, 4);
            // XYZ values follow an 8-byte type header as signed 16.16 fixed-point numbers, divided
            // here by 65536.
            EXPECT_NEAR(static_cast<int32_t>(Be(profile, data + 8, 4)) / 65536.0, 0.4361, 0.0005);
            EXPECT_NEAR(static_cast<int32_t>(Be(profile, data + 12, 4)) / 65536.0, 0.2225, 0.0005);
            EXPECT_NEAR(static_cast<int32_t>(Be(profile, data + 16, 4)) / 65536.0, 0.0139, 0.0005);
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"desc", "cprt", "wtpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"}));
    // Two calls give identical bytes.
    EXPECT_EQ(profile, qm::pdf::SrgbIccProfile());
}

TEST(PdfWriter, SameDocumentGivesSameBytesAndOtherContentAnotherId) {
    for (const auto& sample : qmtest::pdf::Samples(TestFonts())) {
        // Writing one document twice must give identical bytes.
        const std::string first = qm::pdf::WritePdf(sample.document);
        EXPECT_EQ(first, qm::pdf::WritePdf(sample.document)) << sample.name;
        EXPECT_EQ(first.substr(0, 9), "%PDF-1.7\n") << sample.name;
        auto changed = sample.document;
        changed.info.title += "!";
        const std::string second = qm::pdf::WritePdf(changed);
        // From the trailer's /ID to the end of the file; changing only the title must change it,
        // so the ID depends on content.
        const auto id = [](const std::string& p_s) { return p_s.substr(p_s.find("/ID [")); };
        EXPECT_NE(id(first), id(second)) << sample.name;
    }
}

TEST(PdfWriter, WritesOnlyWebAndMailLinks) {
    qm::pdf::Document document;
    const struct {
        const char* uri;
        bool kept;
    } cases[] = {{"https://example.org/", true}, {"HTTP://EXAMPLE.ORG/", true}, {"mailto:a@example.org", true},
                 {"javascript:alert(1)", false}, {"file:///c:/windows/system32/calc.exe", false},
                 {"  http://padded.example/", false}, {"", false}, {"launch:x", false}};
    qm::pdf::Page page;
    for (const auto& c : cases) page.links.push_back({{10, 10, 50, 10}, c.uri});
    document.pages.push_back(page);
    const std::string bytes = qm::pdf::WritePdf(document);
    size_t links = 0;
    for (size_t at = 0; (at = bytes.find("/Subtype /Link", at)) != std::string::npos; ++at) ++links;
    size_t expected = 0;
    for (const auto& c : cases) {
        expected += c.kept;
        // An empty URI is skipped here, as "()" could match other text in the file.
        if (*c.uri) {
            EXPECT_EQ(bytes.find(std::string("(") + c.uri + ")") != std::string::npos, c.kept) << c.uri;
        }
    }
    EXPECT_EQ(links, expected);
    EXPECT_EQ(bytes.find("/JavaScript"), std::string::npos);
    EXPECT_EQ(bytes.find("/Launch"), std::string::npos);
}

TEST(PdfWriter, PageSizesOutsideWhatReadersTakeBecomeA4) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double width, height;
        const char* mediaBox;
    } cases[] = {{612, 792, "[0 0 612 792]"},           {0, 792, "[0 0 595.276 792]"},
                 {nan, -1, "[0 0 595.276 841.89]"},      {20000, 3, "[0 0 595.276 3]"},
                 {14400, 2.5, "[0 0 14400 841.89]"}};
    for (const auto& c : cases) {
        qm::pdf::Document document;
        document.pageWidth = c.width;
        document.pageHeight = c.height;
        const std::string bytes = qm::pdf::WritePdf(document);
        EXPECT_NE(bytes.find(std::string("/MediaBox ") + c.mediaBox), std::string::npos) << c.mediaBox;
    }
}

TEST(PdfWriter, RefusesRunsOfMissingFontsAndGlyphs) {
    const auto& fonts = TestFonts();
    qm::pdf::Document document;
    document.fonts.push_back(qmtest::pdf::Face(fonts.latin, "DejaVuSans"));
    qm::pdf::Page page;
    // The run names font 1, but only font 0 exists.
    page.runs.push_back(qmtest::pdf::Run(fonts.latin, 1, 10, 0, 0, "x"));
    document.pages.push_back(page);
    EXPECT_THROW(qm::pdf::WritePdf(document), std::runtime_error);
    document.pages[0].runs[0].font = 0;
    // A glyph id past the font's glyph count must also throw.
    document.pages[0].runs[0].glyphs[0].id = 65000;
    EXPECT_THROW(qm::pdf::WritePdf(document), std::runtime_error);
    // A font starting with OTTO must be refused with a message that names both the font and CFF.
    document.fonts[0].fileBytes = std::make_shared<const std::string>("OTTO" + std::string(100, '\0'));
    document.pages[0].runs[0].glyphs[0].id = 3;
    try {
        qm::pdf::WritePdf(document);
        ADD_FAILURE() << "a CFF font was embedded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("DejaVuSans"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("CFF"), std::string::npos) << e.what();
    }
}

}  // namespace
