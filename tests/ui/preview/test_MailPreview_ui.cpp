// The message preview over a real message of a store made for the test: the
// page it writes into the temporary folder while it is open, the window it
// shows over its owner, the failures it hands back, and where it reopens.
#include <windows.h>
#include <exdisp.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors/Errors.h"
#include "platform/forms/Twips.h"
#include "platform/mailstore/MailStore.h"
#include "platform/text/Wide.h"
#include "tests/app/SettingsGuard.h"
#include "tests/mailstore/StoreFixture.h"
#include "tests/support/WindowTools.h"
#include "ui/main/frmMailPreview.h"

namespace {

using qmtest::Mail;

const char kDate[] = "Mon, 1 Jun 2020 10:00:00 +0000";

// Runs one modal showing: once the window is up, p_fWhileOpen looks at it,
// then the window is closed as a person closes it. A thread timer drives
// this from inside the window's own message loop.
class ModalDriver {
public:
    // Makes this driver the one the timer callback finds, because a thread timer with no window
    // passes the callback no user data. The timer fires every 30 ms on this thread and also runs
    // inside the modal loop of ShowMsg. So the driver must exist before ShowMsg is called, and
    // only one driver may live at a time; a second one would overwrite s_pActive.
    ModalDriver(frmMailPreview& p_oForm, std::function<void()> p_fWhileOpen)
        : m_oForm(p_oForm), m_fWhileOpen(std::move(p_fWhileOpen)) {
        s_pActive = this;
        m_lTimer = SetTimer(nullptr, 0, 30, &ModalDriver::Tick);
    }
    // Kills the timer before clearing the pointer, so no tick can arrive once the driver and its
    // captured callback are gone; this also happens when ShowMsg throws.
    ~ModalDriver() {
        KillTimer(nullptr, m_lTimer);
        s_pActive = nullptr;
    }
    bool SawWindow() const { return m_bSawWindow; }

private:
    // Each tick either waits for the form to become visible or runs the callback once and then
    // closes the window. m_bBusy stops a nested run when the callback pumps messages itself
    // (PumpUntil, PumpMessages), since that can dispatch further ticks into this function. m_bDone
    // makes every tick after the first run, or after giving up, return at once.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        ModalDriver* self = s_pActive;
        if (!self || self->m_bBusy || self->m_bDone) return;
        // Only ticks with the window hidden are counted: 300 of them at 30 ms is about nine
        // seconds before the driver gives up and SawWindow stays false.
        if (!self->m_oForm.IsVisible()) {
            // Nothing came up: stop waiting (the test sees SawWindow false).
            if (++self->m_lTicks > 300) self->m_bDone = true;
            return;
        }
        self->m_bBusy = true;
        self->m_bSawWindow = true;
        self->m_fWhileOpen();
        self->m_bDone = true;
        self->m_bBusy = false;
        // The close is posted, not sent, so it is handled by the window's own loop after Tick has
        // returned, just as a person's close would be.
        PostMessageW(self->m_oForm.hWnd(), WM_CLOSE, 0, 0);
    }

    static inline ModalDriver* s_pActive = nullptr;
    frmMailPreview& m_oForm;
    std::function<void()> m_fWhileOpen;
    UINT_PTR m_lTimer = 0;
    int m_lTicks = 0;
    bool m_bBusy = false, m_bDone = false, m_bSawWindow = false;
};

// The temporary folder of this process, pointed at a folder of the test's.
class TempFolderRedirect {
public:
    // For each of TMP and TEMP, keeps the old value and then points the variable at the test's
    // folder. A variable that was not set (the call returns 0) is kept as an empty string, which
    // the destructor turns back into an unset variable.
    explicit TempFolderRedirect(const std::string& p_sFolder) {
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t old[MAX_PATH] = {};
            const DWORD got = GetEnvironmentVariableW(name, old, MAX_PATH);
            m_saved.emplace_back(name, got ? std::wstring(old) : std::wstring());
            SetEnvironmentVariableW(name, qm::Widen(p_sFolder).c_str());
        }
    }
    ~TempFolderRedirect() {
        // Passing nullptr deletes the variable, so one that was unset before the redirect ends up
        // unset again, not set to an empty value.
        for (const auto& [name, value] : m_saved) SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
    }

