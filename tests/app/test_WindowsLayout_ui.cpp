// The layouts of the program's windows: every control lies inside its
// window's client area and inside the frame that holds it, so nothing is
// cut off or painted over. With QM_SHOWCASE_HOLD_MS set each window stays
// on the screen that long, so that a picture of it can be taken.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "app/frmAbout.h"
#include "app/frmRefreshing.h"
#include "app/frmSplash.h"
#include "export/frmExportDialog.h"
#include "tests/app/SettingsGuard.h"
#include "tests/support/WindowTools.h"

namespace {

bool Inside(const RECT& p_tInner, const RECT& p_tOuter) {
    return p_tInner.left >= p_tOuter.left && p_tInner.top >= p_tOuter.top && p_tInner.right <= p_tOuter.right &&
           p_tInner.bottom <= p_tOuter.bottom;
}

struct LayoutCase {
    const char* name;
    std::function<std::unique_ptr<qm::cForm>()> make;
    std::function<void(qm::cForm&)> dress;  // what the window shows while it works
};

class WindowsLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    // The windows store their placement and the dialog its options.
    qmtest::SettingsSectionGuard m_splash{"WindowSettings\\frmSplash"};
    qmtest::SettingsSectionGuard m_refreshing{"WindowSettings\\frmRefreshing"};
    qmtest::SettingsSectionGuard m_dialog{"WindowSettings\\frmExportDialog"};
    qmtest::SettingsSectionGuard m_config{"ExportConfig"};
};

// The checks, then the pause for a picture.
void CheckAndHold(qm::cForm& p_oForm) {
    qmtest::PumpMessages(100);
    RECT client{};
    GetClientRect(p_oForm.hWnd(), &client);
    MapWindowPoints(p_oForm.hWnd(), nullptr, reinterpret_cast<POINT*>(&client), 2);
    for (qm::cControl* control : p_oForm.Controls()) {
        SCOPED_TRACE(control->Name());
        const RECT r = control->ScreenRect();
        EXPECT_TRUE(Inside(r, client)) << "outside the window";
        if (!control->Container().empty()) {
            EXPECT_TRUE(Inside(r, p_oForm.Control(control->Container()).ScreenRect())) << "outside its frame";
        }
    }
    if (const char* hold = std::getenv("QM_SHOWCASE_HOLD_MS")) qmtest::PumpMessages(std::atoi(hold));
}

// The progress window shows itself only to run something: this runs the
// checks while it is up.
class Showing : public cInvokable {
public:
    explicit Showing(std::function<void()> p_fBody) { RegisterMethod("Show", std::move(p_fBody)); }
};

TEST_P(WindowsLayout, EveryControlLiesInsideItsWindowAndItsFrame) {
    const LayoutCase& c = GetParam();
    std::unique_ptr<qm::cForm> form = c.make();
    if (auto* progress = dynamic_cast<frmRefreshing*>(form.get())) {
        progress->SetTargetObject(std::make_shared<Showing>([&] {
            c.dress(*form);
            CheckAndHold(*form);
        }));
        progress->SetProcName("Show");
        progress->Run(nullptr);
        EXPECT_FALSE(progress->Loaded());
        return;
    }
    form->Show(false, nullptr);
    if (c.dress) c.dress(*form);
    CheckAndHold(*form);
    form->Unload();
}

const LayoutCase kLayoutCases[] = {
    {"Splash", [] { return std::make_unique<frmSplash>(); },
     [](qm::cForm& p_oForm) {
         dynamic_cast<frmSplash&>(p_oForm).lblInfo()->SetCaption("Refreshing folder \\Personal Folders\\R&D\\Plans");
     }},
    {"About", [] { return std::make_unique<frmAbout>(); }, nullptr},
    {"ExportDialog", [] { return std::make_unique<frmExportDialog>(); },
     [](qm::cForm& p_oForm) {
         p_oForm.Control("lstBlackList").AddItem("Fw:");
         p_oForm.Control("lstBlackList").AddItem("Re:");
     }},
    {"Refreshing", [] { return std::make_unique<frmRefreshing>(); },
     [](qm::cForm& p_oForm) {
         auto& window = dynamic_cast<frmRefreshing&>(p_oForm);
         window.oPB()->SetMax(10);
         for (int i = 0; i < 4; ++i) window.Increment();
         window.SetCaption("Retrieving messages for folder Inbox");
         window.SetInfoFrame("1/3 - Personal Folders\\Inbox\\", "Personal Folders\\Inbox\\");
         window.lblInfo()->SetCaption("Quarterly report & plans");
     }},
};

INSTANTIATE_TEST_SUITE_P(Windows, WindowsLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& p_oInfo) { return std::string(p_oInfo.param.name); });

}  // namespace
