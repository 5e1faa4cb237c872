#pragma once
// The mail store layer: the only way the program reaches mail. A session
// logs on to the user's profile; the profile's stores, their folders and
// messages are objects with exactly the operations the program needs.
//
// Where the mail comes from: a profile is a folder. Every subfolder of it is
// one store of mail on disk (named by the folder): its child folders are
// subfolders, its messages are .eml files (RFC 5322) and the files of
// Maildir "cur" and "new" subfolders. Every Outlook data file (.pst, .ost)
// in it is one store too, read straight from the file and named by the
// store's own display name. Which folder is the profile is the caller's
// choice (the program's setting, a folder named on a command line).
//
// Every failure is raised as a cError to the caller.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "platform/msgfile/MsgFile.h"


namespace qm {

// MAPI property tags the program asks for.
enum eMapiTag : uint32_t {
    kTagSubject = 0x0037001E,
    kTagSenderName = 0x0C1A001E,
    kTagSenderEmailAddress = 0x0C1F001E,
    kTagDisplayName = 0x3001001E,
    kTagDisplayTo = 0x0E04001E,
    kTagDisplayCc = 0x0E03001E,
    kTagDisplayBcc = 0x0E02001E,
    kTagMessageSize = 0x0E080003,
    kTagMessageDeliveryTime = 0x0E060040,
    kTagCreationTime = 0x30070040,
    kTagReceiptTime = 0x002A0040,
    kTagEntryId = 0x0FFF0102,
    kTagTransportHeaders = 0x007D001E,
};

// Save-as types of the published Outlook numbering.
enum eSaveAsType : int { kSaveAsText = 0, kSaveAsMsg = 3, kSaveAsHtml = 5 };

// Body formats a message is switched to before its body is read.
enum eBodyFormat : int { kBodyFormatPlain = 1, kBodyFormatHtml = 2 };

// A time as the store keeps it: seconds since 1970-01-01 UTC.
using MailTime = std::optional<int64_t>;

class MailStore;
class MailFolder;
class MailMessage;

struct MailRecipient {
    std::string name;     // display name ("" when the mail gives none)
    std::string address;  // e-mail address
    int type = 1;         // 1 To, 2 Cc, 3 Bcc
};

// Opens one store: a folder of mail on disk, or an Outlook data file (.pst,
// .ost), which is read directly and never written. Raises a cError that
// names the store when it cannot be opened.
std::shared_ptr<MailStore> OpenStore(const std::string& p_sPath);

// True for the names of files that are Outlook data files.
bool IsDataFileName(const std::string& p_sName);

class RDOSession {
public:
    // Reads the profile in p_sProfileFolder: every store becomes readable.
    // Fails when the folder does not exist.
    void Logon(const std::string& p_sProfileFolder);
    bool LoggedOn() const { return m_bLoggedOn; }
    void Logoff();
    const std::vector<std::shared_ptr<MailStore>>& Stores() const { return m_stores; }
    // Why each store of the profile that could not be opened was left out
    // (a damaged data file, a second copy of an open one); one text each.
    const std::vector<std::string>& StoreErrors() const { return m_storeErrors; }

private:
    bool m_bLoggedOn = false;
    std::vector<std::shared_ptr<MailStore>> m_stores;
    std::vector<std::string> m_storeErrors;
};

// The library's utility object: created beside the session; its clean-up
// call drops what the library keeps between calls (cached messages).
class MailUtility {
public:
    void Cleanup();
};

// A store: mail on disk (DiskStore) or an Outlook data file (PstStore).
class MailStore : public std::enable_shared_from_this<MailStore> {
public:
    virtual ~MailStore() = default;
    const std::string& Name() const { return m_sName; }
    // The folder or file on disk that holds the store.
    const std::string& DiskPath() const { return m_sPath; }
    // The store identifier: unique per store, stable between runs.
    const std::string& StoreID() const { return m_sStoreId; }
    // The top folder of the store (its name is the store's name).
    virtual std::shared_ptr<MailFolder> RootFolder() = 0;
    // The "Deleted Items" folder, created when missing.
    virtual std::shared_ptr<MailFolder> DeletedItemsFolder() = 0;
    // True when messages cannot be deleted from the store.
    virtual bool ReadOnly() const { return false; }
    // The folders that were left out of the folder tree read so far because
    // they could not be read (a damaged folder of a data file); one text
    // each, which names the store's file and says why (once, however often
    // the tree is read).
    const std::vector<std::string>& UnreadFolders() const { return m_unreadFolders; }
    void NoteUnreadFolder(const std::string& p_sText) {
        if (std::find(m_unreadFolders.begin(), m_unreadFolders.end(), p_sText) == m_unreadFolders.end())
            m_unreadFolders.push_back(p_sText);
    }

protected:
    MailStore(std::string p_sName, std::string p_sPath, std::string p_sStoreId)
        : m_sName(std::move(p_sName)), m_sPath(std::move(p_sPath)), m_sStoreId(std::move(p_sStoreId)) {}

private:
    std::string m_sName;
    std::string m_sPath;
    std::string m_sStoreId;
    std::vector<std::string> m_unreadFolders;
};

class MailItems;

class MailFolder : public std::enable_shared_from_this<MailFolder> {
public:
    virtual ~MailFolder() = default;
    const std::string& Name() const { return m_sName; }
    // Unique across stores, stable from one run to the next.
    const std::string& EntryID() const { return m_sEntryId; }
    // The folder's path below its store ("" for the root, "Inbox\Projects").
    const std::string& RelativePath() const { return m_sRelativePath; }
    std::shared_ptr<MailStore> Store() const { return m_store.lock(); }
    // The child folders, read afresh at each call.
    virtual std::vector<std::shared_ptr<MailFolder>> Folders() = 0;
    std::shared_ptr<MailItems> Items();
    // True for folders whose messages are not to be loaded: folders that
    // hold no mail (contacts, calendar, tasks, notes, journal).
    virtual bool Skip() const { return false; }

