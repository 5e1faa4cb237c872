/*
 * The export dialog: its controls come from a fixed table, Form_Load wires their events and fills
 * them, and the user then moves file-name fields between two lists, keeps a list of words to
 * strip, and picks format, header and post-export options. Settings travel both ways:
 * cExportSettings::Read feeds ApplySettings, which sets the controls, and CurrentSettings reads
 * the controls back. That snapshot is written on unload, turned into export values for the example
 * name, and handed to the observer on Export. Each change calls UpdateNameExample, which does
 * nothing until the form is loaded and its label exists.
 */
#include "export/frmExportDialog.h"

#include <algorithm>

#include "app/ErrorReport.h"
#include "export/ExportOptions.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "settings/modAPIs.h"

using qm::cControl;
using qm::cControlSpec;
using qm::eControlKind;

namespace {

// The typeface of the small list buttons built by SmallButton.
constexpr char kSmallFont[] = "MS Sans Serif";

// Control names of the format option buttons; the position in this array is the format option
// number stored in the settings and passed to MailFormatOfOption.
const char* const kFormatOptions[] = {"optMessageFormat(0)", "optMessageFormat(1)", "optMessageFormat(2)",
                                      "optMessageFormat(3)", "optMessageFormat(4)"};
// Loops and the clamp in ApplySettings use this count, so kFormatOptions must hold at least
// kFormatOptionLast + 1 names.
constexpr int kFormatOptionCount = cExportSettings::kFormatOptionLast + 1;
// Header option button names by option number; index 2 is "None", which whole-message formats
// force.
const char* const kHeaderOptions[] = {"optHeaderFormat(0)", "optHeaderFormat(1)", "optHeaderFormat(2)"};

// Only the ASCII letters A to Z are lowered; other bytes, including UTF-8 sequences, stay as they
// are, so "SUBJECT" matches "Subject" but accented capitals do not match their small forms.
std::string Lower(const std::string& p_sText) {
    std::string lower = p_sText;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

// A small button of the field lists: MS Sans Serif in bold.
cControlSpec SmallButton(const char* p_sName, const char* p_sCaption, int p_lLeft, int p_lTop, int p_lWidth,
                         const char* p_sToolTip, double p_dSize = 8.25) {
    // Every small button is 315 high, sits in fraNaming and is bold; the size defaults to 8.25,
    // and the + and - buttons pass 9.75.
    return {eControlKind::kCommandButton, p_sName, p_sCaption, p_lLeft, p_lTop, p_lWidth, 315, "fraNaming",
            p_sToolTip, kSmallFont, p_dSize, true};
}

// Builds a control spec with an optional tooltip and extra window style, such as SS_NOPREFIX so an
// ampersand in a caption shows as typed, or LBS_SORT so the list keeps its items in order.
cControlSpec Labelled(eControlKind p_eKind, const char* p_sName, const char* p_sCaption, int p_lLeft, int p_lTop,
                      int p_lWidth, int p_lHeight, const char* p_sContainer, const char* p_sToolTip = "",
                      DWORD p_lStyle = 0) {
    cControlSpec spec{p_eKind, p_sName, p_sCaption, p_lLeft, p_lTop, p_lWidth, p_lHeight, p_sContainer, p_sToolTip};
    spec.lExtraStyle = p_lStyle;
    return spec;
}

}  // namespace

// Keeps the display names of the standard file-name fields, so IsStandardField can tell them from
// custom texts the user types.
frmExportDialog::frmExportDialog() : qm::cForm("frmExportDialog", "Export Messages", 9375, 7320) {
    for (const qm::FileNameField& field : qm::kFileNameFields) m_vStandardFields.emplace_back(field.displayName);
}

// Each control's left and top are measured inside the container named in its spec, so moving a
// frame moves its contents with it.
std::vector<cControlSpec> frmExportDialog::ControlTable() const {
    return {
        Labelled(eControlKind::kFrame, "fraOptions", "Select export options ", 120, 60, 9135, 7140, ""),

        Labelled(eControlKind::kFrame, "fraFormat", "Format to Save Messages", 180, 300, 2845, 1215, "fraOptions"),
        // Two columns: a fifth row would not fit the frame.
        Labelled(eControlKind::kOptionButton, kFormatOptions[0], ".html", 240, 240, 1200, 240, "fraFormat"),
        Labelled(eControlKind::kOptionButton, kFormatOptions[1], ".txt", 240, 470, 1200, 240, "fraFormat"),
        Labelled(eControlKind::kOptionButton, kFormatOptions[2], ".msg", 240, 700, 1200, 240, "fraFormat"),
        Labelled(eControlKind::kOptionButton, kFormatOptions[3], ".eml", 240, 930, 1200, 240, "fraFormat"),
        Labelled(eControlKind::kOptionButton, kFormatOptions[4], ".pdf", 1540, 240, 1200, 240, "fraFormat"),

        Labelled(eControlKind::kFrame, "fraHeaders", "Header Options", 3145, 300, 2845, 1215, "fraOptions"),
        Labelled(eControlKind::kOptionButton, kHeaderOptions[0], "Full", 240, 300, 2300, 255, "fraHeaders"),
        Labelled(eControlKind::kOptionButton, kHeaderOptions[1], "Simple", 240, 570, 2300, 255, "fraHeaders"),
        Labelled(eControlKind::kOptionButton, kHeaderOptions[2], "None", 240, 840, 2300, 255, "fraHeaders"),

        Labelled(eControlKind::kFrame, "fraPostExport", "Post Export", 6110, 300, 2845, 1215, "fraOptions"),
        Labelled(eControlKind::kCheckBox, "chkPrintMessage", "Print Message", 240, 360, 2400, 255, "fraPostExport"),
        Labelled(eControlKind::kCheckBox, "chkDeleteMessage", "Delete message", 240, 720, 2400, 255, "fraPostExport"),

        Labelled(eControlKind::kFrame, "fraNaming", "Message naming", 180, 1620, 8775, 3660, "fraOptions"),
        Labelled(eControlKind::kLabel, "lblAvailableOptions", "Select Fields for File Names:", 120, 240, 2700, 390,
                 "fraNaming"),
        Labelled(eControlKind::kListBox, "lstAvailableOptions", "", 120, 630, 2700, 1500, "fraNaming",
                 "These are the fields which can be included in the file name for each saved message."),
        Labelled(eControlKind::kLabel, "lblCustomText", "Type text to add to file names; click > to add to fields:",
                 120, 2175, 2700, 600, "fraNaming", "", SS_NOPREFIX),
        Labelled(eControlKind::kTextBox, "txtCustomText", "", 120, 2790, 2700, 315, "fraNaming",
                 "Type text which you would like to include in each file name."),
        SmallButton("cmdAddToList", ">", 2940, 690, 495, "Select field for inclusion in file name"),
        SmallButton("cmdAddAllToList", ">>", 2940, 1050, 495, "Select all fields for inclusion in file names"),
        SmallButton("cmdRemoveFromList", "<", 2940, 1410, 495, "Remove a previously selected field from the file names"),
        SmallButton("cmdRemoveAllFromList", "<<", 2940, 1770, 495, "Remove all selected fields"),
        SmallButton("cmdRemoveConstant", "X", 5760, 2175, 495, "Delete custom text from the list of fields"),
        Labelled(eControlKind::kLabel, "lblMsgNameOptions", "File Name Fields (in Order):", 3555, 240, 2700, 390,
                 "fraNaming"),
        Labelled(eControlKind::kListBox, "lstMsgNameOptions", "", 3555, 630, 2700, 1500, "fraNaming",
                 "These are the components of the file name for each saved message, listed in order of how they "
                 "will appear in the file name."),
        Labelled(eControlKind::kLabel, "lblBlackList", "Text to be Removed from File Names:", 6375, 240, 2280, 390,
                 "fraNaming"),
        Labelled(eControlKind::kListBox, "lstBlackList", "", 6375, 630, 2280, 1500, "fraNaming",
                 "Text which will be deleted from file names of saved messages.", LBS_SORT),
        Labelled(eControlKind::kLabel, "lblWordForBlackList",
                 "Type text to delete from file name; use + and - to add or subtract from list:", 6375, 2175, 2280,
                 600, "fraNaming", "", SS_NOPREFIX),
        Labelled(eControlKind::kTextBox, "txtWordForBlackList", "", 6375, 2790, 1560, 315, "fraNaming",
                 "Type text you wish to delete from the message's subject line in forming a new file name."),
        SmallButton("cmdAddWordToBlackList", "+", 7995, 2790, 300,
                    "Delete\xC2\xB4s a literal text from the name of the message", 9.75),
        SmallButton("cmdRemoveWordFromBlackList", "-", 8355, 2790, 300,
                    "Delete\xC2\xB4s a literal text from the name of the message", 9.75),

        Labelled(eControlKind::kLabel, "lblNameExample", "", 120, 3255, 8535, 255, "fraNaming",
                 "The name of the first ticked message's file with these choices.", SS_NOPREFIX | SS_ENDELLIPSIS),

        Labelled(eControlKind::kFrame, "fraExport", "Export", 180, 5370, 8775, 1575, "fraOptions"),
        Labelled(eControlKind::kLabel, "lblPath", "Destination Folder", 120, 240, 3000, 255, "fraExport"),
        Labelled(eControlKind::kTextBox, "txtPath", "", 120, 495, 6600, 315, "fraExport",
                 "This is the folder in which Quillmark will save your messages."),
        Labelled(eControlKind::kCommandButton, "cmdBrowse", "...", 6780, 495, 375, 315, "fraExport"),
        Labelled(eControlKind::kCommandButton, "cmdExport", "Export", 7380, 375, 1275, 435, "fraExport"),
        Labelled(eControlKind::kCheckBox, "chkSkipExported", "Skip messages already saved here", 120, 900, 6600, 255,
                 "fraExport",
                 "Leave out each message that an earlier export saved into this folder in the same format, as long "
                 "as its file is still there."),
        Labelled(eControlKind::kCheckBox, "chkSaveIcs", "Save calendar items as iCalendar (.ics)", 120, 1200, 4200,
                 255, "fraExport",
                 "Also save each appointment, meeting message and task of an Outlook data file as an iCalendar "
                 "file beside it, which calendar programs import."),
        Labelled(eControlKind::kCheckBox, "chkSaveVcf", "Save contacts as vCard (.vcf)", 4440, 1200, 4200, 255,
                 "fraExport",
                 "Also save each contact and distribution list of an Outlook data file as a vCard file beside it, "
                 "which address books import."),
    };
}

// Case-insensitive match against the standard field names, for example "subject" counts as
// standard when "Subject" is one of them.
bool frmExportDialog::IsStandardField(const std::string& p_sText) const {
    const std::string key = Lower(p_sText);
    return std::any_of(m_vStandardFields.begin(), m_vStandardFields.end(),
                       [&](const std::string& p_sField) { return Lower(p_sField) == key; });
}

void frmExportDialog::Form_Load() {
    cControl& available = Control("lstAvailableOptions");
    cControl& chosen = Control("lstMsgNameOptions");
    available.OnDblClick = [this] { cmdAddToList_Click(); };
    chosen.OnDblClick = [this] { cmdRemoveFromList_Click(); };
    Control("cmdAddToList").OnClick = [this] { cmdAddToList_Click(); };
    Control("cmdRemoveFromList").OnClick = [this] { cmdRemoveFromList_Click(); };
    Control("cmdAddAllToList").OnClick = [this, &available, &chosen] { MoveAll(available, chosen); };
    Control("cmdRemoveAllFromList").OnClick = [this, &available, &chosen] { MoveAll(chosen, available); };
    Control("cmdRemoveConstant").OnClick = [this] { cmdRemoveConstant_Click(); };
    Control("cmdAddWordToBlackList").OnClick = [this] { cmdAddWordToBlackList_Click(); };
    Control("cmdRemoveWordFromBlackList").OnClick = [this] { cmdRemoveWordFromBlackList_Click(); };
    Control("cmdBrowse").OnClick = [this] { cmdBrowse_Click(); };
    Control("cmdExport").OnClick = [this] { cmdExport_Click(); };
    // Each format button passes its own index, so one handler serves all of them.
    for (int i = 0; i < kFormatOptionCount; ++i) Control(kFormatOptions[i]).OnClick = [this, i] { optMessageFormat_Click(i); };
    SetDefaultButton("cmdExport");

    // The fields in their first order, "Subject" chosen; then whatever was
    // stored last.
    for (const std::string& field : m_vStandardFields) available.AddItem(field);
    // Nothing has been typed into the custom text box yet, so cmdAddToList_Click moves this
    // selected first field into the chosen list.
    available.SetListIndex(0);
    cmdAddToList_Click();
    // ApplySettings clears all three lists and refills them from the stored settings, replacing
    // what the lines above just added.
    ApplySettings(cExportSettings::Read());

    // The saved window parameters are loaded only after the controls hold their settings.
    m_oFormUtils.InitClass(hWnd(), Name());
    m_oFormUtils.LoadFormParameters(qm::CompanyName(), qm::ProductName(), true);
}

void frmExportDialog::ApplySettings(const cExportSettings& p_oSettings) {
    cControl& available = Control("lstAvailableOptions");
    cControl& chosen = Control("lstMsgNameOptions");
    available.Clear();
    for (const std::string& field : p_oSettings.vAvailableFields) available.AddItem(field);
    chosen.Clear();
    for (const std::string& field : p_oSettings.vChosenFields) chosen.AddItem(field);
    cControl& blackList = Control("lstBlackList");
    blackList.Clear();
    for (const std::string& word : p_oSettings.vBlackListWords) blackList.AddItem(word);

    // A stored format outside the known range is clamped, for example 7 becomes kFormatOptionCount
    // - 1, so Control always gets a name from kFormatOptions.
    const int format = std::clamp(p_oSettings.lFormatOption, 0, kFormatOptionCount - 1);
    Control(kFormatOptions[format]).SetValue(true);
    // Mirrors optMessageFormat_Click: a whole-message format forces "None" and locks the header
    // frame, whatever header option was stored.
    if (IsWholeMessageFormat(qm::MailFormatOfOption(format))) {
        Control(kHeaderOptions[2]).SetValue(true);
        SetHeaderOptionsEnabled(false);
    } else {
        // The stored header option is clamped to 0..2, the three buttons of kHeaderOptions.
        Control(kHeaderOptions[std::clamp(p_oSettings.lHeaderOption, 0, 2)]).SetValue(true);
        SetHeaderOptionsEnabled(true);
    }
    Control("chkPrintMessage").SetValue(p_oSettings.bPrintMessages);
    Control("chkDeleteMessage").SetValue(p_oSettings.bDeleteMessages);
    Control("chkSkipExported").SetValue(p_oSettings.bSkipExported);
    Control("chkSaveIcs").SetValue(p_oSettings.bSaveIcs);
    Control("chkSaveVcf").SetValue(p_oSettings.bSaveVcf);
    Control("txtPath").SetCaption(p_oSettings.sExportPath);
    // Runs once every control has been set, so the example reflects the stored choices together.
    UpdateNameExample();
}

// Any group name other than "format" reads the header buttons; the index of the first button that
// is set is returned.
int frmExportDialog::SelectedOption(const char* p_sGroup) const {
    const bool format = std::string(p_sGroup) == "format";
    const char* const* names = format ? kFormatOptions : kHeaderOptions;
    for (int i = 0; i < (format ? kFormatOptionCount : 3); ++i) {
        if (Control(names[i]).Value()) return i;
    }
    return 2;  // none set: the last option, as the export's mapping reads it
}

// Reads every option from the controls; saving on unload, the example name and the export all
// start from this one snapshot.
cExportSettings frmExportDialog::CurrentSettings() const {
    cExportSettings settings;
    settings.lFormatOption = SelectedOption("format");
    settings.lHeaderOption = SelectedOption("header");
    settings.vAvailableFields = Control("lstAvailableOptions").Items();
    settings.vChosenFields = Control("lstMsgNameOptions").Items();
    settings.vBlackListWords = Control("lstBlackList").Items();
    settings.bPrintMessages = Control("chkPrintMessage").Value();
    settings.bDeleteMessages = Control("chkDeleteMessage").Value();
    settings.bSkipExported = Control("chkSkipExported").Value();
    settings.bSaveIcs = Control("chkSaveIcs").Value();
    settings.bSaveVcf = Control("chkSaveVcf").Value();
    settings.sExportPath = Control("txtPath").Caption();
    return settings;
}

// The window parameters are saved first, then the settings, so the next Form_Load can restore
// both.
void frmExportDialog::Form_Unload() {
    m_oFormUtils.SaveFormParameters(qm::CompanyName(), qm::ProductName());
    CurrentSettings().Write();
}

// Does nothing when no item is selected; after the move it keeps a selection in the source list at
// the same position or the new last one, for example removing index 3 of four items selects index
// 2.
void frmExportDialog::MoveSelected(cControl& p_oFrom, cControl& p_oTo) {
    const int index = p_oFrom.ListIndex();
    if (index < 0) return;
    const std::string text = p_oFrom.List(index);
    p_oFrom.RemoveItem(index);
    p_oTo.AddItem(text);
    if (p_oFrom.ListIndex() < 0 && p_oFrom.ListCount() > 0) {
        p_oFrom.SetListIndex(std::min(index, p_oFrom.ListCount() - 1));
    }
    UpdateNameExample();
}

// MoveSelected returns early when nothing is selected, so the selection is set again on each pass;
// without that the loop would never empty the list.
void frmExportDialog::MoveAll(cControl& p_oFrom, cControl& p_oTo) {
    p_oFrom.SetListIndex(0);
    while (p_oFrom.ListCount() > 0) {
        if (p_oFrom.ListIndex() < 0) p_oFrom.SetListIndex(0);
        MoveSelected(p_oFrom, p_oTo);
    }
}

// Typed text is trimmed and, if not empty, added to the available list and selected, so the move
// below carries the custom text instead of the field that was selected; with nothing typed, the
// selected field moves.
void frmExportDialog::cmdAddToList_Click() {
    cControl& text = Control("txtCustomText");
    cControl& available = Control("lstAvailableOptions");
    const std::string custom = qm::Trim(text.Caption());
    text.SetCaption(custom);
    if (!custom.empty()) {
        const int index = available.AddItem(custom);
        text.SetCaption("");
        available.SetListIndex(index);
    }
    MoveSelected(available, Control("lstMsgNameOptions"));
}

void frmExportDialog::cmdRemoveFromList_Click() {
    MoveSelected(Control("lstMsgNameOptions"), Control("lstAvailableOptions"));
}

// A custom text in the chosen list is deleted outright rather than moved back to the available
// list.
void frmExportDialog::cmdRemoveConstant_Click() {
    cControl& chosen = Control("lstMsgNameOptions");
    const int index = chosen.ListIndex();
    if (index < 0) return;
    // A standard field is never deleted; only custom texts are.
    if (!IsStandardField(chosen.List(index))) chosen.RemoveItem(index);
    UpdateNameExample();
}

// A word already listed, compared ignoring ASCII case, is only selected; for example "RE:" selects
// an existing "re:" instead of adding a second entry. The box is then cleared and refocused for
// the next word, and any exception is swallowed.
void frmExportDialog::cmdAddWordToBlackList_Click() {
    try {
        cControl& word = Control("txtWordForBlackList");
        cControl& blackList = Control("lstBlackList");
        const std::string text = qm::Trim(word.Caption());
        word.SetCaption(text);
        if (!text.empty()) {
            int found = -1;
            for (int i = 0, n = blackList.ListCount(); i < n && found < 0; ++i) {
                if (Lower(blackList.List(i)) == Lower(text)) found = i;
            }
            if (found < 0) found = blackList.AddItem(text);  // the list puts it in order
            blackList.SetListIndex(found);
        }
        word.SetCaption("");
        word.SetFocus();
        UpdateNameExample();
    } catch (...) {
        // Nothing here is worth stopping the dialog for.
    }
}

// The removed word goes back into the text box, so it can be edited and added again with +.
void frmExportDialog::cmdRemoveWordFromBlackList_Click() {
    cControl& blackList = Control("lstBlackList");
    const int index = blackList.ListIndex();
    if (index < 0) return;
    Control("txtWordForBlackList").SetCaption(blackList.List(index));
    blackList.RemoveItem(index);
    UpdateNameExample();
}

// A cancelled browse returns an empty string and leaves the current path unchanged.
void frmExportDialog::cmdBrowse_Click() {
    const std::string folder = BrowseForFolder(hWnd(), 0, 0x40, "Browse for the path");
    if (!folder.empty()) Control("txtPath").SetCaption(folder);
}

// Stores the fields of the message whose name the example label shows, then redraws the label.
void frmExportDialog::SetNameSample(const qm::FileNameFields& p_fields) {
    m_oNameSample = p_fields;
    UpdateNameExample();
}

// An empty template means no file-name field is chosen, and the result is empty; otherwise the
// name is built from the template, the words to strip, the sample fields and the extension of the
// chosen format.
std::string frmExportDialog::NameExample() const {
    const cExportValues values = CurrentSettings().ToExportValues();
    if (values.p_sFileNameTemplate.empty()) return {};
    return qm::ExampleFileName(values.p_sFileNameTemplate, values.p_sBlackListWords, m_oNameSample,
                               qm::ExtensionFor(values.p_eMailFormat));
}

void frmExportDialog::UpdateNameExample() {
    // ApplySettings calls this during Form_Load, and SetNameSample may call it before the form is
    // loaded, so both cases are skipped.
    if (!Loaded() || !HasControl("lblNameExample")) return;
    const std::string name = NameExample();
    Control("lblNameExample").SetCaption(name.empty() ? std::string("Example: no file-name field is chosen")
                                                       : "Example: " + name);
}

void frmExportDialog::SetHeaderOptionsEnabled(bool p_bEnabled) {
    Control("fraHeaders").SetEnabled(p_bEnabled);
    for (const char* name : kHeaderOptions) Control(name).SetEnabled(p_bEnabled);
}

// Returning to a format that is not a whole message re-enables the header options but keeps "None"
// selected until the user picks another.
void frmExportDialog::optMessageFormat_Click(int p_lIndex) {
    // A .msg or .eml file is the message itself: no header block of ours.
    if (IsWholeMessageFormat(qm::MailFormatOfOption(p_lIndex))) {
        Control(kHeaderOptions[2]).SetValue(true);
        SetHeaderOptionsEnabled(false);
    } else {
        SetHeaderOptionsEnabled(true);
    }
    UpdateNameExample();
}

// An empty template, or a destination that is not a full folder path after trimming, shows a
// warning and keeps the dialog open; otherwise the dialog is hidden and the observer runs the
// export with the current values.
void frmExportDialog::cmdExport_Click() {
    const cExportSettings settings = CurrentSettings();
    const cExportValues values = settings.ToExportValues();
    if (values.p_sFileNameTemplate.empty()) {
        MessageBoxW(hWnd(), L"You must select an export format to be able to export Export", L"Warning",
                    MB_OK | MB_ICONWARNING);
        return;
    }
    // A relative path would be written below whatever the current folder
    // happens to be; an empty one below the program's.
    if (!qm::IsFullFolderPath(qm::Trim(values.p_sDestinationPath))) {
        MessageBoxW(hWnd(),
                    L"Choose the folder to export into: a full path such as D:\\Mail export, or click \"...\" to "
                    L"browse for it.",
                    L"Warning", MB_OK | MB_ICONWARNING);
        // Puts the cursor in the path box so the user can correct the folder at once.
        SetFocus(Control("txtPath").hWnd());
        return;
    }
    // The dialog is hidden before the observer starts, so it is not on screen while the run goes
    // on.
    Hide();
    if (m_pObserver) {
        try {
            m_pObserver->Export(values.p_sDestinationPath, values.p_sFileNameTemplate, values.p_eMailFormat,
                                values.p_bDeleteAfterSave, values.p_bPrintMail, values.p_eHeaderFormat,
                                values.p_sBlackListWords);
        } catch (...) {
            // The run could not even start: say why, and close the dialog as
            // after any export (its options are kept).
            ReportError("frmExportDialog", "cmdExport_Click", 0, GetWindow(hWnd(), GW_OWNER));
        }
    }
    // Reached whether the export ran, failed to start or had no observer set, so the dialog always
    // closes after this point.
    qm::cForm::Unload();
}
