#pragma once
// The mail session: the connection to the store, the folder tree read once
// at start-up (one root per store in Folders, every folder by entry
// identifier in AllFolders), and the folder the user is looking at.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors/Errors.h"
#include "mail/cFolder.h"
#include "mail/cFolders.h"
#include "mail/cOutlookHelper.h"
#include "export/ExportIndex.h"
#include "platform/invoke/Invokable.h"

// What the session tells the one object that watches it (the application
// manager).
class cPackratEvents {
public:
    virtual ~cPackratEvents() = default;
    virtual void Message(const std::string& p_sText) = 0;
    // A child folder was read; p_sFolder is its path below the store's root,
    // each name preceded by a backslash.
    virtual void FolderAdded(const std::shared_ptr<cFolder>& p_oFolder, const std::string& p_sFolder) = 0;
    virtual void Iterate() = 0;
    virtual void MailItemSaved(const std::shared_ptr<cMailItem>& p_oMailItem) = 0;
    virtual void RemoveCheck(int32_t p_hNode) = 0;
    // The export could not save a ticked message.
    virtual void MailItemNotSaved(const std::shared_ptr<cMailItem>& p_oMailItem, const cError& p_oError) {
        (void)p_oMailItem;
        (void)p_oError;
    }
    // The export left a ticked message alone: it is saved in the destination
    // already.
    virtual void MailItemSkipped(const std::shared_ptr<cMailItem>& p_oMailItem) { (void)p_oMailItem; }
    // The export could not list a ticked folder's messages: the folder was
    // left out and the run went on with the next one.
    virtual void FolderNotExported(const std::shared_ptr<cFolder>& p_oFolder, const cError& p_oError) {
        (void)p_oFolder;
        (void)p_oError;
    }
    // The export listed a ticked folder, but p_lCount of its messages could
    // not be listed (and so not saved).
    virtual void MessagesNotListed(const std::shared_ptr<cFolder>& p_oFolder, int32_t p_lCount) {
        (void)p_oFolder;
        (void)p_lCount;
    }
};

// Where the session shows the load of the selected folder: the progress
// window's information label and its bar.
class cProgressDisplay {
public:
    virtual ~cProgressDisplay() = default;
    virtual void SetInfoText(const std::string& p_sText) = 0;
    virtual void Increment() = 0;
};

// Where the session shows an export run: the progress window's caption and
// its information frame, the main window's status bar, the closing question
// and the file explorer on the destination.
class cExportDisplay {
public:
    virtual ~cExportDisplay() = default;
    virtual void SetProgressCaption(const std::string& p_sText) = 0;
    virtual void SetProgressFrame(const std::string& p_sCaption, const std::string& p_sToolTip) = 0;
    virtual void SetStatusPanelText(int32_t p_lPanel, const std::string& p_sText) = 0;
    // A box with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& p_sText, const std::string& p_sTitle) = 0;
    // Opens the folder in the file explorer.
    virtual void Explore(const std::string& p_sFolder) = 0;
    // Tells the user something worth knowing about the run (a box with OK).
    virtual void Inform(const std::string& p_sText, const std::string& p_sTitle) = 0;
};

class cPackrat : public cInvokable {
public:
    // Logs on to the user's profile.
    cPackrat();
    // Logs on to the profile in p_sProfileFolder.
    explicit cPackrat(const std::string& p_sProfileFolder);
    // Clears the scratch folder and logs off.
    ~cPackrat() override;

    void SetObserver(cPackratEvents* p_pObserver) { m_pObserver = p_pObserver; }
    void SetProgressDisplay(cProgressDisplay* p_pDisplay) { m_pProgress = p_pDisplay; }
    void SetExportDisplay(cExportDisplay* p_pDisplay) { m_pExportDisplay = p_pDisplay; }

    // Reads every store's folder tree afresh; a failure is shown in a box
    // and the folders read until then stay.
    void Refresh();
    // Reads the folder tree of the given stores into Folders and AllFolders,
    // announcing each child folder; a failure is passed on (the folders read
    // until then stay).
    void ReadFolderTree(const std::vector<std::shared_ptr<qm::MailStore>>& p_vStores);

    const std::shared_ptr<cOutlookHelper>& OutlookHelper() const { return m_oOutlookHelper; }
    void SetOutlookHelper(std::shared_ptr<cOutlookHelper> p_oValue) { m_oOutlookHelper = std::move(p_oValue); }
    const std::shared_ptr<cFolders>& Folders() const { return m_oFolders; }
    void SetFolders(std::shared_ptr<cFolders> p_oValue) { m_oFolders = std::move(p_oValue); }
    const std::shared_ptr<cFolders>& AllFolders() const { return m_oAllFolders; }
    void SetAllFolders(std::shared_ptr<cFolders> p_oValue) { m_oAllFolders = std::move(p_oValue); }
    // The folder whose messages the main window shows; the session watches
    // its load.
    const std::shared_ptr<cFolder>& SelectedFolder() const { return m_oSelectedFolder; }
    void SetSelectedFolder(std::shared_ptr<cFolder> p_oValue);

