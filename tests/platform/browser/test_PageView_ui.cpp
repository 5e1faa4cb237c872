// The page view: the browser where it can render, the page's text in a
// read-only text box where it cannot, and the download-control answer the
// browser gets from its site.
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmdid.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/browser/PageView.h"
#include "platform/text/Wide.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowTools.h"

namespace {

// What the browser must be told: images only, nothing that runs, nothing
// fetched from outside, no dialogs.
constexpr LONG kRequiredDownloadControl = DLCTL_DLIMAGES | DLCTL_NO_SCRIPTS | DLCTL_NO_JAVA | DLCTL_NO_RUNACTIVEXCTLS |
                                          DLCTL_NO_DLACTIVEXCTLS | DLCTL_NO_FRAMEDOWNLOAD | DLCTL_NO_BEHAVIORS |
                                          DLCTL_NO_CLIENTPULL | DLCTL_SILENT | DLCTL_FORCEOFFLINE;

// Starts with a UTF-8 byte order mark, uses CR LF line ends, a header table, entities and a script
// that would change the title if it ran; both the text box and the browser are tested with this
// page.
const char kPage[] =
    "\xEF\xBB\xBF<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>Page title</title>\r\n"
    "</head>\r\n<body>\r\n<table class=\"message-header\">\r\n"
    "<tr><th>From:</th><td>Ann &lt;ann@example.com&gt;</td></tr>\r\n"
    "<tr><th>Subject:</th><td>Gr\xC3\xBC\xC3\x9F\x65 &amp; more</td></tr>\r\n"
    "</table>\r\n<hr>\r\n<p>First paragraph.</p><p>Second <b>bold</b> one.</p>"
    "<script>document.title = 'ran';</script><div>Last line</div>\r\n</body>\r\n</html>\r\n";

// What PageText makes of kPage: each header row becomes one line, an empty line stands before the
// body, the title and script are gone, entities are decoded, and there is no trailing line end.
const char kPageText[] =
    "From: Ann <ann@example.com>\r\nSubject: Gr\xC3\xBC\xC3\x9F\x65 & more\r\n\r\n"
    "First paragraph.\r\nSecond bold one.\r\nLast line";

// Each test runs between OleInitialize and OleUninitialize, so the browser control, the AxHost and
// every COM call below have OLE on their thread, and pages are written into a temporary folder the
// fixture owns.
class PageViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    // Pairs with the OleInitialize in SetUp; it runs even when SetUp's assertion failed.
    void TearDown() override { OleUninitialize(); }

    // Writes the page into the fixture's temporary folder and returns the path; u8path reads the
    // path as UTF-8, so names outside ASCII reach the file system unchanged.
    std::string WritePage(const std::string& p_sName, const std::string& p_sHtml) {
        const std::string path = m_temp.Join(p_sName);
        qmtest::WriteFile(std::filesystem::u8path(path), p_sHtml);
        return path;
    }

    static std::string WindowText(HWND p_hWnd) {
        // The buffer has room for the terminating null and is then cut to the count GetWindowTextW
        // really copied, so no trailing nulls reach the comparison.
        const int length = GetWindowTextLengthW(p_hWnd);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(p_hWnd, text.data(), length + 1)));
        return qm::Narrow(text);
    }

    static std::wstring ClassOf(HWND p_hWnd) {
        wchar_t name[64] = {};
        // Names longer than 63 characters are cut short, which is enough to tell "Edit" apart from
        // the browser's window class.
        GetClassNameW(p_hWnd, name, 64);
        return name;
    }

    static RECT RectIn(HWND p_hWnd, HWND p_hParent) {
        RECT rc{};
        GetWindowRect(p_hWnd, &rc);
        // Screen coordinates become the parent's client coordinates; the RECT's two corners are
        // passed as two POINTs.
        MapWindowPoints(HWND_DESKTOP, p_hParent, reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }

    qmtest::TempFolder m_temp;
};

