#include "treeview/mIOIPAOTreeView.h"

#include "treeview/ucTreeView.h"

#include <commctrl.h>

namespace nodewick {

mIOIPAOTreeView::mIOIPAOTreeView(IOleInPlaceActiveObject* p_pDelegate, ucTreeView* p_oControl)
    : m_pDelegate(p_pDelegate), m_oControl(p_oControl) {}

void mIOIPAOTreeView::Detach() {
    m_pDelegate = nullptr;
    m_oControl = nullptr;
}

STDMETHODIMP mIOIPAOTreeView::QueryInterface(REFIID p_riid, void** p_ppv) {
    if (!p_ppv) return E_POINTER;
    *p_ppv = nullptr;
    if (!m_pDelegate) return E_NOINTERFACE;
    if (IsEqualIID(p_riid, IID_IOleInPlaceActiveObject)) {
        m_pDelegate->AddRef();
        *p_ppv = static_cast<IOleInPlaceActiveObject*>(this);
        return S_OK;
    }
    return m_pDelegate->QueryInterface(p_riid, p_ppv);
}

STDMETHODIMP_(ULONG) mIOIPAOTreeView::AddRef() { return m_pDelegate ? m_pDelegate->AddRef() : 1; }

STDMETHODIMP_(ULONG) mIOIPAOTreeView::Release() { return m_pDelegate ? m_pDelegate->Release() : 1; }

STDMETHODIMP mIOIPAOTreeView::GetWindow(HWND* p_phWnd) {
    return m_pDelegate ? m_pDelegate->GetWindow(p_phWnd) : E_UNEXPECTED;
}

STDMETHODIMP mIOIPAOTreeView::ContextSensitiveHelp(BOOL p_bEnterMode) {
    return m_pDelegate ? m_pDelegate->ContextSensitiveHelp(p_bEnterMode) : E_UNEXPECTED;
}

STDMETHODIMP mIOIPAOTreeView::TranslateAccelerator(LPMSG p_pMsg) {
    if (!m_pDelegate) return S_FALSE;
    if (p_pMsg && (p_pMsg->message == WM_KEYDOWN || p_pMsg->message == WM_KEYUP)) {
        const WPARAM key = p_pMsg->wParam;
        HWND tree = m_oControl ? m_oControl->TreeWindow() : nullptr;
        // While a label is edited the arrows belong to the edit window.
        const bool editing = tree && SendMessageA(tree, TVM_GETEDITCONTROL, 0, 0) != 0;
        if (key >= VK_PRIOR && key <= VK_DOWN && tree && !editing) {
            SendMessageA(tree, p_pMsg->message, p_pMsg->wParam, p_pMsg->lParam);
            return S_OK;
        }
        if (key == VK_TAB && (GetKeyState(VK_CONTROL) & 0x8000) && m_oControl && m_oControl->ClientSite()) {
            IOleControlSite* site = nullptr;
            if (SUCCEEDED(m_oControl->ClientSite()->QueryInterface(IID_IOleControlSite,
                                                                   reinterpret_cast<void**>(&site))) &&
                site) {
                site->TranslateAccelerator(p_pMsg, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0);
                site->Release();
            }
        }
    }
    return m_pDelegate->TranslateAccelerator(p_pMsg);
}

STDMETHODIMP mIOIPAOTreeView::OnFrameWindowActivate(BOOL p_bActivate) {
    return m_pDelegate ? m_pDelegate->OnFrameWindowActivate(p_bActivate) : S_OK;
}

STDMETHODIMP mIOIPAOTreeView::OnDocWindowActivate(BOOL p_bActivate) {
    return m_pDelegate ? m_pDelegate->OnDocWindowActivate(p_bActivate) : S_OK;
}

STDMETHODIMP mIOIPAOTreeView::ResizeBorder(LPCRECT p_prcBorder, IOleInPlaceUIWindow* p_pUIWindow,
                                           BOOL p_bFrameWindow) {
    return m_pDelegate ? m_pDelegate->ResizeBorder(p_prcBorder, p_pUIWindow, p_bFrameWindow) : S_OK;
}

STDMETHODIMP mIOIPAOTreeView::EnableModeless(BOOL p_bEnable) {
    return m_pDelegate ? m_pDelegate->EnableModeless(p_bEnable) : S_OK;
}

}  // namespace nodewick
