#pragma once
// The names that stand in an export's destination folders, each folder
// listed once. Asking the file system whether one name is free costs about
// as much as reading the whole folder on some systems (under Wine, whose
// names ignore letter case, it does read it; so do network shares), so a
// folder of thousands of saved files made every further name slower.
// The list only chooses names: each file is still created "new only", so a
// name another program takes meanwhile is never written over (the save
// then lists the folder again and takes the next free name).
#include <string>
#include <unordered_map>

namespace qm {

class TakenNames {
public:
    // Paths are full, folders ending in a backslash. Letter case is
    // ignored, and the short 8.3 names of what stands count too.
    // Whether a file (not a folder) stands at p_sPath.
    bool FileExists(const std::string& p_sPath);
    // Whether a folder stands at p_sPath.
    bool FolderExists(const std::string& p_sPath);
    // Records what the export has just made at p_sPath (a folder's path
    // without its last backslash).
    void Add(const std::string& p_sPath, bool p_bFolder);
    // Drops the list of the folder that holds p_sPath: it is read again when
    // next asked (another program changed it).
    void Forget(const std::string& p_sPath);

private:
    enum class eKind { kNone, kFile, kFolder };
    using Listing = std::unordered_map<std::string, bool>;  // folded name -> is a folder
    eKind KindOf(const std::string& p_sPath);
    Listing& ListingOf(const std::string& p_sFolder);

    std::unordered_map<std::string, Listing> m_mFolders;  // by folded folder path
};

}  // namespace qm
