// Stores, folders and messages of mbox files.
#include "platform/mailstore/MboxStore.h"

#include <unordered_map>

#include "platform/errors/Errors.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/mailstore/mbox/Mbox.h"
#include "platform/routines/Routines.h"

namespace qm {
namespace {

// Source name given with every error this file raises.
constexpr char kSource[] = "MailStore";
constexpr char kChildrenSuffix[] = ".sbd";   // Thunderbird: the subfolders of "<name>"
constexpr char kIndexSuffix[] = ".msf";      // Thunderbird: the index of "<name>"
constexpr char kAppleFile[] = "mbox";        // Apple Mail: "<name>.mbox\mbox"

// Drops a trailing suffix matched without regard to case, or returns the name unchanged:
// Stem("Inbox.MBOX", ".mbox") gives "Inbox", and Stem("Inbox", ".mbox") also gives "Inbox".
std::string Stem(const std::string& p_sName, const std::string& p_sSuffix) {
    return EndsWithNoCase(p_sName, p_sSuffix) ? p_sName.substr(0, p_sName.size() - p_sSuffix.size()) : p_sName;
}

// An mbox file: it begins with a "From " line (after any blank lines), or it is empty and the mail
// program keeps an index of it (an empty Thunderbird folder).
bool IsMboxFile(const std::string& p_sPath) {
    // An index file is never a folder, even when its bytes would pass the check below.
    if (EndsWithNoCase(p_sPath, kIndexSuffix)) return false;
    try {
        const ReadOnlyFile file(p_sPath);
        // An empty file has no "From " line to test, so only an index beside it ("Inbox" with
        // "Inbox.msf") makes it a folder.
        if (file.Size() == 0) return FileExists(p_sPath + kIndexSuffix);
        return mbox::LooksLikeMbox(file.Read(0, mbox::kLookBytes));
    } catch (const cError&) {
        return false;
    }
}

bool HoldsMboxFiles(const std::string& p_sFolder) {
    // Stops at the first mbox file found, and checks only files, not subfolders.
    for (const auto& name : ListEntries(p_sFolder, EntryKind::kFiles)) {
        if (IsMboxFile(JoinPath(p_sFolder, name))) return true;
    }
    return false;
}

// The id joins the store's id with the folder's path in the store; a store already closed gives an
// empty store part, so the id then rests on the path alone.
std::string FolderEntryId(const std::weak_ptr<MailStore>& p_store, const std::string& p_sRelativePath) {
    const auto store = p_store.lock();
    return StableId("mbox-folder:" + (store ? store->StoreID() : std::string()) + ":" + p_sRelativePath);
}

}  // namespace

// The store's id comes from its path, so the same path gives the same id each time it is opened.
MboxStore::MboxStore(std::string p_sName, std::string p_sPath, eLayout p_eLayout)
    : MailStore(std::move(p_sName), p_sPath, StableId("mbox:" + p_sPath)), m_eLayout(p_eLayout) {}

std::shared_ptr<MboxStore> MboxStore::ForPath(const std::string& p_sPath) {
    const std::string name = LastNameOf(p_sPath);
    // A file is a one-folder store when it is named "*.mbox", whatever its bytes, or when its
    // content passes IsMboxFile.
    if (FileExists(p_sPath)) {
        if (EndsWithNoCase(name, ".mbox") || IsMboxFile(p_sPath))
            return std::make_shared<MboxStore>(Stem(name, ".mbox"), p_sPath, eLayout::kOneFile);
        return nullptr;
    }
    if (!FolderExists(p_sPath)) return nullptr;
    // The Apple check comes before HoldsMboxFiles, which would otherwise find the inner "mbox"
    // file and make a store of files whose one folder is named "mbox".
    const std::string apple = JoinPath(p_sPath, kAppleFile);
    if (EndsWithNoCase(name, ".mbox") && FileExists(apple))
        return std::make_shared<MboxStore>(Stem(name, ".mbox"), apple, eLayout::kOneFile);
    // Any other folder is a store only if at least one file directly in it is mbox; the root then
    // takes the folder's own name, with no suffix dropped.
    if (HoldsMboxFiles(p_sPath)) return std::make_shared<MboxStore>(name, p_sPath, eLayout::kFolderOfFiles);
    return nullptr;
}

std::shared_ptr<MailFolder> MboxStore::RootFolder() {
    // Made once and kept, so every call returns the same root object. The one-file root has the
    // file and no children; the folder root has no file and lists the folder's files as its
    // children.
    if (!m_root) {
        if (m_eLayout == eLayout::kOneFile)
            m_root = std::make_shared<MboxFolder>(weak_from_this(), Name(), "", DiskPath(), "");
        else
            m_root = std::make_shared<MboxFolder>(weak_from_this(), Name(), "", "", DiskPath());
    }
    return m_root;
}

std::shared_ptr<MailFolder> MboxStore::DeletedItemsFolder() {
    // Always raises, for every store of this class.
    throw cError(kErrStoreReadOnly, kSource,
                 "The mail store \"" + Name() + "\" is held in mbox files, which Quillmark only reads: nothing is moved or deleted in them.");
}

// --- folders ---------------------------------------------------------------

MboxFolder::MboxFolder(std::weak_ptr<MailStore> p_store, std::string p_sName, std::string p_sRelativePath,
                       std::string p_sFile, std::string p_sChildren)
    : MailFolder(p_store, std::move(p_sName), p_sRelativePath, FolderEntryId(p_store, p_sRelativePath)),
      m_file(std::make_shared<const std::string>(std::move(p_sFile))),
      m_sChildren(std::move(p_sChildren)) {}

std::vector<std::shared_ptr<MailFolder>> MboxFolder::Folders() {
    std::vector<std::shared_ptr<MailFolder>> children;
    // No children folder, or one removed since, gives no subfolders rather than an error.
    if (m_sChildren.empty() || !FolderExists(m_sChildren)) return children;
    std::vector<std::string> named;  // the files' names, for the .sbd folders that go with them
    for (const auto& name : ListEntries(m_sChildren, EntryKind::kFiles)) {
        const std::string file = JoinPath(m_sChildren, name);
        if (!IsMboxFile(file)) continue;
        const std::string sub = file + kChildrenSuffix;
        children.push_back(std::make_shared<MboxFolder>(WeakStore(), name, JoinPath(RelativePath(), name), file,
                                                        FolderExists(sub) ? sub : ""));
        named.push_back(name);
    }
    // A ".sbd" folder without its file: a folder that holds only folders.
    for (const auto& folder : ListEntries(m_sChildren, EntryKind::kFolders)) {
        // Other folders, such as Apple's "*.mbox" folders, are not children here.
        if (!EndsWithNoCase(folder, kChildrenSuffix)) continue;
        const std::string name = Stem(folder, kChildrenSuffix);
        bool found = false;
        // Compared without regard to case, so "Inbox" and "INBOX.sbd" make one folder, not two.
        for (const auto& n : named) found = found || _stricmp(n.c_str(), name.c_str()) == 0;
        if (!found) {
            children.push_back(std::make_shared<MboxFolder>(WeakStore(), name, JoinPath(RelativePath(), name), "",
                                                            JoinPath(m_sChildren, folder)));
        }
    }
    return children;
}

bool MboxFolder::MessagesChanged() {
    // A folder not yet scanned always reports a change, so that the first ReadMessages happens.
    if (m_lScannedSize < 0) return true;
    // A folder with no file has nothing that can change once ReadMessages has set its size to 0.
    if (m_file->empty()) return false;
    const FileFacts facts = ReadFileFacts(*m_file);
    // Either value differing counts: a file rewritten to the same size still shows a new write
    // time.
    return facts.size != m_lScannedSize || facts.written != m_scannedTime;
}

std::vector<std::shared_ptr<MailMessage>> MboxFolder::ReadMessages(const std::vector<std::shared_ptr<MailMessage>>& p_known) {
    std::vector<std::shared_ptr<MailMessage>> messages;
    // Setting 0 marks the folder as scanned, so MessagesChanged stops reporting it.
    if (m_file->empty()) {
        m_lScannedSize = 0;
        return messages;
    }
    const auto store = Store();
    if (!store) throw cError(kErrStoreGone, kSource, "The store of this folder is closed.");
    // The write time taken here is given to each new message and kept for MessagesChanged.
    const FileFacts facts = ReadFileFacts(*m_file);
    const ReadOnlyFile file(*m_file);
    // The size is fixed here: bytes added during the scan are left for the next one, and
    // MessagesChanged then reports them.
    const uint64_t size = file.Size();
    // An empty file is a folder with no messages; any other file must begin as mbox.
    if (size > 0 && !mbox::LooksLikeMbox(file.Read(0, mbox::kLookBytes))) {
        throw cError(kErrStoreDamaged, kSource,
                     "The file \"" + *m_file + "\" is not an mbox file: it does not begin with a \"From \" line.");
    }
    const std::vector<mbox::Span> spans =
        mbox::Scan([&](uint64_t p_offset, char* p_buffer, size_t p_size) { return file.ReadAt(p_offset, p_buffer, p_size); },
                   size);
    // Messages passed in are reused by entry id, so a message still in the same place keeps its
    // object; when two share an id, the first is kept.
    std::unordered_map<std::string, std::shared_ptr<MailMessage>> known;
    known.reserve(p_known.size());
    for (const auto& message : p_known) known.emplace(message->EntryID(), message);
    std::string relative = *m_file;
    // The file path is made relative when it starts with the store's path; for a one-file store
    // the two are equal, so that part of the id is empty.
    if (relative.rfind(store->DiskPath(), 0) == 0) relative.erase(0, store->DiskPath().size());
    const std::string idBase = "mbox-message:" + store->StoreID() + ":" + relative + ":";
    const std::weak_ptr<MailFolder> self = weak_from_this();
    messages.reserve(spans.size());
    for (const mbox::Span& span : spans) {
        // The id holds the offset and the head hash: bytes inserted before a message move its
        // offset, which gives it a new id and a new object.
        std::string id = StableId(idBase + std::to_string(span.offset) + ":" + std::to_string(span.headHash));
        auto found = known.find(id);
        messages.push_back(found != known.end()
                               ? found->second
                               : std::make_shared<MboxMessage>(self, m_file, span.offset, span.length, std::move(id),
                                                               facts.written));
    }
    // Recorded only after the scan succeeds; an error above leaves the last scan's values, so the
    // folder still shows as changed.
    m_lScannedSize = static_cast<int64_t>(size);
    m_scannedTime = facts.written;
    return messages;
}

// --- messages --------------------------------------------------------------

MboxMessage::MboxMessage(std::weak_ptr<MailFolder> p_folder, std::shared_ptr<const std::string> p_file,
                         uint64_t p_lOffset, uint64_t p_lLength, std::string p_sEntryId, MailTime p_fileWritten)
    : MimeBytesMessage(std::move(p_folder), std::move(p_sEntryId), p_fileWritten, static_cast<int64_t>(p_lLength)),
      m_file(std::move(p_file)),
      m_lOffset(p_lOffset) {}

std::string MboxMessage::ReadBytes(bool p_bHeaderOnly) {
    const ReadOnlyFile file(*m_file);
    const uint64_t length = static_cast<uint64_t>(Size());
    if (p_bHeaderOnly) {
        // The header block is near the start: read a piece, and the rest
        // only for a header block that does not end in it.
        const std::string head = file.Read(m_lOffset, std::min<uint64_t>(length, 64 * 1024));
        // The piece is enough when it holds the whole message or a blank line that ends the header
        // block, in LF or CRLF form; the piece returned may then include part of the body.
        if (head.size() == length || head.find("\n\n") != std::string::npos || head.find("\n\r\n") != std::string::npos)
            return mbox::Unescape(head);
    }
    std::string bytes = file.Read(m_lOffset, length);
    // A short read means the file has shrunk or been rewritten since the scan.
    if (bytes.size() != length) {
        throw cError(kErrStoreFile, kSource, "A message of the mbox file \"" + *m_file + "\" is no longer where it was.");
    }
    return mbox::Unescape(bytes);
}

void MboxMessage::Delete(int p_lFlags) {
    (void)p_lFlags;
    // A store that is gone raises through StoreOrRaise first; otherwise the read-only error names
    // the store.
    const auto store = StoreOrRaise();
    throw cError(kErrStoreReadOnly, kSource,
                 "The mail store \"" + store->Name() + "\" is held in mbox files, which Quillmark only reads: the message stays in them.");
}

}  // namespace qm
