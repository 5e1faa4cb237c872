#pragma once
// The connection to the mail store: the store session and the library's
// utility object beside it. Creating it logs on; releasing it logs off.
// A logon failure goes to whoever creates the helper.
#include <memory>
#include <optional>
#include <string>

#include "platform/mailstore/MailStore.h"

// The user's profile folder: the setting Profile\Folder of the program, or
// "Quillmark Mail" in the user's documents when it is not set.
std::string ProfileFolder();

class cOutlookHelper {
public:
    // Logs on to the user's profile.
    cOutlookHelper();
    // Logs on to the profile in p_sProfileFolder (another profile, tests).
    explicit cOutlookHelper(const std::string& p_sProfileFolder);
    ~cOutlookHelper();
    cOutlookHelper(const cOutlookHelper&) = delete;
    cOutlookHelper& operator=(const cOutlookHelper&) = delete;

    const std::shared_ptr<qm::RDOSession>& RDOSession() const { return m_oSession; }

private:
    void Open(const std::optional<std::string>& p_sProfileFolder);

    std::shared_ptr<qm::RDOSession> m_oSession;
    std::unique_ptr<qm::MailUtility> m_oUtility;
};