    // For the folder's item list: whether its messages may have changed
    // since the last reading (cheap), and the messages now, in the folder's
    // own order, reusing the objects of p_known for messages still there.
    virtual bool MessagesChanged() = 0;
    virtual std::vector<std::shared_ptr<MailMessage>> ReadMessages(
        const std::vector<std::shared_ptr<MailMessage>>& p_known) = 0;
    // How many messages the last ReadMessages could not list (damaged
    // entries of a data file's contents table): they are in no list.
    size_t UnlistedMessages() const { return m_lUnlistedMessages; }

protected:
    MailFolder(std::weak_ptr<MailStore> p_store, std::string p_sName, std::string p_sRelativePath, std::string p_sEntryId)
        : m_store(std::move(p_store)), m_sName(std::move(p_sName)), m_sRelativePath(std::move(p_sRelativePath)),
          m_sEntryId(std::move(p_sEntryId)) {}
    const std::weak_ptr<MailStore>& WeakStore() const { return m_store; }
    void SetUnlistedMessages(size_t p_lCount) { m_lUnlistedMessages = p_lCount; }

private:
    std::weak_ptr<MailStore> m_store;
    std::string m_sName;
    std::string m_sRelativePath;
    std::string m_sEntryId;
    std::shared_ptr<MailItems> m_items;
    size_t m_lUnlistedMessages = 0;
};

class ContentsTable {
public:
    explicit ContentsTable(MailItems& p_items) : m_items(p_items) {}
    void SetColumns(const std::vector<uint32_t>& p_columns) { m_columns = p_columns; }
    const std::vector<uint32_t>& Columns() const { return m_columns; }
    // Sorts the folder's items on one tag; the items then come in that order.
    void Sort(uint32_t p_lTag, bool p_bDescending = false);
    // The number of messages in the folder now.
    int RowCount();

private:
    MailItems& m_items;
    std::vector<uint32_t> m_columns;
};

class MailItems {
public:
    explicit MailItems(std::weak_ptr<MailFolder> p_folder);
    // The number of messages in the folder now (the folder is read afresh
    // when it has changed).
    int Count();
    // The message at a 1-based position in the current order.
    std::shared_ptr<MailMessage> Item(int p_lIndex);
    ContentsTable& GetContentsTable() { return m_table; }

private:
    friend class ContentsTable;
    void Rescan();
    void ApplySort();

    std::weak_ptr<MailFolder> m_folder;
    ContentsTable m_table;
    std::vector<std::shared_ptr<MailMessage>> m_messages;
    bool m_bScanned = false;
    uint32_t m_lSortTag = 0;
    bool m_bSortDescending = false;
};

// A message: a file of mail on disk (DiskMessage) or a message of an
// Outlook data file (PstMessage).
class MailMessage : public std::enable_shared_from_this<MailMessage> {
public:
    virtual ~MailMessage();

