/*
 * Watches this process for message boxes on a separate thread and answers each one. The
 * constructor starts Watch, which every 20 ms enumerates top-level windows with FindBox. For a
 * newly found box it records the title, text, visible buttons and icon under m_lock, then posts a
 * click of m_lAnswer to it. Boxes copies the records under the same lock. The destructor sets
 * m_bStop and joins, so the thread never outlives the object.
 */
#include "tests/support/MessageBoxWatcher.h"

#include "platform/text/Wide.h"

namespace qmtest {
namespace {

struct Search {
    DWORD process;
    HWND found;
};

// A message box is a dialog ("#32770") of this process whose text control
// has the id 0xFFFF.
BOOL CALLBACK FindBox(HWND p_hWnd, LPARAM p_lParam) {
    auto* search = reinterpret_cast<Search*>(p_lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(p_hWnd, &pid);
    if (pid != search->process || !IsWindowVisible(p_hWnd)) return TRUE;
    wchar_t cls[16] = {};
    GetClassNameW(p_hWnd, cls, 16);
    if (lstrcmpW(cls, L"#32770") != 0 || !GetDlgItem(p_hWnd, 0xFFFF)) return TRUE;
    search->found = p_hWnd;
    return FALSE;
}

// Sizes the buffer as the text length plus one for the terminator, then trims it so the result has
// no trailing NUL.
std::string WindowText(HWND p_hWnd) {
    const int len = GetWindowTextLengthW(p_hWnd);
    std::wstring text(static_cast<size_t>(len) + 1, L'\0');
    GetWindowTextW(p_hWnd, text.data(), len + 1);
    text.resize(static_cast<size_t>(len));
    return qm::Narrow(text);
}

BOOL CALLBACK ReadControl(HWND p_hWnd, LPARAM p_lParam) {
    auto* box = reinterpret_cast<ShownBox*>(p_lParam);
    if (!IsWindowVisible(p_hWnd)) return TRUE;
    wchar_t cls[16] = {};
    GetClassNameW(p_hWnd, cls, 16);
    // Button ids are kept in enumeration order. A static counts as the icon only when it has the
    // icon style and actually holds an icon.
    if (lstrcmpiW(cls, L"Button") == 0) {
        box->buttons.push_back(GetDlgCtrlID(p_hWnd));
    } else if (lstrcmpiW(cls, L"Static") == 0 && (GetWindowLongW(p_hWnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
               SendMessageW(p_hWnd, STM_GETICON, 0, 0) != 0) {
        box->hasIcon = true;
    }
    return TRUE;
}

}  // namespace

// m_thread is declared after the other members, so they are all initialized before Watch starts on
// the new thread.
MessageBoxWatcher::MessageBoxWatcher(int p_lAnswer) : m_lAnswer(p_lAnswer), m_thread([this] { Watch(); }) {}

MessageBoxWatcher::~MessageBoxWatcher() {
    m_bStop = true;
    m_thread.join();
}

std::vector<ShownBox> MessageBoxWatcher::Boxes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_boxes;
}

void MessageBoxWatcher::Watch() {
    HWND last = nullptr;
    while (!m_bStop) {
        Search search{GetCurrentProcessId(), nullptr};
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        // last stops a box that was already answered, and may still be closing, from being
        // recorded twice. It resets once no box is visible, so a later box that gets the same
        // handle is seen again.
        if (search.found && search.found != last) {
            ShownBox box;
            box.title = WindowText(search.found);
            box.text = WindowText(GetDlgItem(search.found, 0xFFFF));
            EnumChildWindows(search.found, ReadControl, reinterpret_cast<LPARAM>(&box));
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_boxes.push_back(box);
            }
            last = search.found;
            // Posting returns at once and leaves the box's own thread to handle the click. The
            // control handle goes in lParam, as a real button click would send it.
            PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(m_lAnswer, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(search.found, m_lAnswer)));
        } else if (!search.found) {
            last = nullptr;
        }
        Sleep(20);
    }
}

}  // namespace qmtest
