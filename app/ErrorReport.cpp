#include "app/ErrorReport.h"

#include "platform/errors/Errors.h"
#include "platform/text/Wide.h"

void ShowErrorText(std::string_view p_sText, HWND p_hOwner) {
    MessageBoxW(p_hOwner, qm::Widen(p_sText).c_str(), qm::Widen(kErrorBoxTitle).c_str(), MB_OK);
}

void ReportError(std::string_view p_sClass, std::string_view p_sMethod, int32_t p_lLine, HWND p_hOwner) {
    const cError e = CurrentError();
    ShowErrorText(FormatErrorString(e.Description(), e.Number(), p_sClass, p_sMethod, p_lLine, ErrorDateText()),
                  p_hOwner);
}
