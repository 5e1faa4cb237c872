#pragma once
// The page view: shows one HTML file inside a window of ours.
//
// It hosts the system's web browser control ("Shell.Explorer.2") through
// our ActiveX host. A previewed page is outside input, so the host answers
// the browser's download-control question (the ambient property
// DISPID_AMBIENT_DLCONTROL) with kDownloadControl: images are shown, but no
// script, Java applet or ActiveX control runs or is downloaded, no frame,
// behaviour or client-pull page is fetched, the browser shows no download
// dialogs, and it works offline, so nothing is fetched from the network. The
// pages we show are self-contained (inline images are data: addresses).
//
// Where the browser cannot render — the control cannot be created or
// activated, the HTML engine behind it (the "HTML Document" class) cannot be
// created, or the browser refuses the navigation — the view shows the page's
// text instead, in a read-only multi-line text box with scroll bars, so a
// page always shows its contents. The engine is checked on its own because
// a browser control without one is created without complaint and then stays
// blank.
//
// The page stays the only page: the view lets the browser open the page it
// was asked to show (and places on it), and refuses every other navigation
// and every new window. A web link (http:, https:, mailto:) the user clicks
// goes to the link opener, which opens it in the user's own browser.
#include <windows.h>
#include <mshtmdid.h>

#include <functional>
#include <string>

#include "platform/axhost/AxHost.h"

namespace qm {

class cPageView : public cAxEventObserver {
public:
    // The answer to DISPID_AMBIENT_DLCONTROL.
    static constexpr LONG kDownloadControl = DLCTL_DLIMAGES | DLCTL_NO_SCRIPTS | DLCTL_NO_JAVA |
                                             DLCTL_NO_RUNACTIVEXCTLS | DLCTL_NO_DLACTIVEXCTLS |
                                             DLCTL_NO_FRAMEDOWNLOAD | DLCTL_NO_BEHAVIORS | DLCTL_NO_CLIENTPULL |
                                             DLCTL_SILENT | DLCTL_FORCEOFFLINE;

    // p_bTryBrowser false always shows the text (for a plain preview).
    explicit cPageView(bool p_bTryBrowser = true);
    ~cPageView();
    cPageView(const cPageView&) = delete;
    cPageView& operator=(const cPageView&) = delete;

    // Creates the view as a child of p_hParent at p_rcPos (the parent's
    // client pixels): the browser where it can render, else the text box.
    // Needs COM (OLE) initialised on this thread for the browser.
    void Create(HWND p_hParent, const RECT& p_rcPos);
    // Takes the view down; Create may follow again.
    void Destroy();
    bool Exists() const { return Handle() != nullptr; }

    // Shows the file at p_sPath (a local path, UTF-8).
    void Navigate(const std::string& p_sPath);
    void Move(int p_lX, int p_lY, int p_lWidth, int p_lHeight);
    // The window that shows the page: the browser's or the text box.
    HWND Handle() const;
    // True while the browser shows the pages, false for the text box.
    bool UsesBrowser() const { return m_oHost.Exists(); }
    // The file asked for last ("" before the first navigation).
    const std::string& Location() const { return m_sLocation; }
    // The browser control while it is used (not AddRef'd), else null.
    IUnknown* Browser() const { return m_oHost.Control(); }

    // Where a clicked web link goes (the owner opens it in the user's own
    // browser); without an opener such a link does nothing.
    void SetLinkOpener(std::function<void(const std::string&)> p_fOpen) { m_fOpenLink = std::move(p_fOpen); }

    // Whether the browser may go to p_sUrl: only the page the view was asked
    // to show (p_sShown, as the browser named it) and places on it.
    static bool StaysOnPage(const std::wstring& p_sUrl, const std::wstring& p_sShown);

    // Gives a host the ambient answers of a page view's browser.
    static void PrepareHost(AxHost& p_oHost);
    // True when the HTML engine the browser renders with can be created.
    static bool HtmlEngineAvailable();
    // The text the text box shows for an HTML page: the body's text, rows
    // and blocks on lines of their own, CR LF line ends.
    static std::string PageText(const std::string& p_sHtml);

    // The browser's events: navigations and new windows are decided here
    // (a refused one gets its Cancel argument set).
    void AxEvent(DISPID p_lDispId, const std::wstring& p_sName, DISPPARAMS* p_pParams) override;

private:
    void OpenOutside(const std::wstring& p_sUrl);
    void CreateTextBox();
    void ShowFileAsText(const std::string& p_sPath);

    bool m_bTryBrowser;
    AxHost m_oHost;
    HWND m_hParent = nullptr;
    RECT m_rcPos{};
    HWND m_hText = nullptr;
    HFONT m_hFont = nullptr;
    std::string m_sLocation;
    bool m_bOwnNavigation = false;  // the next navigation is the one Navigate asked for
    std::wstring m_sShownUrl;       // the page's address as the browser names it
    std::function<void(const std::string&)> m_fOpenLink;
};

}  // namespace qm
