// Saving a message as an HTML page, a text file or an Outlook message file,
// and printing it.
#include <windows.h>
#include <winspool.h>

#include <algorithm>

#include "app/ErrorText.h"
#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/mime/Mime.h"
#include "platform/msgfile/MsgFile.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

constexpr char kSource[] = "MailMessage";

std::string AddressText(const mime::Address& p_address) {
    if (p_address.name.empty()) return p_address.address;
    if (p_address.address.empty()) return p_address.name;
    return p_address.name + " <" + p_address.address + ">";
}

std::string AddressList(const std::vector<mime::Address>& p_list) {
    std::string text;
    for (const auto& address : p_list) {
        if (!text.empty()) text += "; ";
        text += AddressText(address);
    }
    return text;
}

// The time in the user's own date and time format.
std::string LocalTimeText(MailTime p_time) {
    SYSTEMTIME local{};
    if (!p_time || !ToLocalSystemTime(*p_time, local)) return {};
    wchar_t date[128] = {}, time[64] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &local, nullptr, date, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &local, nullptr, time, 64);
    return Narrow(date) + " " + Narrow(time);
}

struct HeaderLine {
    const char* label;
    std::string value;
};

std::vector<HeaderLine> HeaderLines(const mime::Headers& p_headers, MailTime p_sent) {
    std::vector<HeaderLine> lines = {{"From", AddressText(p_headers.from)}, {"Sent", LocalTimeText(p_sent)},
                                     {"To", AddressList(p_headers.to)}};
    if (!p_headers.cc.empty()) lines.push_back({"Cc", AddressList(p_headers.cc)});
    lines.push_back({"Subject", p_headers.subject});
    return lines;
}

