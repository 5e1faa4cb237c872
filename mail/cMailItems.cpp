/*
 * Creates a message record tied to its store message and its folder, and files it in this
 * collection of loaded messages.
 */
#include "mail/cMailItems.h"

std::shared_ptr<cMailItem> cMailItems::Add(std::shared_ptr<qm::MailMessage> p_oOutlookMailItem,
                                           const std::shared_ptr<cFolder>& p_oFolder, std::string p_sEntryID,
                                           std::string_view p_sKey) {
    auto record = std::make_shared<cMailItem>();
    record->SetOutlookMailItem(std::move(p_oOutlookMailItem));
    record->SetFolder(p_oFolder);
    record->SetEntryID(std::move(p_sEntryID));
    Insert(record, p_sKey);
    return record;
}
