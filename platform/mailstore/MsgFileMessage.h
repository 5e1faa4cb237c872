#pragma once
// A saved Outlook message (.msg file) in a folder of mail on disk: read
// through the system's structured storage, its properties mapped to content
// as a data file's message's are. Read-only: deleting it after a save
// leaves the file where it is.
#include <memory>
#include <optional>
#include <string>

#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/PstStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/mailstore/msg/MsgRead.h"

namespace qm {

// The root storage of a compound file on disk, through the system's
// structured storage (StgOpenStorageEx). Raises pst::cPstError with the
// system's reason when the file cannot be opened.
std::unique_ptr<msg::cStorageReader> OpenStructuredStorage(const std::string& p_sPath);

class MsgFileMessage : public MailMessage {
public:
    MsgFileMessage(std::weak_ptr<MailFolder> p_folder, std::string p_sFile, const FileFacts& p_facts);

    const std::string& FilePath() const override { return m_sFile; }
    std::string Subject() override { return Fields().subject; }
    std::string CC() override { return Fields().displayCc; }
    std::string BCC() override { return Fields().displayBcc; }
    std::string To() override { return Fields().displayTo; }
    std::string SenderEmailAddress() override { return Fields().senderAddress; }
    std::string SenderName() override { return Fields().senderName; }
    // The list fields of a file that cannot be read are its file name and
    // time; reading its content raises the reason.
    // The message's own times; the file's time when it has none.
    MailTime SentOn() override;
    MailTime ReceivedTime() override;
    MailTime CreationTime() override;
    int64_t Size() override { return m_lSize; }
    std::vector<MailRecipient> Recipients() override { return Fields().recipients; }
    std::string Body() override;
    std::string HTMLBody() override;
    std::string RTFBody() override;
    // Raises kErrStoreReadOnly: a saved message file is only read.
    void Delete(int p_lFlags) override;
    bool CanDelete() const override { return false; }
    void Unload() override;
    msgfile::MsgContent Content() override;
    std::string MimeBytes() override;

protected:
    std::string TransportHeaders() override;
    std::string ReadFingerprint() override;

private:
    const pst::cMessage& Message();
    const PstListFields& Fields();
    template <class F>
    auto Reading(F&& p_read) -> decltype(p_read());

    std::string m_sFile;
    MailTime m_written;
    int64_t m_lSize = 0;
    std::unique_ptr<pst::cMessage> m_message;
    std::optional<PstListFields> m_fields;
};

}  // namespace qm