// One PageText case: a name shown on failure, the HTML given and the text expected.
struct TextCase {
    const char* sName;
    std::string sHtml;
    std::string sText;
};

TEST_F(PageViewTest, ReadsThePagesTextAsTheTextBoxShowsIt) {
    const TextCase cases[] = {
        {"whole page: head left out, rows and blocks on lines, script dropped", kPage, kPageText},
        {"no body element", "plain <i>words</i>\n&quot;quoted&quot;", "plain words\r\n\"quoted\""},
        {"lone line ends become CR LF, blanks at line ends go", "<body>one \ntwo\t\rthree</body>",
         "one\r\ntwo\r\nthree"},
        {"cells set apart", "<body><table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>d</body>",
         "a b\r\nc\r\nd"},
        {"a body attribute with '>' in quotes", "<body title=\"a>b\">text</body>", "text"},
        {"comment and style dropped", "<body><style>p{}</style><!-- <p>x</p> -->kept</body>", "kept"},
        {"empty page", "", ""},
    };
    for (const TextCase& c : cases) {
        // The case name goes into the failure message, so a failing row can be found in the table.
        EXPECT_EQ(qm::cPageView::PageText(c.sHtml), c.sText) << c.sName;
    }
}

TEST_F(PageViewTest, TheTextBoxShowsThePagesTextReadOnly) {
    qmtest::TestWindow window("PageView", 100, 100, 500, 400);
    // With false the view does not use the browser, as the next two checks confirm, so the text
    // box is tested on any system.
    qm::cPageView view(false);
    view.Create(window.Handle(), RECT{10, 20, 410, 320});
    ASSERT_TRUE(view.Exists());
    EXPECT_FALSE(view.UsesBrowser());
    EXPECT_EQ(view.Browser(), nullptr);
    HWND text = view.Handle();
    EXPECT_EQ(ClassOf(text), L"Edit");
    EXPECT_EQ(GetParent(text), window.Handle());
    const LONG style = GetWindowLongW(text, GWL_STYLE);
    EXPECT_TRUE(style & ES_MULTILINE);
    EXPECT_TRUE(style & ES_READONLY);
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_TRUE(style & WS_HSCROLL);
    // Tahoma 8.25 points.
    LOGFONTW font{};
    ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0)), sizeof font, &font));
    EXPECT_STREQ(font.lfFaceName, L"Tahoma");
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    // 8.25 points is 825 hundredths of a point and there are 7200 per inch; at 96 dpi that gives
    // MulDiv(825, 96, 7200) = 11, stored as -11, a character height in pixels.
    EXPECT_EQ(font.lfHeight, -MulDiv(825, dpi, 7200));

    const std::string path = WritePage("page.html", kPage);
    view.Navigate(path);
    // Location returns the path exactly as it was given to Navigate.
    EXPECT_EQ(view.Location(), path);
    EXPECT_EQ(WindowText(text), kPageText);
    // A user cannot change the text.
    SetFocus(text);
    // A typed character sent straight to the read-only box must leave the text as it was.
    SendMessageW(text, WM_CHAR, 'x', 0);
    EXPECT_EQ(WindowText(text), kPageText);

    // A long page is shown whole: it takes more than one read of the file.
    std::string body;
    // Each line holds about 28 characters, so 4000 of them give well over 100000 characters; the
    // size check and the tail check together show that the end of the file arrived.
    for (int i = 0; i < 4000; ++i) body += "line " + std::to_string(i) + " of the long message<br>";
    view.Navigate(WritePage("long.html", "<body>" + body + "end</body>"));
    const std::string shown = WindowText(text);
    const std::string tail = "line 3999 of the long message\r\nend";
    EXPECT_GT(shown.size(), 100000u);
    ASSERT_GE(shown.size(), tail.size());
    EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail);

    // A page that is not there shows nothing (the old page goes).
    view.Navigate(m_temp.Join("missing.html"));
    // Navigating to a file that does not exist clears the box; it does not keep the previous
    // page's text.
    EXPECT_EQ(WindowText(text), "");

    // Unlike AxHost's Move, this one takes a position and a size, so the check expects 200 by 100
    // at (5, 6).
    view.Move(5, 6, 200, 100);
    const RECT rc = RectIn(text, window.Handle());
    EXPECT_EQ(rc.left, 5);
    EXPECT_EQ(rc.top, 6);
    EXPECT_EQ(rc.right - rc.left, 200);
    EXPECT_EQ(rc.bottom - rc.top, 100);

    view.Destroy();
    EXPECT_FALSE(view.Exists());
    EXPECT_FALSE(IsWindow(text));
    // The view's window was the only child, so after Destroy the parent has none left.
    EXPECT_EQ(GetWindow(window.Handle(), GW_CHILD), nullptr);
}

