#pragma once
// The messages of a folder loaded so far, in loading order, each under its
// entry identifier.
#include <memory>
#include <string>

#include "mail/KeyedCollection.h"
#include "mail/cMailItem.h"

class cMailItems : public qm::KeyedCollection<cMailItem> {
public:
    cMailItems() : KeyedCollection("cMailItems") {}

    // Creates a record for the store message, inserts it under p_sKey when
    // that is not empty, and returns it.
    std::shared_ptr<cMailItem> Add(std::shared_ptr<qm::MailMessage> p_oOutlookMailItem,
                                   const std::shared_ptr<cFolder>& p_oFolder, std::string p_sEntryID,
                                   std::string_view p_sKey);
};
