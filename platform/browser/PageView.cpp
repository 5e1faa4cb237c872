#include "platform/browser/PageView.h"

#include <exdisp.h>
#include <exdispid.h>

#include <cctype>
#include <string_view>

#include "platform/mailstore/content/PreviewPage.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

// The HTML engine's document class ("HTML Document"), kept here because the
// import libraries do not all carry it.
const CLSID kHtmlDocumentClass = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};

constexpr wchar_t kBrowserProgId[] = L"Shell.Explorer.2";
constexpr char kTextFontName[] = "Tahoma";
constexpr double kTextFontPoints = 8.25;

bool IsTagChar(char p_c) { return std::isalnum(static_cast<unsigned char>(p_c)) != 0; }

std::string LowerName(std::string_view p_sHtml, size_t p_lAt) {
    std::string name;
    while (p_lAt < p_sHtml.size() && IsTagChar(p_sHtml[p_lAt])) {
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(p_sHtml[p_lAt]))));
        ++p_lAt;
    }
    return name;
}

enum class eLineEnd { kNone, kEndsLine, kEndsNoLine };

// What a tag does to the text's lines. Lists and tables end no line of their
// own (their items and rows do), and the source's line end after them is
// part of the last row's.
eLineEnd LineEndOf(const std::string& p_sName, bool p_bClosing) {
    static const char* const kBlocks[] = {"p",  "div", "tr", "li",  "h1",         "h2", "h3",
                                          "h4", "h5",  "h6", "pre", "blockquote", "dd", "dt"};
    static const char* const kContainers[] = {"table", "tbody", "thead", "tfoot", "ul", "ol", "dl"};
    if (p_sName == "hr") return eLineEnd::kEndsLine;
    if (!p_bClosing) return eLineEnd::kNone;
    for (const char* block : kBlocks) {
        if (p_sName == block) return eLineEnd::kEndsLine;
    }
    for (const char* container : kContainers) {
        if (p_sName == container) return eLineEnd::kEndsNoLine;
    }
    return eLineEnd::kNone;
}

// Line ends as the text box needs them (CR LF), without the blanks that
// cells and tags leave at the ends of lines.
std::string WithCrLf(std::string_view p_sText) {
    std::string out;
    out.reserve(p_sText.size() + p_sText.size() / 16);
    auto endLine = [&out] {
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
        out += "\r\n";
    };
    for (size_t i = 0; i < p_sText.size(); ++i) {
        const char c = p_sText[i];
        if (c == '\r') {
            endLine();
            if (i + 1 < p_sText.size() && p_sText[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            endLine();
        } else {
            out += c;
        }
    }
    return out;
}

// A string argument of an event, given by value or by reference.
std::wstring StringArgument(const VARIANTARG& p_arg) {
    const VARIANT* value = &p_arg;
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
    if (value->vt == VT_BSTR && value->bstrVal) return std::wstring(value->bstrVal, SysStringLen(value->bstrVal));
    if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal && *value->pbstrVal)
        return std::wstring(*value->pbstrVal, SysStringLen(*value->pbstrVal));
    return {};
}

void Cancel(VARIANTARG& p_arg) {
    if (p_arg.vt == (VT_BYREF | VT_BOOL) && p_arg.pboolVal) *p_arg.pboolVal = VARIANT_TRUE;
}

std::wstring WithoutPlace(const std::wstring& p_sUrl) { return p_sUrl.substr(0, p_sUrl.find(L'#')); }

}  // namespace

bool cPageView::StaysOnPage(const std::wstring& p_sUrl, const std::wstring& p_sShown) {
    return !p_sShown.empty() && WithoutPlace(p_sUrl) == WithoutPlace(p_sShown);
}

void cPageView::AxEvent(DISPID p_lDispId, const std::wstring&, DISPPARAMS* p_pParams) {
    if (!p_pParams) return;
    VARIANTARG* args = p_pParams->rgvarg;  // last argument first
    switch (p_lDispId) {
        case DISPID_BEFORENAVIGATE2: {  // (pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel)
            if (p_pParams->cArgs < 7) return;
            const std::wstring url = StringArgument(args[5]);
            if (m_bOwnNavigation) {
                m_bOwnNavigation = false;
                m_sShownUrl = url;
                return;
            }
            if (StaysOnPage(url, m_sShownUrl)) return;
            Cancel(args[0]);
            OpenOutside(url);
            return;
        }
        case DISPID_NEWWINDOW3:  // (ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl)
            if (p_pParams->cArgs < 5) return;
            Cancel(args[3]);
            OpenOutside(StringArgument(args[0]));
            return;
        case DISPID_NEWWINDOW2:  // (ppDisp, Cancel)
            if (p_pParams->cArgs >= 2) Cancel(args[0]);
            return;
        default:
            return;
    }
}

