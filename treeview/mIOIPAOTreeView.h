#pragma once
// The keyboard hook: what the control hands its container as its in-place
// active object. It passes everything on to the control's own in-place
// active object except the navigation keys, which it sends straight to the
// tree window, so that a container which treats arrow and paging keys as
// dialog navigation lets them move the selection in the tree.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

class ucTreeView;

namespace nodewick {

class mIOIPAOTreeView final : public IOleInPlaceActiveObject {
public:
    // Neither the delegate nor the control is held by a reference: the
    // control owns the hook and detaches it before it goes.
    mIOIPAOTreeView(IOleInPlaceActiveObject* p_pDelegate, ucTreeView* p_oControl);
    void Detach();

    // IUnknown: the identity and the reference count are the delegate's.
    STDMETHODIMP QueryInterface(REFIID p_riid, void** p_ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* p_phWnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL p_bEnterMode) override;

    // IOleInPlaceActiveObject
    STDMETHODIMP TranslateAccelerator(LPMSG p_pMsg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL p_bActivate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL p_bActivate) override;
    STDMETHODIMP ResizeBorder(LPCRECT p_prcBorder, IOleInPlaceUIWindow* p_pUIWindow, BOOL p_bFrameWindow) override;
    STDMETHODIMP EnableModeless(BOOL p_bEnable) override;

private:
    IOleInPlaceActiveObject* m_pDelegate;
    ucTreeView* m_oControl;
};

}  // namespace nodewick
