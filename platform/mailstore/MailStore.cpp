// The session, the item lists and what every message offers, whatever back
// end holds the mail.
#include "platform/mailstore/MailStore.h"

#include <algorithm>
#include <unordered_set>

#include "platform/errors/Errors.h"
#include "platform/mailstore/DiskStore.h"
#include "platform/mailstore/MboxStore.h"
#include "platform/mailstore/PstStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/routines/Routines.h"

namespace qm {
namespace {

constexpr char kSource[] = "MailStore";

}  // namespace

bool IsDataFileName(const std::string& p_sName) {
    return EndsWithNoCase(p_sName, ".pst") || EndsWithNoCase(p_sName, ".ost");
}

std::shared_ptr<MailStore> OpenStore(const std::string& p_sPath) {
    if (!IsDataFileName(p_sPath)) {
        if (auto mbox = MboxStore::ForPath(p_sPath)) return mbox;
    }
    if (FolderExists(p_sPath)) {
        return std::make_shared<DiskStore>(LastNameOf(p_sPath), p_sPath);
    }
    if (IsDataFileName(p_sPath) && FileExists(p_sPath)) return PstStore::Open(p_sPath);
    throw cError(kErrStoreNotFound, kSource,
                 "\"" + p_sPath + "\" is neither a folder of mail, an Outlook data file nor an mbox file.");
}

// A store that cannot be opened is left out with its reason; the others
// still open. Copies of one data file (and files made from one template)
// share their provider UID: the later ones in name order get identifiers
// made from their paths, so that no two folders or messages share one.
void RDOSession::Logon(const std::string& p_sProfileFolder) {
    RegisterSystemCharsets();
    if (!FolderExists(p_sProfileFolder)) {
        throw cError(kErrStoreNotFound, kSource,
                     "The mail profile folder \"" + p_sProfileFolder + "\" does not exist.");
    }
    m_stores.clear();
    m_storeErrors.clear();
    // A folder is mail on disk unless it holds mbox files (a Thunderbird
    // folder, an Apple Mail "Name.mbox" export).
    for (const auto& name : ListEntries(p_sProfileFolder, EntryKind::kFolders)) {
        const std::string path = JoinPath(p_sProfileFolder, name);
        if (auto mbox = MboxStore::ForPath(path)) {
            m_stores.push_back(std::move(mbox));
        } else {
            m_stores.push_back(std::make_shared<DiskStore>(name, path));
        }
    }
    std::unordered_set<std::string> ids;
    for (const auto& store : m_stores) ids.insert(store->StoreID());
    for (const auto& name : ListEntries(p_sProfileFolder, EntryKind::kFiles)) {
        if (!IsDataFileName(name)) {
            // A ".mbox" file (a mail server's or Google Takeout's export).
            if (EndsWithNoCase(name, ".mbox")) {
                if (auto mbox = MboxStore::ForPath(JoinPath(p_sProfileFolder, name))) m_stores.push_back(std::move(mbox));
            }
            continue;
        }
        try {
            const std::string path = JoinPath(p_sProfileFolder, name);
            std::shared_ptr<MailStore> store = PstStore::Open(path);
            if (!ids.insert(store->StoreID()).second) {
                store = PstStore::Open(path, PstStore::eIdentity::kFromPath);
                ids.insert(store->StoreID());
            }
            m_stores.push_back(std::move(store));
        } catch (const cError& error) {
            m_storeErrors.push_back(error.Description());
        }
    }
    m_bLoggedOn = true;
}

void RDOSession::Logoff() {
    m_stores.clear();
    m_storeErrors.clear();
    m_bLoggedOn = false;
}

void MailUtility::Cleanup() {}

std::shared_ptr<MailItems> MailFolder::Items() {
    if (!m_items) m_items = std::make_shared<MailItems>(weak_from_this());
    return m_items;
}

void ContentsTable::Sort(uint32_t p_lTag, bool p_bDescending) {
    m_items.m_lSortTag = p_lTag;
    m_items.m_bSortDescending = p_bDescending;
    m_items.Rescan();
    m_items.ApplySort();
}

int ContentsTable::RowCount() { return m_items.Count(); }

MailItems::MailItems(std::weak_ptr<MailFolder> p_folder) : m_folder(std::move(p_folder)), m_table(*this) {}

int MailItems::Count() {
    Rescan();
    return static_cast<int>(m_messages.size());
}

std::shared_ptr<MailMessage> MailItems::Item(int p_lIndex) {
    Rescan();
    if (p_lIndex < 1 || p_lIndex > static_cast<int>(m_messages.size())) {
        throw cError(kErrIndex, kSource, "Array index out of bounds");
    }
    return m_messages[static_cast<size_t>(p_lIndex - 1)];
}

// Reads the folder's messages afresh when the folder has changed since the
// last reading; messages already known keep their objects and what they
// have read.
void MailItems::Rescan() {
    const auto folder = m_folder.lock();
    if (!folder) throw cError(kErrStoreGone, kSource, "The folder of these items is closed.");
    if (m_bScanned && !folder->MessagesChanged()) return;
    std::vector<std::shared_ptr<MailMessage>> fresh = folder->ReadMessages(m_messages);
    m_messages.swap(fresh);
    m_bScanned = true;
    ApplySort();
}

void MailItems::ApplySort() {
    if (m_lSortTag == 0) return;
    // Messages without the sorted value come first, as a missing value sorts
    // lowest; equal values keep the folder's own order.
    auto key = [this](const std::shared_ptr<MailMessage>& p_message) -> std::optional<int64_t> {
        switch (m_lSortTag) {
            case kTagReceiptTime: return p_message->ReceivedTime();
            case kTagMessageDeliveryTime: return p_message->SentOn();
            case kTagCreationTime: return p_message->CreationTime();
            case kTagMessageSize: return p_message->Size();
            default: return std::nullopt;
        }
    };
    if (m_lSortTag == kTagSubject || m_lSortTag == kTagSenderName) {
        // Each message's text is read once, not at every comparison.
        std::vector<std::pair<std::string, std::shared_ptr<MailMessage>>> texts;
        texts.reserve(m_messages.size());
        for (auto& message : m_messages)
            texts.emplace_back(m_lSortTag == kTagSubject ? message->Subject() : message->SenderName(), message);
        std::stable_sort(texts.begin(), texts.end(), [&](const auto& a, const auto& b) {
            return m_bSortDescending ? b.first < a.first : a.first < b.first;
        });
        for (size_t i = 0; i < texts.size(); ++i) m_messages[i] = texts[i].second;
        return;
    }
    std::vector<std::pair<std::optional<int64_t>, std::shared_ptr<MailMessage>>> keyed;
    keyed.reserve(m_messages.size());
    for (auto& message : m_messages) keyed.emplace_back(key(message), message);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        return m_bSortDescending ? b.first < a.first : a.first < b.first;
    });
    for (size_t i = 0; i < keyed.size(); ++i) m_messages[i] = keyed[i].second;
}

