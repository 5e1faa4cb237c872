// The splash and About windows: the splash label during a real start-up
// over the sample profile, an ampersand shown as it is, the splash opening
// where it was last closed, and the About window closing on a click on any
// label but the product name.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/cAppMgr.h"
#include "app/frmAbout.h"
#include "app/frmSplash.h"
#include "platform/text/Wide.h"
#include "tests/app/AppMgrFixture.h"
#include "tests/app/SettingsGuard.h"
#include "tests/mail/MailModelFixture.h"
#include "tests/platform/forms/FormInput.h"
#include "tests/support/WindowTools.h"

namespace {

const std::string kSamples = qmtest::WindowsPath(QM_SAMPLES_DIR);

std::string TextOf(HWND p_hWnd) {
    wchar_t text[512] = {};
    GetWindowTextW(p_hWnd, text, 512);
    return qm::Narrow(text);
}

// Every text the label is given, with whether its window was on the screen.
struct LabelSpy {
    HWND splash = nullptr;
    std::vector<std::string> texts;
    bool allWhileVisible = true;

    static LRESULT CALLBACK Proc(HWND p_hWnd, UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam, UINT_PTR,
                                 DWORD_PTR p_lData) {
        const LRESULT result = DefSubclassProc(p_hWnd, p_lMsg, p_wParam, p_lParam);
        if (p_lMsg == WM_SETTEXT) {
            auto* spy = reinterpret_cast<LabelSpy*>(p_lData);
            spy->texts.push_back("label " + TextOf(p_hWnd));
            spy->allWhileVisible = spy->allWhileVisible && IsWindowVisible(spy->splash);
        }
        return result;
    }
};

class SplashTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (goAppMgr) goAppMgr->Terminate();
        goAppMgr.reset();
        cAppMgr::SetWindowFactories({});
    }
    qmtest::SettingsSectionGuard m_placement{"WindowSettings\\frmSplash"};
};

TEST_F(SplashTest, TheStartUpTextsAppearOnTheSplashLabel) {
    qmtest::ProfileFolderSetting profile(kSamples + "\\profile");
    // What the label has to show, from a session of our own.
    std::vector<std::string> expected;
    {
        qmtest::SessionRecorder recorder;
        cPackrat reference(kSamples + "\\profile");
        reference.SetObserver(&recorder);
        reference.Refresh();
        for (const std::string& event : recorder.events) {
            if (event.rfind("Message ", 0) == 0) expected.push_back("label " + event.substr(8));
            if (event.rfind("FolderAdded ", 0) == 0) expected.push_back("label Refreshing folder " + event.substr(12));
        }
    }
    ASSERT_GT(expected.size(), 3u);

    LabelSpy spy;
    HWND splashWindow = nullptr;
    auto log = std::make_shared<std::vector<std::string>>();
    cWindowFactories factories;
    factories.fSplash = [&] {
        auto splash = std::make_shared<frmSplash>();
        splash->Load();
        splashWindow = spy.splash = splash->hWnd();
        SetWindowSubclass(splash->Control("lblInfo").hWnd(), LabelSpy::Proc, 1, reinterpret_cast<DWORD_PTR>(&spy));
        return splash;
    };
    factories.fMain = [&] { return std::make_shared<qmtest::RecordingMain>(log); };
    cAppMgr::SetWindowFactories(factories);
    goAppMgr = std::make_shared<cAppMgr>();
    ASSERT_TRUE(goAppMgr->Initialize());
    goAppMgr->Run();

    EXPECT_EQ(spy.texts, expected);
    EXPECT_TRUE(spy.allWhileVisible) << "a text reached the label while the splash was not shown";
    EXPECT_EQ(spy.texts.back(), expected.back());
    // Start-up over: the splash is closed and released, its place stored.
    EXPECT_FALSE(IsWindow(splashWindow));
    EXPECT_NE(m_placement.Get("Left"), "<missing>");
    // Later texts go nowhere and fail nothing.
    EXPECT_NO_THROW(goAppMgr->Message("Ready", false, false));
}

// The columns of p_tRect of p_hDC where something other than p_lBack is drawn.
int InkColumns(HDC p_hDC, const RECT& p_tRect, COLORREF p_lBack) {
    int columns = 0;
    for (int x = p_tRect.left; x < p_tRect.right; ++x) {
        for (int y = p_tRect.top; y < p_tRect.bottom; ++y) {
            if (GetPixel(p_hDC, x, y) != p_lBack) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

// The ink columns of p_sText drawn with p_hFont, with or without prefix
// processing.
int ReferenceInk(HFONT p_hFont, const std::wstring& p_sText, UINT p_lFlags, COLORREF p_lBack) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 40);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap), oldFont = SelectObject(dc, p_hFont);
    RECT r{0, 0, 300, 40};
    HBRUSH back = CreateSolidBrush(p_lBack);
    FillRect(dc, &r, back);
    DeleteObject(back);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, p_sText.c_str(), -1, &r, DT_LEFT | DT_TOP | p_lFlags);
    const int ink = InkColumns(dc, r, p_lBack);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return ink;
}

