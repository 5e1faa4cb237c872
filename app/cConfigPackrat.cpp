#include "app/cConfigPackrat.h"

#include "platform/errors/Errors.h"
#include "platform/appinfo/AppInfo.h"

namespace {
constexpr char kClass[] = "cConfigPackrat";
}

cConfigPackrat::cConfigPackrat() : m_sIniPathName(qm::ProgramFolder() + "\\Packrat.ini") {}

bool cConfigPackrat::ReadConfig() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        return true;
    } catch (...) {
        PassOnError(kErrConfigPackrat, kClass, "ReadConfig", lLine);
    }
}

void cConfigPackrat::WriteConfig() {
    int32_t lLine = 0;
    try {
        lLine = 10;
    } catch (...) {
        PassOnError(kErrConfigPackrat, kClass, "WriteConfig", lLine);
    }
}
