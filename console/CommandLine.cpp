#include "console/CommandLine.h"

#include <functional>
#include <map>

#include "platform/routines/Routines.h"

namespace qm {
namespace {

const std::map<std::string, int32_t> kFormats = {
    {"html", kMailFormatHtml}, {"txt", kMailFormatText}, {"msg", kMailFormatMsg}, {"rtf", kMailFormatRtf},
    {"eml", kMailFormatEml}, {"pdf", kMailFormatPdf}};
const std::map<std::string, int32_t> kHeaders = {
    {"none", kHeaderNone}, {"simple", kHeaderSimple}, {"full", kHeaderFull}};

// The entries of a ","-separated list, blanks around each removed, empty
// entries left out.
std::vector<std::string> SplitList(const std::string& p_sText) {
    std::vector<std::string> entries;
    size_t start = 0;
    for (;;) {
        const size_t comma = p_sText.find(',', start);
        std::string entry = Trim(
            std::string_view(p_sText).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!entry.empty()) entries.push_back(std::move(entry));
        if (comma == std::string::npos) return entries;
        start = comma + 1;
    }
}

int32_t Lookup(const std::map<std::string, int32_t>& p_table, const std::string& p_sOption,
               const std::string& p_sValue) {
    std::string lower;
    for (char c : p_sValue) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    const auto found = p_table.find(lower);
    if (found != p_table.end()) return found->second;
    std::string names;
    for (const auto& [name, code] : p_table) names += (names.empty() ? "" : ", ") + name;
    throw UsageError(p_sOption + " \"" + p_sValue + "\" is not one of: " + names + ".");
}

template <class T>
void SetOnce(std::optional<T>& p_target, T p_value, const std::string& p_sOption) {
    if (p_target) throw UsageError(p_sOption + " is given twice.");
    p_target = std::move(p_value);
}

}  // namespace

ExportRequest ParseCommandLine(const std::vector<std::string>& p_vArgs) {
    ExportRequest request;
    bool bSourceGiven = false;
    bool bFieldsGiven = false;
    for (size_t i = 0; i < p_vArgs.size(); ++i) {
        std::string option = p_vArgs[i];
        std::optional<std::string> inlineValue;
        if (option.rfind("--", 0) == 0) {
            const size_t equals = option.find('=');
            if (equals != std::string::npos) {
                inlineValue = option.substr(equals + 1);
                option.resize(equals);
            }
        }
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= p_vArgs.size()) throw UsageError(option + " needs a value.");
            return p_vArgs[++i];
        };
        auto flag = [&]() {
            if (inlineValue) throw UsageError(option + " takes no value.");
        };

        if (option == "--help" || option == "-h" || option == "/?") {
            flag();
            request.bHelp = true;
        } else if (option == "--profile" || option == "--store") {
            if (bSourceGiven) throw UsageError("Give one of --profile and --store, once.");
            bSourceGiven = true;
            request.eSource = option == "--profile" ? ExportRequest::Source::kProfile : ExportRequest::Source::kStore;
            request.sSourceFolder = value();
            if (Trim(request.sSourceFolder).empty()) throw UsageError(option + " needs a folder.");
        } else if (option == "--folder") {
            std::string path = value();
            if (Trim(path).empty()) throw UsageError("--folder needs a folder path such as \"Store\\Inbox\".");
            request.vFolders.push_back(std::move(path));
        } else if (option == "--subfolders") {
            flag();
            request.bSubfolders = true;
        } else if (option == "--all") {
            flag();
            request.bAll = true;
        } else if (option == "--dest") {
            std::string dest = value();
            if (Trim(dest).empty()) throw UsageError("--dest needs a folder.");
            SetOnce(request.sDestination, std::move(dest), option);
        } else if (option == "--fields") {
            if (request.sTemplate) throw UsageError("Give one of --fields and --template, once.");
            const std::vector<std::string> fields = SplitList(value());
            if (fields.empty()) throw UsageError("--fields needs at least one field, such as \"Subject\".");
            request.sTemplate = BuildFileNameTemplate(fields);
            bFieldsGiven = true;
        } else if (option == "--template") {
            if (request.sTemplate || bFieldsGiven) throw UsageError("Give one of --fields and --template, once.");
            std::string text = value();
            if (Trim(text).empty()) throw UsageError("--template needs a text such as \"%SUBJECT%\".");
            request.sTemplate = std::move(text);
        } else if (option == "--format") {
            SetOnce(request.eFormat, Lookup(kFormats, option, value()), option);
        } else if (option == "--header") {
            SetOnce(request.eHeader, Lookup(kHeaders, option, value()), option);
        } else if (option == "--blacklist") {
            SetOnce(request.sBlackListWords, FormatQuotedList(SplitList(value())), option);
        } else if (option == "--print" || option == "--no-print") {
            flag();
            SetOnce(request.bPrint, option == "--print", "--print/--no-print");
        } else if (option == "--delete" || option == "--no-delete") {
            flag();
            SetOnce(request.bDelete, option == "--delete", "--delete/--no-delete");
        } else if (option == "--skip-exported" || option == "--no-skip-exported") {
            flag();
            SetOnce(request.bSkipExported, option == "--skip-exported", "--skip-exported/--no-skip-exported");
        } else if (option == "--ics" || option == "--no-ics") {
            flag();
            SetOnce(request.bIcs, option == "--ics", "--ics/--no-ics");
        } else if (option == "--vcf" || option == "--no-vcf") {
            flag();
            SetOnce(request.bVcf, option == "--vcf", "--vcf/--no-vcf");
        } else if (!option.empty() && (option[0] == '-' || option[0] == '/')) {
            throw UsageError("Unknown option " + option + ".");
        } else {
            throw UsageError("Unexpected argument \"" + option + "\" (folders are given with --folder).");
        }
    }
    if (request.bHelp) return request;
    if (request.bAll && !request.vFolders.empty()) throw UsageError("Give either --all or --folder, not both.");
    if (!request.bAll && request.vFolders.empty())
        throw UsageError("Nothing to export: give --folder \"Store\\Folder\" (once or more) or --all.");
    if (request.bAll && request.bSubfolders)
        throw UsageError("--subfolders goes with --folder; --all takes every folder.");
    return request;
}