private:
    std::vector<std::pair<const wchar_t*, std::wstring>> m_saved;
};

// Screen coordinates; callers map them into a window's client space with MapWindowPoints where
// they need that.
RECT WindowRect(HWND p_hWnd) {
    RECT rc{};
    GetWindowRect(p_hWnd, &rc);
    return rc;
}

// The buffer has room for the terminator. It is then cut to the count GetWindowTextW really
// copied, so text that got shorter between the two calls leaves no trailing nulls in the result.
std::string WindowText(HWND p_hWnd) {
    const int length = GetWindowTextLengthW(p_hWnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(p_hWnd, text.data(), length + 1)));
    return qm::Narrow(text);
}

// An empty part always counts as found, because find of an empty string returns 0.
bool Contains(const std::string& p_sText, const std::string& p_sPart) {
    return p_sText.find(p_sPart) != std::string::npos;
}

class MailPreviewTest : public qmtest::ProfileFixture {
protected:
    // OLE is started for the browser view. Then the Temp folder under the test's folder is created
    // and TMP and TEMP are pointed at it, so the preview writes its page at PagePath.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        qm::CreateFolderTree(m_temp.Join("Temp"));
        m_redirect = std::make_unique<TempFolderRedirect>(m_temp.Join("Temp"));
    }
    // Undoes SetUp in reverse: the store is dropped first, then the environment is restored, and
    // OLE is uninitialised last.
    void TearDown() override {
        m_store.reset();
        m_redirect.reset();
        OleUninitialize();
    }

    // The page the preview writes: where the test's temporary folder is.
    std::string PagePath() const { return m_temp.Join("Temp") + "\\msg.html"; }

    // The message of the test's store with that subject.
    std::shared_ptr<qm::MailMessage> Message(const std::string& p_sSubject) {
        // The store is opened on first use and kept for the rest of the test. Only the direct
        // subfolders of the root are searched, with items indexed from 1 to Count inclusive. The
        // first exact subject match wins, and nullptr means no such message.
        if (!m_store) m_store = qm::OpenStore(m_temp.Join("Store"));
        for (const auto& folder : m_store->RootFolder()->Folders()) {
            auto items = folder->Items();
            for (int i = 1; i <= items->Count(); ++i) {
                if (items->Item(i)->Subject() == p_sSubject) return items->Item(i);
            }
        }
        return nullptr;
    }

    // Shows the message in the preview; p_fWhileOpen runs while it is open.
    // Returns whether a window came up.
    bool Preview(frmMailPreview& p_oForm, qm::MailMessage& p_oMessage, const std::function<void()>& p_fWhileOpen) {
        // The driver has to exist before ShowMsg, which returns only once the modal window has
        // closed; by then SawWindow tells whether it ever became visible.
        ModalDriver driver(p_oForm, p_fWhileOpen);
        p_oForm.ShowMsg(m_owner.Handle(), p_oMessage);
        return driver.SawWindow();
    }

    std::string PageNow() const {
        // Gives a readable marker instead of an empty string when no page exists, so content
        // checks fail with a clear message.
        return qm::FileExists(PagePath()) ? qmtest::ReadFile(std::filesystem::u8path(PagePath())) : "<no page>";
    }

    // The tests rely on this section holding no placement at the start: the first test expects the
    // window centred over its owner.
    qmtest::SettingsSectionGuard m_placement{"WindowSettings\\frmMailPreview"};
    qmtest::TestWindow m_owner{"Owner", 200, 150, 700, 560};
    std::unique_ptr<TempFolderRedirect> m_redirect;
    std::shared_ptr<qm::MailStore> m_store;
};

