/*
 * Logs on at construction, to a given profile folder or to the one from the settings, and logs off
 * and cleans up the utility object on destruction.
 */
#include "mail/cOutlookHelper.h"

#include "platform/routines/Routines.h"
#include "settings/CRegSettings.h"

std::string ProfileFolder() {
    CRegSettings settings;
    const std::string folder = settings.GetSetting("Profile", "Folder", "");
    if (!folder.empty()) return folder;
    // With no setting, a documents folder D:\Docs gives D:\Docs\Quillmark Mail.
    return qm::SpecialFolderPath(qm::kSpecialFolderDocuments) + "\\Quillmark Mail";
}

cOutlookHelper::cOutlookHelper() { Open(std::nullopt); }

cOutlookHelper::cOutlookHelper(const std::string& p_sProfileFolder) { Open(p_sProfileFolder); }

void cOutlookHelper::Open(const std::optional<std::string>& p_sProfileFolder) {
    m_oUtility = std::make_unique<qm::MailUtility>();
    m_oSession = std::make_shared<qm::RDOSession>();
    m_oSession->Logon(p_sProfileFolder ? *p_sProfileFolder : ProfileFolder());
}

cOutlookHelper::~cOutlookHelper() {
    // Shut-down goes on whatever the store says.
    try {
        // Logoff runs only for a logged-on session, and any failure is swallowed so the utility's
        // cleanup still runs.
        if (m_oSession && m_oSession->LoggedOn()) m_oSession->Logoff();
    } catch (...) {
    }
    try {
        if (m_oUtility) m_oUtility->Cleanup();
    } catch (...) {
    }
    m_oUtility.reset();
    m_oSession.reset();
}
