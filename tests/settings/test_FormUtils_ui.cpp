// Window placement persistence on real top-level windows: what is stored in
// the registry when a window closes and where the window opens next time.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "platform/errors/Errors.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/forms/Twips.h"
#include "platform/text/Wide.h"
#include "settings/CRegSettings.h"
#include "settings/cFormUtils.h"
#include "tests/support/WindowTools.h"

namespace {

// Each fixture gets its own application key from the process id, the tick count and a process-wide
// counter. Two tests started in the same tick still differ by the counter, and runs in parallel
// processes differ by the id.
std::string UniqueAppName() {
    static std::atomic<int> counter{0};
    return "QuillmarkTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) + "-" +
           std::to_string(counter++);
}

// Uses width and height rather than right and bottom, so it matches the Left, Top, Width and
// Height values the placement is stored as. The defaulted comparison lets EXPECT_EQ compare whole
// rectangles.
struct Bounds {
    int left, top, width, height;  // twips
    bool operator==(const Bounds&) const = default;
};

// Lets gtest print a Bounds as its four numbers when an expectation fails.
std::ostream& operator<<(std::ostream& p_out, const Bounds& p_b) {
    return p_out << "{" << p_b.left << ", " << p_b.top << ", " << p_b.width << ", " << p_b.height << "}";
}

// Converts the width and height from the pixel differences, not the right and bottom edges. For
// example, left 120 and right 520 give width PixelsToTwipsX(400), so a window created 400 pixels
// wide compares equal to Px(400).
Bounds ToTwips(const RECT& p_rect) {
    return {qm::PixelsToTwipsX(p_rect.left), qm::PixelsToTwipsY(p_rect.top),
            qm::PixelsToTwipsX(p_rect.right - p_rect.left), qm::PixelsToTwipsY(p_rect.bottom - p_rect.top)};
}

// GetWindowRect gives the outer rectangle in screen pixels. Its result is not checked, so a failed
// call yields all-zero bounds.
Bounds WindowBounds(HWND p_hWnd) {
    RECT rect{};
    GetWindowRect(p_hWnd, &rect);
    return ToTwips(rect);
}

// The restored placement in screen coordinates.
Bounds NormalBounds(HWND p_hWnd) {
    // The size field must be set before GetWindowPlacement fills the structure.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(p_hWnd, &placement);
    // cbSize must be set before GetMonitorInfoW fills the structure.
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(p_hWnd, MONITOR_DEFAULTTOPRIMARY), &info);
    // rcNormalPosition is in work-area coordinates for a top-level window. Adding the work area's
    // offset from the monitor origin gives screen coordinates that compare with GetWindowRect. For
    // example, with the work area starting 40 pixels below the monitor top, a normal top of 100
    // becomes 140.
    RECT rect = placement.rcNormalPosition;
    OffsetRect(&rect, info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top);
    return ToTwips(rect);
}

// Whole pixels in twips, so that a stored value maps onto an exact pixel.
int Px(int p_lPixels) { return qm::PixelsToTwipsX(p_lPixels); }
int Py(int p_lPixels) { return qm::PixelsToTwipsY(p_lPixels); }

