#pragma once
// A collection of folders in insertion order, each optionally under a key
// (the session keys them by entry identifier).
#include <memory>
#include <string>

#include "mail/KeyedCollection.h"
#include "platform/mailstore/MailStore.h"

class cFolder;

class cFolders : public qm::KeyedCollection<cFolder> {
public:
    cFolders() : KeyedCollection("cFolders") {}

    // Creates a folder for the store folder p_oOLFolder (p_oParent may be
    // none), inserts it under p_sKey when that is not empty, and returns it.
    std::shared_ptr<cFolder> Add(std::shared_ptr<qm::MailFolder> p_oOLFolder, const std::shared_ptr<cFolder>& p_oParent,
                                 std::string p_sLabel, std::string p_sName, std::string p_sEntryID,
                                 std::string_view p_sKey);
    // Inserts an existing folder (the same object stays in every collection
    // that holds it).
    void AddObj(const std::shared_ptr<cFolder>& p_oFolder, std::string_view p_sKey) { Insert(p_oFolder, p_sKey); }
};