TEST_F(SplashTest, AnAmpersandIsShownAsItIs) {
    frmSplash splash;
    splash.Show();
    cAppMgr mgr;
    mgr.SetMsgCtl(splash.lblInfo());
    mgr.Message("R&D", false, false);
    qmtest::PumpMessages(100);
    HWND label = splash.Control("lblInfo").hWnd();
    EXPECT_EQ(TextOf(label), "R&D");

    const COLORREF grey = RGB(224, 224, 224);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    const int plain = ReferenceInk(font, L"R&D", DT_NOPREFIX, grey);
    const int prefixed = ReferenceInk(font, L"R&D", 0, grey);
    ASSERT_NE(plain, prefixed);
    HDC dc = GetDC(label);
    RECT client{};
    GetClientRect(label, &client);
    const int shown = InkColumns(dc, client, grey);
    ReleaseDC(label, dc);
    EXPECT_EQ(shown, plain) << "the label's ink is " << shown << " columns; with the ampersand " << plain
                            << ", as an access key " << prefixed;
    mgr.SetMsgCtl(nullptr);
}

TEST_F(SplashTest, ShowsItsTextsAndOpensWhereItWasLastClosed) {
    int width = 0, height = 0;
    {
        frmSplash splash;
        splash.Show();
        // Nothing stored: centred on the screen, without caption or frame.
        RECT r{};
        GetWindowRect(splash.hWnd(), &r);
        width = r.right - r.left;
        height = r.bottom - r.top;
        EXPECT_EQ(width, 523);   // 7845 twips
        EXPECT_EQ(height, 304);  // 4560 twips
        EXPECT_NEAR(r.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, 1);
        EXPECT_NEAR(r.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 1);
        EXPECT_FALSE(GetWindowLongW(splash.hWnd(), GWL_STYLE) & WS_CAPTION);
        EXPECT_TRUE(GetWindowLongW(splash.hWnd(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW) << "kept off the task bar";
        EXPECT_EQ(splash.Caption(), "Quillmark Splash");
        EXPECT_EQ(splash.Control("lblAppName").Caption(), "Quillmark\xE2\x84\xA2 for Outlook");
        EXPECT_EQ(splash.Control("lblVersion").Caption(), "Version 1.00.00");
        EXPECT_EQ(splash.Control("lblDate").Caption(), "April 7, 2008");
        EXPECT_EQ(splash.Control("lblInfo").Caption(), "");
        EXPECT_FALSE(splash.Control("lblMaker").Caption().empty());

        MoveWindow(splash.hWnd(), 200, 150, width, height, TRUE);
        splash.Unload();
    }
    EXPECT_EQ(m_placement.Get("Left"), "3000");
    EXPECT_EQ(m_placement.Get("Top"), "2250");
    frmSplash again;
    again.Show();
    RECT r{};
    GetWindowRect(again.hWnd(), &r);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 150);
    EXPECT_EQ(r.right - r.left, width);
    again.Unload();
}

// ---- About ------------------------------------------------------------------

struct AboutCase {
    const char* label;
    bool closes;
};

class About : public ::testing::TestWithParam<AboutCase> {};

TEST_P(About, AClickOnALabelClosesIt) {
    const AboutCase& c = GetParam();
    qmtest::TestWindow owner("Main", 50, 50, 700, 500);
    frmAbout about;
    about.Load();
    EXPECT_EQ(about.Caption(), "Version and Contact Information");
    EXPECT_EQ(about.Control("lblAppName").Caption(), "Quillmark\xE2\x84\xA2 for Outlook");
    EXPECT_EQ(about.Control("lblVersion").Caption(), "Version 1.00.00");
    EXPECT_EQ(about.Control("lblDate").Caption(), "April 7, 2008");
    bool openAfterClick = false;
    {
        qmtest::InputScript script([&] { return about.IsVisible(); },
                                   {[&] {
                                        qmtest::Click(about.Control(c.label).hWnd());
                                        openAfterClick = IsWindow(about.hWnd()) && IsWindowVisible(about.hWnd());
                                        if (openAfterClick) qmtest::PressKey(VK_ESCAPE, about.hWnd());
                                    }});
        about.ShowModal(owner.Handle());
    }
    EXPECT_EQ(openAfterClick, !c.closes);
    EXPECT_FALSE(about.Loaded());
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
}

const AboutCase kAboutCases[] = {
    {"lblVersion", true}, {"lblDate", true},    {"lblMaker", true},    {"lblPurpose", true},
    {"lblSupport", true}, {"lblClose", true},   {"lblAppName", false},
};

INSTANTIATE_TEST_SUITE_P(About, About, ::testing::ValuesIn(kAboutCases),
                         [](const auto& p_oInfo) { return std::string(p_oInfo.param.label); });

}  // namespace
