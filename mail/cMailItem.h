#pragma once
// The program's record of one message of a store folder. The folder's loader
// copies the fields the message list and the export need into it, once, as
// text; bodies and transport headers are fetched from the store on first
// read and kept. The record also keeps the store's message, through which the
// export saves, prints and deletes it.
//
// The three times are texts in the user's locale (short date, a blank, the
// time; see MailDates.h). Recipients holds the display names of all of the
// message's recipients (To, then Cc, then Bcc, as the store lists them; the
// address stands in for a recipient without a name) joined by "; ", and
// RecipientsEmails their addresses in the same order, joined the same way.
// The loader fills both. A message without recipients gets
// kNoRecipientAddress as its FirstRecipientEmail.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mailstore/MailStore.h"

namespace qm {
struct FileNameFields;  // export/FileNames.h
class TakenNames;       // export/TakenNames.h
}

class cFolder;

// The address shown for a message that names no recipient.
inline constexpr char kNoRecipientAddress[] = "no-recipient@recipient.invalid";

class cMailItem {
public:
    cMailItem() = default;
    cMailItem(const cMailItem&) = delete;
    cMailItem& operator=(const cMailItem&) = delete;

    const std::string& EntryID() const { return m_sEntryID; }
    void SetEntryID(std::string p_sValue) { m_sEntryID = std::move(p_sValue); }
    const std::shared_ptr<qm::MailMessage>& OutlookMailItem() const { return m_oOutlookMailItem; }
    void SetOutlookMailItem(std::shared_ptr<qm::MailMessage> p_oValue) { m_oOutlookMailItem = std::move(p_oValue); }
    // The folder the message was loaded from; it does not keep the folder.
    std::shared_ptr<cFolder> Folder() const { return m_oFolder.lock(); }
    void SetFolder(const std::shared_ptr<cFolder>& p_oValue) { m_oFolder = p_oValue; }

    const std::string& StoreID() const { return m_sStoreID; }
    void SetStoreID(std::string p_sValue) { m_sStoreID = std::move(p_sValue); }
    const std::string& Subject() const { return m_sSubject; }
    void SetSubject(std::string p_sValue) { m_sSubject = std::move(p_sValue); }
    const std::string& Sender() const { return m_sSender; }
    void SetSender(std::string p_sValue) { m_sSender = std::move(p_sValue); }
    const std::string& FromEmail() const { return m_sFromEmail; }
    void SetFromEmail(std::string p_sValue) { m_sFromEmail = std::move(p_sValue); }
    const std::string& CC() const { return m_sCC; }
    void SetCC(std::string p_sValue) { m_sCC = std::move(p_sValue); }
    const std::string& BCC() const { return m_sBCC; }
    void SetBCC(std::string p_sValue) { m_sBCC = std::move(p_sValue); }
    const std::string& DeliveryTime() const { return m_sDeliveryTime; }
    void SetDeliveryTime(std::string p_sValue) { m_sDeliveryTime = std::move(p_sValue); }
    const std::string& CreationTime() const { return m_sCreationTime; }
    void SetCreationTime(std::string p_sValue) { m_sCreationTime = std::move(p_sValue); }
    const std::string& ReceivedTime() const { return m_sReceivedTime; }
    void SetReceivedTime(std::string p_sValue) { m_sReceivedTime = std::move(p_sValue); }
    const std::string& FirstRecipientEmail() const { return m_sFirstRecipientEmail; }
    void SetFirstRecipientEmail(std::string p_sValue) { m_sFirstRecipientEmail = std::move(p_sValue); }
    const std::string& Recipients() const { return m_sRecipients; }
    void SetRecipients(std::string p_sValue) { m_sRecipients = std::move(p_sValue); }
    const std::string& RecipientsEmails() const { return m_sRecipientsEmails; }
    void SetRecipientsEmails(std::string p_sValue) { m_sRecipientsEmails = std::move(p_sValue); }
    const std::string& SavedMsgFileName() const { return m_sSavedMsgFileName; }
    // The .ics, .vcf or .txt file written beside it for an item that is not
    // mail; "" when none was.
    const std::string& SavedItemFileName() const { return m_sSavedItemFile; }
    void SetSavedMsgFileName(std::string p_sValue) { m_sSavedMsgFileName = std::move(p_sValue); }
    // The attachment files the last save wrote beside the message's file
    // (HTML and text exports), full paths in the message's order.
    const std::vector<std::string>& SavedAttachmentFiles() const { return m_vSavedAttachmentFiles; }
    // What the last save had to leave out because the store could not read
    // it (a damaged attachment), one text each.
    const std::vector<std::string>& LeftOut() const { return m_vLeftOut; }
    // The fingerprint of the message as the last save read it ("" when it
    // could not be worked out), and of the message as it is now (read from
    // the store; raises when it cannot be read).
    const std::string& SavedFingerprint() const { return m_sSavedFingerprint; }
    std::string Fingerprint() const;

