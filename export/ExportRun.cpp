// The export run: the session walks every folder, each ticked folder saves
// its ticked messages with one log line each and one row each in the
// destination's export index, and the session counts what was saved and
// reports it at the end.
#include <windows.h>

#include <vector>

#include "platform/errors/Errors.h"
#include "export/ExportIndex.h"
#include "export/ExportLog.h"
#include "export/FileNames.h"
#include "export/TakenNames.h"
#include "mail/DoEvents.h"
#include "mail/cFolder.h"
#include "mail/cMailItem.h"
#include "mail/cPackrat.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"

namespace {

constexpr char kFolderClass[] = "cFolder";
constexpr char kPackratClass[] = "cPackrat";

template <class F>
void Ignoring(F&& p_fStep) {
    try {
        p_fStep();
    } catch (...) {
    }
}

std::string MessagesText(int32_t p_lCount) { return "Exported " + std::to_string(p_lCount) + " message"; }

// The end of a run that skips what is saved already: both counts.
std::string SkippedText(int32_t p_lExported, int32_t p_lSkipped) {
    return std::to_string(p_lExported) + " exported, " + std::to_string(p_lSkipped) + " already saved";
}

// Whether any message of the folder's loaded list is still ticked.
bool HoldsTickedMessages(const cFolder& p_oFolder) {
    if (!p_oFolder.MailItems()) return false;
    for (const auto& item : *p_oFolder.MailItems())
        if (item->SelectedForExport()) return true;
    return false;
}

// What the run could not even list, for the end-of-run text ("" when all
// was listed).
std::string NotListedText(int32_t p_lFolders, int32_t p_lMessages) {
    std::string text;
    if (p_lFolders > 0)
        text += " " + std::to_string(p_lFolders) + (p_lFolders > 1 ? " folders" : " folder") +
                " could not be read and " + (p_lFolders > 1 ? "were" : "was") + " not exported.";
    if (p_lMessages > 0)
        text += " " + std::to_string(p_lMessages) + (p_lMessages > 1 ? " messages" : " message") +
                " could not be listed and " + (p_lMessages > 1 ? "were" : "was") + " not exported.";
    return text;
}

}  // namespace

// ---- cFolder ------------------------------------------------------------------

std::string cFolder::ExportPath() const {
    std::string path = qm::SafeFolderName(m_sName) + "\\";
    for (auto ancestor = Parent(); ancestor; ancestor = ancestor->Parent())
        path = qm::SafeFolderName(ancestor->Name()) + "\\" + path;
    return path;
}

void cFolder::SaveSelectedMessages(const std::string& p_sDestinationPath, const std::string& p_sFileNameTemplate,
                                   int32_t p_eMailFormat, bool p_bDeleteAfterSave, bool p_bPrintMail,
                                   int32_t p_eHeaderFormat, const std::string& p_sBlackListWords) {
    // Window messages are pumped between messages: the folder stays alive
    // until its export ends, whatever happens meanwhile.
    const std::shared_ptr<cFolder> self = weak_from_this().lock();
    int32_t lLine = 0;
    try {
        lLine = 10;
        const std::string logFolder = qm::ExportLogFolder();
        if (!qm::CreateFolderTree(logFolder)) throw cError(76, kFolderClass, "Path not found: " + logFolder);
        lLine = 20;
        SYSTEMTIME now{};
        GetLocalTime(&now);
        qm::ExportLogFile log(qm::ExportLogPath(now));
        lLine = 30;
        const std::string destination = qm::EnsureTrailingBackslash(p_sDestinationPath) + ExportPath();
        if (!qm::CreateFolderTree(destination)) throw cError(76, kFolderClass, "Path not found: " + destination);
        lLine = 40;
        RefreshMailItems();
        // The destination's names, listed when the first message is named.
        qm::TakenNames names;
        lLine = 50;
        if (!m_oMailItems) throw cError(91, kFolderClass, "Object variable or With block variable not set");
        const std::vector<std::shared_ptr<cMailItem>> records(m_oMailItems->begin(), m_oMailItems->end());
        for (const auto& record : records) {
            if (m_pExportCancel && *m_pExportCancel) break;
            if (record->SelectedForExport() && m_bSkipSaved && m_pExportIndex &&
                m_pExportIndex->HoldsSaved(record->EntryID(), p_eMailFormat,
                                           [&record] { return record->Fingerprint(); })) {
                lLine = 55;
                record->SetSelectedForExport(false);
                if (m_pObserver) m_pObserver->MailItemSkipped(record);
            } else if (record->SelectedForExport()) {
                lLine = 60;
                bool bResult = false;
                std::optional<cError> failure;
                try {
                    // Deleted below, once its row and its log line are
                    // written: a message leaves its store only when the
                    // destination says where it went.
                    bResult = record->Save(destination, p_sFileNameTemplate, p_eMailFormat, false, p_bPrintMail,
                                           p_eHeaderFormat, p_sBlackListWords, &names);
                } catch (...) {
                    failure = CurrentError();
                }
                // The row only once the file is whole: a run that dies
                // leaves no row that names a part of a file.
                lLine = 65;
                if (bResult && m_pExportIndex) {
                    try {
                        m_pExportIndex->Add(*record, p_eMailFormat);
                    } catch (...) {
                        // A message counts as saved only with its row: files
                        // no row names would be saved again by the next run
                        // beside themselves. The run stops here (the message
                        // stays in its store).
                        for (const std::string& file : record->SavedAttachmentFiles())
                            DeleteFileW(qm::LongPathW(file).c_str());
                        DeleteFileW(qm::LongPathW(record->SavedMsgFileName()).c_str());
                        throw;
                    }
                }
                lLine = 70;
                const std::string reason = failure ? failure->Description() : std::string();
                if (!log.Append(qm::ExportLogLine(*record, bResult, reason)))
                    throw cError(75, kFolderClass, "Path/File access error: " + log.Path());
                lLine = 75;
                if (bResult && p_bDeleteAfterSave) {
                    // Row and line on the disk before the message goes.
                    if (m_pExportIndex) m_pExportIndex->Flush();
                    if (!log.Flush()) throw cError(75, kFolderClass, "Path/File access error: " + log.Path());
                    try {
                        record->DeleteSaved();
                    } catch (...) {
                        // Saved, but still in its store: the user asked for
                        // the move, so the message counts as not done.
                        failure = CurrentError();
                        bResult = false;
                        if (!log.Append(qm::ExportLogLine(*record, false, "Saved, but not moved into Deleted Items: " +
                                                                              failure->Description())))
                            throw cError(75, kFolderClass, "Path/File access error: " + log.Path());
                    }
                }
                lLine = 80;
                if (m_pObserver) {
                    if (bResult) {
                        m_pObserver->MailItemSaved(record);
                    } else {
                        m_pObserver->MailItemNotSaved(record, failure.value_or(cError(0, kFolderClass, "")));
                    }
                }
            }
            Ignoring([] { qm::DoEvents(); });
        }
        m_bCancel = false;
    } catch (...) {
        m_bCancel = false;
        PassOnError(kErrFolder, kFolderClass, "SaveSelectedMessages", lLine);
    }
}

