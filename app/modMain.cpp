// The entry routine and the program's message loop, with the program's
// windows plugged into the application manager.
#include <windows.h>

#include <memory>

#include "app/ErrorReport.h"
#include "app/cAppMgr.h"
#include "app/frmAbout.h"
#include "app/frmRefreshing.h"
#include "app/frmSplash.h"
#include "export/frmExportDialog.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/text/Wide.h"
#include "settings/modAPIs.h"
#include "ui/main/frmMain.h"

void Main() {
    try {
        InitCommonControlsVB();
        goAppMgr = std::make_shared<cAppMgr>();
        if (goAppMgr->Initialize()) goAppMgr->Run();
    } catch (...) {
        ReportError("modMain", "Main", 0);
        // Start-up stops here: whatever it had opened is closed, so the
        // program ends.
        if (goAppMgr) goAppMgr->Terminate();
    }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // OLE: the folder tree is an ActiveX control activated in place.
    const HRESULT ole = OleInitialize(nullptr);
    cWindowFactories factories;
    factories.fMain = [] { return std::make_shared<frmMain>(); };
    factories.fSplash = [] { return std::make_shared<frmSplash>(); };
    factories.fExportDialog = [] { return std::make_shared<frmExportDialog>(); };
    cAppMgr::SetWindowFactories(factories);

    Main();

    int exitCode = 0;
    if (goAppMgr && goAppMgr->HasOpenWindow()) {
        // Held here, so that the window outlives its own closing.
        const std::shared_ptr<cMainWindow> main = goAppMgr->fMain();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (main && main->PreTranslateMessage(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        exitCode = static_cast<int>(msg.wParam);
        // The program ends: the manager closes what is left and releases it.
        if (goAppMgr) goAppMgr->Terminate();
    }
    if (goAppMgr) goAppMgr->Terminate();
    goAppMgr.reset();
    if (SUCCEEDED(ole)) OleUninitialize();
    return exitCode;
}
