#include "mail/cFolder.h"

#include <vector>

#include "platform/errors/Errors.h"
#include "mail/DoEvents.h"
#include "mail/MailDates.h"

namespace {

constexpr char kClass[] = "cFolder";

// The columns the message list and the export read, in the order the
// contents table is given them.
const std::vector<uint32_t> kListColumns = {
    qm::kTagSubject,      qm::kTagSenderName,   qm::kTagSenderEmailAddress, qm::kTagDisplayName,
    qm::kTagDisplayTo,    qm::kTagDisplayCc,    qm::kTagDisplayBcc,         qm::kTagMessageSize,
    qm::kTagMessageDeliveryTime, qm::kTagCreationTime, qm::kTagReceiptTime, qm::kTagEntryId,
};

[[noreturn]] void RaiseNotSet() { throw cError(91, kClass, "Object variable or With block variable not set"); }

// Runs one step of a load that must go on whatever the step meets.
template <class F>
void Ignoring(F&& p_fStep) {
    try {
        p_fStep();
    } catch (...) {
    }
}

std::string Joined(const std::vector<qm::MailRecipient>& p_recipients, bool p_bAddresses) {
    std::string text;
    for (const auto& recipient : p_recipients) {
        if (!text.empty()) text += "; ";
        text += p_bAddresses || recipient.name.empty() ? recipient.address : recipient.name;
    }
    return text;
}

}  // namespace

cFolder::cFolder() : m_oFolders(std::make_shared<cFolders>()), m_oMailItems(std::make_shared<cMailItems>()) {
    RegisterMethod("RefreshMailItems", &cFolder::RefreshMailItems);
    RegisterMethod("CancelRefresh", &cFolder::CancelRefresh);
}

void cFolder::SetMailItems(std::shared_ptr<cMailItems> p_oValue) {
    m_oMailItems = std::move(p_oValue);
    m_lTotalItemsRefreshed = 0;
}

void cFolder::SetSelectedForExport(bool p_bValue) {
    m_bSelectedForExport = p_bValue;
    if (!m_bSelectingForExport) return;
    if (m_oFolders) {
        for (const auto& child : *m_oFolders) {
            child->SetSelectingForExport(true);
            child->SetSelectedForExport(p_bValue);
            child->SetSelectingForExport(false);
        }
    }
    if (m_oMailItems) {
        for (const auto& record : *m_oMailItems) record->SetSelectedForExport(p_bValue);
    }
}

std::string cFolder::Path() const {
    std::string path = m_sName + "\\";
    for (auto ancestor = Parent(); ancestor; ancestor = ancestor->Parent()) path = ancestor->Name() + "\\" + path;
    return path;
}

bool cFolder::HasMessagesSelected() {
    if (!m_oMailItems) return false;
    for (const auto& record : *m_oMailItems) {
        if (record->SelectedForExport()) {
            SetSelectedForExport(true);
            return true;
        }
    }
    return false;
}

void cFolder::CopyListFields(cMailItem& p_oRecord, qm::MailMessage& p_oMessage) const {
    Ignoring([&] { p_oRecord.SetSender(p_oMessage.SenderName()); });
    Ignoring([&] { p_oRecord.SetFromEmail(p_oMessage.SenderEmailAddress()); });
    Ignoring([&] { p_oRecord.SetCC(p_oMessage.CC()); });
    Ignoring([&] { p_oRecord.SetBCC(p_oMessage.BCC()); });
    Ignoring([&] { p_oRecord.SetSubject(p_oMessage.Subject()); });
    Ignoring([&] { p_oRecord.SetDeliveryTime(qm::LocalDateText(p_oMessage.SentOn())); });
    Ignoring([&] { p_oRecord.SetCreationTime(qm::LocalDateText(p_oMessage.CreationTime())); });
    Ignoring([&] { p_oRecord.SetReceivedTime(qm::LocalDateText(p_oMessage.ReceivedTime())); });
    Ignoring([&] {
        const std::vector<qm::MailRecipient> recipients = p_oMessage.Recipients();
        p_oRecord.SetFirstRecipientEmail(recipients.empty() ? std::string(kNoRecipientAddress)
                                                            : recipients.front().address);
        p_oRecord.SetRecipients(Joined(recipients, false));
        p_oRecord.SetRecipientsEmails(Joined(recipients, true));
    });
    Ignoring([&] { p_oRecord.SetSelectedForExport(m_bSelectedForExport); });
}

void cFolder::RefreshMailItems() {
    // The load pumps window messages: whatever happens meanwhile, this folder
    // stays alive until the load ends.
    const std::shared_ptr<cFolder> self = weak_from_this().lock();
    int32_t lLine = 0;
    try {
        lLine = 10;
        if (!m_oRFolder) RaiseNotSet();
        if (m_oRFolder->Skip()) return;
        lLine = 20;
        const std::shared_ptr<qm::MailItems> items = m_oRFolder->Items();
        lLine = 30;
        qm::ContentsTable& table = items->GetContentsTable();
        lLine = 40;
        table.SetColumns(kListColumns);
        lLine = 50;
        table.Sort(qm::kTagReceiptTime, false);
        lLine = 60;
        const int32_t lCount = items->Count();
        if (lCount <= 0) m_lUnlistedItems = static_cast<int32_t>(m_oRFolder->UnlistedMessages());
        if (lCount <= 0 || lCount == m_lTotalItemsRefreshed) return;
        lLine = 70;
        if (!m_oMailItems) RaiseNotSet();
        m_oMailItems->RemoveAll();
        // Messages the store could not even count in (damaged entries of a
        // data file's table), and below, positions whose message could not
        // be fetched.
        m_lUnlistedItems = static_cast<int32_t>(m_oRFolder->UnlistedMessages());

        // Until the first record holds its message, a failure ends the load
        // and is passed on; after that every failing step is skipped.
        bool bFirstDone = false;
        for (int32_t i = 1;; ++i) {
            int32_t lRows = 0;
            if (!bFirstDone) {
                lLine = 80;
                lRows = table.RowCount();
            } else {
                // A row count that cannot be read ends the load as if the rows
                // had run out: going on blindly would never end.
                lRows = i - 1;
                Ignoring([&] { lRows = table.RowCount(); });
            }
            if (lRows < i || m_bCancel) {
                m_lTotalItemsRefreshed = i - 1;
                m_bCancel = false;
                return;
            }

            std::shared_ptr<qm::MailMessage> message;
            std::shared_ptr<cMailItem> record;
            if (!bFirstDone) {
                lLine = 90;
                message = items->Item(i);
                lLine = 100;
                record = m_oMailItems->Add(message, self, message->EntryID(), message->EntryID());
                lLine = 110;
                record->SetStoreID(message->StoreID());
                bFirstDone = true;
            } else {
                Ignoring([&] { message = items->Item(i); });
                if (message && m_oMailItems) {
                    Ignoring([&] { record = m_oMailItems->Add(message, self, message->EntryID(), message->EntryID()); });
                }
                if (record) Ignoring([&] { record->SetStoreID(message->StoreID()); });
            }
            if (record) CopyListFields(*record, *message);
            if (!record) ++m_lUnlistedItems;

            // There is no record to announce for a position whose message
            // could not be fetched or added; the position still counts.
            if (record && m_pObserver) Ignoring([&] { m_pObserver->MailItemAdded(record); });
            if (m_pObserver) Ignoring([&] { m_pObserver->Iterate(); });
            Ignoring([] { qm::DoEvents(); });
        }
    } catch (...) {
        PassOnError(kErrFolder, kClass, "RefreshMailItems", lLine);
    }
}
