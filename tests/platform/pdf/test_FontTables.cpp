// The font file reader over the system's own fonts: single files and the
// faces of a collection, with the PostScript names fontconfig's fc-query
// gives for them; a face without TrueType outlines is not usable; broken
// files read as faces without tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pdf/FontTables.h"
#include "platform/pdf/TextShaper.h"

namespace qm::pdf {
namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kZenHei[] = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

TEST(FontTables, ReadsFilesAndCollectionFaces) {
    struct Case {
        const char* path;
        uint32_t index;
        const char* postScriptName;  // as fc-query --format '%{postscriptname}' gives it
        uint32_t collectionFaces;
        uint32_t character;          // one the face has
    };
    const std::vector<Case> cases = {
        {kDejaVu, 0, "DejaVuSans", 0, 0x05D0},
        {kZenHei, 0, "WenQuanYiZenHei", 3, 0x4F60},
        {kZenHei, 1, "WenQuanYiZenHeiMono", 3, 0x4F60},
        {kZenHei, 2, "WenQuanYiZenHeiSharp", 3, 0x4F60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " #" + std::to_string(c.index));
        const FontFace face = LoadFontFile(c.path, c.index);
        ASSERT_FALSE(face.fileBytes.empty());
        EXPECT_EQ(FontTables::CollectionFaces(face.fileBytes), c.collectionFaces);
        FontTables tables;
        ASSERT_TRUE(tables.Open(face.fileBytes, c.index));
        EXPECT_TRUE(tables.Usable());
        EXPECT_EQ(tables.PostScriptName(), c.postScriptName);
        EXPECT_GE(tables.UnitsPerEm(), 256);
        EXPECT_GT(tables.Ascender(), 0);
        EXPECT_LT(tables.Descender(), 0);
        for (const uint32_t code : {uint32_t('A'), c.character}) {
            const uint16_t glyph = tables.GlyphFor(code);
            EXPECT_NE(glyph, 0) << code;
            EXPECT_LT(glyph, tables.GlyphCount());
            EXPECT_GT(tables.Advance(glyph), 0);
            EXPECT_LT(tables.Advance(glyph), 2 * tables.UnitsPerEm());
        }
        EXPECT_EQ(tables.GlyphFor(0x10FFFD), 0);  // private use: no font here has it
        // A face past the collection's end, or an index into a single file, is no face.
        EXPECT_FALSE(FontTables().Open(face.fileBytes, c.collectionFaces == 0 ? 1 : c.collectionFaces));
    }
}

TEST(FontTables, OnlyTrueTypeOutlinesAreUsable) {
    const FontFace face = LoadFontFile(kDejaVu);
    ASSERT_FALSE(face.fileBytes.empty());
    // The same file with its 'glyf' table renamed, as a font with CFF outlines has none.
    std::string renamed = face.fileBytes;
    const size_t tables = (uint8_t(renamed[4]) << 8) | uint8_t(renamed[5]);
    bool found = false;
    for (size_t i = 0; i < tables; ++i) {
        if (renamed.compare(12 + 16 * i, 4, "glyf") == 0) {
            renamed.replace(12 + 16 * i, 4, "CFF ");
            found = true;
        }
    }
    ASSERT_TRUE(found);
    FontTables cff;
    ASSERT_TRUE(cff.Open(renamed));
    EXPECT_FALSE(cff.Usable());
    EXPECT_NE(cff.GlyphFor('A'), 0);  // its character map still reads
    FontFileShaper shaper({FontFace{"", renamed, 0}});
    EXPECT_EQ(shaper.UsableFaces(false), 0u);
}

TEST(FontTables, BrokenFilesReadAsFacesWithoutTables) {
    const FontFace face = LoadFontFile(kDejaVu);
    ASSERT_GT(face.fileBytes.size(), 4096u);
    // Cut short at several places: inside the directory, inside the tables.
    for (const size_t length : {size_t(0), size_t(4), size_t(13), size_t(200), size_t(4096)}) {
        SCOPED_TRACE(length);
        FontTables tables;
        const std::string cut = face.fileBytes.substr(0, length);
        tables.Open(cut);
        EXPECT_FALSE(tables.Usable());
        EXPECT_EQ(tables.GlyphFor('A'), 0);
        EXPECT_EQ(tables.Advance(1), 0);
    }
    // A collection header that promises more faces than the file holds.
    std::string collection = "ttcf";
    collection += std::string("\x00\x01\x00\x00\x7F\xFF\xFF\xFF", 8);
    EXPECT_EQ(FontTables::CollectionFaces(collection), 0u);
    EXPECT_FALSE(FontTables().Open(collection, 0));
    // Only a character map, as GDI hands out one table.
    FontTables full;
    ASSERT_TRUE(full.Open(face.fileBytes));
    FontTables mapOnly;
    const std::string_view cmap = full.Table(FontTag('c', 'm', 'a', 'p'));
    ASSERT_TRUE(mapOnly.OpenCharacterMap(cmap));
    for (const uint32_t code : {uint32_t('A'), uint32_t(0x05D0), uint32_t(0x4F60), uint32_t(0x1D11E)})
        EXPECT_EQ(mapOnly.GlyphFor(code), full.GlyphFor(code)) << code;
    EXPECT_FALSE(mapOnly.Usable());
}

}  // namespace
}  // namespace qm::pdf