std::string Base64(std::string_view p_sBytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((p_sBytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < p_sBytes.size(); i += 3) {
        const uint32_t v = (static_cast<unsigned char>(p_sBytes[i]) << 16) |
                           (static_cast<unsigned char>(p_sBytes[i + 1]) << 8) | static_cast<unsigned char>(p_sBytes[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < p_sBytes.size()) {
        uint32_t v = static_cast<unsigned char>(p_sBytes[i]) << 16;
        if (i + 1 < p_sBytes.size()) v |= static_cast<unsigned char>(p_sBytes[i + 1]) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < p_sBytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The part of an HTML document that goes inside our page: the contents of
// its body element (all of it when it has none), with its style sheets.
std::string HtmlInner(const std::string& p_sHtml) {
    std::string lower = p_sHtml;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string styles;
    for (size_t at = lower.find("<style"); at != std::string::npos; at = lower.find("<style", at + 1)) {
        const size_t end = lower.find("</style>", at);
        if (end == std::string::npos) break;
        if (lower.find("<body") == std::string::npos || at < lower.find("<body")) {
            styles += p_sHtml.substr(at, end + 8 - at) + "\r\n";
        }
    }
    const size_t body = lower.find("<body");
    if (body == std::string::npos) return p_sHtml;
    const size_t open = lower.find('>', body);
    if (open == std::string::npos) return p_sHtml;
    const size_t close = lower.rfind("</body");
    const size_t end = close == std::string::npos || close < open ? p_sHtml.size() : close;
    return styles + p_sHtml.substr(open + 1, end - open - 1);
}

// Inline images referenced by "cid:" become data: addresses, so the page
// needs no other file.
std::string EmbedInlineImages(std::string p_sHtml, const std::vector<mime::Attachment>& p_attachments) {
    for (const auto& attachment : p_attachments) {
        if (attachment.contentId.empty()) continue;
        const std::string data = "data:" + (attachment.mediaType.empty() ? std::string("application/octet-stream") : attachment.mediaType) +
                                 ";base64," + Base64(attachment.data);
        for (const std::string& quote : {std::string("\""), std::string("'")}) {
            p_sHtml = ReplaceAll(p_sHtml, quote + "cid:" + attachment.contentId + quote, quote + data + quote);
        }
        p_sHtml = ReplaceAll(p_sHtml, "cid:" + attachment.contentId, data);
    }
    return p_sHtml;
}

std::string HtmlPage(const mime::Message& p_message, MailTime p_sent) {
    std::string page =
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>" +
        HtmlEscape(p_message.headers.subject) +
        "</title>\r\n</head>\r\n<body>\r\n<table class=\"message-header\" style=\"font-family: sans-serif; font-size: 10pt;\">\r\n";
    for (const auto& line : HeaderLines(p_message.headers, p_sent)) {
        page += "<tr><th style=\"text-align: left; vertical-align: top; padding-right: 1em;\">" + std::string(line.label) +
                ":</th><td>" + HtmlEscape(line.value) + "</td></tr>\r\n";
    }
    page += "</table>\r\n<hr>\r\n";
    const std::string html = p_message.HtmlBody();
    if (!html.empty()) {
        page += EmbedInlineImages(HtmlInner(html), p_message.Attachments());
    } else {
        page += "<div style=\"white-space: pre-wrap; font-family: monospace;\">" + HtmlEscape(p_message.PlainBody()) + "</div>";
    }
    page += "\r\n</body>\r\n</html>\r\n";
    return page;
}

std::string WithCrLf(const std::string& p_sText) {
    std::string out;
    out.reserve(p_sText.size() + p_sText.size() / 32);
    for (size_t i = 0; i < p_sText.size(); ++i) {
        if (p_sText[i] == '\n' && (i == 0 || p_sText[i - 1] != '\r')) out += '\r';
        out += p_sText[i];
    }
    return out;
}

std::string TextDocument(const mime::Message& p_message, MailTime p_sent, const std::string& p_sBody) {
    std::string text;
    for (const auto& line : HeaderLines(p_message.headers, p_sent)) {
        text += std::string(line.label) + ": " + line.value + "\r\n";
    }
    return text + "\r\n" + WithCrLf(p_sBody);
}

msgfile::MsgContent MsgContentOf(const mime::Message& p_message, MailTime p_sent, MailTime p_received,
                                 MailTime p_created) {
    const auto& headers = p_message.headers;
    msgfile::MsgContent content;
    content.subject = headers.subject;
    content.senderName = headers.from.name.empty() ? headers.from.address : headers.from.name;
    content.senderAddress = headers.from.address;
    content.displayTo = DisplayList(headers.to);
    content.displayCc = DisplayList(headers.cc);
    content.displayBcc = DisplayList(headers.bcc);
    content.sentTime = p_sent;
    content.receivedTime = p_received;
    content.creationTime = p_created;
    content.modificationTime = p_created;
    content.plainBody = p_message.PlainBody();
    content.htmlBody = p_message.HtmlBody();
    content.transportHeaders = headers.rawText;
    content.internetMessageId = headers.messageId;
    auto add = [&](const std::vector<mime::Address>& p_list, msgfile::eRecipientType p_eType) {
        for (const auto& address : p_list) content.recipients.push_back({address.name, address.address, p_eType});
    };
    add(headers.to, msgfile::kTo);
    add(headers.cc, msgfile::kCc);
    add(headers.bcc, msgfile::kBcc);
    for (const auto& attachment : p_message.Attachments()) {
        content.attachments.push_back(
            {attachment.fileName, attachment.mediaType, attachment.contentId, attachment.isInline, attachment.data});
    }
    return content;
}

}  // namespace

void MailMessage::SaveAs(const std::string& p_sPath, int p_lType) {
    const mime::Message& message = MessageRead();
    switch (p_lType) {
        case kSaveAsHtml:
            WriteWholeFile(p_sPath, HtmlPage(message, SentOn()));
            break;
        case kSaveAsText:
            // UTF-8 with its byte order mark, so that every editor reads it as such.
            WriteWholeFile(p_sPath, "\xEF\xBB\xBF" + TextDocument(message, SentOn(), Body()));
            break;
        case kSaveAsMsg: {
            // Never over an existing file, not even one that appears meanwhile.
            std::string reason;
            const HRESULT hr = msgfile::WriteMsgFile(p_sPath, MsgContentOf(message, SentOn(), ReceivedTime(), CreationTime()),
                                                     &reason, false);
            if (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) || hr == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) {
                throw cError(kErrStoreWrite, kSource, "The file \"" + p_sPath + "\" exists already.");
            }
            if (FAILED(hr)) throw cError(kErrStoreWrite, kSource, "The message file could not be written: " + reason);
            break;
        }
        default:
            throw cError(kErrSaveAsType, kSource, "Save-as type " + std::to_string(p_lType) + " is not supported.");
    }
}

void MailMessage::PrintOut() {
    const mime::Message& message = MessageRead();
    DWORD chars = 0;
    GetDefaultPrinterW(nullptr, &chars);
    std::wstring printer(chars, L'\0');
    if (chars == 0 || !GetDefaultPrinterW(printer.data(), &chars)) {
        throw cError(kErrNoPrinter, kSource, "No default printer is set up, so the message was not printed.");
    }
    printer.resize(wcslen(printer.c_str()));
    HDC dc = CreateDCW(L"WINSPOOL", printer.c_str(), nullptr, nullptr);
    if (!dc) throw cError(kErrNoPrinter, kSource, "The printer \"" + Narrow(printer) + "\" cannot be used.");

    const std::wstring text = Widen(TextDocument(message, SentOn(), Body()));
    const std::wstring title = Widen(message.headers.subject.empty() ? std::string("Message") : message.headers.subject);
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = title.c_str();
    bool printed = StartDocW(dc, &doc) > 0;
    const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    const int margin = GetDeviceCaps(dc, LOGPIXELSX) / 2;
    HFONT font = CreateFontW(-MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                             0, 0, 0, 0, L"Tahoma");
    size_t from = 0;
    while (printed && from < text.size()) {
        printed = StartPage(dc) > 0;
        HGDIOBJ old = SelectObject(dc, font);
        RECT page{margin, margin, width - margin, height - margin};
        // Fit as many whole lines as the page takes.
        size_t end = from;
        int used = 0;
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        const int lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
        while (end < text.size()) {
            size_t next = text.find(L'\n', end);
            next = next == std::wstring::npos ? text.size() : next + 1;
            RECT measure = page;
            DrawTextW(dc, text.c_str() + end, static_cast<int>(next - end), &measure, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
            const int h = std::max(static_cast<int>(measure.bottom - measure.top), lineHeight);
            if (used + h > page.bottom - page.top && end > from) break;
            used += h;
            end = next;
        }
        DrawTextW(dc, text.c_str() + from, static_cast<int>(end - from), &page, DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        SelectObject(dc, old);
        printed = printed && EndPage(dc) > 0;
        from = end;
    }
    if (printed) printed = EndDoc(dc) > 0; else AbortDoc(dc);
    DeleteObject(font);
    DeleteDC(dc);
    if (!printed) throw cError(kErrNoPrinter, kSource, "The message could not be printed on \"" + Narrow(printer) + "\".");
}

}  // namespace qm
