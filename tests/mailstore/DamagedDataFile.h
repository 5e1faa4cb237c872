#pragma once
// Data files with one part damaged on purpose, made from a sample file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/mailstore/pst/Pst.h"
#include "tests/support/TempFolder.h"

namespace qmtest {

// Which part of a folder is damaged: its property block (the folder cannot
// be read at all) or its contents table (the folder is there, its list of
// messages cannot be read).
enum class FolderPart { kProperties, kContentsTable };

// The bytes of the data file p_sample with one byte of folder p_sFolderName's
// property block (or contents table) changed, so that it fails its CRC check
// while the rest of the file reads as before. The folder is looked for by
// name below the file's top folder, at any depth. Fails the test (and gives
// "") when the folder or its block cannot be found.
inline std::string WithDamagedFolder(const std::filesystem::path& p_sample, const std::string& p_sFolderName,
                                     FolderPart p_ePart = FolderPart::kProperties) {
    std::string bytes = ReadFile(p_sample);
    auto file = qm::pst::cPstFile::Open(p_sample.string());
    uint32_t found = 0;
    const std::function<void(uint32_t)> look = [&](uint32_t p_nid) {
        for (uint32_t nid : file->SubFolders(p_nid)) {
            if (file->Folder(nid).sName == p_sFolderName) found = nid;
            if (!found) look(nid);
        }
    };
    look(file->RootFolder());
    EXPECT_NE(found, 0u) << p_sFolderName;
    // A folder's contents table has the folder's node index with type 0x0E.
    const auto node = file->Ndb().FindNode(p_ePart == FolderPart::kContentsTable ? (found & ~0x1Fu) | 0x0Eu : found);
    if (!found || !node) return "";
    // The block as it lies in the file: encoded again with its own id.
    qm::pst::Bytes block = file->Ndb().ReadBlock(node->bidData);
    qm::pst::CryptBlock(file->Ndb().Crypt(), block.data(), block.size(), node->bidData, true);
    const size_t at = bytes.find(std::string(block.begin(), block.end()));
    EXPECT_NE(at, std::string::npos) << p_sFolderName;
    if (at == std::string::npos) return "";
    bytes[at + block.size() / 2] ^= 0x5A;
    return bytes;
}

}  // namespace qmtest
