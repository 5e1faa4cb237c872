#include "export/TakenNames.h"

#include <windows.h>

#include "mail/KeyedCollection.h"
#include "platform/routines/Routines.h"
#include "platform/routines/UnfinishedFiles.h"
#include "platform/text/Wide.h"

namespace qm {

namespace {

// The folder of a path (up to and with its last backslash) and the name after it.
void SplitPath(const std::string& p_sPath, std::string& p_sFolder, std::string& p_sName) {
    const size_t cut = p_sPath.rfind('\\');
    p_sFolder = cut == std::string::npos ? std::string() : p_sPath.substr(0, cut + 1);
    p_sName = cut == std::string::npos ? p_sPath : p_sPath.substr(cut + 1);
}

}  // namespace

TakenNames::Listing& TakenNames::ListingOf(const std::string& p_sFolder) {
    const std::string key = FoldKey(p_sFolder);
    const auto found = m_mFolders.find(key);
    if (found != m_mFolders.end()) return found->second;
    Listing& listing = m_mFolders[key];
    WIN32_FIND_DATAW entry{};
    // A folder that is missing or cannot be read lists nothing: its names
    // are then chosen as free, and creating the file says what is wrong.
    HANDLE find = FindFirstFileExW(LongPathW(p_sFolder + "*").c_str(), FindExInfoStandard, &entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return listing;
    do {
        const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A file an earlier run left unfinished (it died while writing it) is
        // removed; no exported name has its form, so it takes no name.
        if (!folder && IsUnfinishedFileName(Narrow(entry.cFileName))) {
            RemoveLeftUnfinishedFile(p_sFolder + Narrow(entry.cFileName));
            continue;
        }
        listing[FoldKey(Narrow(entry.cFileName))] = folder;
        if (entry.cAlternateFileName[0]) listing[FoldKey(Narrow(entry.cAlternateFileName))] = folder;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return listing;
}

TakenNames::eKind TakenNames::KindOf(const std::string& p_sPath) {
    std::string folder, name;
    SplitPath(p_sPath, folder, name);
    const Listing& listing = ListingOf(folder);
    const auto found = listing.find(FoldKey(name));
    if (found == listing.end()) return eKind::kNone;
    return found->second ? eKind::kFolder : eKind::kFile;
}

bool TakenNames::FileExists(const std::string& p_sPath) { return KindOf(p_sPath) == eKind::kFile; }
bool TakenNames::FolderExists(const std::string& p_sPath) { return KindOf(p_sPath) == eKind::kFolder; }

void TakenNames::Add(const std::string& p_sPath, bool p_bFolder) {
    std::string folder, name;
    SplitPath(p_sPath, folder, name);
    // A folder not listed yet is read from the disk when first asked.
    const auto listed = m_mFolders.find(FoldKey(folder));
    if (listed != m_mFolders.end()) listed->second[FoldKey(name)] = p_bFolder;
}

void TakenNames::Forget(const std::string& p_sPath) {
    std::string folder, name;
    SplitPath(p_sPath, folder, name);
    m_mFolders.erase(FoldKey(folder));
}

}  // namespace qm
