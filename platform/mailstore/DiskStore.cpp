// Stores, folders and item lists of mail on disk.
#include <algorithm>
#include <unordered_map>

#include "app/ErrorText.h"
#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "settings/CRegSettings.h"

namespace qm {
namespace {

constexpr char kSource[] = "MailStore";
constexpr char kDeletedItems[] = "Deleted Items";

std::string JoinPath(const std::string& p_sFolder, const std::string& p_sName) {
    if (p_sName.empty()) return p_sFolder;
    return EnsureTrailingBackslash(p_sFolder) + p_sName;
}

}  // namespace

std::string ProfileFolder() {
    CRegSettings settings;
    std::string folder = settings.GetSetting("Profile", "Folder", "");
    if (folder.empty()) folder = JoinPath(SpecialFolderPath(kSpecialFolderDocuments), "Quillmark Mail");
    return folder;
}

void RDOSession::Logon() { Logon(ProfileFolder()); }

void RDOSession::Logon(const std::string& p_sProfileFolder) {
    RegisterSystemCharsets();
    if (!FolderExists(p_sProfileFolder)) {
        throw cError(kErrStoreNotFound, kSource,
                     "The mail profile folder \"" + p_sProfileFolder + "\" does not exist.");
    }
    m_stores.clear();
    for (const auto& name : ListEntries(p_sProfileFolder, EntryKind::kFolders)) {
        m_stores.push_back(std::make_shared<MailStore>(name, JoinPath(p_sProfileFolder, name)));
    }
    m_bLoggedOn = true;
}

void RDOSession::Logoff() {
    m_stores.clear();
    m_bLoggedOn = false;
}

void MailUtility::Cleanup() {}

MailStore::MailStore(std::string p_sName, std::string p_sFolder)
    : m_sName(std::move(p_sName)), m_sFolder(std::move(p_sFolder)), m_sStoreId(StableId("store:" + m_sFolder)) {}

std::shared_ptr<MailFolder> MailStore::RootFolder() {
    if (!m_root) m_root = std::make_shared<MailFolder>(weak_from_this(), m_sName, "");
    return m_root;
}

std::shared_ptr<MailFolder> MailStore::DeletedItemsFolder() {
    const std::string path = JoinPath(m_sFolder, kDeletedItems);
    if (!FolderExists(path) && !CreateFolderTree(path)) {
        throw cError(kErrStoreWrite, kSource, "The folder \"" + path + "\" could not be created.");
    }
    return std::make_shared<MailFolder>(weak_from_this(), kDeletedItems, kDeletedItems);
}

MailFolder::MailFolder(std::weak_ptr<MailStore> p_store, std::string p_sName, std::string p_sRelativePath)
    : m_store(std::move(p_store)), m_sName(std::move(p_sName)), m_sRelativePath(std::move(p_sRelativePath)) {
    const auto store = m_store.lock();
    m_sEntryId = StableId("folder:" + (store ? store->StoreID() : std::string()) + ":" + m_sRelativePath);
}

std::string MailFolder::DiskFolder() const {
    const auto store = m_store.lock();
    if (!store) throw cError(kErrStoreGone, kSource, "The store of this folder is closed.");
    return JoinPath(store->DiskFolder(), m_sRelativePath);
}

std::vector<std::shared_ptr<MailFolder>> MailFolder::Folders() {
    std::vector<std::shared_ptr<MailFolder>> children;
    for (const auto& name : ListEntries(DiskFolder(), EntryKind::kFolders)) {
        if (IsMaildirPart(name)) continue;
        children.push_back(std::make_shared<MailFolder>(m_store, name, JoinPath(m_sRelativePath, name)));
    }
    return children;
}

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

// Reads the folder's message files afresh when the folder has changed since
// the last reading (a file added, removed or renamed changes the folder's
// time); messages already known keep their objects and what they have read.
// Loading a folder asks for its count before every message, so an unchanged
// folder must cost next to nothing.
void MailItems::Rescan() {
    const auto folder = m_folder.lock();
    if (!folder) throw cError(kErrStoreGone, kSource, "The folder of these items is closed.");
    const std::string disk = folder->DiskFolder();
    if (m_bScanned && FolderStamp(m_stampFolders) == m_stamp) return;
    m_stampFolders = MessageFolders(disk);
    const std::vector<int64_t> stamp = FolderStamp(m_stampFolders);
    const std::vector<std::string> files = ListMessageFiles(disk);
    std::unordered_map<std::string, std::shared_ptr<MailMessage>> known;
    known.reserve(m_messages.size());
    for (auto& message : m_messages) known.emplace(message->FilePath(), message);
    std::vector<std::shared_ptr<MailMessage>> fresh;
    fresh.reserve(files.size());
    for (const auto& file : files) {
        auto found = known.find(file);
        fresh.push_back(found != known.end() ? found->second : std::make_shared<MailMessage>(m_folder, file));
    }
    m_messages.swap(fresh);
    m_stamp = stamp;
    m_bScanned = true;
    ApplySort();
}

void MailItems::ApplySort() {
    if (m_lSortTag == 0) return;
    // Messages without the sorted value come first, as a missing value sorts
    // lowest; equal values keep the folder's own (file name) order.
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
        std::stable_sort(m_messages.begin(), m_messages.end(), [&](const auto& a, const auto& b) {
            const std::string ka = m_lSortTag == kTagSubject ? a->Subject() : a->SenderName();
            const std::string kb = m_lSortTag == kTagSubject ? b->Subject() : b->SenderName();
            return m_bSortDescending ? kb < ka : ka < kb;
        });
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

}  // namespace qm