cExportValues ResolveExportValues(const ExportRequest& p_request, const cExportSettings& p_stored) {
    cExportValues values = p_stored.ToExportValues();
    if (p_request.sDestination) values.p_sDestinationPath = *p_request.sDestination;
    if (p_request.sTemplate) values.p_sFileNameTemplate = *p_request.sTemplate;
    if (p_request.eFormat) values.p_eMailFormat = *p_request.eFormat;
    if (p_request.eHeader) values.p_eHeaderFormat = *p_request.eHeader;
    if (p_request.sBlackListWords) values.p_sBlackListWords = *p_request.sBlackListWords;
    // Moving mail away and printing it happen only when the command line
    // asks for them: a script must not start deleting because someone ticked
    // Delete in the export dialog.
    values.p_bPrintMail = p_request.bPrint.value_or(false);
    values.p_bDeleteAfterSave = p_request.bDelete.value_or(false);

    // A .msg or .eml file is the message itself: it has no header block, as
    // the export dialog shows by disabling the header options for it.
    if (IsWholeMessageFormat(values.p_eMailFormat)) {
        if (p_request.eHeader && *p_request.eHeader != kHeaderNone)
            throw UsageError("A " + std::string(ExtensionFor(values.p_eMailFormat)) +
                             " file has no header block: leave out --header or give --format html, txt, pdf or rtf.");
        values.p_eHeaderFormat = kHeaderNone;
    }
    if (Trim(values.p_sFileNameTemplate).empty())
        throw UsageError("No file-name field is chosen: give --fields \"Subject\" (or --template).");
    if (Trim(values.p_sDestinationPath).empty()) throw UsageError("No destination folder: give --dest.");
    return values;
}

bool ResolveSkipExported(const ExportRequest& p_request, const cExportSettings& p_stored) {
    return p_request.bSkipExported.value_or(p_stored.bSkipExported);
}

ItemFileOptions ResolveItemFileOptions(const ExportRequest& p_request, const cExportSettings& p_stored) {
    ItemFileOptions options;
    options.bIcs = p_request.bIcs.value_or(p_stored.bSaveIcs);
    options.bVcf = p_request.bVcf.value_or(p_stored.bSaveVcf);
    return options;
}

std::string FormatName(int32_t p_eMailFormat) {
    for (const auto& [name, code] : kFormats)
        if (code == p_eMailFormat) return name;
    return std::to_string(p_eMailFormat);
}

std::string HeaderName(int32_t p_eHeaderFormat) {
    for (const auto& [name, code] : kHeaders)
        if (code == p_eHeaderFormat) return name;
    return std::to_string(p_eHeaderFormat);
}

