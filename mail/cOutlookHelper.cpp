#include "mail/cOutlookHelper.h"

cOutlookHelper::cOutlookHelper() { Open(std::nullopt); }

cOutlookHelper::cOutlookHelper(const std::string& p_sProfileFolder) { Open(p_sProfileFolder); }

void cOutlookHelper::Open(const std::optional<std::string>& p_sProfileFolder) {
    m_oUtility = std::make_unique<qm::MailUtility>();
    m_oSession = std::make_shared<qm::RDOSession>();
    if (p_sProfileFolder) {
        m_oSession->Logon(*p_sProfileFolder);
    } else {
        m_oSession->Logon();
    }
}

cOutlookHelper::~cOutlookHelper() {
    // Shut-down goes on whatever the store says.
    try {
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