MailMessage::~MailMessage() = default;

std::shared_ptr<MailStore> MailMessage::StoreOrRaise() const {
    const auto folder = m_folder.lock();
    const auto store = folder ? folder->Store() : nullptr;
    if (!store) throw cError(kErrStoreGone, "MailMessage", "The store of this message is closed.");
    return store;
}

std::string MailMessage::StoreID() { return StoreOrRaise()->StoreID(); }

std::string MailMessage::Fingerprint() { return m_sFingerprint.empty() ? ReadFingerprint() : m_sFingerprint; }

bool MailMessage::CanDelete() const { return !StoreOrRaise()->ReadOnly(); }

std::string MailMessage::Fields(uint32_t p_lTag) {
    switch (p_lTag) {
        case kTagTransportHeaders: return TransportHeaders();
        case kTagSubject: return Subject();
        case kTagSenderName: return SenderName();
        case kTagSenderEmailAddress: return SenderEmailAddress();
        case kTagDisplayTo: return To();
        case kTagDisplayCc: return CC();
        case kTagDisplayBcc: return BCC();
        case kTagEntryId: return EntryID();
        default:
            throw cError(kErrSaveAsType, "MailMessage",
                         "The property " + HexNumber(static_cast<int32_t>(p_lTag)) + " is not available.");
    }
}

}  // namespace qm
