#pragma once
// The back end for Outlook data files (.pst, .ost): a store is one file,
// read straight from its bytes and never written. Folders are the folders
// below the file's IPM subtree; messages are read when first asked for.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/pst/Pst.h"

namespace qm {

// What the message list shows of a data file's message.
struct PstListFields {
    std::string subject, senderName, senderAddress, displayTo, displayCc, displayBcc;
    MailTime sentTime, receivedTime, creationTime;
    int64_t size = 0;
    std::vector<MailRecipient> recipients;
};

class PstStore : public MailStore {
public:
    // Where the identifiers come from: the file's own provider UID, as
    // Outlook builds them, or (for a second copy of a file already open,
    // whose UID is taken) a UID made from the file's path.
    enum class eIdentity { kFromFile, kFromPath };
    // Opens the file; raises a cError that names the file and says what is
    // wrong when it cannot be read.
    static std::shared_ptr<PstStore> Open(const std::string& p_sPath, eIdentity p_eIdentity = eIdentity::kFromFile);

    std::shared_ptr<MailFolder> RootFolder() override;
    // Data files are read-only: raises kErrStoreReadOnly.
    std::shared_ptr<MailFolder> DeletedItemsFolder() override;
    bool ReadOnly() const override { return true; }

    pst::cPstFile& File() { return *m_file; }
    // A folder's or message's entry identifier as Outlook builds it for a
    // data file: flags, the store's provider UID (its record key), node id.
    std::string EntryIdOf(uint32_t p_nid) const;
    // Raises the reader's error as the store layer's error.
    [[noreturn]] void RaiseReadError(const std::exception& p_error) const;
    // The list fields of a message, read from p_message; the last message's
    // are kept (its fields are asked for one after the other), so that a
    // loaded folder of many thousand messages holds them once, in the mail
    // model's records, and not a second time here.
    const PstListFields& ListFieldsOf(uint32_t p_nid, const pst::cMessage* p_message);

    PstStore(std::string p_sName, std::string p_sPath, std::string p_sStoreId, std::unique_ptr<pst::cPstFile> p_file,
             pst::Bytes p_providerUid);

private:
    std::unique_ptr<pst::cPstFile> m_file;
    pst::Bytes m_providerUid;
    std::shared_ptr<MailFolder> m_root;
    uint32_t m_nidLastFields = 0;
    PstListFields m_lastFields;
};

class PstFolder : public MailFolder {
public:
    // p_aPath: the node ids of the folders above this one, from the store's
    // top folder down (empty for the top folder).
    PstFolder(const std::shared_ptr<PstStore>& p_store, std::string p_sName, std::string p_sRelativePath,
              uint32_t p_nid, std::string p_sContainerClass, std::vector<uint32_t> p_aPath = {});
    // Folders deeper than kMaxFolderDepth below the top folder, and a folder
    // that lists one of its own ancestors, are left out and noted in the
    // store, as an unreadable folder is: a damaged file can make neither a
    // tree without end nor one deeper than any real one.
    std::vector<std::shared_ptr<MailFolder>> Folders() override;
    static constexpr size_t kMaxFolderDepth = 256;
    // Whether the folder holds items of another kind than mail (calendar,
    // contacts, tasks, notes, journal): their rows' delivery times are no
    // dates of theirs.
    bool HoldsItems() const;
    // The file is read once: its folders do not change under us.
    bool MessagesChanged() override { return !m_bRead; }
    std::vector<std::shared_ptr<MailMessage>> ReadMessages(
        const std::vector<std::shared_ptr<MailMessage>>& p_known) override;

private:
    std::shared_ptr<PstStore> StoreOrRaise() const;

    uint32_t m_nid = 0;
    std::string m_sContainerClass;
    std::vector<uint32_t> m_aPath;  // the ancestors' node ids, top folder first
    bool m_bRead = false;
};

class PstMessage : public MailMessage {
public:
    PstMessage(std::weak_ptr<MailFolder> p_folder, const std::shared_ptr<PstStore>& p_store, uint32_t p_nid,
               uint64_t p_lRowDeliveryTime = 0);

    const std::string& FilePath() const override;
    std::string Subject() override { return Fields().subject; }
    std::string CC() override { return Fields().displayCc; }
    std::string BCC() override { return Fields().displayBcc; }
    std::string To() override { return Fields().displayTo; }
    std::string SenderEmailAddress() override { return Fields().senderAddress; }
    std::string SenderName() override { return Fields().senderName; }
    MailTime SentOn() override { return Fields().sentTime; }
    // The contents table's delivery time when its row has one (the order of
    // a folder is then known without opening its messages), else the
    // message's own delivery time, else its creation time.
    MailTime ReceivedTime() override;
    MailTime CreationTime() override { return Fields().creationTime; }
    int64_t Size() override { return Fields().size; }
    std::vector<MailRecipient> Recipients() override;
    std::string Body() override;
    std::string HTMLBody() override;
    // The message's own RTF body when it has a readable one, else the plain
    // text as RTF.
    std::string RTFBody() override;
    // Raises kErrStoreReadOnly: a data file is never changed.
    void Delete(int p_lFlags) override;
    void Unload() override {
        m_message.reset();
        m_sFingerprint.clear();
    }
    msgfile::MsgContent Content() override;
    std::optional<ItemFile> OwnItemFile() override;
    std::vector<std::pair<std::string, std::string>> ItemRows() override;
    // Built from the content: a data file keeps no MIME of its messages.
    std::string MimeBytes() override;

protected:
    std::string TransportHeaders() override;
    // Over the properties that make the message this one: its search key,
    // internet message id, subject, sender, times and size.
    std::string ReadFingerprint() override;

private:
    const PstListFields& Fields();
    const pst::cMessage& Message();
    std::shared_ptr<PstStore> Store() const;
    template <class F>
    auto Reading(F&& p_read) -> decltype(p_read());

    std::weak_ptr<PstStore> m_store;
    uint32_t m_nid = 0;
    uint64_t m_lRowDeliveryTime = 0;  // from the folder's contents table; 0 when it has none
    std::unique_ptr<pst::cMessage> m_message;
};

// The content of a data file's message as a message file keeps it (used for
// messages and, recursively, for the messages attached to them).
// p_bFillHeaders: the properties give the fields its header copy lacks
// (propertiesFillHeaders); a saved message file's header copy is often a
// tool's partial one.
msgfile::MsgContent PstMessageContent(const pst::cMessage& p_message, int p_lDepth = 0, bool p_bFillHeaders = false);

// The list fields, HTML body (UTF-8) and plain body of such a message (a
// saved message file's too), as a data file's message gives them.
PstListFields PstMessageListFields(const pst::cMessage& p_message);
std::string PstMessageHtml(const pst::cMessage& p_message);
std::string PstMessagePlain(const pst::cMessage& p_message);
// The message's own RTF body; "" when it has none or it is damaged (the
// caller's plain text then stands in for it).
std::string PstMessageRtf(const pst::cMessage& p_message);
// 8-bit text of a code page as UTF-8, through the system's code pages.
std::optional<std::string> PstDecodeCodePage(uint32_t p_lCodePage, std::string_view p_sBytes);

}  // namespace qm
