#include "mail/cMailItem.h"

#include "platform/errors/Errors.h"

namespace {
constexpr char kClass[] = "cMailItem";
}

qm::MailMessage& cMailItem::Message() const {
    if (!m_oOutlookMailItem) throw cError(91, kClass, "Object variable or With block variable not set");
    return *m_oOutlookMailItem;
}

const std::string& cMailItem::Body() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        if (!m_sBody.empty()) return m_sBody;
        lLine = 20;
        Message().SetBodyFormat(qm::kBodyFormatPlain);
        lLine = 30;
        m_sBody = Message().Body();
        return m_sBody;
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "Body", lLine);
    }
}

const std::string& cMailItem::BodyHTML() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        if (!m_sBodyHTML.empty()) return m_sBodyHTML;
        lLine = 20;
        Message().SetBodyFormat(qm::kBodyFormatHtml);
        lLine = 30;
        m_sBodyHTML = Message().HTMLBody();
        return m_sBodyHTML;
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "BodyHTML", lLine);
    }
}

const std::string& cMailItem::BodyRTF() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        if (!m_sBodyRTF.empty()) return m_sBodyRTF;
        lLine = 20;
        m_sBodyRTF = Message().RTFBody();
        return m_sBodyRTF;
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "BodyRTF", lLine);
    }
}

const std::string& cMailItem::Header() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        if (!m_sHeader.empty()) return m_sHeader;
        lLine = 20;
        m_sHeader = Message().Fields(qm::kTagTransportHeaders);
        return m_sHeader;
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "Header", lLine);
    }
}