// The browser control can exist without an HTML engine (it then stays
// blank): the view must use it only where the engine is there, and show the
// text otherwise.
TEST_F(PageViewTest, UsesTheBrowserOnlyWhereItCanRender) {
    qmtest::TestWindow window("PageView", 100, 100, 500, 400);
    // Constructed with no argument, the view decides for itself whether to use the browser.
    qm::cPageView view;
    view.Create(window.Handle(), RECT{0, 0, 400, 300});
    ASSERT_TRUE(view.Exists());
    // The choice must follow HtmlEngineAvailable exactly, in both directions.
    EXPECT_EQ(view.UsesBrowser(), qm::cPageView::HtmlEngineAvailable());
    const std::string path = WritePage("page.html", kPage);
    view.Navigate(path);
    if (view.UsesBrowser()) {
        EXPECT_NE(view.Browser(), nullptr);
        EXPECT_NE(ClassOf(view.Handle()), L"Edit");
    } else {
        EXPECT_EQ(ClassOf(view.Handle()), L"Edit");
        // Without the engine the page still arrives, as the same text the text box test expects.
        EXPECT_EQ(WindowText(view.Handle()), kPageText);
    }
}

// Asks the site what the browser asks it before it loads a page.
LONG DownloadControlOf(IUnknown* p_pControl, HRESULT& p_hr) {
    // Walks control, IOleObject, client site, then the site's IDispatch, releasing each interface
    // once the next is held; on any failure p_hr keeps that failure and 0 is returned.
    IOleObject* object = nullptr;
    p_hr = p_pControl->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
    if (FAILED(p_hr)) return 0;
    IOleClientSite* site = nullptr;
    p_hr = object->GetClientSite(&site);
    object->Release();
    // GetClientSite can succeed and still give no site, which is treated as no answer.
    if (FAILED(p_hr) || !site) return 0;
    IDispatch* ambient = nullptr;
    p_hr = site->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient));
    site->Release();
    if (FAILED(p_hr)) return 0;
    DISPPARAMS none{};
    VARIANT value;
    VariantInit(&value);
    p_hr = ambient->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                           nullptr);
    ambient->Release();
    // An answer that is not a VT_I4 counts as a failure, so a site that returns a wrong type
    // cannot pass as giving no flags.
    if (SUCCEEDED(p_hr) && value.vt != VT_I4) p_hr = DISP_E_TYPEMISMATCH;
    const LONG flags = value.vt == VT_I4 ? value.lVal : 0;
    VariantClear(&value);
    return flags;
}

