// Saving a message as an HTML page, a text file or an Outlook message file,
// and printing it.
#include <windows.h>
#include <winspool.h>

#include <algorithm>

#include "app/ErrorText.h"
#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/msgfile/MsgFile.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

constexpr char kSource[] = "MailMessage";

std::string AddressText(const std::string& p_sName, const std::string& p_sAddress) {
    if (p_sName.empty() || p_sName == p_sAddress) return p_sAddress;
    if (p_sAddress.empty()) return p_sName;
    return p_sName + " <" + p_sAddress + ">";
}

std::string AddressList(const std::vector<msgfile::MsgRecipient>& p_list, msgfile::eRecipientType p_eType) {
    std::string text;
    for (const auto& recipient : p_list) {
        if (recipient.type != p_eType) continue;
        if (!text.empty()) text += "; ";
        text += AddressText(recipient.name, recipient.address);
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

std::vector<HeaderLine> HeaderLines(const msgfile::MsgContent& p_content) {
    std::vector<HeaderLine> lines = {{"From", AddressText(p_content.senderName, p_content.senderAddress)},
                                     {"Sent", LocalTimeText(p_content.sentTime)},
                                     {"To", AddressList(p_content.recipients, msgfile::kTo)}};
    const std::string cc = AddressList(p_content.recipients, msgfile::kCc);
    if (!cc.empty()) lines.push_back({"Cc", cc});
    lines.push_back({"Subject", p_content.subject});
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
std::string EmbedInlineImages(std::string p_sHtml, const std::vector<msgfile::MsgAttachment>& p_attachments) {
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

std::string HtmlPage(const msgfile::MsgContent& p_content) {
    std::string page =
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>" +
        HtmlEscape(p_content.subject) +
        "</title>\r\n</head>\r\n<body>\r\n<table class=\"message-header\" style=\"font-family: sans-serif; font-size: 10pt;\">\r\n";
    for (const auto& line : HeaderLines(p_content)) {
        page += "<tr><th style=\"text-align: left; vertical-align: top; padding-right: 1em;\">" + std::string(line.label) +
                ":</th><td>" + HtmlEscape(line.value) + "</td></tr>\r\n";
    }
    page += "</table>\r\n<hr>\r\n";
    if (!p_content.htmlBody.empty()) {
        page += EmbedInlineImages(HtmlInner(p_content.htmlBody), p_content.attachments);
    } else {
        page += "<div style=\"white-space: pre-wrap; font-family: monospace;\">" + HtmlEscape(p_content.plainBody) + "</div>";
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

// The plain body, or the HTML body as text when there is no plain one.
std::string TextBody(const msgfile::MsgContent& p_content) {
    return p_content.plainBody.empty() ? HtmlToText(p_content.htmlBody) : p_content.plainBody;
}

std::string TextDocument(const msgfile::MsgContent& p_content) {
    std::string text;
    for (const auto& line : HeaderLines(p_content)) {
        text += std::string(line.label) + ": " + line.value + "\r\n";
    }
    return text + "\r\n" + WithCrLf(TextBody(p_content));
}

}  // namespace

void MailMessage::SaveAs(const std::string& p_sPath, int p_lType) {
    if (p_lType != kSaveAsHtml && p_lType != kSaveAsText && p_lType != kSaveAsMsg) {
        throw cError(kErrSaveAsType, kSource, "Save-as type " + std::to_string(p_lType) + " is not supported.");
    }
    const msgfile::MsgContent content = Content();
    switch (p_lType) {
        case kSaveAsHtml:
            WriteWholeFile(p_sPath, HtmlPage(content));
            break;
        case kSaveAsText:
            // UTF-8 with its byte order mark, so that every editor reads it as such.
            WriteWholeFile(p_sPath, "\xEF\xBB\xBF" + TextDocument(content));
            break;
        case kSaveAsMsg: {
            // Never over an existing file, not even one that appears meanwhile.
            std::string reason;
            const HRESULT hr = msgfile::WriteMsgFile(p_sPath, content, &reason, false);
            if (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) || hr == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) {
                throw cError(kErrStoreWrite, kSource, "The file \"" + p_sPath + "\" exists already.");
            }
            if (FAILED(hr)) throw cError(kErrStoreWrite, kSource, "The message file could not be written: " + reason);
            break;
        }
    }
}

void MailMessage::PrintOut() {
    const msgfile::MsgContent content = Content();
    DWORD chars = 0;
    GetDefaultPrinterW(nullptr, &chars);
    std::wstring printer(chars, L'\0');
    if (chars == 0 || !GetDefaultPrinterW(printer.data(), &chars)) {
        throw cError(kErrNoPrinter, kSource, "No default printer is set up, so the message was not printed.");
    }
    printer.resize(wcslen(printer.c_str()));
    HDC dc = CreateDCW(L"WINSPOOL", printer.c_str(), nullptr, nullptr);
    if (!dc) throw cError(kErrNoPrinter, kSource, "The printer \"" + Narrow(printer) + "\" cannot be used.");

    const std::wstring text = Widen(TextDocument(content));
    const std::wstring title = Widen(content.subject.empty() ? std::string("Message") : content.subject);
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
