#include "mail/cPackrat.h"

#include <windows.h>

#include <map>

#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "settings/ShellOpen.h"

namespace {
constexpr char kClass[] = "cPackrat";
}

cPackrat::cPackrat() { Create(nullptr); }

cPackrat::cPackrat(const std::string& p_sProfileFolder) { Create(&p_sProfileFolder); }

void cPackrat::Create(const std::string* p_pProfileFolder) {
    RegisterMethod("Export", &cPackrat::Export);
    RegisterMethod("CancelExport", &cPackrat::CancelExport);
    int32_t lLine = 0;
    try {
        lLine = 10;
        m_oOutlookHelper = p_pProfileFolder ? std::make_shared<cOutlookHelper>(*p_pProfileFolder)
                                            : std::make_shared<cOutlookHelper>();
        lLine = 20;
        m_oFolders = std::make_shared<cFolders>();
        lLine = 30;
        m_oAllFolders = std::make_shared<cFolders>();
    } catch (...) {
        PassOnError(kErrPackrat, kClass, "Class_Initialize", lLine);
    }
}

cPackrat::~cPackrat() {
    // Nobody is told about a failure here: shut-down goes on regardless.
    try {
        SetSelectedFolder(nullptr);
        ClearScratchFolder();
    } catch (...) {
    }
    m_oOutlookHelper.reset();
    m_oFolders.reset();
    m_oAllFolders.reset();
}

void cPackrat::SetSelectedFolder(std::shared_ptr<cFolder> p_oValue) {
    if (m_oSelectedFolder && m_oSelectedFolder->Observer() == &m_oSelectedFolderEvents) {
        m_oSelectedFolder->SetObserver(nullptr);
    }
    m_oSelectedFolder = std::move(p_oValue);
    if (m_oSelectedFolder) m_oSelectedFolder->SetObserver(&m_oSelectedFolderEvents);
}

void cPackrat::Refresh() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        if (m_pObserver) m_pObserver->Message("Refreshing");
        lLine = 20;
        ReadStores();
    } catch (...) {
        PassOnError(kErrPackrat, kClass, "Refresh", lLine);
    }
}

// A failure anywhere in the tree is shown at once and ends the reading; the
// folders read so far stay, so the program starts with what it could read.
void cPackrat::ReadStores() {
    try {
        // A copy: a watcher of FolderAdded may log the session off meanwhile.
        const std::vector<std::shared_ptr<qm::MailStore>> stores = m_oOutlookHelper->RDOSession()->Stores();
        ReadFolderTree(stores);
        ReportStoreErrors();
    } catch (...) {
        const cError error = CurrentError();
        const std::string text = "Error " + std::to_string(error.Number()) + " (" + error.Description() + ")";
        MessageBoxW(nullptr, qm::Widen(text).c_str(), qm::Widen(qm::ProductName()).c_str(), MB_OK);
    }
}

// The stores of the profile that could not be opened, and the folders of
// the others that could not be read, are named once, after the rest has
// been read: the program goes on with what it could read.
void cPackrat::ReportStoreErrors() {
    const std::vector<std::string>& errors = m_oOutlookHelper->RDOSession()->StoreErrors();
    std::vector<std::string> folders;
    for (const auto& store : m_oOutlookHelper->RDOSession()->Stores())
        folders.insert(folders.end(), store->UnreadFolders().begin(), store->UnreadFolders().end());
    std::string text;
    if (!errors.empty()) {
        text = errors.size() == 1 ? "A mail store could not be opened:" : "Some mail stores could not be opened:";
        for (const std::string& error : errors) text += "\r\n\r\n" + error;
    }
    if (!folders.empty()) {
        if (!text.empty()) text += "\r\n\r\n";
        text += folders.size() == 1 ? "A folder could not be read:" : "Some folders could not be read:";
        for (const std::string& folder : folders) text += "\r\n\r\n" + folder;
    }
    if (text.empty()) return;
    MessageBoxW(nullptr, qm::Widen(text).c_str(), qm::Widen(qm::ProductName()).c_str(), MB_OK | MB_ICONWARNING);
}

