// Stores and folders of mail on disk.
#include "platform/mailstore/DiskStore.h"

#include <unordered_map>

#include "platform/errors/Errors.h"
#include "platform/mailstore/MsgFileMessage.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/routines/Routines.h"

namespace qm {
namespace {

// Names this file as the source of each cError it raises.
constexpr char kSource[] = "MailStore";
constexpr char kDeletedItems[] = "Deleted Items";

// Builds the folder id from the store id and the folder's path below the store, so one folder gets
// the same id in every run; if the store is already gone, the store part is left empty.
std::string FolderEntryId(const std::weak_ptr<MailStore>& p_store, const std::string& p_sRelativePath) {
    const auto store = p_store.lock();
    return StableId("folder:" + (store ? store->StoreID() : std::string()) + ":" + p_sRelativePath);
}

}  // namespace

// The store id comes from the disk folder's path, so one folder keeps its id between runs whatever
// display name it is given.
DiskStore::DiskStore(std::string p_sName, std::string p_sFolder)
    : MailStore(std::move(p_sName), p_sFolder, StableId("store:" + p_sFolder)) {}

std::shared_ptr<MailFolder> DiskStore::RootFolder() {
    // The root is made on first call and kept, so later calls return the same object, and with it
    // the same item list and its last reading; its relative path "" makes its disk path the store
    // folder itself.
    if (!m_root) m_root = std::make_shared<DiskFolder>(weak_from_this(), Name(), "");
    return m_root;
}

std::shared_ptr<MailFolder> DiskStore::DeletedItemsFolder() {
    const std::string path = JoinPath(DiskPath(), kDeletedItems);
    // A missing folder is created, nested folders included, and a failure to create it raises
    // kErrStoreWrite.
    if (!FolderExists(path) && !CreateFolderTree(path)) {
        throw cError(kErrStoreWrite, kSource, "The folder \"" + path + "\" could not be created.");
    }
    // Each call returns a new folder object that is not kept, so its item list is not shared with
    // other callers.
    return std::make_shared<DiskFolder>(weak_from_this(), kDeletedItems, kDeletedItems);
}

DiskFolder::DiskFolder(std::weak_ptr<MailStore> p_store, std::string p_sName, std::string p_sRelativePath)
    : MailFolder(p_store, std::move(p_sName), p_sRelativePath, FolderEntryId(p_store, p_sRelativePath)) {}

std::string DiskFolder::DiskFolderPath() const {
    const auto store = Store();
    // Every disk access of a folder passes through here, so every one of them raises kErrStoreGone
    // once the store is released.
    if (!store) throw cError(kErrStoreGone, kSource, "The store of this folder is closed.");
    return JoinPath(store->DiskPath(), RelativePath());
}

std::vector<std::shared_ptr<MailFolder>> DiskFolder::Folders() {
    std::vector<std::shared_ptr<MailFolder>> children;
    for (const auto& name : ListEntries(DiskFolderPath(), EntryKind::kFolders)) {
        // Child folders that IsMaildirPart accepts are left out of the tree; each call makes new
        // objects for the others.
        if (IsMaildirPart(name)) continue;
        children.push_back(std::make_shared<DiskFolder>(WeakStore(), name, JoinPath(RelativePath(), name)));
    }
    return children;
}

// A file added, removed or renamed changes the time of the folder that
// holds it. Loading a folder asks for its count before every message, so an
// unchanged folder must cost next to nothing.
bool DiskFolder::MessagesChanged() {
    DiskFolderPath();  // raises when the store is closed
    // The call above is made only for its raise; before the first reading this is always true.
    return !m_bRead || FolderStamp(m_stampFolders) != m_stamp;
}

std::vector<std::shared_ptr<MailMessage>> DiskFolder::ReadMessages(const std::vector<std::shared_ptr<MailMessage>>& p_known) {
    const std::string disk = DiskFolderPath();
    // The stamp is taken before the files are listed, so a file added during the listing moves the
    // folder's time past the stamp and is caught by the next check.
    m_stampFolders = MessageFolders(disk);
    const std::vector<int64_t> stamp = FolderStamp(m_stampFolders);
    const std::vector<MessageFile> files = ListMessageFiles(disk);
    std::unordered_map<std::string, std::shared_ptr<MailMessage>> known;
    known.reserve(p_known.size());
    // Known messages are matched by file path; if two share a path, emplace keeps the first.
    for (const auto& message : p_known) known.emplace(message->FilePath(), message);
    std::vector<std::shared_ptr<MailMessage>> fresh;
    fresh.reserve(files.size());
    const std::weak_ptr<MailFolder> self = weak_from_this();
    for (const MessageFile& file : files) {
        auto found = known.find(file.path);
        if (found != known.end()) {
            fresh.push_back(found->second);
        } else if (EndsWithNoCase(file.path, ".msg")) {
            fresh.push_back(std::make_shared<MsgFileMessage>(self, file.path, file.facts));
        } else {
            fresh.push_back(std::make_shared<DiskMessage>(self, file.path, file.facts));
        }
    }
    // The stamp and the read flag change only after the listing succeeds, so a reading that raises
    // leaves the next check to read again.
    m_stamp = stamp;
    m_bRead = true;
    return fresh;
}

}  // namespace qm
