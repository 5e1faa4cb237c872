/*
 * Turns a parsed MIME message into the MsgContent that the page and export code reads.
 * MimeMessageTimes works out the sent, received and created times first, and MimeMessageContent
 * then copies them in together with the headers, bodies, recipients and attachments.
 */
#include "platform/mailstore/content/MimeContent.h"

namespace qm {

// Received time comes from the Received header, else Date, else p_fileTime. Sent is Date, else
// that received time. Created equals received. Example: no Date, no Received and a file time of
// 100 gives 100 for all three.
MessageTimes MimeMessageTimes(const mime::Headers& p_headers, std::optional<int64_t> p_fileTime) {
    MessageTimes times;
    const auto unix = [](const std::optional<mime::DateTime>& p_date) {
        return p_date ? std::optional<int64_t>(p_date->UnixTime()) : std::nullopt;
    };
    const std::optional<int64_t> date = unix(p_headers.date);
    times.received = unix(p_headers.received);
    if (!times.received) times.received = date ? date : p_fileTime;
    times.sent = date ? date : times.received;
    times.created = times.received;
    return times;
}

// Each entry is its name, or its address when the name is empty, joined by "; ". An empty list
// gives "".
std::string DisplayList(const std::vector<mime::Address>& p_list) {
    std::string text;
    for (const auto& address : p_list) {
        if (!text.empty()) text += "; ";
        text += address.name.empty() ? address.address : address.name;
    }
    return text;
}

msgfile::MsgContent MimeMessageContent(const mime::Message& p_message, const MessageTimes& p_times) {
    const auto& headers = p_message.headers;
    msgfile::MsgContent content;
    content.subject = headers.subject;
    // The sender name falls back to the address, so it is empty only when both are.
    content.senderName = headers.from.name.empty() ? headers.from.address : headers.from.name;
    content.senderAddress = headers.from.address;
    content.displayTo = DisplayList(headers.to);
    content.displayCc = DisplayList(headers.cc);
    content.displayBcc = DisplayList(headers.bcc);
    content.sentTime = p_times.sent;
    content.receivedTime = p_times.received;
    content.creationTime = p_times.created;
    content.modificationTime = p_times.created;
    content.plainBody = p_message.PlainBody();
    content.htmlBody = p_message.HtmlBody();
    content.transportHeaders = headers.rawText;
    content.internetMessageId = headers.messageId;
    // Recipients keep both name and address and are added in To, Cc, Bcc order.
    auto add = [&](const std::vector<mime::Address>& p_list, msgfile::eRecipientType p_eType) {
        for (const auto& address : p_list) content.recipients.push_back({address.name, address.address, p_eType});
    };
    add(headers.to, msgfile::kTo);
    add(headers.cc, msgfile::kCc);
    add(headers.bcc, msgfile::kBcc);
    for (const auto& attachment : p_message.Attachments()) {
        // A calendar part without a name is the message's invitation.
        std::string name = attachment.fileName;
        // The name is given only when the file name is empty and the media type is exactly
        // "text/calendar".
        if (name.empty() && attachment.mediaType == "text/calendar") name = "invite.ics";
        content.attachments.push_back(
            {std::move(name), attachment.mediaType, attachment.contentId, attachment.isInline, attachment.data});
    }
    content.leftOut = p_message.LeftOut();
    return content;
}

}  // namespace qm