TEST_F(PageViewTest, TheBrowsersSiteForbidsScriptsControlsAndDownloads) {
    qmtest::TestWindow window("PageView", 100, 100, 500, 400);
    // The host as the page view prepares it, holding the real browser
    // control (which exists even where the engine does not).
    qm::AxHost host;
    // The host is prepared exactly as the page view prepares its own before Create, so the site
    // answers as the page view's site would.
    qm::cPageView::PrepareHost(host);
    if (FAILED(host.Create(L"Shell.Explorer.2", window.Handle(), RECT{0, 0, 300, 200}))) {
        // The browser control can be missing on some systems; the test is then skipped rather than
        // failed.
        GTEST_SKIP() << "no browser control on this system";
    }
    HRESULT hr = E_FAIL;
    // Exact equality: a flag too many or too few both fail.
    EXPECT_EQ(DownloadControlOf(host.Control(), hr), kRequiredDownloadControl);
    EXPECT_EQ(hr, S_OK);
}

TEST_F(PageViewTest, ThePageViewsBrowserGetsTheSameAnswer) {
    qmtest::TestWindow window("PageView", 100, 100, 500, 400);
    qm::cPageView view;
    view.Create(window.Handle(), RECT{0, 0, 300, 200});
    // The download-control check only means something when the view really holds the browser.
    if (!view.UsesBrowser()) GTEST_SKIP() << "no HTML engine: the page view shows text";
    HRESULT hr = E_FAIL;
    EXPECT_EQ(DownloadControlOf(view.Browser(), hr), kRequiredDownloadControl);
    EXPECT_EQ(hr, S_OK);
}

// Calls any IWebBrowser2 getter that yields a BSTR, given as a member pointer; it returns empty
// when the interface is missing or the BSTR is null, and keeps embedded nulls by using
// SysStringLen.
std::wstring BrowserString(IUnknown* p_pBrowser, HRESULT (STDMETHODCALLTYPE IWebBrowser2::*p_fGet)(BSTR*)) {
    IWebBrowser2* browser = nullptr;
    if (FAILED(p_pBrowser->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) return L"";
    BSTR value = nullptr;
    (browser->*p_fGet)(&value);
    browser->Release();
    std::wstring out = value ? std::wstring(value, SysStringLen(value)) : L"";
    SysFreeString(value);
    return out;
}

TEST_F(PageViewTest, TheBrowserShowsALocalPageWithoutRunningItsScript) {
    qmtest::TestWindow window("PageView", 100, 100, 500, 400);
    qm::cPageView view;
    view.Create(window.Handle(), RECT{0, 0, 400, 300});
    if (!view.UsesBrowser()) GTEST_SKIP() << "no HTML engine: the page view shows text";
    const std::string path = WritePage("page.html", kPage);
    view.Navigate(path);
    auto ready = [&] {
        IWebBrowser2* browser = nullptr;
        if (FAILED(view.Browser()->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) return false;
        READYSTATE state = READYSTATE_UNINITIALIZED;
        browser->get_ReadyState(&state);
        browser->Release();
        return state == READYSTATE_COMPLETE;
    };
    // Messages are pumped while the document loads, because the browser finishes only through its
    // window's messages.
    ASSERT_TRUE(qmtest::PumpUntil(ready, 20000));
    // The script in kPage would set the title to something else, so the unchanged title shows that
    // it did not run.
    EXPECT_EQ(BrowserString(view.Browser(), &IWebBrowser2::get_LocationName), L"Page title");
    const std::wstring url = BrowserString(view.Browser(), &IWebBrowser2::get_LocationURL);
    EXPECT_NE(url.find(L"page.html"), std::wstring::npos) << qm::Narrow(url);
}


// The view lets the browser show the page it was asked for and places on
// it, nothing else: the rule, then the browser itself.
TEST_F(PageViewTest, OnlyThePageAndPlacesOnItAreNavigationsOfTheView) {
    const std::wstring shown = L"file:///C:/Users/ann/AppData/Local/Temp/msg.html";
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"file:///C:/Users/ann/AppData/Local/Temp/msg.html", true},
        {L"file:///C:/Users/ann/AppData/Local/Temp/msg.html#part2", true},
        {L"file:///C:/Users/ann/AppData/Local/Temp/other.html", false},
        {L"file://attacker/share/x.html", false},
        {L"\\\\attacker\\share\\x.html", false},
        {L"https://example.com/", false},
        {L"search-ms:query=x&crumb=location:\\\\attacker\\share", false},
        {L"about:blank", false},
    };
    // The shown page and the same page with a fragment stay; another local file, network share
    // paths, web addresses, other schemes and about:blank do not.
    for (const auto& [url, stays] : cases) EXPECT_EQ(qm::cPageView::StaysOnPage(url, shown), stays) << qm::Narrow(url);
    EXPECT_FALSE(qm::cPageView::StaysOnPage(shown, L""));  // before the page is shown nothing is its place
}