namespace {

std::string LowerText(const std::string& p_sText) {
    std::wstring wide = qm::Widen(p_sText);
    CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return qm::Narrow(wide);
}

// The names the stores' top folders show and export into: a store's own
// name, or, where several stores share it (data files are all "Personal
// Folders" or "Outlook Data File"), the name with the store's file name:
// "Personal Folders (archive 2019.pst)". Letter case does not tell names
// apart, as it does not for the folders they become.
std::vector<std::string> DistinctStoreNames(const std::vector<std::shared_ptr<qm::MailStore>>& p_vStores) {
    std::map<std::string, int> uses;
    for (const auto& store : p_vStores) ++uses[LowerText(store->RootFolder()->Name())];
    std::vector<std::string> names;
    for (const auto& store : p_vStores) {
        const std::string name = store->RootFolder()->Name();
        const std::string& path = store->DiskPath();
        const std::string file = path.substr(path.find_last_of("\\/") + 1);
        // A folder of mail on disk is named by its folder already: "Name
        // (Name)" would tell nothing more, and the others carry their files.
        if (uses[LowerText(name)] < 2 || LowerText(file) == LowerText(name)) {
            names.push_back(name);
        } else {
            names.push_back(name + " (" + file + ")");
        }
    }
    return names;
}

}  // namespace

void cPackrat::ReadFolderTree(const std::vector<std::shared_ptr<qm::MailStore>>& p_vStores) {
    m_oFolders = std::make_shared<cFolders>();
    m_oAllFolders = std::make_shared<cFolders>();
    const std::vector<std::string> names = DistinctStoreNames(p_vStores);
    for (size_t i = 0; i < p_vStores.size(); ++i) {
        const std::shared_ptr<qm::MailFolder> root = p_vStores[i]->RootFolder();
        const std::shared_ptr<cFolder> folder =
            m_oFolders->Add(root, nullptr, names[i], names[i], root->EntryID(), root->EntryID());
        m_oAllFolders->AddObj(folder, folder->EntryID());
        ReadChildFolders(folder, "");
    }
}

void cPackrat::ReadChildFolders(const std::shared_ptr<cFolder>& p_oParent, const std::string& p_sPath) {
    p_oParent->SetFolders(std::make_shared<cFolders>());
    for (const auto& child : StoreChildFolders(*p_oParent->RFolder())) {
        const std::shared_ptr<cFolder> folder = p_oParent->Folders()->Add(child, p_oParent, child->Name(),
                                                                          child->Name(), child->EntryID(),
                                                                          child->EntryID());
        m_oAllFolders->AddObj(folder, folder->EntryID());
        const std::string path = p_sPath + "\\" + child->Name();
        if (m_pObserver) m_pObserver->FolderAdded(folder, path);
        ReadChildFolders(folder, path);
    }
}

std::vector<std::shared_ptr<qm::MailFolder>> cPackrat::StoreChildFolders(qm::MailFolder& p_oFolder) {
    return p_oFolder.Folders();
}

// Nothing of the program writes there; whatever is found is left over.
void cPackrat::ClearScratchFolder() {
    const std::string temp = qm::SpecialFolderPath(qm::kSpecialFolderTemp);
    if (temp.empty()) return;
    qm::DeleteFilesMatching(temp + "\\Packrat\\*.*");
}

bool cPackrat::ShellOpen(const std::string& p_sPath, int32_t p_lShowState, const std::string& p_sParameters,
                         const std::string& p_sWorkingFolder, const std::string& p_sVerb, HWND p_hOwner,
                         cError* p_pError) {
    return ::ShellOpen(p_sPath, p_lShowState, p_sParameters, p_sWorkingFolder, p_sVerb, p_hOwner, p_pError);
}

void cPackrat::SelectedFolderEvents::MailItemAdded(const std::shared_ptr<cMailItem>& p_oMailItem) {
    if (m_oOwner.m_pProgress && p_oMailItem) m_oOwner.m_pProgress->SetInfoText(p_oMailItem->Subject());
}

void cPackrat::SelectedFolderEvents::Iterate() {
    if (m_oOwner.m_pProgress) m_oOwner.m_pProgress->Increment();
}
