#pragma once
// The console exporter's command line: what to export (a profile or one
// store folder, which of its folders) and the seven export values, each
// given on the command line or, when left out, taken from the options the
// export dialog stored.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/ExportOptions.h"
#include "export/ExportSettings.h"

namespace qm {

// A command line the exporter cannot run: unknown option, missing value,
// contradicting options. The text says what is wrong.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& p_sText) : std::runtime_error(p_sText) {}
};

struct ExportRequest {
    enum class Source { kUserProfile, kProfile, kStore };
    Source eSource = Source::kUserProfile;
    std::string sSourceFolder;  // --profile or --store

    std::vector<std::string> vFolders;  // --folder, paths of names from the store's root
    bool bSubfolders = false;
    bool bAll = false;
    bool bHelp = false;

    // Left empty where the stored options apply.
    std::optional<std::string> sDestination;
    std::optional<std::string> sTemplate;  // from --template, or built from --fields
    std::optional<int32_t> eFormat;
    std::optional<int32_t> eHeader;
    std::optional<std::string> sBlackListWords;  // already in the quoted "|" form
    std::optional<bool> bPrint;
    std::optional<bool> bDelete;
    std::optional<bool> bSkipExported;
    std::optional<bool> bIcs;  // --ics/--no-ics
    std::optional<bool> bVcf;  // --vcf/--no-vcf
};

// Reads the arguments (without the program's own name). Raises UsageError.
ExportRequest ParseCommandLine(const std::vector<std::string>& p_vArgs);

// The seven values of the run: the request's own, the stored ones for the
// rest. Raises UsageError for a combination no run can use (a header block
// for .msg files, no file-name field, no destination).
cExportValues ResolveExportValues(const ExportRequest& p_request, const cExportSettings& p_stored);

// Whether the run leaves alone what the destination's index holds as saved:
// the request's --skip-exported or --no-skip-exported, else the stored option.
bool ResolveSkipExported(const ExportRequest& p_request, const cExportSettings& p_stored);

// Whether calendar items and tasks get .ics files and contacts .vcf files:
// the request's --ics/--no-ics and --vcf/--no-vcf, else the stored options.
ItemFileOptions ResolveItemFileOptions(const ExportRequest& p_request, const cExportSettings& p_stored);

// The --help text.
std::string UsageText();

// "html", "txt", "msg", "rtf" and "none", "simple", "full" for the codes.
std::string FormatName(int32_t p_eMailFormat);
std::string HeaderName(int32_t p_eHeaderFormat);

}  // namespace qm
