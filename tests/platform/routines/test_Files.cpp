// File and folder routines against the real file system, with long paths and
// names outside the ANSI range.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "tests/support/TempFolder.h"

namespace {

// A path deeper than the classic 260-character limit below p_sBase.
std::string DeepPath(const std::string& p_sBase) {
    std::string path = p_sBase;
    for (int i = 0; i < 12; ++i) path += "\\Folder number " + std::to_string(i) + " with a long name";
    return path;
}

bool WriteSmallFile(const std::string& p_sPath) {
    HANDLE file = CreateFileW(qm::LongPathW(p_sPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, "x", 1, &written, nullptr);
    CloseHandle(file);
    return true;
}

TEST(FileExists, TellsFilesFromFoldersAndMissingPaths) {
    qmtest::TempFolder temp;
    const std::string file = temp.Join("Grüße 日本.txt");
    ASSERT_TRUE(WriteSmallFile(file));
    EXPECT_TRUE(qm::FileExists(file));
    EXPECT_FALSE(qm::FolderExists(file));
    EXPECT_FALSE(qm::FileExists(temp.Text()));
    EXPECT_TRUE(qm::FolderExists(temp.Text()));
    EXPECT_FALSE(qm::FileExists(temp.Join("missing.txt")));
    EXPECT_FALSE(qm::FileExists(""));
    EXPECT_FALSE(qm::FolderExists(""));
}

TEST(CreateFolderTree, MakesEveryMissingParentOfALongPath) {
    qmtest::TempFolder temp;
    const std::string deep = DeepPath(temp.Text()) + "\\Ärger 日本";
    ASSERT_GT(deep.size(), 300u);
    EXPECT_TRUE(qm::CreateFolderTree(deep));
    EXPECT_TRUE(qm::FolderExists(deep));
    // Existing folders and a trailing backslash are fine.
    EXPECT_TRUE(qm::CreateFolderTree(deep + "\\"));
    // A file in the way cannot become a folder.
    const std::string blocker = temp.Join("blocker");
    ASSERT_TRUE(WriteSmallFile(blocker));
    EXPECT_FALSE(qm::CreateFolderTree(blocker + "\\below"));
    EXPECT_FALSE(qm::FolderExists(blocker + "\\below"));
    EXPECT_FALSE(qm::CreateFolderTree(""));
}

TEST(DeleteFilesMatching, DeletesMatchingFilesOnly) {
    qmtest::TempFolder temp;
    const std::string folder = DeepPath(temp.Text());
    ASSERT_TRUE(qm::CreateFolderTree(folder + "\\sub"));
    for (const char* name : {"a.tmp", "b.tmp", "日本.tmp", "keep.txt"}) {
        ASSERT_TRUE(WriteSmallFile(folder + "\\" + name)) << name;
    }
    EXPECT_EQ(qm::DeleteFilesMatching(folder + "\\*.tmp"), 3);
    EXPECT_FALSE(qm::FileExists(folder + "\\日本.tmp"));
    EXPECT_TRUE(qm::FileExists(folder + "\\keep.txt"));
    // Everything: files go, the subfolder stays.
    EXPECT_EQ(qm::DeleteFilesMatching(folder + "\\*.*"), 1);
    EXPECT_TRUE(qm::FolderExists(folder + "\\sub"));
    // A folder that does not exist is not an error.
    EXPECT_EQ(qm::DeleteFilesMatching(temp.Join("missing\\*.*")), 0);
}

TEST(SpecialFolderPath, DocumentsAndTemporaryFilesWithoutTrailingBackslash) {
    for (int folder : {qm::kSpecialFolderDocuments, qm::kSpecialFolderTemp}) {
        const std::string path = qm::SpecialFolderPath(folder);
        ASSERT_FALSE(path.empty()) << folder;
        EXPECT_NE(path.back(), '\\') << path;
        EXPECT_TRUE(qm::FolderExists(path)) << path;
    }
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    EXPECT_EQ(qm::EnsureTrailingBackslash(qm::SpecialFolderPath(qm::kSpecialFolderTemp)), qm::Narrow(temp));
    EXPECT_EQ(qm::SpecialFolderPath(-77), "");
}

TEST(LongPathW, PrefixesAbsolutePathsAndNormalisesThem) {
    EXPECT_EQ(qm::LongPathW("C:\\a\\.\\b\\..\\c"), L"\\\\?\\C:\\a\\c");
    EXPECT_EQ(qm::LongPathW("C:/a/b"), L"\\\\?\\C:\\a\\b");
    EXPECT_EQ(qm::LongPathW("\\\\server\\share\\x"), L"\\\\?\\UNC\\server\\share\\x");
    EXPECT_EQ(qm::LongPathW("relative\\x"), L"relative\\x");
    EXPECT_EQ(qm::LongPathW("\\\\?\\C:\\already"), L"\\\\?\\C:\\already");
}

}  // namespace
