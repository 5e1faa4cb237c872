#pragma once
// The mail session: the connection to the store, the folder tree read once
// at start-up (one root per store in Folders, every folder by entry
// identifier in AllFolders), and the folder the user is looking at.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ErrorText.h"
#include "mail/cFolder.h"
#include "mail/cFolders.h"
#include "mail/cOutlookHelper.h"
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
};

// Where the session shows the load of the selected folder: the progress
// window's information label and its bar.
class cProgressDisplay {
public:
    virtual ~cProgressDisplay() = default;
    virtual void SetInfoText(const std::string& p_sText) = 0;
    virtual void Increment() = 0;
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

    // Reads every store's folder tree afresh.
    void Refresh();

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

    void Create(const std::string* p_pProfileFolder);
    void ReadStores();
    void ReadChildFolders(const std::shared_ptr<cFolder>& p_oParent, const std::string& p_sPath);
    void ClearScratchFolder();

    std::shared_ptr<cOutlookHelper> m_oOutlookHelper;
    std::shared_ptr<cFolders> m_oFolders;
    std::shared_ptr<cFolders> m_oAllFolders;
    std::shared_ptr<cFolder> m_oSelectedFolder;
    SelectedFolderEvents m_oSelectedFolderEvents{*this};
    cPackratEvents* m_pObserver = nullptr;
    cProgressDisplay* m_pProgress = nullptr;
};
