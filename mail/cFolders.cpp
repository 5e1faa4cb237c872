/*
 * Builds a cFolder from a store folder, its parent and its names, then files it in this
 * collection.
 */
#include "mail/cFolders.h"

#include "mail/cFolder.h"

std::shared_ptr<cFolder> cFolders::Add(std::shared_ptr<qm::MailFolder> p_oOLFolder,
                                       const std::shared_ptr<cFolder>& p_oParent, std::string p_sLabel,
                                       std::string p_sName, std::string p_sEntryID, std::string_view p_sKey) {
    auto folder = std::make_shared<cFolder>();
    folder->SetRFolder(std::move(p_oOLFolder));
    folder->SetParent(p_oParent);
    folder->SetLabel(std::move(p_sLabel));
    folder->SetName(std::move(p_sName));
    folder->SetEntryID(std::move(p_sEntryID));
    // Every field is set before Insert, so the folder is complete when it enters the collection
    // and when it is returned.
    Insert(folder, p_sKey);
    return folder;
}
