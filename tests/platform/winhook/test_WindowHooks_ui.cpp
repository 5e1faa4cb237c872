// The hook mechanism under real windows: before-list messages can be
// swallowed, after-list messages see (and may replace) the previous
// procedure's result, and unhooking restores the window.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/winhook/WindowHooks.h"
#include "tests/support/WindowTools.h"

namespace {

constexpr UINT kAsk = WM_APP + 1;  // the test window answers 42

struct Call {
    bool before;
    UINT message;
    LRESULT resultSeen;
};

class Recorder : public qm::cWindowHookHandler {
public:
    std::vector<Call> calls;
    std::function<void(bool, UINT, bool&, LRESULT&)> react;
    void HookedMessage(bool p_bBefore, HWND, UINT p_uMsg, WPARAM, LPARAM, bool& p_bHandled,
                       LRESULT& p_lResult) override {
        calls.push_back({p_bBefore, p_uMsg, p_lResult});
        if (react) react(p_bBefore, p_uMsg, p_bHandled, p_lResult);
    }
};

LRESULT CALLBACK Answering(HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam) {
    if (p_uMsg == kAsk) return 42;
    return DefWindowProcW(p_hWnd, p_uMsg, p_wParam, p_lParam);
}

HWND MakeAnsweringWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Answering;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HookTestWindow";
    RegisterClassW(&wc);
    return CreateWindowW(L"HookTestWindow", L"hooked", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

TEST(WindowHooks, BeforeAndAfterSemantics) {
    struct Case {
        const char* what;
        bool inBefore, inAfter, handleBefore;
        LRESULT afterReplaces;  // -1: the after-handler leaves the result
        LRESULT expected;
        std::vector<bool> callsBefore;  // p_bBefore of each handler call
    };
    const Case cases[] = {
        {"not listed", false, false, false, -1, 42, {}},
        {"before, not handled", true, false, false, -1, 42, {true}},
        {"before, handled", true, true, true, -1, 7, {true}},
        {"after sees result", false, true, false, -1, 42, {false}},
        {"after replaces", false, true, false, 99, 99, {false}},
        {"both lists", true, true, false, -1, 42, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND hWnd = MakeAnsweringWindow();
        ASSERT_TRUE(hWnd);
        Recorder recorder;
        recorder.react = [&](bool p_bBefore, UINT, bool& p_bHandled, LRESULT& p_lResult) {
            if (p_bBefore && c.handleBefore) {
                p_bHandled = true;
                p_lResult = 7;
            }
            if (!p_bBefore && c.afterReplaces >= 0) p_lResult = c.afterReplaces;
        };
        {
            qm::WindowHooks hooks(&recorder);
            ASSERT_TRUE(hooks.Hook(hWnd, c.inBefore ? std::vector<UINT>{kAsk} : std::vector<UINT>{},
                                   c.inAfter ? std::vector<UINT>{kAsk} : std::vector<UINT>{}));
            EXPECT_EQ(SendMessageW(hWnd, kAsk, 0, 0), c.expected);
            ASSERT_EQ(recorder.calls.size(), c.callsBefore.size());
            for (size_t i = 0; i < c.callsBefore.size(); ++i) {
                EXPECT_EQ(recorder.calls[i].before, c.callsBefore[i]);
                // The before call starts from 0, the after call from the window's own answer.
                EXPECT_EQ(recorder.calls[i].resultSeen, c.callsBefore[i] ? 0 : 42);
            }
        }
        // Hooks gone with their object: the window answers for itself again.
        recorder.calls.clear();
        EXPECT_EQ(SendMessageW(hWnd, kAsk, 0, 0), 42);
        EXPECT_TRUE(recorder.calls.empty());
        DestroyWindow(hWnd);
    }
}

TEST(WindowHooks, TwoHookersOfOneWindowEachHearTheirOwnLists) {
    HWND hWnd = MakeAnsweringWindow();
    Recorder first, second;
    qm::WindowHooks a(&first), b(&second);
    ASSERT_TRUE(a.Hook(hWnd, {}, {kAsk}));
    ASSERT_TRUE(b.Hook(hWnd, {}, {WM_APP + 2}));
    SendMessageW(hWnd, kAsk, 0, 0);
    SendMessageW(hWnd, WM_APP + 2, 0, 0);
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(first.calls[0].message, kAsk);
    ASSERT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(second.calls[0].message, UINT(WM_APP + 2));
    a.Unhook(hWnd);
    SendMessageW(hWnd, kAsk, 0, 0);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(b.IsHooked(hWnd));
    DestroyWindow(hWnd);
}

TEST(WindowHooks, HandlerMayUnhookWhileHandlingAndWindowMayDieFirst) {
    HWND hWnd = MakeAnsweringWindow();
    Recorder recorder;
    qm::WindowHooks hooks(&recorder);
    recorder.react = [&](bool, UINT, bool&, LRESULT&) { hooks.UnhookAll(); };
    ASSERT_TRUE(hooks.Hook(hWnd, {kAsk}, {kAsk}));
    EXPECT_EQ(SendMessageW(hWnd, kAsk, 0, 0), 42);
    EXPECT_EQ(recorder.calls.size(), 1u);  // the after call no longer happens
    EXPECT_FALSE(hooks.IsHooked(hWnd));

    // A hooked window destroyed before its hooks: nothing dangles.
    recorder.react = nullptr;
    ASSERT_TRUE(hooks.Hook(hWnd, {}, {kAsk}));
    hooks.AddBefore(hWnd, kAsk);
    SendMessageW(hWnd, kAsk, 0, 0);
    EXPECT_EQ(recorder.calls.size(), 3u);
    DestroyWindow(hWnd);
    EXPECT_FALSE(hooks.IsHooked(hWnd));
    hooks.UnhookAll();
}

}  // namespace