TEST_F(MailPreviewTest, ShowsTheMessageOverItsOwnerAndDeletesThePageAfter) {
    Put("Store\\Inbox\\a.eml", Mail("Quarterly figures", kDate, "", "Alpha body words."));
    auto message = Message("Quarterly figures");
    ASSERT_TRUE(message);
    // A page left behind by an earlier run is replaced.
    qmtest::WriteFile(std::filesystem::u8path(PagePath()), "stale page");

    frmMailPreview preview;
    std::string page, shown;
    bool ownerEnabled = true;
    HWND window = nullptr, owner = nullptr, view = nullptr, viewParent = nullptr;
    LONG style = 0;
    RECT client{}, viewRect{}, frame{};
    HICON icon = nullptr;
    // Everything is captured while the window is open, because its handles and view are gone once
    // ShowMsg returns.
    ASSERT_TRUE(Preview(preview, *message, [&] {
        page = PageNow();
        window = preview.hWnd();
        owner = GetWindow(window, GW_OWNER);
        ownerEnabled = IsWindowEnabled(m_owner.Handle());
        style = GetWindowLongW(window, GWL_STYLE);
        GetClientRect(window, &client);
        frame = WindowRect(window);
        view = preview.wb().Handle();
        viewParent = GetParent(view);
        viewRect = WindowRect(view);
        MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&viewRect), 2);
        // Text can only be read from the view when it is not the browser control.
        shown = preview.wb().UsesBrowser() ? "" : WindowText(view);
        icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
    }));

    EXPECT_TRUE(Contains(page, "Quarterly figures")) << page;
    EXPECT_TRUE(Contains(page, "Alpha body words.")) << page;
    EXPECT_FALSE(Contains(page, "stale page"));
    EXPECT_EQ(preview.wb().Location(), PagePath());
    if (!preview.wb().UsesBrowser()) {
        EXPECT_TRUE(Contains(shown, "Alpha body words.")) << shown;
        EXPECT_TRUE(Contains(shown, "Subject: Quarterly figures")) << shown;
    }
    // Modal over the owner, sizeable, with the program's icon.
    EXPECT_EQ(owner, m_owner.Handle());
    // An owner disabled while the preview is up shows that the showing is modal.
    EXPECT_FALSE(ownerEnabled);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU),
              WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU);
    EXPECT_NE(icon, nullptr);
    // The expected client size is given in twips and converted through the same helpers the form
    // uses, so the check holds at any dots per inch.
    EXPECT_EQ(client.right, qm::TwipsToPixelsX(7470));
    EXPECT_EQ(client.bottom, qm::TwipsToPixelsY(5565));
    // Nothing stored yet: centred over the owner.
    const RECT ownerRect = WindowRect(m_owner.Handle());
    // Two pixels of slack allow for integer halving and rounding of the centre.
    EXPECT_NEAR((frame.left + frame.right) / 2, (ownerRect.left + ownerRect.right) / 2, 2);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (ownerRect.top + ownerRect.bottom) / 2, 2);
    // The view fills the window.
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(viewParent, window);
    EXPECT_EQ(viewRect.left, 0);
    EXPECT_EQ(viewRect.top, 0);
    EXPECT_EQ(viewRect.right, client.right);
    EXPECT_EQ(viewRect.bottom, client.bottom);

    // Closed: the page is gone, the owner works again.
    EXPECT_FALSE(qm::FileExists(PagePath()));
    EXPECT_FALSE(preview.Loaded());
    EXPECT_TRUE(IsWindowEnabled(m_owner.Handle()));
}

TEST_F(MailPreviewTest, TwoPreviewsInARowShowTheirOwnMessages) {
    Put("Store\\Inbox\\a.eml", Mail("First message", kDate, "", "Words of the first."));
    Put("Store\\Inbox\\b.eml", Mail("Second message", kDate, "", "Words of the second."));
    auto first = Message("First message");
    auto second = Message("Second message");
    ASSERT_TRUE(first && second);
    frmMailPreview preview;
    std::vector<std::string> pages, shown;
    // The same form object shows both messages; each showing must write a page holding only its
    // own message and must remove that page on close.
    for (auto* message : {first.get(), second.get()}) {
        ASSERT_TRUE(Preview(preview, *message, [&] {
            pages.push_back(PageNow());
            shown.push_back(preview.wb().UsesBrowser() ? "" : WindowText(preview.wb().Handle()));
        }));
        EXPECT_FALSE(qm::FileExists(PagePath()));
    }
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(Contains(pages[0], "Words of the first.") && !Contains(pages[0], "Words of the second."));
    EXPECT_TRUE(Contains(pages[1], "Words of the second.") && !Contains(pages[1], "Words of the first."));
    if (!preview.wb().UsesBrowser()) {
        EXPECT_TRUE(Contains(shown[0], "Words of the first.")) << shown[0];
        EXPECT_TRUE(Contains(shown[1], "Words of the second.") && !Contains(shown[1], "Words of the first."))
            << shown[1];
    }
}

