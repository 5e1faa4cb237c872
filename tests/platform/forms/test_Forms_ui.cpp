// The window layer: a form built from its control table in twips, with its
// fonts and tool tips; its lifecycle (load, show, hide, unload, load again);
// the modal loop with its owner and the dialog keys, driven by real keys and
// clicks; clicks reflected to the controls' own objects; a form unloaded
// from inside one of its own click handlers.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/Twips.h"
#include "platform/text/Wide.h"
#include "tests/platform/forms/FormInput.h"
#include "tests/support/WindowTools.h"

namespace {

using qm::cControlSpec;
using qm::eControlKind;

class TestForm : public qm::cForm {
public:
    TestForm() : qm::cForm("frmTest", "Test form", 5000, 3600) {}

    int loads = 0, unloads = 0, activations = 0;
    std::vector<std::string> clicks;
    std::function<void()> onOk;

protected:
    std::vector<cControlSpec> ControlTable() const override {
        cControlSpec list{eControlKind::kListBox, "lstItems", "", 120, 1800, 2000, 1000};
        list.sFontName = "MS Sans Serif";
        list.dFontSize = 9.75;
        list.bBold = true;
        return {
            {eControlKind::kFrame, "fraBox", "Box", 120, 120, 3000, 1500},
            {eControlKind::kLabel, "lblNote", "Note", 120, 300, 2000, 255, "fraBox"},
            {eControlKind::kTextBox, "txtName", "", 120, 660, 2000, 315, "fraBox", "Your name"},
            {eControlKind::kCommandButton, "cmdOk", "&OK", 3300, 120, 1000, 375},
            {eControlKind::kCommandButton, "cmdCancel", "Cancel", 3300, 600, 1000, 375},
            {eControlKind::kOptionButton, "optA(0)", "A0", 3300, 1100, 1000, 255},
            {eControlKind::kOptionButton, "optA(1)", "A1", 3300, 1400, 1000, 255},
            {eControlKind::kCheckBox, "chkX", "X", 3300, 1700, 1000, 255},
            {eControlKind::kOptionButton, "optB(0)", "B0", 3300, 2000, 1000, 255},
            {eControlKind::kOptionButton, "optB(1)", "B1", 3300, 2300, 1000, 255},
            list,
        };
    }
    void Form_Load() override {
        ++loads;
        for (const char* name : {"lblNote", "cmdCancel", "optA(0)", "optA(1)", "chkX", "optB(0)", "optB(1)"}) {
            Control(name).OnClick = [this, name] { clicks.push_back(name); };
        }
        Control("cmdOk").OnClick = [this] {
            clicks.push_back("cmdOk");
            if (onOk) onOk();
        };
        Control("lstItems").OnDblClick = [this] {
            clicks.push_back("dblclick " + Control("lstItems").List(Control("lstItems").ListIndex()));
        };
        SetDefaultButton("cmdOk");
        SetCancelButton("cmdCancel");
    }
    void Form_Activate() override { ++activations; }
    void Form_Unload() override { ++unloads; }
};

RECT InClient(HWND p_hWnd) {
    RECT r{};
    GetWindowRect(p_hWnd, &r);
    MapWindowPoints(nullptr, GetParent(p_hWnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

LOGFONTW FontOf(HWND p_hWnd) {
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(p_hWnd, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf;
}

class Forms : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qm::TwipsPerPixelX(), 15) << "the figures below assume 96 dots per inch"; }
};

TEST_F(Forms, ControlsComeFromTheTableInTwipsWithTheirFontsAndToolTips) {
    TestForm form;
    form.Load();
    ASSERT_TRUE(form.Loaded());
    EXPECT_FALSE(form.IsVisible()) << "loading does not show";
    EXPECT_EQ(form.loads, 1);

    RECT client{};
    GetClientRect(form.hWnd(), &client);
    EXPECT_EQ(client.right, 333);   // 5000 twips
    EXPECT_EQ(client.bottom, 240);  // 3600 twips

    // Inside the frame: the frame's place plus the control's own.
    const RECT text = InClient(form.Control("txtName").hWnd());
    EXPECT_EQ(text.left, 16);   // (120 + 120) / 15
    EXPECT_EQ(text.top, 52);    // (120 + 660) / 15
    EXPECT_EQ(text.right - text.left, 133);
    EXPECT_EQ(text.bottom - text.top, 21);
    const RECT ok = InClient(form.Control("cmdOk").hWnd());
    EXPECT_EQ(ok.left, 220);
    EXPECT_EQ(ok.top, 8);
    EXPECT_EQ(ok.bottom - ok.top, 25);

    const LOGFONTW tahoma = FontOf(form.Control("txtName").hWnd());
    EXPECT_EQ(qm::Narrow(tahoma.lfFaceName), "Tahoma");
    EXPECT_EQ(tahoma.lfHeight, -11);  // 8.25 points
    EXPECT_EQ(tahoma.lfWeight, FW_NORMAL);
    // The window itself tells its font to whoever asks (a status bar or a
    // hosted control takes it from there).
    const LOGFONTW own = FontOf(form.hWnd());
    EXPECT_EQ(qm::Narrow(own.lfFaceName), "Tahoma");
    EXPECT_EQ(own.lfHeight, -11);
    const LOGFONTW sans = FontOf(form.Control("lstItems").hWnd());
    EXPECT_EQ(qm::Narrow(sans.lfFaceName), "MS Sans Serif");
    EXPECT_EQ(sans.lfHeight, -13);  // 9.75 points
    EXPECT_EQ(sans.lfWeight, FW_BOLD);

    // The tool tip belongs to the text box; the button has none.
    wchar_t tip[128] = {};
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = form.hWnd();
    ti.uId = reinterpret_cast<UINT_PTR>(form.Control("txtName").hWnd());
    ti.lpszText = tip;
    ASSERT_TRUE(SendMessageW(form.ToolTips(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(qm::Narrow(tip), "Your name");
    ti.uId = reinterpret_cast<UINT_PTR>(form.Control("cmdOk").hWnd());
    EXPECT_FALSE(SendMessageW(form.ToolTips(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)));

    // Frames lie under what they hold, so the controls are not painted over.
    HWND frame = form.Control("fraBox").hWnd();
    for (HWND above = GetWindow(frame, GW_HWNDNEXT); above; above = GetWindow(above, GW_HWNDNEXT)) {
        EXPECT_NE(above, form.Control("txtName").hWnd()) << "the text box lies under its frame";
    }
}

TEST_F(Forms, LoadShowHideUnloadAndLoadAgain) {
    TestForm form;
    form.Show();
    EXPECT_TRUE(form.IsVisible());
    EXPECT_EQ(form.loads, 1);
    const HWND first = form.hWnd();
    const HWND firstButton = form.Control("cmdOk").hWnd();
    EXPECT_EQ(qm::cWindowBase::FromHandle(firstButton), &form.Control("cmdOk"));

    form.Hide();
    EXPECT_TRUE(form.Loaded());
    EXPECT_FALSE(form.IsVisible());
    form.Show();
    EXPECT_EQ(form.loads, 1) << "showing a loaded form does not load it again";

    form.Unload();
    EXPECT_FALSE(form.Loaded());
    EXPECT_EQ(form.unloads, 1);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(qm::cWindowBase::FromHandle(first), nullptr);
    EXPECT_FALSE(form.HasControl("cmdOk"));
    form.Unload();
    EXPECT_EQ(form.unloads, 1) << "unloading an unloaded form does nothing";

    form.Load();
    EXPECT_EQ(form.loads, 2);
    EXPECT_TRUE(form.HasControl("cmdOk"));
    EXPECT_TRUE(IsWindow(form.Control("cmdOk").hWnd()));
    EXPECT_EQ(form.Control("txtName").Caption(), "");

    // The close request of the window unloads it.
    SendMessageW(form.hWnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(form.Loaded());
    EXPECT_EQ(form.unloads, 2);
}

// ---- The modal loop and the dialog keys ------------------------------------

struct ModalCase {
    const char* name;
    std::function<void(TestForm&)> play;  // on the input thread
    std::vector<std::string> clicks;
    std::string typed;
};

class ModalLoop : public Forms, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(ModalLoop, RunsUntilHiddenWithTheOwnerDisabled) {
    const ModalCase& c = GetParam();
    qmtest::TestWindow owner("Owner", 50, 50, 600, 400);
    TestForm form;
    bool ownerDisabledMeanwhile = false;
    const auto close = [&] {
        ownerDisabledMeanwhile = !IsWindowEnabled(owner.Handle());
        form.Hide();
    };
    form.onOk = close;
    form.Load();
    form.Control("cmdCancel").OnClick = [&] {
        form.clicks.push_back("cmdCancel");
        close();
    };
    {
        qmtest::InputScript script([&] { return form.IsVisible(); }, {[&] { c.play(form); }});
        form.Show(true, owner.Handle());
    }
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    EXPECT_FALSE(form.IsVisible());
    EXPECT_EQ(form.clicks, c.clicks);
    EXPECT_EQ(form.Control("txtName").Caption(), c.typed);
    EXPECT_GE(form.activations, 1);
}

const ModalCase kModalCases[] = {
    {"ClickOnTheButton", [](TestForm& f) { qmtest::Click(f.Control("cmdOk").hWnd()); }, {"cmdOk"}, ""},
    {"EnterClicksTheDefaultButton",
     [](TestForm& f) {
         qmtest::TypeText("ab", f.hWnd());
         qmtest::PressKey(VK_RETURN, f.hWnd());
     },
     {"cmdOk"},
     "ab"},
    {"EscapeClicksTheCancelButton", [](TestForm& f) { qmtest::PressKey(VK_ESCAPE, f.hWnd()); }, {"cmdCancel"}, ""},
    {"TabMovesToTheNextStop",
     [](TestForm& f) {
         qmtest::TypeText("x", f.hWnd());
         qmtest::PressKey(VK_TAB, f.hWnd());
         qmtest::PressKey(VK_TAB, f.hWnd());  // past OK to Cancel
         qmtest::PressKey(VK_SPACE, f.hWnd());
     },
     {"cmdCancel"},
     "x"},
    {"AccessKeyClicksItsButton",
     [](TestForm& f) {
         keybd_event(VK_MENU, 0, 0, 0);
         qmtest::PressKey('O');
         keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
         qmtest::Settle(f.hWnd());
     },
     {"cmdOk"},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Forms, ModalLoop, ::testing::ValuesIn(kModalCases),
                         [](const auto& p_oInfo) { return std::string(p_oInfo.param.name); });

TEST_F(Forms, EscapeWithoutCancelButtonClosesTheForm) {
    TestForm form;
    form.Load();
    form.SetCancelButton("");
    qmtest::InputScript script([&] { return form.IsVisible(); },
                               {[&] { qmtest::PressKey(VK_ESCAPE, form.hWnd()); }});
    form.Show(true, nullptr);
    EXPECT_FALSE(form.Loaded());
    EXPECT_EQ(form.unloads, 1);
}

// The keyboard focus comes back to the control that had it: after a modal
// window over the form, and when the form is activated again after another
// window.
TEST_F(Forms, TheFocusComesBackToTheControlThatHadIt) {
    TestForm form;
    form.Show();
    SetForegroundWindow(form.hWnd());
    const HWND list = form.Control("lstItems").hWnd();
    SetFocus(list);
    ASSERT_EQ(GetFocus(), list);

    TestForm modal;
    modal.Load();
    modal.Control("cmdCancel").OnClick = [&] { modal.Hide(); };
    {
        qmtest::InputScript script([&] { return modal.IsVisible(); },
                                   {[&] { qmtest::PressKey(VK_ESCAPE, modal.hWnd()); }});
        modal.Show(true, form.hWnd());
    }
    qmtest::PumpMessages(100);
    EXPECT_EQ(GetFocus(), list) << "after a modal window";

    qmtest::TestWindow other("Other", 300, 300, 200, 150);
    SetForegroundWindow(other.Handle());
    SetActiveWindow(other.Handle());
    qmtest::PumpMessages(100);
    ASSERT_NE(GetFocus(), list);
    SetForegroundWindow(form.hWnd());
    SetActiveWindow(form.hWnd());
    qmtest::PumpMessages(100);
    EXPECT_EQ(GetFocus(), list) << "after another window";
}

// ---- Clicks reflected to the controls --------------------------------------

TEST_F(Forms, ClicksReachTheControlsOwnObjects) {
    TestForm form;
    form.Load();
    qm::cControl& list = form.Control("lstItems");
    for (const char* item : {"one", "two", "three"}) list.AddItem(item);
    form.Control("optB(1)").SetValue(true);
    form.Control("chkX").SetValue(true);
    form.onOk = [&] { form.Hide(); };
    {
        qmtest::InputScript script([&] { return form.IsVisible(); },
                                   {[&] {
                                        qmtest::Click(form.Control("lblNote").hWnd());
                                        qmtest::Click(form.Control("optA(1)").hWnd());
                                        qmtest::ClickAt(qmtest::ListEntryCentre(list.hWnd(), 1), form.hWnd(), true);
                                        qmtest::Click(form.Control("cmdOk").hWnd());
                                    }});
        form.Show(true, nullptr);
    }
    EXPECT_EQ(form.clicks, (std::vector<std::string>{"lblNote", "optA(1)", "dblclick two", "cmdOk"}));
    EXPECT_EQ(list.ListIndex(), 1);
    // The option's group changed; the other group and the check box did not.
    EXPECT_TRUE(form.Control("optA(1)").Value());
    EXPECT_FALSE(form.Control("optA(0)").Value());
    EXPECT_TRUE(form.Control("optB(1)").Value());
    EXPECT_TRUE(form.Control("chkX").Value());
    // Setting an option in code clears only its own group.
    form.Control("optB(0)").SetValue(true);
    EXPECT_FALSE(form.Control("optB(1)").Value());
    EXPECT_TRUE(form.Control("optA(1)").Value());
    EXPECT_TRUE(form.Control("chkX").Value());
}

TEST_F(Forms, AFormUnloadedFromItsOwnClickHandlerEndsWell) {
    qmtest::TestWindow owner("Owner", 50, 50, 600, 400);
    TestForm form;
    form.onOk = [&] { form.Unload(); };
    form.Load();
    {
        qmtest::InputScript script([&] { return form.IsVisible(); },
                                   {[&] { qmtest::Click(form.Control("cmdOk").hWnd()); }});
        form.Show(true, owner.Handle());
    }
    EXPECT_FALSE(form.Loaded());
    EXPECT_EQ(form.unloads, 1);
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    // And it loads again as new.
    form.Load();
    EXPECT_EQ(form.loads, 2);
    EXPECT_TRUE(form.clicks.size() == 1 && form.clicks[0] == "cmdOk");
}

}  // namespace
