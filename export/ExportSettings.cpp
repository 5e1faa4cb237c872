/*
 * Loads, stores and converts the export dialog's settings, kept as text values in the
 * "ExportConfig" section of a current-user settings store. Read starts from Defaults and replaces
 * each value the store holds. Write stores every value in the forms Read parses back.
 * ToExportValues builds the seven values a run takes.
 */
#include "export/ExportSettings.h"

#include <algorithm>

#include "platform/routines/Routines.h"
#include "settings/CRegSettings.h"

namespace {

constexpr char kSection[] = "ExportConfig";

CRegSettings Store() {
    CRegSettings store;
    store.SetKey(CRegSettings::kCurrentUser);
    return store;
}

int32_t ReadOption(CRegSettings& p_oStore, const char* p_sName, int32_t p_lLast) {
    // Text that is missing, not a number or outside 0..p_lLast reads as option 2; for example, "7"
    // with p_lLast 4 gives 2. std::stoi also accepts leading digits, so "3x" reads as 3.
    const std::string text = p_oStore.GetSetting(kSection, p_sName, "2");
    try {
        const int32_t value = std::stoi(text);
        return value >= 0 && value <= p_lLast ? value : 2;
    } catch (...) {
        return 2;
    }
}

// Stored Booleans read as true the way the dialog wrote them ("True"), and
// also as "1" or any other letter case.
bool ReadsAsTrue(const std::string& p_sText) {
    std::string lower;
    // Only ASCII letters are lowered, so "TRUE" matches. Otherwise std::stol decides: "1" or "2x"
    // read as true, while "0", "yes" and "" read as false.
    for (char c : qm::Trim(p_sText)) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    if (lower == "true") return true;
    try {
        return !lower.empty() && std::stol(lower) != 0;
    } catch (...) {
        return false;
    }
}

}  // namespace

cExportSettings cExportSettings::Defaults() {
    cExportSettings settings;
    for (const qm::FileNameField& field : qm::kFileNameFields) {
        // Only Subject starts chosen; the other seven fields start available, in kFileNameFields
        // order.
        if (field.displayName == "Subject") {
            settings.vChosenFields.emplace_back(field.displayName);
        } else {
            settings.vAvailableFields.emplace_back(field.displayName);
        }
    }
    settings.sExportPath = qm::SpecialFolderPath(qm::kSpecialFolderDocuments);
    return settings;
}

cExportSettings cExportSettings::Read() {
    CRegSettings store = Store();
    cExportSettings settings = Defaults();
    settings.lFormatOption = ReadOption(store, "MessageFormat", kFormatOptionLast);
    // Whole-message formats (.msg, .eml) have no header block, so their stored header option is
    // never read and option 2, None, is used.
    settings.lHeaderOption = IsWholeMessageFormat(qm::MailFormatOfOption(settings.lFormatOption))
                                 ? 2
                                 : ReadOption(store, "MessageHeaders", 2);
    const std::string naming = store.GetSetting(kSection, "MessageNaming", "");
    // Only a stored text replaces the lists from Defaults; ParseMessageNaming then overwrites both
    // lists.
    if (!naming.empty()) qm::ParseMessageNaming(naming, settings.vAvailableFields, settings.vChosenFields);
    const std::string words = store.GetSetting(kSection, "BlackListWords", "");
    if (!words.empty()) {
        settings.vBlackListWords = qm::ParseQuotedList(words);
    }
    // A missing Boolean reads its default text, so .ics and .vcf files are on and the other three
    // options are off.
    settings.bPrintMessages = ReadsAsTrue(store.GetSetting(kSection, "PrintMessages", "False"));
    settings.bDeleteMessages = ReadsAsTrue(store.GetSetting(kSection, "DeleteMessages", "False"));
    settings.bSkipExported = ReadsAsTrue(store.GetSetting(kSection, "SkipExported", "False"));
    settings.bSaveIcs = ReadsAsTrue(store.GetSetting(kSection, "SaveIcs", "True"));
    settings.bSaveVcf = ReadsAsTrue(store.GetSetting(kSection, "SaveVcf", "True"));
    settings.sExportPath = store.GetSetting(kSection, "ExportPath", settings.sExportPath);
    return settings;
}

void cExportSettings::Write() const {
    CRegSettings store = Store();
    store.SaveSetting(kSection, "MessageFormat", std::to_string(lFormatOption));
    store.SaveSetting(kSection, "MessageHeaders", std::to_string(lHeaderOption));
    store.SaveSetting(kSection, "MessageNaming", qm::FormatMessageNaming(vAvailableFields, vChosenFields));
    store.SaveSetting(kSection, "BlackListWords", qm::FormatQuotedList(vBlackListWords));
    // Booleans are written as "True" or "False", which ReadsAsTrue reads back as the same values.
    store.SaveSetting(kSection, "PrintMessages", bPrintMessages ? "True" : "False");
    store.SaveSetting(kSection, "DeleteMessages", bDeleteMessages ? "True" : "False");
    store.SaveSetting(kSection, "SkipExported", bSkipExported ? "True" : "False");
    store.SaveSetting(kSection, "SaveIcs", bSaveIcs ? "True" : "False");
    store.SaveSetting(kSection, "SaveVcf", bSaveVcf ? "True" : "False");
    store.SaveSetting(kSection, "ExportPath", sExportPath);
}

cExportValues cExportSettings::ToExportValues() const {
    cExportValues values;
    values.p_sDestinationPath = sExportPath;
    values.p_sFileNameTemplate = qm::BuildFileNameTemplate(vChosenFields);
    values.p_eMailFormat = qm::MailFormatOfOption(lFormatOption);
    values.p_bDeleteAfterSave = bDeleteMessages;
    values.p_bPrintMail = bPrintMessages;
    // The header code follows the format, not only the option. Format option 3 (.eml) gives
    // kHeaderNone whatever lHeaderOption holds, while format 0 (.html) with header option 1 gives
    // kHeaderSimple.
    values.p_eHeaderFormat = IsWholeMessageFormat(values.p_eMailFormat) ? kHeaderNone : qm::HeaderFormatOfOption(lHeaderOption);
    values.p_sBlackListWords = qm::FormatQuotedList(vBlackListWords);
    return values;
}