TEST_F(MailPreviewTest, AFailingSaveShowsNoWindowAndGoesToTheCaller) {
    struct Case {
        const char* sName;
        std::function<void()> fBreak;   // makes the save fail
        bool bPageFolderStays;          // a folder named like the page is left alone
    };
    const Case cases[] = {
        {"a folder where the page goes",
         [&] { qm::CreateFolderTree(PagePath()); }, true},
        {"the message's store is gone from the disk",
         [&] {
             qmtest::WriteFile(std::filesystem::u8path(PagePath()), "stale page");
             // The store is removed after the message object was taken from it, so the save fails
             // only when the preview reads from it.
             std::filesystem::remove_all(std::filesystem::u8path(m_temp.Join("Store")));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        // Each case starts over: old store and page removed, and the cached store dropped so that
        // Message opens the freshly written one.
        std::filesystem::remove_all(std::filesystem::u8path(m_temp.Join("Store")));
        std::filesystem::remove_all(std::filesystem::u8path(PagePath()));
        m_store.reset();
        Put("Store\\Inbox\\a.eml", Mail("Lost message", kDate, "", "Never shown."));
        auto message = Message("Lost message");
        ASSERT_TRUE(message);
        c.fBreak();
        frmMailPreview preview;
        bool shown = true;
        try {
            // A return instead of a cError counts as a failure; the window must not come up either
            // way.
            shown = Preview(preview, *message, [] {});
            ADD_FAILURE() << "the preview did not fail";
        } catch (const cError& e) {
            EXPECT_NE(e.Number(), 0);
            EXPECT_FALSE(e.Description().empty());
            shown = false;
        }
        EXPECT_FALSE(shown);
        EXPECT_FALSE(preview.Loaded());
        EXPECT_TRUE(IsWindowEnabled(m_owner.Handle()));
        // In the first case the folder created at the page's path is still there after the failed
        // save; in the second no folder exists there.
        EXPECT_EQ(qm::FolderExists(PagePath()), c.bPageFolderStays);
        // The stale page was deleted before the save, which then failed.
        EXPECT_FALSE(qm::FileExists(PagePath()));
    }
}

TEST_F(MailPreviewTest, ReopensWhereItWasClosedAndTheViewFollowsEverySize) {
    Put("Store\\Inbox\\a.eml", Mail("Placed message", kDate, "", "Placed."));
    auto message = Message("Placed message");
    ASSERT_TRUE(message);
    // Its size equals the last size set below, so the placement stored on close is exactly this
    // rectangle.
    const RECT moved{130, 110, 130 + 520, 110 + 380};
    std::vector<std::pair<RECT, RECT>> sizes;  // client, view
    {
        frmMailPreview preview;
        ASSERT_TRUE(Preview(preview, *message, [&] {
            HWND window = preview.hWnd();
            // Every size keeps the same top-left corner; after each one the view must again fill
            // the client area.
            for (SIZE size : {SIZE{400, 300}, SIZE{760, 540}, SIZE{250, 200}, SIZE{520, 380}}) {
                SetWindowPos(window, nullptr, moved.left, moved.top, size.cx, size.cy, SWP_NOZORDER);
                qmtest::PumpMessages(20);
                RECT client{}, view = WindowRect(preview.wb().Handle());
                GetClientRect(window, &client);
                MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&view), 2);
                sizes.emplace_back(client, view);
            }
        }));
    }
    ASSERT_EQ(sizes.size(), 4u);
    for (const auto& [client, view] : sizes) {
        EXPECT_EQ(view.left, 0);
        EXPECT_EQ(view.top, 0);
        EXPECT_EQ(view.right, client.right);
        EXPECT_EQ(view.bottom, client.bottom);
    }
    // The close must have written the placement back into the guarded section.
    EXPECT_NE(m_placement.Get("Left"), "<missing>");

    // A new preview window opens where the last one was closed.
    frmMailPreview again;
    RECT reopened{};
    ASSERT_TRUE(Preview(again, *message, [&] { reopened = WindowRect(again.hWnd()); }));
    EXPECT_EQ(reopened.left, moved.left);
    EXPECT_EQ(reopened.top, moved.top);
    EXPECT_EQ(reopened.right, moved.right);
    EXPECT_EQ(reopened.bottom, moved.bottom);
}

