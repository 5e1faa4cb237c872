#include "platform/winhook/WindowHooks.h"

#include <commctrl.h>

#include <algorithm>

namespace qm {

// One record per hooked window. The subclass procedure holds its own
// reference while it runs, so a handler that unhooks (or destroys the
// control) in the middle of a message does not pull the record away.
struct WindowHooks::Record {
    HWND window = nullptr;
    cWindowHookHandler* handler = nullptr;
    std::vector<UINT> before;
    std::vector<UINT> after;
    bool active = true;
    std::shared_ptr<Record> self;  // the subclass's own reference while installed
};

namespace {

// The record's address is the subclass id, so two controls that hook the
// same window each keep their own record.
UINT_PTR SubclassId(const WindowHooks::Record& p_oRecord) { return reinterpret_cast<UINT_PTR>(&p_oRecord); }

bool Contains(const std::vector<UINT>& p_vList, UINT p_uMsg) {
    return std::find(p_vList.begin(), p_vList.end(), p_uMsg) != p_vList.end();
}

LRESULT CALLBACK HookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
    auto* raw = reinterpret_cast<WindowHooks::Record*>(data);
    std::shared_ptr<WindowHooks::Record> record = raw->self;  // keep alive for this call
    if (!record) return DefSubclassProc(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The window goes: take the hook out before the previous procedure
        // finishes it off.
        RemoveWindowSubclass(window, HookProc, id);
        record->active = false;
        record->self.reset();
        return DefSubclassProc(window, message, wParam, lParam);
    }
    bool handled = false;
    LRESULT result = 0;
    if (record->active && Contains(record->before, message)) {
        record->handler->HookedMessage(true, window, message, wParam, lParam, handled, result);
        if (handled) return result;
    }
    result = DefSubclassProc(window, message, wParam, lParam);
    if (record->active && Contains(record->after, message)) {
        handled = false;
        record->handler->HookedMessage(false, window, message, wParam, lParam, handled, result);
    }
    return result;
}

void Remove(WindowHooks::Record& record) {
    if (!record.active) return;
    record.active = false;
    if (IsWindow(record.window)) RemoveWindowSubclass(record.window, HookProc, SubclassId(record));
    record.self.reset();  // may free the record once no call is running on it
}

}  // namespace

WindowHooks::WindowHooks(cWindowHookHandler* p_oHandler) : m_handler(p_oHandler) {}

WindowHooks::~WindowHooks() { UnhookAll(); }

bool WindowHooks::Hook(HWND p_hWnd, std::vector<UINT> p_vBefore, std::vector<UINT> p_vAfter) {
    if (!IsWindow(p_hWnd)) return false;
    for (auto& existing : m_records) {
        if (existing->active && existing->window == p_hWnd) {
            existing->before = std::move(p_vBefore);
            existing->after = std::move(p_vAfter);
            return true;
        }
    }
    auto record = std::make_shared<Record>();
    record->window = p_hWnd;
    record->handler = m_handler;
    record->before = std::move(p_vBefore);
    record->after = std::move(p_vAfter);
    record->self = record;
    if (!SetWindowSubclass(p_hWnd, HookProc, SubclassId(*record), reinterpret_cast<DWORD_PTR>(record.get()))) {
        record->self.reset();
        return false;
    }
    m_records.push_back(std::move(record));
    return true;
}

void WindowHooks::AddBefore(HWND p_hWnd, UINT p_uMsg) {
    for (auto& record : m_records)
        if (record->active && record->window == p_hWnd && !Contains(record->before, p_uMsg))
            record->before.push_back(p_uMsg);
}

void WindowHooks::Unhook(HWND p_hWnd) {
    for (auto& record : m_records)
        if (record->window == p_hWnd) Remove(*record);
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [p_hWnd](const auto& r) { return r->window == p_hWnd; }),
                    m_records.end());
}

void WindowHooks::UnhookAll() {
    auto records = std::move(m_records);
    m_records.clear();
    for (auto& record : records) Remove(*record);
}

bool WindowHooks::IsHooked(HWND p_hWnd) const {
    return std::any_of(m_records.begin(), m_records.end(),
                       [p_hWnd](const auto& r) { return r->active && r->window == p_hWnd; });
}

}  // namespace qm
