#pragma once
// Helpers of the application manager tests: the registry's profile folder
// set for one test, and plugged windows that record what the manager does
// with them.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cAppMgr.h"
#include "settings/CRegSettings.h"
#include "tests/support/WindowsPath.h"

namespace qmtest {

// Points the program's Profile\Folder setting elsewhere for the life of the
// object, then puts back what was there.
class ProfileFolderSetting {
public:
    explicit ProfileFolderSetting(const std::string& p_sFolder) {
        m_sOld = m_oSettings.GetSetting("Profile", "Folder", "");
        m_oSettings.SaveSetting("Profile", "Folder", p_sFolder);
    }
    ~ProfileFolderSetting() {
        if (m_sOld.empty()) {
            m_oSettings.DeleteSetting("Profile", "Folder");
        } else {
            m_oSettings.SaveSetting("Profile", "Folder", m_sOld);
        }
    }

private:
    CRegSettings m_oSettings;
    std::string m_sOld;
};

using EventLog = std::shared_ptr<std::vector<std::string>>;

// A top-level popup with one static label, standing in for the splash.
class RecordingSplash : public cSplashWindow {
public:
    explicit RecordingSplash(EventLog p_oLog) : m_oLog(std::move(p_oLog)) {
        m_hWnd = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_BORDER, 50, 50, 400, 60, nullptr, nullptr,
                                 nullptr, nullptr);
        HWND label = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 5, 5, 390, 50, m_hWnd, nullptr,
                                     nullptr, nullptr);
        m_oLabel = std::make_shared<cControlMessageTarget>(label);
    }
    ~RecordingSplash() override {
        m_oLog->push_back("release splash");
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    }
    void Show() override {
        m_oLog->push_back("splash Show");
        ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    }
    void Unload() override {
        m_oLog->push_back("splash Unload");
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    }
    bool IsOpen() const override { return IsWindow(m_hWnd) && IsWindowVisible(m_hWnd); }
    std::shared_ptr<cMessageTarget> lblInfo() override { return m_oLabel; }
    HWND LabelHandle() const { return m_oLabel->Handle(); }

private:
    EventLog m_oLog;
    HWND m_hWnd = nullptr;
    std::shared_ptr<cControlMessageTarget> m_oLabel;
};

// Records each call; onCall lets a test look at the program's state then.
class RecordingMain : public cMainWindow {
public:
    explicit RecordingMain(EventLog p_oLog) : m_oLog(std::move(p_oLog)) {}
    ~RecordingMain() override { m_oLog->push_back("release main"); }
    void Show() override { Record("main Show"); m_bOpen = true; }
    void Unload() override { Record("main Unload"); m_bOpen = false; }
    bool IsOpen() const override { return m_bOpen; }
    void Initialize() override { Record("main Initialize"); }
    void RefreshForm() override { Record("main RefreshForm"); }
    void SetNodeChecked(int32_t p_hNode, bool p_bChecked) override {
        Record("main SetNodeChecked " + std::to_string(p_hNode) + (p_bChecked ? " true" : " false"));
    }
    HWND Handle() const override { return nullptr; }
    void SetStatusPanelText(int32_t p_lPanel, const std::string& p_sText) override {
        Record("main SetStatusPanelText " + std::to_string(p_lPanel) + " " + p_sText);
    }
    bool PreTranslateMessage(MSG*) override { return false; }
    std::function<void(const std::string&)> onCall;

private:
    void Record(const std::string& p_sEvent) {
        m_oLog->push_back(p_sEvent);
        if (onCall) onCall(p_sEvent);
    }
    EventLog m_oLog;
    bool m_bOpen = false;
};

}  // namespace qmtest