// ---- cPackrat -----------------------------------------------------------------

bool cPackrat::CancelExport() {
    m_bCancel = true;
    return m_bCancel;
}

void cPackrat::SetFolExported(std::shared_ptr<cFolder> p_oFolder) {
    if (m_oFolExported) {
        m_oFolExported->SetExportCancelFlag(nullptr);
        m_oFolExported->SetExportIndex(nullptr, false);
        if (m_oFolExported->Observer() == &m_oExportedFolderEvents)
            m_oFolExported->SetObserver(m_pFolExportedObserverBefore);
    }
    m_oFolExported = std::move(p_oFolder);
    m_pFolExportedObserverBefore = nullptr;
    if (m_oFolExported) {
        m_pFolExportedObserverBefore = m_oFolExported->Observer();
        m_oFolExported->SetObserver(&m_oExportedFolderEvents);
        m_oFolExported->SetExportCancelFlag(&m_bCancel);
        m_oFolExported->SetExportIndex(m_oExportIndex.get(), m_bSkipExported);
    }
}

void cPackrat::Export(const std::string& p_sDestinationPath, const std::string& p_sFileNameTemplate,
                      int32_t p_eMailFormat, bool p_bDeleteAfterSave, bool p_bPrintMail, int32_t p_eHeaderFormat,
                      const std::string& p_sBlackListWords) {
    int32_t lLine = 0;
    try {
        lLine = 10;
        m_lMailExportedCount = 0;
        m_lMailKeptCount = 0;
        m_lMailSkippedCount = 0;
        m_lFoldersNotListedCount = 0;
        m_lMailNotListedCount = 0;
        lLine = 15;
        // The index before the first message: a destination whose index
        // cannot be written gets nothing, rather than files nobody can find
        // in it.
        if (!qm::CreateFolderTree(p_sDestinationPath))
            throw cError(76, kPackratClass, "Path not found: " + p_sDestinationPath);
        m_oExportIndex = std::make_unique<cExportIndex>(p_sDestinationPath);
        const std::vector<std::shared_ptr<cFolder>> folders(m_oAllFolders->begin(), m_oAllFolders->end());
        int32_t lSelected = 0;
        for (const auto& folder : folders)
            if (folder->SelectedForExport()) ++lSelected;
        int32_t n = 1;
        for (const auto& folder : folders) {
            lLine = 20;
            SetFolExported(folder);
            if (m_bCancel) break;
            if (folder->SelectedForExport()) {
                lLine = 30;
                if (m_pExportDisplay) {
                    m_pExportDisplay->SetProgressCaption("Retrieving messages for folder " + folder->Name());
                    m_pExportDisplay->SetProgressFrame(
                        std::to_string(n) + "/" + std::to_string(lSelected) + " - " + folder->Path(), folder->Path());
                }
                lLine = 35;
                // The folder's listing first: a folder that cannot be listed
                // (a damaged table of a data file, a folder gone meanwhile)
                // is reported and left ticked, and the other folders are
                // exported all the same. A failure while saving (the index
                // or the log cannot be written) still stops the run.
                std::optional<cError> unlisted;
                try {
                    folder->RefreshMailItems();
                } catch (...) {
                    unlisted = CurrentError();
                }
                if (unlisted) {
                    ++m_lFoldersNotListedCount;
                    if (m_pObserver) m_pObserver->FolderNotExported(folder, *unlisted);
                    ++n;
                    Ignoring([] { qm::DoEvents(); });
                    continue;
                }
                if (folder->UnlistedItems() > 0) {
                    m_lMailNotListedCount += folder->UnlistedItems();
                    if (m_pObserver) m_pObserver->MessagesNotListed(folder, folder->UnlistedItems());
                }
                lLine = 40;
                folder->SaveSelectedMessages(p_sDestinationPath, p_sFileNameTemplate, p_eMailFormat,
                                             p_bDeleteAfterSave, p_bPrintMail, p_eHeaderFormat, p_sBlackListWords);
                lLine = 50;
                if (m_pObserver) m_pObserver->Iterate();
                ++n;
            }
            // Read again when next opened, and no longer ticked; but a folder
            // whose export a Cancel cut short keeps its messages, the ticks of
            // those not saved, and its own tick: they were not exported.
            if (folder->SelectedForExport() && !(m_bCancel && HoldsTickedMessages(*folder))) {
                lLine = 60;
                folder->SetMailItems(std::make_shared<cMailItems>());
                folder->SetSelectedForExport(false);
                if (m_pObserver) m_pObserver->RemoveCheck(folder->NodeHandle());
            }
            Ignoring([] { qm::DoEvents(); });
        }
        lLine = 70;
        SetFolExported(nullptr);
        m_oExportIndex.reset();
        if (m_lMailKeptCount > 0 && !m_bCancel && m_pExportDisplay) {
            // The user asked for deletion: say which part of it did not happen.
            const int32_t lKept = m_lMailKeptCount;
            m_pExportDisplay->Inform(std::to_string(lKept) + (lKept > 1 ? " messages were" : " message was") +
                                         " exported but not deleted: Outlook data files (.pst, .ost) and saved "
                                         "Outlook messages (.msg) are only read, never changed.",
                                     qm::ProductName());
        }
        if (!m_bCancel && m_pExportDisplay) {
            const int32_t lCount = m_lMailExportedCount;
            const std::string result = m_bSkipExported ? SkippedText(lCount, m_lMailSkippedCount)
                                                       : MessagesText(lCount) + (lCount > 1 ? "s" : "");
            m_pExportDisplay->SetStatusPanelText(1, result);
            lLine = 80;
            const std::string question = result + "." + NotListedText(m_lFoldersNotListedCount, m_lMailNotListedCount) +
                                         " Do you want to open the folder of the exported messages?" +
                                         "\r\n\r\nThe export log is in \"" +
                                         qm::ExportLogFolderShown() + "\".";
            if (m_pExportDisplay->AskYesNo(question, "Export result!")) {
                lLine = 90;
                m_pExportDisplay->Explore(p_sDestinationPath);
            }
        }
        m_bCancel = false;
    } catch (...) {
        // A failed run must not leave the flag set: the next run would stop
        // before its first folder.
        m_bCancel = false;
        Ignoring([&] { SetFolExported(nullptr); });
        m_oExportIndex.reset();
        PassOnError(kErrPackrat, kPackratClass, "Export", lLine);
    }
}

void cPackrat::ExportedFolderEvents::MailItemSaved(const std::shared_ptr<cMailItem>& p_oMailItem) {
    ++m_oOwner.m_lMailExportedCount;
    if (p_oMailItem && p_oMailItem->KeptInStore()) ++m_oOwner.m_lMailKeptCount;
    if (m_oOwner.m_pObserver) m_oOwner.m_pObserver->MailItemSaved(p_oMailItem);
}

void cPackrat::ExportedFolderEvents::MailItemSkipped(const std::shared_ptr<cMailItem>& p_oMailItem) {
    ++m_oOwner.m_lMailSkippedCount;
    if (m_oOwner.m_pObserver) m_oOwner.m_pObserver->MailItemSkipped(p_oMailItem);
}

void cPackrat::ExportedFolderEvents::MailItemNotSaved(const std::shared_ptr<cMailItem>& p_oMailItem,
                                                      const cError& p_oError) {
    if (m_oOwner.m_pObserver) m_oOwner.m_pObserver->MailItemNotSaved(p_oMailItem, p_oError);
}