    // Assigning only stores the value: a message has nothing to cascade to.
    bool SelectedForExport() const { return m_bSelectedForExport; }
    void SetSelectedForExport(bool p_bValue) { m_bSelectedForExport = p_bValue; }
    // True after a save with deletion asked for, when the message's store
    // could not delete it (it stays in the store).
    bool KeptInStore() const { return m_bKeptInStore; }
    bool SelectingForExport() const { return m_bSelectingForExport; }
    void SetSelectingForExport(bool p_bValue) { m_bSelectingForExport = p_bValue; }

    // Fetched from the store on first read and kept; an empty text counts as
    // not fetched yet, so it is asked for again.
    const std::string& Body();
    const std::string& BodyHTML();
    const std::string& BodyRTF();
    const std::string& Header();

    // The export of the message (the message writer, export/).
    // Writes the message into p_sDestinationPath (its folder's own
    // destination folder) in the chosen format and header, records the file
    // in SavedMsgFileName, unticks the message, then prints and deletes it
    // when asked (an export run asks for no delete here: it deletes with
    // DeleteSaved once the message's index row and log line are written). True when the message was written; every failure is
    // raised, and the steps after a failing one do not run. An export run
    // passes the names its destination folders hold (listed once per run);
    // without them each name is looked up on the disk.
    bool Save(const std::string& p_sDestinationPath, const std::string& p_sFileNameTemplate, int32_t p_eMailFormat,
              bool p_bDeleteAfterSave, bool p_bPrintMail, int32_t p_eHeaderFormat,
              const std::string& p_sBlackListWords, qm::TakenNames* p_pTakenNames = nullptr);
    // Moves the message Save has written into its store's "Deleted Items";
    // a store that cannot delete keeps it (KeptInStore). Raises an error
    // when the move fails (the message stays where it is).
    void DeleteSaved();
    // The values the file-name template's tokens stand for, dates formatted.
    qm::FileNameFields NameFields() const;
    // The file name from the template's fields, black-listed words removed.
    std::string ObtainFileName(const std::string& p_sFileNameTemplate, const std::string& p_sBlackListWords);
    // Replaces the characters a file name may not hold; changes p_sName too.
    std::string CleanFileSpec(std::string& p_sName);
    // A path below p_sFolder (ending in a backslash) where no file exists
    // yet, with a counter when needed; "" when none is free.
    std::string GetSingleFileName(const std::string& p_sFolder, const std::string& p_sName,
                                  const std::string& p_sExtension, const std::string& p_sCounterFormat);
    // Appends the text and a line end to the file, creating it when missing.
    void SaveStringToFile(const std::string& p_sPath, const std::string& p_sText);

private:
    qm::MailMessage& Message() const;
    // The item's file of its own kind (.ics, .vcf, a note's .txt) beside
    // the saved one, as the run's RunItemFileOptions ask; nothing for mail.
    void WriteOwnItemFile(const std::string& p_sFolder, const std::string& p_sName, int32_t p_eMailFormat,
                          qm::TakenNames* p_pTakenNames);
    // Writes the message's file at p_sPath in the format (with the
    // attachments a page does not show beside it).
    void WriteMessageFile(const std::string& p_sPath, int32_t p_eMailFormat, int32_t p_eHeaderFormat,
                          const std::string& p_sHeader, qm::TakenNames* p_pTakenNames);
    // The bytes of the message's PDF file (to be written at p_sPath, whose
    // name the embedded original takes) with the header block asked for.
    std::string PdfFileBytes(const std::string& p_sPath, int32_t p_eHeaderFormat);

    std::string m_sEntryID;
    std::shared_ptr<qm::MailMessage> m_oOutlookMailItem;
    std::weak_ptr<cFolder> m_oFolder;
    std::string m_sStoreID, m_sSubject, m_sSender, m_sFromEmail, m_sCC, m_sBCC;
    std::string m_sDeliveryTime, m_sCreationTime, m_sReceivedTime;
    std::string m_sFirstRecipientEmail, m_sRecipients, m_sRecipientsEmails, m_sSavedMsgFileName;
    std::string m_sSavedItemFile;
    std::vector<std::string> m_vSavedAttachmentFiles;
    std::vector<std::string> m_vLeftOut;
    std::string m_sSavedFingerprint;
    bool m_bSelectedForExport = false;
    bool m_bSelectingForExport = false;
    bool m_bKeptInStore = false;
    // Read when first asked for (a listed message that is never shown or
    // saved costs one pointer for them).
    struct cBodies {
        std::string sBody, sBodyHTML, sBodyRTF, sHeader;
    };
    cBodies& Bodies();
    std::unique_ptr<cBodies> m_oBodies;
};
