#include "settings/modAPIs.h"

#include <commctrl.h>

bool InitCommonControlsVB() {
    INITCOMMONCONTROLSEX init{};
    init.dwSize = 8;
    init.dwICC = ICC_USEREX_CLASSES;
    return InitCommonControlsEx(&init) != FALSE;
}