    // The export run (export/ExportRun.cpp). Export saves the ticked messages
    // of every ticked folder and resets each exported folder; the progress
    // window runs it by name and stops it with CancelExport.
    void Export(const std::string& p_sDestinationPath, const std::string& p_sFileNameTemplate, int32_t p_eMailFormat,
                bool p_bDeleteAfterSave, bool p_bPrintMail, int32_t p_eHeaderFormat,
                const std::string& p_sBlackListWords);
    bool CancelExport();
    bool Cancel() const { return m_bCancel; }
    // Messages saved by the current or last run.
    int32_t MailExportedCount() const { return m_lMailExportedCount; }
    // Messages the current or last run left alone as saved already.
    int32_t MailSkippedCount() const { return m_lMailSkippedCount; }
    // Ticked folders the current or last run could not list, and messages
    // of the folders it listed that could not be listed.
    int32_t FoldersNotListedCount() const { return m_lFoldersNotListedCount; }
    int32_t MailNotListedCount() const { return m_lMailNotListedCount; }
    // Whether the next runs leave alone the messages that the destination's
    // export index holds as saved there in the same format.
    bool SkipExported() const { return m_bSkipExported; }
    void SetSkipExported(bool p_bValue) { m_bSkipExported = p_bValue; }
    // The folder the run is at.
    const std::shared_ptr<cFolder>& FolExported() const { return m_oFolExported; }

    // Opens a file or folder with a shell verb (see settings/ShellOpen.h).
    bool ShellOpen(const std::string& p_sPath, int32_t p_lShowState, const std::string& p_sParameters,
                   const std::string& p_sWorkingFolder, const std::string& p_sVerb, HWND p_hOwner,
                   cError* p_pError = nullptr);

protected:
    // The child folders of a store folder, in the store's order.
    virtual std::vector<std::shared_ptr<qm::MailFolder>> StoreChildFolders(qm::MailFolder& p_oFolder);

private:
    class SelectedFolderEvents : public cFolderEvents {
    public:
        explicit SelectedFolderEvents(cPackrat& p_oOwner) : m_oOwner(p_oOwner) {}
        void MailItemAdded(const std::shared_ptr<cMailItem>& p_oMailItem) override;
        void Iterate() override;
        void MailItemSaved(const std::shared_ptr<cMailItem>&) override {}

    private:
        cPackrat& m_oOwner;
    };

    // Hears the folder being exported.
    class ExportedFolderEvents : public cFolderEvents {
    public:
        explicit ExportedFolderEvents(cPackrat& p_oOwner) : m_oOwner(p_oOwner) {}
        void MailItemAdded(const std::shared_ptr<cMailItem>&) override {}
        void Iterate() override {}
        void MailItemSaved(const std::shared_ptr<cMailItem>& p_oMailItem) override;
        void MailItemNotSaved(const std::shared_ptr<cMailItem>& p_oMailItem, const cError& p_oError) override;
        void MailItemSkipped(const std::shared_ptr<cMailItem>& p_oMailItem) override;

    private:
        cPackrat& m_oOwner;
    };

    void Create(const std::string* p_pProfileFolder);
    void SetFolExported(std::shared_ptr<cFolder> p_oFolder);
    void ReadStores();
    void ReportStoreErrors();
    void ReadChildFolders(const std::shared_ptr<cFolder>& p_oParent, const std::string& p_sPath);
    void ClearScratchFolder();

    std::shared_ptr<cOutlookHelper> m_oOutlookHelper;
    std::shared_ptr<cFolders> m_oFolders;
    std::shared_ptr<cFolders> m_oAllFolders;
    std::shared_ptr<cFolder> m_oSelectedFolder;
    SelectedFolderEvents m_oSelectedFolderEvents{*this};
    cPackratEvents* m_pObserver = nullptr;
    cProgressDisplay* m_pProgress = nullptr;
    cExportDisplay* m_pExportDisplay = nullptr;

    bool m_bCancel = false;
    int32_t m_lMailExportedCount = 0;
    int32_t m_lMailKeptCount = 0;  // saved, but left in a store that cannot delete
    int32_t m_lMailSkippedCount = 0;
    int32_t m_lFoldersNotListedCount = 0;
    int32_t m_lMailNotListedCount = 0;
    bool m_bSkipExported = false;
    // The destination's export index, open while a run lasts.
    std::unique_ptr<cExportIndex> m_oExportIndex;
    std::shared_ptr<cFolder> m_oFolExported;
    cFolderEvents* m_pFolExportedObserverBefore = nullptr;
    ExportedFolderEvents m_oExportedFolderEvents{*this};
};
