#pragma once
// The export options as the export dialog keeps them between runs: the
// registry section "ExportConfig" of the program's settings, every value a
// text. The dialog loads them when it opens and saves them whenever it
// closes; the console exporter falls back on them for what its command line
// leaves out.
#include <cstdint>
#include <string>
#include <vector>

#include "export/ExportOptions.h"

struct cExportSettings {
    // The format options in the order the dialog shows them; ".eml" and
    // ".pdf" came last, so that the positions stored before them keep their
    // meaning.
    static constexpr int32_t kFormatOptionEml = 3;
    static constexpr int32_t kFormatOptionPdf = 4;
    static constexpr int32_t kFormatOptionLast = kFormatOptionPdf;
    int32_t lFormatOption = 2;  // ".html", ".txt", ".msg", ".eml", ".pdf"
    int32_t lHeaderOption = 2;  // "Full", "Simple", "None"
    std::vector<std::string> vAvailableFields;
    std::vector<std::string> vChosenFields;
    std::vector<std::string> vBlackListWords;  // kept sorted, as the dialog's list shows them
    bool bPrintMessages = false;
    bool bDeleteMessages = false;
    // Leave alone the messages the destination's export index holds as saved
    // there already (stored as "SkipExported").
    bool bSkipExported = false;
    // Calendar items and tasks also as .ics, contacts as .vcf ("SaveIcs",
    // "SaveVcf"; on unless turned off).
    bool bSaveIcs = true;
    bool bSaveVcf = true;
    std::string sExportPath;

    // The dialog's lists before anything was stored: "Subject" chosen, the
    // other seven fields available.
    static cExportSettings Defaults();

    // Reads the stored options over the defaults. A ".msg" or ".eml" format
    // always comes with header "None". Lists stored empty keep the defaults.
    static cExportSettings Read();
    void Write() const;

    // The seven values an export run takes.
    cExportValues ToExportValues() const;
};
