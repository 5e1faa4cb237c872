#pragma once
// The back end for mail on disk: a store is a folder, its child folders are
// subfolders, its messages are .eml files and Maildir entries.
#include <memory>
#include <string>
#include <vector>

#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/StoreFiles.h"

namespace qm::mime {
struct Message;
struct Headers;
}  // namespace qm::mime

namespace qm {

struct MessageTimes;

class DiskStore : public MailStore {
public:
    DiskStore(std::string p_sName, std::string p_sFolder);
    std::shared_ptr<MailFolder> RootFolder() override;
    std::shared_ptr<MailFolder> DeletedItemsFolder() override;

private:
    std::shared_ptr<MailFolder> m_root;
};

class DiskFolder : public MailFolder {
public:
    DiskFolder(std::weak_ptr<MailStore> p_store, std::string p_sName, std::string p_sRelativePath);
    std::string DiskFolderPath() const;
    std::vector<std::shared_ptr<MailFolder>> Folders() override;
    bool MessagesChanged() override;
    std::vector<std::shared_ptr<MailMessage>> ReadMessages(
        const std::vector<std::shared_ptr<MailMessage>>& p_known) override;

private:
    std::vector<std::string> m_stampFolders;  // the folders holding its message files
    std::vector<int64_t> m_stamp;             // their times at the last reading
    bool m_bRead = false;
};

// A message whose bytes are MIME (RFC 5322): its fields come from the header
// block (read at list time), its bodies from the whole message (read when
// asked). Where the bytes lie is the back end's: a file of its own, or a
// range of an mbox file.
class MimeBytesMessage : public MailMessage {
public:
    ~MimeBytesMessage() override;

    std::string Subject() override;
    std::string CC() override;
    std::string BCC() override;
    std::string To() override;
    std::string SenderEmailAddress() override;
    std::string SenderName() override;
    // The header block's dates (MimeMessageTimes): Date, the first Received
    // field; the file's time only for a message without either.
    MailTime SentOn() override;
    MailTime ReceivedTime() override;
    MailTime CreationTime() override;
    int64_t Size() override { return m_lSize; }
    std::vector<MailRecipient> Recipients() override;
    std::string Body() override;
    std::string HTMLBody() override;
    // The plain text wrapped as a minimal RTF document.
    std::string RTFBody() override;
    void Unload() override;
    msgfile::MsgContent Content() override;
    std::string MimeBytes() override;

protected:
    MimeBytesMessage(std::weak_ptr<MailFolder> p_folder, std::string p_sEntryId, MailTime p_written, int64_t p_lSize);
    std::string TransportHeaders() override;
    std::string ReadFingerprint() override;
    // The message's bytes, or (p_bHeaderOnly) at least its header block.
    virtual std::string ReadBytes(bool p_bHeaderOnly) = 0;

    bool m_bDeleted = false;

private:
    const mime::Message& MessageRead();
    // The whole message's bytes read afresh, and their fingerprint kept (the
    // bytes themselves are not).
    std::string WholeBytes();

    // What the list asks of a message, kept from its header block when
    // first asked; the header block itself (often kilobytes, and its fields
    // once more) is not kept.
    struct ListFields;
    const ListFields& FieldsRead();

    std::unique_ptr<ListFields> m_fields;
    std::unique_ptr<mime::Message> m_message;
    std::string m_sBytes;  // the message's bytes while it is parsed
    MailTime m_written;
    int64_t m_lSize = 0;
};

// A message of mail on disk: an .eml file or a Maildir entry.
class DiskMessage : public MimeBytesMessage {
public:
    // p_facts: the file's times and size, as its folder's listing gives them.
    DiskMessage(std::weak_ptr<MailFolder> p_folder, std::string p_sFile, const FileFacts& p_facts);

    const std::string& FilePath() const override { return m_sFile; }
    // Moves the file into the store's "Deleted Items" folder.
    void Delete(int p_lFlags) override;

protected:
    std::string ReadBytes(bool p_bHeaderOnly) override;

private:
    std::string m_sFile;
};

// The plain text as a minimal RTF document: every character outside ASCII
// as a Unicode escape, so that nothing is lost.
std::string PlainToRtf(const std::string& p_sText);

}  // namespace qm