// Each test works under a fresh application name, so its keys never meet another test's. TearDown
// removes them whether or not the test passed.
class FormUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sAppName = UniqueAppName();
        // This company is what the tests pass to LoadFormParameters and SaveFormParameters. The
        // helpers below build their paths from a default CRegSettings' company instead, so they
        // read the key cFormUtils writes only while the two name the same company.
        m_sCompany = qm::CompanyName();
    }

    void TearDown() override {
        // RegDeleteTreeW removes the application key with every section below it, including
        // WindowSettings and its form keys.
        RegDeleteTreeW(HKEY_CURRENT_USER, qm::Widen(AppPath()).c_str());
        // RegDeleteKeyW fails on a key that still has subkeys, so the company key goes only when
        // no other application is left under it.
        RegDeleteKeyW(HKEY_CURRENT_USER, qm::Widen("Software\\" + CRegSettings().Company()).c_str());
    }

    std::string AppPath() const { return "Software\\" + CRegSettings().Company() + "\\" + m_sAppName; }

    // Writes registry strings directly, as an earlier run would have left them.
    void Store(const std::string& p_sSection, const std::map<std::string, std::string>& p_values) {
        // RegCreateKeyExW creates any missing keys along the path, such as WindowSettings and the
        // form key, in one call. An ASSERT in a void helper leaves only the helper, so the test
        // goes on after a failure here.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, qm::Widen(AppPath() + "\\" + p_sSection).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size passed counts the terminating NUL. For example, "200" is 3 characters and is
        // written as 8 bytes, the way a stored value looks when the program wrote it.
        for (const auto& [name, text] : p_values) {
            const std::wstring wide = qm::Widen(text);
            RegSetValueExW(key, qm::Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                           static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }

    // Placement values live one level down, under WindowSettings and then the form name. This is
    // the section cFormUtils reads when loading.
    void StorePlacement(const std::string& p_sForm, const std::map<std::string, std::string>& p_values) {
        Store("WindowSettings\\" + p_sForm, p_values);
    }

    // A stored value as the registry holds it; "<none>" when missing.
    std::string Stored(const std::string& p_sSection, const std::string& p_sName) const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, qm::Widen(AppPath() + "\\" + p_sSection).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS) {
            return "<none>";
        }
        DWORD type = 0;
        DWORD size = 0;
        std::string result = "<none>";
        const std::wstring name = qm::Widen(p_sName);
        // The first query with a null buffer only reports the size in bytes. The second query
        // fills a buffer of that many wide characters.
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::wstring text(size / sizeof(wchar_t), L'\0');
            RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
            // The stored terminator arrives as the last character, is checked and then removed.
            // For example, "35" comes back as 6 bytes, which is 3 characters, and "35" after
            // pop_back.
            EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << p_sName;
            // Stored with its NUL.
            EXPECT_TRUE(!text.empty() && text.back() == L'\0') << p_sName;
            if (!text.empty()) text.pop_back();
            result = qm::Narrow(text);
        }
        RegCloseKey(key);
        return result;
    }

    std::string StoredPlacement(const std::string& p_sForm, const std::string& p_sName) const {
        return Stored("WindowSettings\\" + p_sForm, p_sName);
    }

    Bounds StoredBounds(const std::string& p_sForm) const {
        return {std::stoi(StoredPlacement(p_sForm, "Left")), std::stoi(StoredPlacement(p_sForm, "Top")),
                std::stoi(StoredPlacement(p_sForm, "Width")), std::stoi(StoredPlacement(p_sForm, "Height"))};
    }

    // Messages posted while loading, such as show and size changes, are pumped before the test
    // inspects the window.
    void Load(cFormUtils& p_utils, bool p_bAlwaysSomethingVisible = true) {
        p_utils.LoadFormParameters(m_sCompany, m_sAppName, p_bAlwaysSomethingVisible);
        qmtest::PumpMessages(30);
    }

    // Unlike Load, no messages are pumped, because saving only reads the window and writes the
    // registry.
    void Save(cFormUtils& p_utils) { p_utils.SaveFormParameters(m_sCompany, m_sAppName); }

    std::string m_sAppName;
    std::string m_sCompany;
};

// The expected numbers take the TestWindow arguments as the outer rectangle in pixels, converted
// to twips the way the placement is stored.
TEST_F(FormUtilsTest, InitClassBindsTheWindowAndCapturesItsPlacement) {
    qmtest::TestWindow window("frmMain", 120, 90, 400, 300);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    EXPECT_EQ(utils.Frm(), window.Handle());
    EXPECT_EQ(utils.FormName(), "frmMain");

    // The captured values are what a first save writes.
    Save(utils);
    // State 0 is the normal state, neither minimized nor maximized.
    EXPECT_EQ(StoredPlacement("frmMain", "State"), "0");
    EXPECT_EQ(StoredPlacement("frmMain", "Left"), std::to_string(Px(120)));
    EXPECT_EQ(StoredPlacement("frmMain", "Top"), std::to_string(Py(90)));
    EXPECT_EQ(StoredPlacement("frmMain", "Width"), std::to_string(Px(400)));
    EXPECT_EQ(StoredPlacement("frmMain", "Height"), std::to_string(Py(300)));
}

// The window is created at the same place as in the other frmMain tests, so only the missing
// registry values decide what Load does.
TEST_F(FormUtilsTest, NothingStoredKeepsTheDesignedPlacement) {
    qmtest::TestWindow window("frmMain", 120, 90, 400, 300);
    const Bounds before = WindowBounds(window.Handle());
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    Load(utils);
    // With no WindowSettings key, Load moves nothing and shows no state change.
    EXPECT_EQ(WindowBounds(window.Handle()), before);
    EXPECT_FALSE(IsIconic(window.Handle()));
    EXPECT_FALSE(IsZoomed(window.Handle()));
    // Loading writes nothing.
    EXPECT_EQ(StoredPlacement("frmMain", "State"), "<none>");
}

TEST_F(FormUtilsTest, StoredPlacementIsApplied) {
    // The stored rectangle differs in every value from the created 10, 10, 300, 200, so each
    // applied value is visible in the result.
    StorePlacement("frmExportDialog", {{"State", "0"},
                                       {"Left", std::to_string(Px(200))},
                                       {"Top", std::to_string(Py(150))},
                                       {"Width", std::to_string(Px(500))},
                                       {"Height", std::to_string(Py(350))}});
    qmtest::TestWindow window("frmExportDialog", 10, 10, 300, 200);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmExportDialog");
    Load(utils);
    EXPECT_EQ(WindowBounds(window.Handle()), (Bounds{Px(200), Py(150), Px(500), Py(350)}));
    EXPECT_FALSE(IsIconic(window.Handle()));
    EXPECT_FALSE(IsZoomed(window.Handle()));
}

