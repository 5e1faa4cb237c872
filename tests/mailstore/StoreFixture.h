#pragma once
// A profile made for one test: store folders with message files written from
// the test's own text.
#include <gtest/gtest.h>

#include <string>

#include "platform/mailstore/MailStore.h"
#include "platform/routines/Routines.h"
#include "tests/support/TempFolder.h"

namespace qmtest {

// A small RFC 5322 message with CR LF line ends.
inline std::string Mail(const std::string& p_sSubject, const std::string& p_sDate, const std::string& p_sReceived,
                        const std::string& p_sBody = "Hello.", const std::string& p_sExtraHeaders = "") {
    std::string text;
    if (!p_sReceived.empty()) text += "Received: from mx.example.net by mail.example.com; " + p_sReceived + "\r\n";
    text += "From: Ann Example <ann@example.com>\r\n";
    text += "To: Bob <bob@example.org>, carol@example.org\r\n";
    text += "Cc: \"Dee, Dee\" <dee@example.org>\r\n";
    if (!p_sSubject.empty()) text += "Subject: " + p_sSubject + "\r\n";
    if (!p_sDate.empty()) text += "Date: " + p_sDate + "\r\n";
    text += "Message-ID: <" + std::to_string(std::hash<std::string>()(p_sSubject + p_sDate)) + "@example.com>\r\n";
    text += p_sExtraHeaders;
    text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + p_sBody + "\r\n";
    return text;
}

class ProfileFixture : public ::testing::Test {
protected:
    std::string Profile() const { return m_temp.Text(); }

    // Writes a message file below the profile ("Store\Inbox\a.eml").
    std::string Put(const std::string& p_sRelative, const std::string& p_sContent) {
        const std::string path = m_temp.Join(p_sRelative);
        qm::CreateFolderTree(path.substr(0, path.find_last_of('\\')));
        WriteFile(std::filesystem::u8path(path), p_sContent);
        return path;
    }

    void MakeFolder(const std::string& p_sRelative) { qm::CreateFolderTree(m_temp.Join(p_sRelative)); }

    TempFolder m_temp;
};

}  // namespace qmtest
