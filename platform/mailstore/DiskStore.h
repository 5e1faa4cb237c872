#pragma once
// The back end for mail on disk: a store is a folder, its child folders are
// subfolders, its messages are .eml files and Maildir entries.
#include <memory>
#include <string>
#include <vector>

#include "platform/mailstore/MailStore.h"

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

class DiskMessage : public MailMessage {
public:
    DiskMessage(std::weak_ptr<MailFolder> p_folder, std::string p_sFile);
    ~DiskMessage() override;

    const std::string& FilePath() const override { return m_sFile; }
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
    int64_t Size() override;
    std::vector<MailRecipient> Recipients() override;
    std::string Body() override;
    std::string HTMLBody() override;
    // The plain text wrapped as a minimal RTF document.
    std::string RTFBody() override;
    void Delete(int p_lFlags) override;
    void Unload() override;
    msgfile::MsgContent Content() override;
    std::string MimeBytes() override;

protected:
    std::string TransportHeaders() override;

private:
    const mime::Headers& HeadersRead();
    const mime::Message& MessageRead();
    MessageTimes Times();

    std::string m_sFile;
    std::unique_ptr<mime::Headers> m_headers;
    std::unique_ptr<mime::Message> m_message;
    std::string m_sBytes;  // the file's bytes while the message is parsed
    MailTime m_fileWritten;
    int64_t m_lFileSize = 0;
    bool m_bDeleted = false;
};

// The plain text as a minimal RTF document: every character outside ASCII
// as a Unicode escape, so that nothing is lost.
std::string PlainToRtf(const std::string& p_sText);

}  // namespace qm