TEST_F(PageViewTest, TheBrowserLeavesThePageForNothingAndWebLinksGoOutside) {
    qmtest::TestWindow window("PageView", 100, 100, 500, 400);
    qm::cPageView view;
    std::vector<std::string> opened;
    // The opener only records the URLs, so the test sees what would be handed to the user's own
    // browser.
    view.SetLinkOpener([&](const std::string& p_sUrl) { opened.push_back(p_sUrl); });
    view.Create(window.Handle(), RECT{0, 0, 400, 300});
    if (!view.UsesBrowser()) GTEST_SKIP() << "no HTML engine: the page view shows text";
    const std::string path = WritePage("page.html", kPage);
    const std::string other = WritePage("other.html", "<html><head><title>Other</title></head><body>o</body></html>");
    IWebBrowser2* browser = nullptr;
    ASSERT_EQ(view.Browser()->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)), S_OK);
    auto ready = [&] {
        READYSTATE state = READYSTATE_UNINITIALIZED;
        browser->get_ReadyState(&state);
        return state == READYSTATE_COMPLETE;
    };
    view.Navigate(path);
    // The view's own page must finish loading first, or the later title checks would compare
    // against a page still loading.
    ASSERT_TRUE(qmtest::PumpUntil(ready, 20000));
    // Each is asked of the browser as a click on a link would ask it.
    const std::pair<std::string, const char*> cases[] = {
        {other, nullptr},
        {"https://example.com/a b", "https://example.com/a%20b"},
        {"mailto:ann@example.com", "mailto:ann@example.com"},
    };
    // Navigate2 on the browser itself raises the same navigation events a clicked link would
    // raise.
    for (const auto& [target, outside] : cases) {
        opened.clear();
        qm::AxValue url(qm::Widen(target));
        VARIANT none;
        VariantInit(&none);
        browser->Navigate2(&url.Variant(), &none, &none, &none, &none);
        qmtest::PumpMessages(500);
        // The short pump lets a refused or accepted navigation start; the wait then lets a load
        // that did start finish.
        qmtest::PumpUntil(ready, 5000);
        // The title staying that of page.html shows the browser never left it, whatever the target
        // was.
        EXPECT_EQ(BrowserString(view.Browser(), &IWebBrowser2::get_LocationName), L"Page title") << target;
        if (outside) {
            // A web link with a space reaches the opener percent-encoded, as %20; a mailto link
            // arrives as it was given.
            EXPECT_EQ(opened, std::vector<std::string>{outside}) << target;
        } else {
            EXPECT_TRUE(opened.empty()) << target;
        }
    }
    browser->Release();
}