std::string UsageText() {
    std::string fields;
    for (const FileNameField& field : kFileNameFields)
        fields += std::string(fields.empty() ? "" : ", ") + "\"" + std::string(field.displayName) + "\"";
    return "quillmark-export: saves the messages of mail folders into files, as Quillmark's\r\n"
           "export does, without windows (for scripts and scheduled exports).\r\n"
           "\r\n"
           "Usage:\r\n"
           "  quillmark-export [--profile DIR | --store PATH] (--folder PATH [--subfolders] | --all)\r\n"
           "                   [--dest DIR] [--fields LIST | --template TEXT] [--format FORMAT]\r\n"
           "                   [--header HEADER] [--blacklist LIST] [--print | --no-print]\r\n"
           "                   [--delete | --no-delete] [--skip-exported | --no-skip-exported]\r\n"
           "                   [--ics | --no-ics] [--vcf | --no-vcf]\r\n"
           "\r\n"
           "Where the mail comes from:\r\n"
           "  (default)          the mail profile Quillmark uses (its Profile setting)\r\n"
           "  --profile DIR      another profile folder: each of its subfolders, each\r\n"
           "                     Outlook data file (.pst, .ost) and each .mbox file in it\r\n"
           "                     is a store\r\n"
           "  --store PATH       one folder of mail taken as a single store, named after the\r\n"
           "                     folder (.eml files, Maildir, or mbox files as Thunderbird\r\n"
           "                     keeps them), or one file: an Outlook data file, named as\r\n"
           "                     Outlook names it, or an mbox file, named after the file\r\n"
           "\r\n"
           "Which folders:\r\n"
           "  --folder PATH      a folder by the names from its store down, joined by \"\\\",\r\n"
           "                     e.g. \"Personal Folders\\Inbox\"; the store name alone is the\r\n"
           "                     store's top folder. Repeat it for more folders.\r\n"
           "  --subfolders       also every folder below each --folder\r\n"
           "  --all              every folder of every store\r\n"
           "\r\n"
           "How (an option left out takes the value Quillmark's export dialog last stored,\r\n"
           "except printing and deleting, which only --print and --delete turn on):\r\n"
           "  --dest DIR         destination folder; each store's folder tree is rebuilt below it\r\n"
           "  --fields LIST      file-name fields joined by \",\", e.g. \"Subject,Sent Date\":\r\n"
           "                     " +
           fields +
           ";\r\n"
           "                     any other entry is a text of its own\r\n"
           "  --template TEXT    the file-name template itself, e.g. \"%SUBJECT%_%SENT_DATE%\"\r\n"
           "  --format FORMAT    html, txt, msg, eml, pdf or rtf (pdf: an archival PDF/A-3 file\r\n"
           "                     with the original message and its attachments inside)\r\n"
           "  --header HEADER    none, simple or full (html, txt, pdf and rtf only)\r\n"
           "  --blacklist LIST   words taken out of file names, joined by \",\", e.g. \"Re:,Fw:\";\r\n"
           "                     \"\" for none\r\n"
           "  --print            print each message after saving it; only this option turns\r\n"
           "                     printing on (the dialog's stored choice is not taken)\r\n"
           "  --delete           move each saved message into its store's \"Deleted Items\";\r\n"
           "                     only this option turns deleting on (the dialog's stored\r\n"
           "                     choice is not taken); Outlook data files and mbox files are\r\n"
           "                     only read: their messages are saved and stay where they are\r\n"
           "  --no-print, --no-delete  the default: kept for older scripts\r\n"
           "  --skip-exported    leave alone each message saved in the destination already in\r\n"
           "                     this format (its row in the index is there and so is its file);\r\n"
           "                     --no-skip-exported: save every selected message again\r\n"
           "  --ics, --no-ics    also save each appointment, meeting message and task of an\r\n"
           "                     Outlook data file as an iCalendar file (.ics) beside it\r\n"
           "  --vcf, --no-vcf    also save each contact and distribution list as a vCard\r\n"
           "                     file (.vcf) beside it\r\n"
           "  --help             this text\r\n"
           "\r\n"
           "Progress goes to standard output, one line per folder, and the result at the end;\r\n"
           "each message that could not be saved is reported on standard error. The export\r\n"
           "log is written into \"ExportLogs\" beside the program, as Quillmark writes it.\r\n"
           "Each saved message also gets a row in \"Quillmark export index.csv\" in the\r\n"
           "destination (entry id, store, folder, file, attachments, subject, addresses,\r\n"
           "times, size, format), which later runs keep adding to.\r\n"
           "Ctrl+C stops the export after the message being saved.\r\n"
           "\r\n"
           "Exit codes: 0 every selected message was saved; 1 some were not (failed or\r\n"
           "cancelled); 2 the command line is wrong or names a folder that does not exist.\r\n";
}

}  // namespace qm