void cPageView::OpenOutside(const std::wstring& p_sUrl) {
    // The address goes on another program's command line: blanks, quotes
    // and controls are percent-encoded, so it stays one argument.
    std::string url;
    for (const char c : Narrow(p_sUrl)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>' || c == '^' || c == '`') {
            static const char kHex[] = "0123456789ABCDEF";
            url += '%';
            url += kHex[u >> 4];
            url += kHex[u & 15];
        } else {
            url += c;
        }
    }
    if (m_fOpenLink && IsWebLink(url)) m_fOpenLink(url);
}

cPageView::cPageView(bool p_bTryBrowser) : m_bTryBrowser(p_bTryBrowser) {}

cPageView::~cPageView() { Destroy(); }

void cPageView::PrepareHost(AxHost& p_oHost) { p_oHost.SetAmbient(DISPID_AMBIENT_DLCONTROL, kDownloadControl); }

bool cPageView::HtmlEngineAvailable() {
    IUnknown* document = nullptr;
    const HRESULT hr = CoCreateInstance(kHtmlDocumentClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        reinterpret_cast<void**>(&document));
    if (FAILED(hr) || !document) return false;
    document->Release();
    return true;
}

void cPageView::Create(HWND p_hParent, const RECT& p_rcPos) {
    Destroy();
    m_hParent = p_hParent;
    m_rcPos = p_rcPos;
    // The engine first: without it the browser control comes up all the
    // same and then shows nothing.
    if (m_bTryBrowser && HtmlEngineAvailable()) {
        PrepareHost(m_oHost);
        m_oHost.SetObserver(this);
        if (FAILED(m_oHost.Create(kBrowserProgId, p_hParent, p_rcPos))) m_oHost.Destroy();
    }
    if (!m_oHost.Exists()) CreateTextBox();
}

void cPageView::CreateTextBox() {
    m_oHost.Destroy();
    if (m_hText) return;
    m_hText = CreateWindowExW(WS_EX_CLIENTEDGE, L"Edit", L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                  ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                              m_rcPos.left, m_rcPos.top, m_rcPos.right - m_rcPos.left, m_rcPos.bottom - m_rcPos.top,
                              m_hParent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!m_hText) return;
    HDC dc = GetDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(static_cast<int>(kTextFontPoints * 100), dpi, 7200);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    const std::wstring face = Widen(kTextFontName);
    lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    m_hFont = CreateFontIndirectW(&lf);
    if (m_hFont) SendMessageW(m_hText, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), FALSE);
}

void cPageView::Destroy() {
    m_oHost.Destroy();
    if (m_hText && IsWindow(m_hText)) DestroyWindow(m_hText);
    m_hText = nullptr;
    if (m_hFont) DeleteObject(m_hFont);
    m_hFont = nullptr;
}

HWND cPageView::Handle() const {
    if (m_oHost.Exists()) return m_oHost.ControlWindow();
    return m_hText && IsWindow(m_hText) ? m_hText : nullptr;
}

void cPageView::Move(int p_lX, int p_lY, int p_lWidth, int p_lHeight) {
    m_rcPos = RECT{p_lX, p_lY, p_lX + p_lWidth, p_lY + p_lHeight};
    if (m_oHost.Exists()) {
        m_oHost.Move(m_rcPos);
    } else if (m_hText) {
        MoveWindow(m_hText, p_lX, p_lY, p_lWidth, p_lHeight, TRUE);
    }
}

void cPageView::Navigate(const std::string& p_sPath) {
    m_sLocation = p_sPath;
    if (m_oHost.Exists()) {
        IWebBrowser2* browser = nullptr;
        HRESULT hr = m_oHost.Control()->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser));
        if (SUCCEEDED(hr)) {
            AxValue target(Widen(p_sPath));
            VARIANT none;
            VariantInit(&none);
            m_bOwnNavigation = true;
            m_sShownUrl.clear();
            hr = browser->Navigate2(&target.Variant(), &none, &none, &none, &none);
            if (FAILED(hr)) m_bOwnNavigation = false;
            browser->Release();
        }
        if (SUCCEEDED(hr)) return;
        // The browser refused the page: its text is shown instead.
        CreateTextBox();
    }
    ShowFileAsText(p_sPath);
}

void cPageView::ShowFileAsText(const std::string& p_sPath) {
    if (!m_hText) return;
    std::string html;
    HANDLE file = CreateFileW(LongPathW(p_sPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) html.append(buffer, got);
        CloseHandle(file);
    }
    // A file that cannot be read shows as an empty page, as in the browser.
    SetWindowTextW(m_hText, Widen(PageText(html)).c_str());
}

std::string cPageView::PageText(const std::string& p_sHtml) {
    std::string_view html(p_sHtml);
    if (html.substr(0, 3) == "\xEF\xBB\xBF") html.remove_prefix(3);
    // The body only: the head's title is not part of the page's text.
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        if (LowerName(html, at + 1) == "body") {
            html.remove_prefix(HtmlTagEnd(html, at));
            break;
        }
    }
    // Blocks and table rows end lines, cells are set apart; the rest is
    // the routine library's reading of HTML.
    std::string marked;
    marked.reserve(html.size() + html.size() / 8);
    size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            marked.push_back(html[i++]);
            continue;
        }
        const bool closing = i + 1 < html.size() && html[i + 1] == '/';
        const std::string name = LowerName(html, i + (closing ? 2 : 1));
        if (name.empty()) {
            marked.push_back(html[i++]);
            continue;
        }
        const size_t end = HtmlTagEnd(html, i);
        marked.append(html.substr(i, end - i));
        i = end;
        const eLineEnd lineEnd = LineEndOf(name, closing);
        if (lineEnd != eLineEnd::kNone) {
            if (lineEnd == eLineEnd::kEndsLine) marked.append("<br>");
            // The source's own line end after the block is the same line end.
            if (i < html.size() && html[i] == '\r') ++i;
            if (i < html.size() && html[i] == '\n') ++i;
        } else if (closing && (name == "td" || name == "th")) {
            marked.push_back(' ');
        }
    }
    std::string text = WithCrLf(HtmlToText(marked));
    // The page's own line breaks around the body leave blank lines at its ends.
    const size_t first = text.find_first_not_of("\r\n");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of("\r\n \t");
    return text.substr(first, last - first + 1);
}

}  // namespace qm