// The browser's navigation events as the control raises them, answered by a
// view that has not shown a page: every one refused, a web link handed to the
// opener (so it opens in the user's own browser), any other address not.
TEST_F(PageViewTest, NavigationEventsAreRefusedAndWebLinksGoOutside) {
    // The view never shows a page, so no address can count as staying on it, and AxEvent is called
    // directly, the way the browser's event sink calls it.
    qm::cPageView view(false);
    std::vector<std::string> opened;
    view.SetLinkOpener([&](const std::string& p_sUrl) { opened.push_back(p_sUrl); });
    struct Case {
        DISPID event;
        std::wstring url;
        // Names each event and the URL it carries, with the opener's expected result; a NEWWINDOW2
        // event carries no URL.
        const char* outside;  // what the opener gets, null for nothing
    };
    const Case cases[] = {
        {DISPID_BEFORENAVIGATE2, L"https://example.com/a b\"c", "https://example.com/a%20b%22c"},
        {DISPID_BEFORENAVIGATE2, L"mailto:ann@example.com", "mailto:ann@example.com"},
        {DISPID_BEFORENAVIGATE2, L"file://attacker/share/x.html", nullptr},
        {DISPID_BEFORENAVIGATE2, L"\\\\attacker\\share\\x.html", nullptr},
        {DISPID_BEFORENAVIGATE2, L"search-ms:query=x", nullptr},
        {DISPID_BEFORENAVIGATE2, L"javascript:alert(1)", nullptr},
        {DISPID_NEWWINDOW3, L"http://example.com/new", "http://example.com/new"},
        {DISPID_NEWWINDOW3, L"file:///C:/Windows/System32/calc.exe", nullptr},
        {DISPID_NEWWINDOW2, L"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qm::Narrow(c.url));
        opened.clear();
        // Starts false; the view must set it to VARIANT_TRUE through the by-reference argument for
        // every case.
        VARIANT_BOOL cancel = VARIANT_FALSE;
        // One BSTR serves urlValue and the NEWWINDOW3 argument; it is freed once after the event,
        // and urlValue is never cleared, so it is not freed twice.
        BSTR url = SysAllocStringLen(c.url.data(), static_cast<UINT>(c.url.size()));
        VARIANT urlValue;
        VariantInit(&urlValue);
        urlValue.vt = VT_BSTR;
        urlValue.bstrVal = url;
        std::vector<VARIANTARG> args;
        VARIANTARG arg;
        // Each push resets arg, sets its type, lets p_set fill the payload and copies it into
        // args, so one VARIANTARG serves as scratch for every argument.
        const auto push = [&](VARTYPE p_vt, auto p_set) {
            VariantInit(&arg);
            arg.vt = p_vt;
            p_set(arg);
            args.push_back(arg);
        };
        const auto cancelArg = [&](VARIANTARG& a) { a.pboolVal = &cancel; };
        const auto nothing = [](VARIANTARG&) {};
        if (c.event == DISPID_BEFORENAVIGATE2) {  // last argument first
            // BeforeNavigate2 gets seven arguments: Cancel, four empty ones, the URL as a VARIANT
            // by reference, then the empty browser object.
            push(VT_BYREF | VT_BOOL, cancelArg);
            for (int i = 0; i < 4; ++i) push(VT_EMPTY, nothing);
            push(VT_BYREF | VT_VARIANT, [&](VARIANTARG& a) { a.pvarVal = &urlValue; });
            push(VT_EMPTY, nothing);
        } else if (c.event == DISPID_NEWWINDOW3) {
            // NewWindow3 gets five: the URL as a plain BSTR, an empty context, the flags, Cancel
            // by reference and an empty new-window pointer.
            push(VT_BSTR, [&](VARIANTARG& a) { a.bstrVal = url; });
            push(VT_EMPTY, nothing);
            push(VT_I4, nothing);
            push(VT_BYREF | VT_BOOL, cancelArg);
            push(VT_EMPTY, nothing);
        } else {
            // Any other event here is NewWindow2, which gets only Cancel and an empty new-window
            // pointer.
            push(VT_BYREF | VT_BOOL, cancelArg);
            push(VT_EMPTY, nothing);
        }
        // No named arguments, so the arguments are only positional.
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        view.AxEvent(c.event, L"", &params);
        SysFreeString(url);
        EXPECT_EQ(cancel, VARIANT_TRUE);
        if (c.outside) {
            // A quote in a web link is percent-encoded as %22 and a space as %20; local files,
            // shares, search and script addresses reach no one.
            EXPECT_EQ(opened, std::vector<std::string>{c.outside});
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

}  // namespace
