#pragma once
// The mail store layer: the only way the program reaches mail. A session
// logs on to the user's profile; the profile's stores, their folders and
// messages are objects with exactly the operations the program needs.
//
// Where the mail comes from: a profile is a folder, and every subfolder of it
// is one store (named by the folder). A store's child folders are
// subfolders; its messages are .eml files (RFC 5322) and the files of
// Maildir "cur" and "new" subfolders. The profile folder is the registry
// value Profile\Folder of the program's key, or "Quillmark Mail" in the
// user's documents folder when that value is missing.
//
// Every failure is raised as a cError to the caller.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::mime {
struct Message;
struct Headers;
}  // namespace qm::mime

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

// The profile folder the session logs on to.
std::string ProfileFolder();

class RDOSession {
public:
    // Reads the profile: every store becomes readable. Fails when the profile
    // folder does not exist.
    void Logon();
    // The same with a given profile folder (tests, other profiles).
    void Logon(const std::string& p_sProfileFolder);
    bool LoggedOn() const { return m_bLoggedOn; }
    void Logoff();
    const std::vector<std::shared_ptr<MailStore>>& Stores() const { return m_stores; }

private:
    bool m_bLoggedOn = false;
    std::vector<std::shared_ptr<MailStore>> m_stores;
};

// The library's utility object: created beside the session; its clean-up
// call drops what the library keeps between calls (cached messages).
class MailUtility {
public:
    void Cleanup();
};

class MailStore : public std::enable_shared_from_this<MailStore> {
public:
    MailStore(std::string p_sName, std::string p_sFolder);
    const std::string& Name() const { return m_sName; }
    // The folder on disk that holds the store.
    const std::string& DiskFolder() const { return m_sFolder; }
    // The store identifier: unique per store folder, stable between runs.
    const std::string& StoreID() const { return m_sStoreId; }
    // The top folder of the store (its name is the store's name).
    std::shared_ptr<MailFolder> RootFolder();
    // The "Deleted Items" folder, created when missing.
    std::shared_ptr<MailFolder> DeletedItemsFolder();

private:
    std::string m_sName;
    std::string m_sFolder;
    std::string m_sStoreId;
    std::shared_ptr<MailFolder> m_root;
};

class MailItems;

class MailFolder : public std::enable_shared_from_this<MailFolder> {
public:
    MailFolder(std::weak_ptr<MailStore> p_store, std::string p_sName, std::string p_sRelativePath);
    const std::string& Name() const { return m_sName; }
    // Unique across stores, stable from one run to the next.
    const std::string& EntryID() const { return m_sEntryId; }
    // The folder's path below its store ("" for the root, "Inbox\Projects").
    const std::string& RelativePath() const { return m_sRelativePath; }
    std::string DiskFolder() const;
    std::shared_ptr<MailStore> Store() const { return m_store.lock(); }
    // The child folders, in name order, read afresh at each call.
    std::vector<std::shared_ptr<MailFolder>> Folders();
    std::shared_ptr<MailItems> Items();
    // True for folders whose messages are not to be loaded (folders of
    // stores that hold no mail). Folders of mail on disk always hold mail.
    bool Skip() const { return false; }

private:
    std::weak_ptr<MailStore> m_store;
    std::string m_sName;
    std::string m_sRelativePath;
    std::string m_sEntryId;
    std::shared_ptr<MailItems> m_items;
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
    // The number of messages in the folder now (the folder is read afresh).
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
    std::vector<std::string> m_stampFolders;  // the folders holding its message files
    std::vector<int64_t> m_stamp;             // their times at the last reading
    bool m_bScanned = false;
    uint32_t m_lSortTag = 0;
    bool m_bSortDescending = false;
};

class MailMessage : public std::enable_shared_from_this<MailMessage> {
public:
    MailMessage(std::weak_ptr<MailFolder> p_folder, std::string p_sFile);
    ~MailMessage();

    const std::string& EntryID() const { return m_sEntryId; }
    // The message's file on disk.
    const std::string& FilePath() const { return m_sFile; }
    std::string Subject();
    std::string CC();
    std::string BCC();
    std::string To();  // display names of the To recipients, "; "-joined
    std::string SenderEmailAddress();
    std::string SenderName();
    MailTime SentOn();        // the Date field (delivery time)
    MailTime ReceivedTime();  // the first Received field, else the file's time
    MailTime CreationTime();  // the file's creation time
    int64_t Size();
    std::vector<MailRecipient> Recipients();
    std::string StoreID();

    // Switches the body that HTMLBody/Body give (1 plain, 2 HTML); kept for
    // callers that set it, the bodies are available in either case.
    void SetBodyFormat(int p_lFormat) { m_lBodyFormat = p_lFormat; }
    int BodyFormat() const { return m_lBodyFormat; }
    // The plain-text body (the HTML body as text when there is no plain one).
    std::string Body();
    std::string HTMLBody();
    // The body as RTF (the plain text wrapped as a minimal RTF document).
    std::string RTFBody();
    // A property by MAPI tag, as text: the transport headers (0x007D001E) and
    // the text tags above.
    std::string Fields(uint32_t p_lTag);

    void SaveAs(const std::string& p_sPath, int p_lType);
    void PrintOut();
    // Flag 1: the message moves into the store's "Deleted Items" folder.
    void Delete(int p_lFlags);

    // Drops the parsed body tree; headers stay.
    void Unload();

private:
    const mime::Headers& HeadersRead();
    const mime::Message& MessageRead();

    std::weak_ptr<MailFolder> m_folder;
    std::string m_sFile;
    std::string m_sEntryId;
    int m_lBodyFormat = kBodyFormatPlain;
    std::unique_ptr<mime::Headers> m_headers;
    std::unique_ptr<mime::Message> m_message;
    std::string m_sBytes;  // the file's bytes while the message is parsed
    MailTime m_fileCreated, m_fileWritten;
    int64_t m_lFileSize = 0;
    bool m_bDeleted = false;
};

// Converts a store time into the local time of this machine.
bool ToLocalSystemTime(int64_t p_lUnixTime, SYSTEMTIME& p_out);

}  // namespace qm