    const std::string& EntryID() const { return m_sEntryId; }
    // The file on disk that holds the message (for a data file's message,
    // the data file).
    virtual const std::string& FilePath() const = 0;
    virtual std::string Subject() = 0;
    virtual std::string CC() = 0;
    virtual std::string BCC() = 0;
    virtual std::string To() = 0;  // display names of the To recipients, "; "-joined
    virtual std::string SenderEmailAddress() = 0;
    virtual std::string SenderName() = 0;
    virtual MailTime SentOn() = 0;        // the delivery (Date) time
    virtual MailTime ReceivedTime() = 0;  // when the message arrived
    virtual MailTime CreationTime() = 0;
    virtual int64_t Size() = 0;
    virtual std::vector<MailRecipient> Recipients() = 0;
    std::string StoreID();

    // Switches the body that HTMLBody/Body give (1 plain, 2 HTML); kept for
    // callers that set it, the bodies are available in either case.
    void SetBodyFormat(int p_lFormat) { m_lBodyFormat = p_lFormat; }
    int BodyFormat() const { return m_lBodyFormat; }
    // The plain-text body (the HTML body as text when there is no plain one).
    virtual std::string Body() = 0;
    virtual std::string HTMLBody() = 0;
    // The body as RTF.
    virtual std::string RTFBody() = 0;
    // A property by MAPI tag, as text: the transport headers (0x007D001E) and
    // the text tags above.
    std::string Fields(uint32_t p_lTag);

    // Writes the message as an HTML page, a text file or a message file;
    // never over an existing file.
    void SaveAs(const std::string& p_sPath, int p_lType);
    // The message as MIME (RFC 5322) bytes: a message of mail on disk its
    // file exactly as it is, a data file's message built from its content.
    virtual std::string MimeBytes() = 0;
    void PrintOut();
    // Flag 1: the message moves into the store's "Deleted Items" folder.
    // Raises kErrStoreReadOnly for a message of a read-only store.
    virtual void Delete(int p_lFlags) = 0;
    // False when the message's store is read-only, or the message is a
    // file that is only read (a saved Outlook message).
    virtual bool CanDelete() const;

    // Drops the message's bodies and attachments; the list fields stay.
    virtual void Unload() = 0;

    // What tells this message from another that has its entry id (an mbox
    // message at the offset of one that compacting removed, a new file under
    // an old file's name): SHA-256 as 64 lowercase hex digits, of the MIME
    // bytes for mail on disk and mbox, of the identifying properties for a
    // data file's message. Of the bytes read last: reading the message for
    // a save gives the fingerprint of what was saved without reading it
    // again; after Unload it is read afresh.
    std::string Fingerprint();

    // Everything the message holds, as a message file keeps it.
    virtual msgfile::MsgContent Content() = 0;
    // What the last reading of the content had to leave out (its leftOut).
    const std::vector<std::string>& LeftOut() const { return m_vLeftOut; }

    // An item that is not mail (an appointment, a contact, a task, a note)
    // in its own kind's file: the extension (".ics", ".vcf", ".txt") and the
    // bytes; nothing for mail.
    struct ItemFile {
        std::string extension;
        std::string bytes;
    };
    virtual std::optional<ItemFile> OwnItemFile() { return std::nullopt; }
    // What makes such an item its kind, as rows (label, value) for the
    // header block of its page: When, Where, Organizer, Attendees and
    // Recurrence of a calendar item, the card of a contact. Empty for mail.
    virtual std::vector<std::pair<std::string, std::string>> ItemRows() { return {}; }

protected:
    MailMessage(std::weak_ptr<MailFolder> p_folder, std::string p_sEntryId)
        : m_folder(std::move(p_folder)), m_sEntryId(std::move(p_sEntryId)) {}
    virtual std::string TransportHeaders() = 0;
    // Works out the fingerprint when none is known (m_sFingerprint), and
    // keeps it there only while the bytes it was worked out from stay
    // loaded: a message asked only for its fingerprint is read afresh the
    // next time, so a message changed meanwhile never answers with the
    // fingerprint of what it was.
    virtual std::string ReadFingerprint() = 0;
    std::shared_ptr<MailStore> StoreOrRaise() const;

    std::weak_ptr<MailFolder> m_folder;
    std::string m_sEntryId;
    int m_lBodyFormat = kBodyFormatPlain;
    std::vector<std::string> m_vLeftOut;
    std::string m_sFingerprint;  // "" until known
};

// What SaveAs writes for the HTML (kSaveAsHtml) and text (kSaveAsText)
// types, from the message's content: a page, or a UTF-8 text with its byte
// order mark.
std::string SavedPage(const msgfile::MsgContent& p_content, int p_lType);

// Converts a store time into the local time of this machine.
bool ToLocalSystemTime(int64_t p_lUnixTime, SYSTEMTIME& p_out);

}  // namespace qm