// A dialog frame cannot be sized: a size stored under an earlier, smaller
// layout would cut the controls, so it takes the stored place only.
TEST_F(FormUtilsTest, AFixedFrameTakesTheStoredPlaceButKeepsItsSize) {
    // The stored size, 250 by 120, is smaller than the created 300 by 200, so a wrongly applied
    // size would shrink the dialog.
    StorePlacement("frmExportDialog", {{"State", "0"},
                                       {"Left", std::to_string(Px(200))},
                                       {"Top", std::to_string(Py(150))},
                                       {"Width", std::to_string(Px(250))},
                                       {"Height", std::to_string(Py(120))}});
    // WS_DLGFRAME without a sizing frame makes this a frame that cannot be resized. The STATIC
    // class only provides a window procedure.
    HWND dialog = CreateWindowExW(WS_EX_DLGMODALFRAME, L"STATIC", L"frmExportDialog",
                                  WS_POPUP | WS_CAPTION | WS_DLGFRAME | WS_VISIBLE, 10, 10, 300, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(dialog);
    cFormUtils utils;
    utils.InitClass(dialog, "frmExportDialog");
    Load(utils);
    // The place is the stored 200, 150, and the size is the dialog's own 300 by 200.
    EXPECT_EQ(WindowBounds(dialog), (Bounds{Px(200), Py(150), Px(300), Py(200)}));
    DestroyWindow(dialog);
}

TEST_F(FormUtilsTest, MissingValuesKeepTheirCapturedDefaults) {
    // Only Left and Height are stored. Top and Width keep the values InitClass captured, 90 and
    // 400, as the expectation shows.
    StorePlacement("frmMain", {{"Left", std::to_string(Px(250))}, {"Height", std::to_string(Py(222))}});
    qmtest::TestWindow window("frmMain", 120, 90, 400, 300);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    Load(utils);
    EXPECT_EQ(WindowBounds(window.Handle()), (Bounds{Px(250), Py(90), Px(400), Py(222)}));
}

TEST_F(FormUtilsTest, ALeftEdgeOffTheScreenBecomesZero) {
    // A stored left edge of 30000 twips is off the screen only if the screen is narrower, so the
    // test refuses to run on a wider one.
    const int screenWidth = qm::ScreenWidthTwips();
    ASSERT_LT(screenWidth, 30000) << "the screen is wider than the stored left edge";
    StorePlacement("frmMain", {{"Left", "30000"},
                               {"Top", std::to_string(Py(100))},
                               {"Width", std::to_string(Px(300))},
                               {"Height", std::to_string(Py(200))}});
    qmtest::TestWindow window("frmMain", 120, 90, 400, 300);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    Load(utils);
    // Only the left edge is reset. Top and the size still come from the registry.
    EXPECT_EQ(WindowBounds(window.Handle()), (Bounds{0, Py(100), Px(300), Py(200)}));
}

TEST_F(FormUtilsTest, NegativeEdgesAndEdgesThatPushTheWindowOutBecomeZero) {
    const int screenWidth = qm::ScreenWidthTwips();
    const int screenHeight = qm::ScreenHeightTwips();
    // Left fits, but left + width does not; top is negative.
    StorePlacement("frmMain", {{"Left", std::to_string(screenWidth - Px(100))},
                               {"Top", std::to_string(-Py(5))},
                               {"Width", std::to_string(Px(300))},
                               {"Height", std::to_string(Py(200))}});
    qmtest::TestWindow window("frmMain", 120, 90, 400, 300);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    Load(utils);
    EXPECT_EQ(WindowBounds(window.Handle()), (Bounds{0, 0, Px(300), Py(200)}));

    // A window that just fits stays where it was stored.
    StorePlacement("frmSplash", {{"Left", std::to_string(screenWidth - Px(300))},
                                 {"Top", std::to_string(screenHeight - Py(200))},
                                 {"Width", std::to_string(Px(300))},
                                 {"Height", std::to_string(Py(200))}});
    qmtest::TestWindow splash("frmSplash", 120, 90, 400, 300);
    cFormUtils splashUtils;
    splashUtils.InitClass(splash.Handle(), "frmSplash");
    Load(splashUtils);
    EXPECT_EQ(WindowBounds(splash.Handle()),
              (Bounds{screenWidth - Px(300), screenHeight - Py(200), Px(300), Py(200)}));
}

TEST_F(FormUtilsTest, ASizeLargerThanTheScreenKeepsThePresentSize) {
    const int screenWidth = qm::ScreenWidthTwips();
    const int screenHeight = qm::ScreenHeightTwips();
    // The width exceeds the screen, so the window keeps its present width. The left edge is
    // checked with the stored width: Px(50) plus screenWidth plus Px(100) is past the screen, so
    // left becomes 0.
    StorePlacement("frmMain", {{"Left", std::to_string(Px(50))},
                               {"Top", std::to_string(Py(40))},
                               {"Width", std::to_string(screenWidth + Px(100))},
                               {"Height", std::to_string(Py(250))}});
    qmtest::TestWindow window("frmMain", 120, 90, 400, 300);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    Load(utils);
    // The left edge was tested with the stored width (too wide: left 0), the
    // width is the window's own.
    EXPECT_EQ(WindowBounds(window.Handle()), (Bounds{0, Py(40), Px(400), Py(250)}));

    // The same rules apply vertically. Py(40) plus screenHeight plus Py(1) is past the screen, so
    // top becomes 0, and the height keeps the present 300 pixels. Left and width are applied as
    // stored.
    StorePlacement("frmSplash", {{"Left", std::to_string(Px(50))},
                                 {"Top", std::to_string(Py(40))},
                                 {"Width", std::to_string(Px(200))},
                                 {"Height", std::to_string(screenHeight + Py(1))}});
    qmtest::TestWindow splash("frmSplash", 120, 90, 400, 300);
    cFormUtils splashUtils;
    splashUtils.InitClass(splash.Handle(), "frmSplash");
    Load(splashUtils);
    EXPECT_EQ(WindowBounds(splash.Handle()), (Bounds{Px(50), 0, Px(200), Py(300)}));
}

TEST_F(FormUtilsTest, NegativeSizesKeepThePresentSize) {
    // A negative width or height is not applied, and the window keeps its 400 by 300. The
    // position, which fits, is applied.
    StorePlacement("frmMain", {{"Left", std::to_string(Px(50))},
                               {"Top", std::to_string(Py(40))},
                               {"Width", "-15"},
                               {"Height", "-30"}});
    qmtest::TestWindow window("frmMain", 120, 90, 400, 300);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    Load(utils);
    EXPECT_EQ(WindowBounds(window.Handle()), (Bounds{Px(50), Py(40), Px(400), Py(300)}));
}

TEST_F(FormUtilsTest, WithoutTheScreenRulesTheStoredPlacementIsTakenAsItIs) {
    StorePlacement("frmMain", {{"Left", "30000"},
                               {"Top", std::to_string(Py(100))},
                               {"Width", std::to_string(Px(300))},
                               {"Height", std::to_string(Py(200))}});
    qmtest::TestWindow window("frmMain", 120, 90, 400, 300);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    // Passing false skips the screen rules, and the off-screen left edge is taken as stored.
    Load(utils, false);
    // The window can only sit on whole pixels, so the expected left edge is 30000 twips rounded to
    // pixels and converted back.
    EXPECT_EQ(WindowBounds(window.Handle()), (Bounds{Px(qm::TwipsToPixelsX(30000)), Py(100), Px(300), Py(200)}));
}

TEST_F(FormUtilsTest, FractionalTextsAreRounded) {
    // Every text needs parsing and rounding. State "0.4" rounds to 0, the ".4" left edge rounds
    // down, the top is surrounded by spaces, and the width one twip short of Px(300) plus ".6"
    // rounds up to Px(300).
    StorePlacement("frmMain", {{"State", "0.4"},
                               {"Left", std::to_string(Px(200)) + ".4"},
                               {"Top", " " + std::to_string(Py(100)) + " "},
                               {"Width", std::to_string(Px(300) - 1) + ".6"},
                               {"Height", std::to_string(Py(200))}});
    qmtest::TestWindow window("frmMain", 120, 90, 400, 300);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    Load(utils);
    EXPECT_EQ(WindowBounds(window.Handle()), (Bounds{Px(200), Py(100), Px(300), Py(200)}));
}

TEST_F(FormUtilsTest, ATextThatIsNoNumberIsATypeMismatchForTheCaller) {
    // LoadFormParameters is called directly rather than through Load, so the cError it throws
    // reaches the catch here.
    StorePlacement("frmMain", {{"Left", "left edge"}});
    qmtest::TestWindow window("frmMain", 120, 90, 400, 300);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    try {
        utils.LoadFormParameters(m_sCompany, m_sAppName, true);
        FAIL() << "no failure";
    } catch (const cError& e) {
        // The failure is not swallowed by the load. The caller receives it with number 13 and the
        // text "Type mismatch".
        EXPECT_EQ(e.Number(), 13);
        EXPECT_EQ(e.Description(), "Type mismatch");
    }
}

TEST_F(FormUtilsTest, AStateTheWindowCannotTakeIsRefused) {
    // The states used elsewhere in these tests are 0, 1 and 2. A stored 3 makes LoadFormParameters
    // throw cError 380.
    StorePlacement("frmMain", {{"State", "3"}});
    qmtest::TestWindow window("frmMain", 120, 90, 400, 300);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    try {
        utils.LoadFormParameters(m_sCompany, m_sAppName, true);
        FAIL() << "no failure";
    } catch (const cError& e) {
        EXPECT_EQ(e.Number(), 380);
    }
}

TEST_F(FormUtilsTest, WholeNumbersFromStoredTexts) {
    // The accepted forms are surrounding blanks, a sign, a decimal fraction, an exponent and the
    // &H hexadecimal prefix. Fractions round half to even, so 2.5 gives 2, 3.5 gives 4 and -2.5
    // gives -2, while 2.51 gives 3.
    EXPECT_EQ(cFormUtils::WholeNumber("1500"), 1500);
    EXPECT_EQ(cFormUtils::WholeNumber("  -45 \t"), -45);
    EXPECT_EQ(cFormUtils::WholeNumber("+7"), 7);
    EXPECT_EQ(cFormUtils::WholeNumber("2.5"), 2);  // halves go to the even number
    EXPECT_EQ(cFormUtils::WholeNumber("3.5"), 4);
    EXPECT_EQ(cFormUtils::WholeNumber("-2.5"), -2);
    EXPECT_EQ(cFormUtils::WholeNumber("2.51"), 3);
    EXPECT_EQ(cFormUtils::WholeNumber(".4"), 0);
    EXPECT_EQ(cFormUtils::WholeNumber("1e3"), 1000);
    EXPECT_EQ(cFormUtils::WholeNumber("&H10"), 16);
    // The 32-bit signed range is accepted up to both of its ends.
    EXPECT_EQ(cFormUtils::WholeNumber("2147483647"), 2147483647);
    EXPECT_EQ(cFormUtils::WholeNumber("-2147483648"), INT32_MIN);
    // Texts that are not numbers throw error 13. These include empty and blank texts, trailing
    // letters, a second point or sign, an exponent without digits, bad hexadecimal digits and a
    // lone point.
    for (const char* text : {"", "  ", "abc", "12abc", "1.2.3", "--1", "1e", "&Hxyz", "."}) {
        try {
            cFormUtils::WholeNumber(text);
            ADD_FAILURE() << "no failure for \"" << text << "\"";
        } catch (const cError& e) {
            EXPECT_EQ(e.Number(), 13) << text;
        }
    }
    // Numbers outside the 32-bit range throw error 6 instead. For example, "&H123456789" has nine
    // hexadecimal digits, more than 32 bits hold.
    for (const char* text : {"2147483648", "-2147483649", "1e20", "&H123456789"}) {
        try {
            cFormUtils::WholeNumber(text);
            ADD_FAILURE() << "no failure for \"" << text << "\"";
        } catch (const cError& e) {
            EXPECT_EQ(e.Number(), 6) << text;
        }
    }
}

TEST_F(FormUtilsTest, AMinimizedWindowStoresItsStateOnlyAndOpensMinimizedNextTime) {
    // These are the bounds of the first window, which the first save stores.
    const Bounds earlier{Px(210), Py(160), Px(420), Py(310)};
    {
        qmtest::TestWindow window("frmMain", 210, 160, 420, 310);
        cFormUtils utils;
        utils.InitClass(window.Handle(), "frmMain");
        Load(utils);
        Save(utils);
        ASSERT_EQ(StoredBounds("frmMain"), earlier);

        // Moved, then minimized and closed.
        SetWindowPos(window.Handle(), nullptr, 300, 250, 500, 400, SWP_NOZORDER);
        ShowWindow(window.Handle(), SW_MINIMIZE);
        qmtest::PumpMessages(30);
        ASSERT_TRUE(IsIconic(window.Handle()));
        Save(utils);
        EXPECT_EQ(StoredPlacement("frmMain", "State"), "1");
        EXPECT_EQ(StoredBounds("frmMain"), earlier);
    }

    // The reopened window is created somewhere else entirely. Load minimizes it and puts the
    // earlier rectangle in its restored placement.
    qmtest::TestWindow window("frmMain", 20, 20, 300, 200);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    Load(utils);
    EXPECT_TRUE(IsIconic(window.Handle()));
    EXPECT_EQ(NormalBounds(window.Handle()), earlier);
    EXPECT_EQ(cFormUtils::WindowState(window.Handle()), cFormUtils::kStateMinimized);

    // Restoring shows that the normal placement, not the created 20, 20, 300, 200, is where the
    // window returns.
    ShowWindow(window.Handle(), SW_RESTORE);
    qmtest::PumpMessages(30);
    EXPECT_FALSE(IsIconic(window.Handle()));
    EXPECT_EQ(WindowBounds(window.Handle()), earlier);
}

TEST_F(FormUtilsTest, AMaximizedWindowStoresItsMaximizedRectangleAndOpensMaximized) {
    Bounds maximized{};
    {
        qmtest::TestWindow window("frmMain", 210, 160, 420, 310);
        cFormUtils utils;
        utils.InitClass(window.Handle(), "frmMain");
        Load(utils);
        ShowWindow(window.Handle(), SW_MAXIMIZE);
        qmtest::PumpMessages(30);
        ASSERT_TRUE(IsZoomed(window.Handle()));
        // The maximized rectangle is taken while zoomed. Saving a maximized window stores this
        // rectangle with State 2.
        maximized = WindowBounds(window.Handle());
        Save(utils);
        EXPECT_EQ(StoredPlacement("frmMain", "State"), "2");
        EXPECT_EQ(StoredBounds("frmMain"), maximized);
    }

    qmtest::TestWindow window("frmMain", 20, 20, 300, 200);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    Load(utils);
    EXPECT_TRUE(IsZoomed(window.Handle()));
    EXPECT_EQ(cFormUtils::WindowState(window.Handle()), cFormUtils::kStateMaximized);

    // The stored maximized rectangle, kept on the screen, is the restored
    // placement; a size that does not fit is the maximized window's own.
    const int screenWidth = qm::ScreenWidthTwips();
    const int screenHeight = qm::ScreenHeightTwips();
    const Bounds now = WindowBounds(window.Handle());
    Bounds expected = maximized;
    if (expected.left < 0 || expected.left + expected.width > screenWidth) expected.left = 0;
    if (expected.top < 0 || expected.top + expected.height > screenHeight) expected.top = 0;
    if (expected.width < 0 || expected.width > screenWidth) expected.width = now.width;
    if (expected.height < 0 || expected.height > screenHeight) expected.height = now.height;
    EXPECT_EQ(NormalBounds(window.Handle()), expected);

    // Saving again stores the same.
    Save(utils);
    EXPECT_EQ(StoredPlacement("frmMain", "State"), "2");
    EXPECT_EQ(StoredBounds("frmMain"), now);
}

TEST_F(FormUtilsTest, AMaximizedWindowReopensMaximizedWhenLoadedHidden) {
    // The way the program opens its windows: loaded hidden, then shown.
    Bounds maximized{};
    {
        // The last TestWindow argument false creates the window hidden. ShowCommandFor then
        // supplies the command that shows it.
        qmtest::TestWindow window("frmMailPreview", 210, 160, 420, 310, false);
        cFormUtils utils;
        utils.InitClass(window.Handle(), "frmMailPreview");
        Load(utils);
        ShowWindow(window.Handle(), cFormUtils::ShowCommandFor(window.Handle()));
        ShowWindow(window.Handle(), SW_MAXIMIZE);
        qmtest::PumpMessages(30);
        ASSERT_TRUE(IsZoomed(window.Handle()));
        maximized = WindowBounds(window.Handle());
        Save(utils);
        EXPECT_EQ(StoredPlacement("frmMailPreview", "State"), "2");
    }

    qmtest::TestWindow window("frmMailPreview", 20, 20, 300, 200, false);
    // These are the bounds the hidden window had before Load, which are the fallback for a size
    // that does not fit.
    const Bounds designed = WindowBounds(window.Handle());
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMailPreview");
    Load(utils);
    // Load on a hidden window does not show it. The stored maximized state waits for
    // ShowCommandFor.
    EXPECT_FALSE(IsWindowVisible(window.Handle()));
    ShowWindow(window.Handle(), cFormUtils::ShowCommandFor(window.Handle()));
    // The longer pump gives the delayed maximize time to be handled before IsZoomed is checked.
    qmtest::PumpMessages(100);
    EXPECT_TRUE(IsZoomed(window.Handle()));

    // Hidden, the window was not maximized yet: a size that does not fit is
    // the size it had then.
    const int screenWidth = qm::ScreenWidthTwips();
    const int screenHeight = qm::ScreenHeightTwips();
    Bounds expected = maximized;
    if (expected.left < 0 || expected.left + expected.width > screenWidth) expected.left = 0;
    if (expected.top < 0 || expected.top + expected.height > screenHeight) expected.top = 0;
    // This differs from the visible case: a width or height beyond the screen falls back to the
    // designed size, because the hidden window was not maximized when the rules were applied.
    if (expected.width < 0 || expected.width > screenWidth) expected.width = designed.width;
    if (expected.height < 0 || expected.height > screenHeight) expected.height = designed.height;
    EXPECT_EQ(NormalBounds(window.Handle()), expected);
}

TEST_F(FormUtilsTest, AVisibleWindowIsMaximizedOverItsStoredPlacement) {
    StorePlacement("frmMain", {{"State", "2"},
                               {"Left", std::to_string(Px(110))},
                               {"Top", std::to_string(Py(70))},
                               {"Width", std::to_string(Px(350))},
                               {"Height", std::to_string(Py(260))}});
    qmtest::TestWindow window("frmMain", 20, 20, 300, 200);
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    Load(utils);
    qmtest::PumpMessages(100);
    EXPECT_TRUE(IsZoomed(window.Handle()));
    // A visible window is maximized at once. The stored rectangle still becomes its restored
    // placement, which SW_RESTORE then shows.
    EXPECT_EQ(NormalBounds(window.Handle()), (Bounds{Px(110), Py(70), Px(350), Py(260)}));
    ShowWindow(window.Handle(), SW_RESTORE);
    qmtest::PumpMessages(30);
    EXPECT_EQ(WindowBounds(window.Handle()), (Bounds{Px(110), Py(70), Px(350), Py(260)}));
}

TEST_F(FormUtilsTest, AStoredNormalStateRestoresAMaximizedWindow) {
    StorePlacement("frmMain", {{"State", "0"},
                               {"Left", std::to_string(Px(100))},
                               {"Top", std::to_string(Py(100))},
                               {"Width", std::to_string(Px(300))},
                               {"Height", std::to_string(Py(200))}});
    qmtest::TestWindow window("frmMain", 20, 20, 300, 200);
    // The window is maximized before loading, so a stored State 0 has to un-maximize it, not just
    // leave it alone.
    ShowWindow(window.Handle(), SW_MAXIMIZE);
    qmtest::PumpMessages(30);
    ASSERT_TRUE(IsZoomed(window.Handle()));
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmMain");
    Load(utils);
    EXPECT_FALSE(IsZoomed(window.Handle()));
    EXPECT_EQ(WindowBounds(window.Handle()), (Bounds{Px(100), Py(100), Px(300), Py(200)}));
}

TEST_F(FormUtilsTest, AHiddenWindowStaysHiddenAndOpensInTheStoredState) {
    const Bounds stored{Px(150), Py(120), Px(360), Py(240)};
    const std::map<std::string, std::string> placement{{"Left", std::to_string(stored.left)},
                                                       {"Top", std::to_string(stored.top)},
                                                       {"Width", std::to_string(stored.width)},
                                                       {"Height", std::to_string(stored.height)}};
    struct Case {
        const char* state;
        int show;
    };
    // Each case pairs a stored state with the show command ShowCommandFor must hand out for a
    // hidden window in that state. The same form key is overwritten on each pass.
    for (const Case c : {Case{"0", SW_SHOWNORMAL}, Case{"1", SW_SHOWMINIMIZED}, Case{"2", SW_SHOWMAXIMIZED}}) {
        SCOPED_TRACE(c.state);
        auto values = placement;
        values["State"] = c.state;
        StorePlacement("frmRefreshing", values);

        qmtest::TestWindow window("frmRefreshing", 20, 20, 300, 200, false);
        cFormUtils utils;
        utils.InitClass(window.Handle(), "frmRefreshing");
        Load(utils);
        EXPECT_FALSE(IsWindowVisible(window.Handle()));
        // While hidden, WindowState already reports the stored number, 0, 1 or 2, although the
        // window has not been shown in that state.
        EXPECT_EQ(cFormUtils::WindowState(window.Handle()), std::stoi(c.state));
        EXPECT_EQ(NormalBounds(window.Handle()), stored);

        // Unloaded before it was ever shown: the stored state stays.
        Save(utils);
        EXPECT_EQ(StoredPlacement("frmRefreshing", "State"), c.state);

        // ShowCommandFor hands out the pending command once. A second call gives SW_SHOW, so the
        // result is kept in a variable before use.
        const int show = cFormUtils::ShowCommandFor(window.Handle());
        EXPECT_EQ(show, c.show);
        EXPECT_EQ(cFormUtils::ShowCommandFor(window.Handle()), SW_SHOW);  // used up
        ShowWindow(window.Handle(), show);
        qmtest::PumpMessages(30);
        EXPECT_TRUE(IsWindowVisible(window.Handle()));
        // IsIconic and IsZoomed return BOOL, and comparing with FALSE turns them into bool for the
        // comparison.
        EXPECT_EQ(IsIconic(window.Handle()) != FALSE, c.show == SW_SHOWMINIMIZED);
        EXPECT_EQ(IsZoomed(window.Handle()) != FALSE, c.show == SW_SHOWMAXIMIZED);
        EXPECT_EQ(cFormUtils::WindowState(window.Handle()), std::stoi(c.state));

        // Restoring from every state lands on the stored rectangle, showing it was the normal
        // placement all along.
        ShowWindow(window.Handle(), SW_RESTORE);
        qmtest::PumpMessages(30);
        EXPECT_EQ(WindowBounds(window.Handle()), stored);
    }
}

TEST_F(FormUtilsTest, AHiddenWindowWithNothingStoredShowsNormally) {
    qmtest::TestWindow window("frmSplash", 60, 50, 300, 200, false);
    const Bounds before = WindowBounds(window.Handle());
    cFormUtils utils;
    utils.InitClass(window.Handle(), "frmSplash");
    Load(utils);
    EXPECT_FALSE(IsWindowVisible(window.Handle()));
    EXPECT_EQ(WindowBounds(window.Handle()), before);
    // With nothing stored, a hidden window's pending command is the plain normal show.
    EXPECT_EQ(cFormUtils::ShowCommandFor(window.Handle()), SW_SHOWNORMAL);
}

TEST_F(FormUtilsTest, LoadAndSaveParameterUseTheSectionAsGiven) {
    cFormUtils utils;
    // A parameter never written reads as an empty text, not as an error.
    EXPECT_EQ(utils.LoadParameter(m_sCompany, m_sAppName, "frmMain-SplitPanel", "Percent"), "");
    EXPECT_TRUE(utils.SaveParameter(m_sCompany, m_sAppName, "frmMain-SplitPanel", "Percent", "35"));
    EXPECT_EQ(Stored("frmMain-SplitPanel", "Percent"), "35");
    // Unlike placement, a parameter section is not put under WindowSettings, so
    // "frmMain-SplitPanel" sits directly under the application key.
    EXPECT_EQ(Stored("WindowSettings\\frmMain-SplitPanel", "Percent"), "<none>");
    EXPECT_EQ(utils.LoadParameter(m_sCompany, m_sAppName, "frmMain-SplitPanel", "Percent"), "35");
    EXPECT_EQ(utils.LoadParameter(m_sCompany, m_sAppName, "frmMain-SplitPanel", "Never written"), "");
}

TEST_F(FormUtilsTest, ParametersLiveUnderTheCallersCompanyAndApplication) {
    cFormUtils utils;
    // The company is passed with blanks around it. The value is still found under the trimmed
    // company's path, which is what AppPath builds.
    ASSERT_TRUE(utils.SaveParameter("  " + m_sCompany + " ", m_sAppName, "Section", "Name", "value"));
    EXPECT_EQ(Stored("Section", "Name"), "value");
}

TEST_F(FormUtilsTest, InitCommonControlsSucceeds) {
    cFormUtils utils;
    // InitCommonControlsVB reports success as true.
    EXPECT_TRUE(utils.InitCommonControlsVB());
}

TEST_F(FormUtilsTest, FormatPicDrawsAnEtchedBorderOnAFlatButtonFace) {
    qmtest::TestWindow window("frmMain", 100, 100, 400, 300);
    // The child starts with a client edge, which shrinks its client area. The checks below need
    // that edge gone after FormatPic.
    HWND picture = CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, 120, 80,
                                   window.Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(picture, nullptr);
    qmtest::PumpMessages(30);
    cFormUtils utils;
    utils.FormatPic(picture);
    // FormatPic removes the extended client edge style.
    EXPECT_FALSE(GetWindowLongPtrW(picture, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);

    RECT client{};
    GetClientRect(picture, &client);
    // Without the edge, the client area is the whole 120 by 80 given at creation.
    EXPECT_EQ(client.right, 120);
    EXPECT_EQ(client.bottom, 80);
    HDC dc = GetDC(picture);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The etched border is two rectangles one pixel apart. The shadow starts at (0,0) and ends at
    // (118,78), the highlight runs from (1,1) to (119,79), and the middle stays the button face
    // colour.
    EXPECT_EQ(GetPixel(dc, 0, 0), shadow);
    EXPECT_EQ(GetPixel(dc, 118, 78), shadow);
    EXPECT_EQ(GetPixel(dc, 1, 1), light);
    EXPECT_EQ(GetPixel(dc, 119, 79), light);
    EXPECT_EQ(GetPixel(dc, 60, 40), face);
    ReleaseDC(picture, dc);
    DestroyWindow(picture);
}

TEST_F(FormUtilsTest, OperationsBeforeInitClassFail) {
    cFormUtils utils;
    // Without InitClass there is no window or form name, so both loading and saving throw cError.
    EXPECT_THROW(utils.LoadFormParameters(m_sCompany, m_sAppName, true), cError);
    EXPECT_THROW(utils.SaveFormParameters(m_sCompany, m_sAppName), cError);
}

}  // namespace
