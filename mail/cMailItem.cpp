/*
 * Reads a message's bodies and transport headers from the store on first request and caches them
 * in the record's cBodies; each reader counts its steps so a failure is passed on with the method
 * and the step reached.
 */
#include "mail/cMailItem.h"

#include "platform/errors/Errors.h"

namespace {
constexpr char kClass[] = "cMailItem";
}

qm::MailMessage& cMailItem::Message() const {
    // A record without a store message raises here, so each reader's catch reports that failure at
    // its own step.
    if (!m_oOutlookMailItem) throw cError(91, kClass, "Object variable or With block variable not set");
    return *m_oOutlookMailItem;
}

std::string cMailItem::Fingerprint() const { return Message().Fingerprint(); }

cMailItem::cBodies& cMailItem::Bodies() {
    if (!m_oBodies) m_oBodies = std::make_unique<cBodies>();
    return *m_oBodies;
}

const std::string& cMailItem::Body() {
    int32_t lLine = 0;
    try {
        // lLine marks the step reached: a failing SetBodyFormat is reported at 20, a failing read
        // at 30.
        lLine = 10;
        std::string& text = Bodies().sBody;
        if (!text.empty()) return text;
        lLine = 20;
        Message().SetBodyFormat(qm::kBodyFormatPlain);
        lLine = 30;
        // The returned reference points into the cached cBodies, so it stays valid while the
        // record lives; an empty body is stored but fetched again next time.
        text = Message().Body();
        return text;
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "Body", lLine);
    }
}

const std::string& cMailItem::BodyHTML() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        std::string& text = Bodies().sBodyHTML;
        if (!text.empty()) return text;
        lLine = 20;
        Message().SetBodyFormat(qm::kBodyFormatHtml);
        lLine = 30;
        text = Message().HTMLBody();
        return text;
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "BodyHTML", lLine);
    }
}

const std::string& cMailItem::BodyRTF() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        std::string& text = Bodies().sBodyRTF;
        if (!text.empty()) return text;
        lLine = 20;
        text = Message().RTFBody();
        return text;
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "BodyRTF", lLine);
    }
}

const std::string& cMailItem::Header() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        std::string& text = Bodies().sHeader;
        if (!text.empty()) return text;
        lLine = 20;
        text = Message().Fields(qm::kTagTransportHeaders);
        return text;
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "Header", lLine);
    }
}