// The page the preview shows holds nothing that runs or fetches: the old
// browser control knows no content security policy, and its offline mode
// still opens file: and \\server\share addresses.
TEST_F(MailPreviewTest, AMessagesScriptsAndAddressesDoNotReachThePage) {
    // A body full of scripts, a base address, a stylesheet link, a refresh, network images, a
    // frame, a search-ms link and links that open new windows, all of which the page must lose.
    const std::string body =
        "<html><head><title>inner</title><base href=\"file://attacker/share/\">"
        "<link rel=\"stylesheet\" href=\"\\\\attacker\\share\\s.css\">"
        "<meta http-equiv=\"refresh\" content=\"0;url=file://attacker/share/x.html\"></head>"
        "<body onload=\"document.title = 'script ran'\"><p id=\"p\">Visible words.</p>"
        "<script>document.title = 'script ran'; document.getElementById('p').innerHTML = 'script ran';</script>"
        "<img src=\"\\\\attacker\\share\\i.png\"><img src=\"file://attacker/share/j.png\">"
        "<iframe src=\"file://attacker/share/f.html\"></iframe>"
        "<a href=\"search-ms:query=x&amp;crumb=location:\\\\attacker\\share\" target=\"_blank\">Search</a>"
        "<a href=\"https://example.com/\" target=\"_blank\">Web link</a>"
        "</body></html>";
    std::string mail = Mail("Scripted message", kDate, "", body);
    // Mail builds a text/plain part; its first "text/plain" (10 characters) becomes text/html so
    // the body is treated as HTML. If the text were missing, find would give npos and replace
    // would throw out_of_range.
    mail.replace(mail.find("text/plain"), 10, "text/html");
    Put("Store\\Inbox\\a.eml", mail);
    auto message = Message("Scripted message");
    ASSERT_TRUE(message);
    frmMailPreview preview;
    std::string title, shown, page;
    bool usesBrowser = false;
    ASSERT_TRUE(Preview(preview, *message, [&] {
        page = PageNow();
        usesBrowser = preview.wb().UsesBrowser();
        if (!usesBrowser) {
            shown = WindowText(preview.wb().Handle());
            return;
        }
        IWebBrowser2* browser = nullptr;
        // A failed ASSERT here only leaves the lambda, not the test, and the checks after Preview
        // still run.
        ASSERT_EQ(preview.wb().Browser()->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)), S_OK);
        // Waits until the document has loaded, then pumps a little longer so any script or refresh
        // would have had time to change the title.
        qmtest::PumpUntil([&] {
            READYSTATE state = READYSTATE_UNINITIALIZED;
            browser->get_ReadyState(&state);
            return state == READYSTATE_COMPLETE;
        }, 20000);
        qmtest::PumpMessages(300);
        BSTR name = nullptr;
        browser->get_LocationName(&name);
        // The BSTR's length comes from SysStringLen; a null name gives an empty title.
        title = name ? qm::Narrow(std::wstring(name, SysStringLen(name))) : "";
        SysFreeString(name);
        browser->Release();
    }));
    EXPECT_TRUE(Contains(page, "Visible words.")) << page;
    // The web link survives, but without its target attribute.
    EXPECT_TRUE(Contains(page, "<a href=\"https://example.com/\">Web link</a>")) << page;
    for (const char* gone : {"script ran", "<script", "attacker", "<base", "<link", "refresh", "<iframe", "search-ms:",
                             "target=", "onload"}) {
        EXPECT_FALSE(Contains(page, gone)) << gone << "\n" << page;
    }
    if (usesBrowser) {
        // The title is the message's subject, not the body's own title nor the one a script would
        // set.
        EXPECT_EQ(title, "Scripted message");
    } else {
        EXPECT_TRUE(Contains(shown, "Visible words.")) << shown;
        EXPECT_FALSE(Contains(shown, "script ran")) << shown;
    }
}

}  // namespace
