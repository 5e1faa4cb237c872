#pragma once
// The back end for mbox files, read straight from their bytes and never
// written: a single .mbox file (or an Apple Mail "Name.mbox" folder with its
// "mbox" file) is a store of one folder; a folder of mbox files (a
// Thunderbird "Local Folders" or account folder) is a store whose folders
// are those files, with the files of "<name>.sbd" as the children of
// <name>. Each folder's file is scanned once for its messages' places.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mailstore/DiskStore.h"
#include "platform/mailstore/MailStore.h"

namespace qm {

class MboxStore : public MailStore {
public:
    enum class eLayout { kOneFile, kFolderOfFiles };
    MboxStore(std::string p_sName, std::string p_sPath, eLayout p_eLayout);

    // What a path of the profile (or given to the console exporter) holds:
    // nothing for a path that is not mbox mail.
    static std::shared_ptr<MboxStore> ForPath(const std::string& p_sPath);

    std::shared_ptr<MailFolder> RootFolder() override;
    // mbox files are only read: raises kErrStoreReadOnly.
    std::shared_ptr<MailFolder> DeletedItemsFolder() override;
    bool ReadOnly() const override { return true; }

private:
    eLayout m_eLayout;
    std::shared_ptr<MailFolder> m_root;
};

class MboxFolder : public MailFolder {
public:
    // p_sFile: the folder's mbox file ("" for a folder that has none, such
    // as the root of a folder of files); p_sChildren: the folder whose mbox
    // files are its children ("" for none).
    MboxFolder(std::weak_ptr<MailStore> p_store, std::string p_sName, std::string p_sRelativePath, std::string p_sFile,
               std::string p_sChildren);
    std::vector<std::shared_ptr<MailFolder>> Folders() override;
    // Changed when the file's size or time is not what it was at the last
    // scan (the mail program has added to it).
    bool MessagesChanged() override;
    // The messages of the file as it is now, up to its size at this scan.
    std::vector<std::shared_ptr<MailMessage>> ReadMessages(
        const std::vector<std::shared_ptr<MailMessage>>& p_known) override;

private:
    std::shared_ptr<const std::string> m_file;
    std::string m_sChildren;
    int64_t m_lScannedSize = -1;
    MailTime m_scannedTime;
};

// One message of an mbox file: a range of its bytes, unescaped when read.
class MboxMessage : public MimeBytesMessage {
public:
    MboxMessage(std::weak_ptr<MailFolder> p_folder, std::shared_ptr<const std::string> p_file, uint64_t p_lOffset,
                uint64_t p_lLength, std::string p_sEntryId, MailTime p_fileWritten);

    // The mbox file.
    const std::string& FilePath() const override { return *m_file; }
    // Raises kErrStoreReadOnly: the message stays in the file.
    void Delete(int p_lFlags) override;

protected:
    std::string ReadBytes(bool p_bHeaderOnly) override;

private:
    std::shared_ptr<const std::string> m_file;
    uint64_t m_lOffset = 0;
};

}  // namespace qm
