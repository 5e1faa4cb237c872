// Saving a message as an HTML page, a text file or an Outlook message file,
// and printing it.
#include <windows.h>
#include <winspool.h>

#include <algorithm>

#include "platform/errors/Errors.h"
#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/mailstore/content/MessagePages.h"
#include "platform/msgfile/MsgFile.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

// The source name put in every error raised here.
constexpr char kSource[] = "MailMessage";

// The time in the user's own date and time format.
std::string LocalTimeText(MailTime p_time) {
    // An absent time, or one the system cannot convert to local time, gives an empty text rather
    // than a made-up date.
    SYSTEMTIME local{};
    if (!p_time || !ToLocalSystemTime(*p_time, local)) return {};
    wchar_t date[128] = {}, time[64] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &local, nullptr, date, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &local, nullptr, time, 64);
    return Narrow(date) + " " + Narrow(time);
}

}  // namespace

// Any type but kSaveAsHtml gives the text document; SaveAs calls this only for the HTML and text
// types.
std::string SavedPage(const msgfile::MsgContent& p_content, int p_lType) {
    if (p_lType == kSaveAsHtml) return MessageHtmlPage(p_content, LocalTimeText);
    // UTF-8 with its byte order mark, so that every editor reads it as such.
    return "\xEF\xBB\xBF" + MessageTextDocument(p_content, LocalTimeText);
}

void MailMessage::SaveAs(const std::string& p_sPath, int p_lType) {
    // The type is checked before Content() is called, so an unknown type raises kErrSaveAsType
    // without the message being read.
    if (p_lType != kSaveAsHtml && p_lType != kSaveAsText && p_lType != kSaveAsMsg) {
        throw cError(kErrSaveAsType, kSource, "Save-as type " + std::to_string(p_lType) + " is not supported.");
    }
    const msgfile::MsgContent content = Content();
    switch (p_lType) {
        case kSaveAsHtml:
        case kSaveAsText:
            WriteWholeFile(p_sPath, SavedPage(content, p_lType));
            break;
        case kSaveAsMsg: {
            // Never over an existing file, not even one that appears meanwhile.
            std::string reason;
            const HRESULT hr = msgfile::WriteMsgFile(p_sPath, content, &reason, false);
            // Either "exists" code can come back when the target name is taken, and both give the
            // same message; any other failure carries the writer's reason.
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
    // This first call has no buffer and only sets chars to the length the name needs, terminator
    // included; a length of zero means no default printer is set.
    GetDefaultPrinterW(nullptr, &chars);
    std::wstring printer(chars, L'\0');
    if (chars == 0 || !GetDefaultPrinterW(printer.data(), &chars)) {
        throw cError(kErrNoPrinter, kSource, "No default printer is set up, so the message was not printed.");
    }
    // The string is cut at its first null, so the terminator is not part of the name that is
    // passed on or shown.
    printer.resize(wcslen(printer.c_str()));
    HDC dc = CreateDCW(L"WINSPOOL", printer.c_str(), nullptr, nullptr);
    if (!dc) throw cError(kErrNoPrinter, kSource, "The printer \"" + Narrow(printer) + "\" cannot be used.");

    const std::wstring text = Widen(MessageTextDocument(content, LocalTimeText));
    const std::wstring title = Widen(content.subject.empty() ? std::string("Message") : content.subject);
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = title.c_str();
    // From here on, printed holds whether every step so far has worked; a failed StartDoc skips
    // the page loop and ends in AbortDoc.
    bool printed = StartDocW(dc, &doc) > 0;
    const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    // Half an inch on each side: LOGPIXELSX is the device's pixels per inch.
    const int margin = GetDeviceCaps(dc, LOGPIXELSX) / 2;
    // A negative height asks for a character height of 10 points in device pixels; at 600 pixels
    // per inch this is -MulDiv(10, 600, 72) = -83.
    HFONT font = CreateFontW(-MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                             0, 0, 0, 0, L"Tahoma");
    size_t from = 0;
    // Each pass prints one page, starting at from, until the text runs out or a printing call
    // fails.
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
        // Each step measures the next line, up to and including its newline, as it wraps at the
        // page's width; an empty line still takes one line height.
        while (end < text.size()) {
            size_t next = text.find(L'\n', end);
            next = next == std::wstring::npos ? text.size() : next + 1;
            RECT measure = page;
            DrawTextW(dc, text.c_str() + end, static_cast<int>(next - end), &measure, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
            const int h = std::max(static_cast<int>(measure.bottom - measure.top), lineHeight);
            // A line that does not fit ends the page, except the page's first line, which is
            // always taken so that every pass moves on; a line taller than the page is then
            // clipped on it.
            if (used + h > page.bottom - page.top && end > from) break;
            used += h;
            end = next;
        }
        DrawTextW(dc, text.c_str() + from, static_cast<int>(end - from), &page, DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        SelectObject(dc, old);
        printed = printed && EndPage(dc) > 0;
        from = end;
    }
    // EndDoc only after every page went out; a job that failed part-way is aborted instead.
    if (printed) printed = EndDoc(dc) > 0; else AbortDoc(dc);
    DeleteObject(font);
    DeleteDC(dc);
    if (!printed) throw cError(kErrNoPrinter, kSource, "The message could not be printed on \"" + Narrow(printer) + "\".");
}

}  // namespace qm
