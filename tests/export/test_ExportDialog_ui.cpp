// The export dialog, worked with the real mouse and keyboard: its controls
// and texts, the options it stores whenever it closes and reads when it
// opens, the field lists and their buttons and double-clicks, the black
// list, the format and header rules, the folder browser, the warning for an
// empty file name, and the seven values its Export button raises.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

#include "export/frmExportDialog.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "tests/app/SettingsGuard.h"
#include "tests/platform/forms/FormInput.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/WindowTools.h"

namespace {

using Step = std::function<void()>;

// One record per Export call, filled while the observer runs. Aggregate initialisation fills the
// fields in the order declared here, so a new field needs the matching value in the same place.
// The -1 defaults make an unset format or header differ from every code the dialog raises,
// including 0.
struct Raised {
    std::string path, templ, blackList;
    int32_t format = -1, header = -1;
    bool deleteAfter = false, print = false;
    bool dialogHidden = false, dialogLoaded = false;
    bool skipExported = false;  // what the dialog tells the holder while the run goes
    qm::ItemFileOptions itemFiles;  // likewise, the .ics and .vcf boxes
};

// Records every Export call the dialog raises. It reads the dialog's state through the reference
// during the call, so each record shows what the dialog looked like at the moment it handed over
// the run.
class Observer : public cExportDialogEvents {
public:
    explicit Observer(frmExportDialog& p_oDialog) : m_oDialog(p_oDialog) {}
    void Export(const std::string& p_sDestinationPath, const std::string& p_sFileNameTemplate, int32_t p_eMailFormat,
                bool p_bDeleteAfterSave, bool p_bPrintMail, int32_t p_eHeaderFormat,
                const std::string& p_sBlackListWords) override {
        // The values follow Raised's field order, not the parameter order: the black list is taken
        // from the last parameter but goes third. dialogHidden is the negation of IsVisible, so
        // true means the dialog had already hidden itself when it called Export.
        raised.push_back({p_sDestinationPath, p_sFileNameTemplate, p_sBlackListWords, p_eMailFormat, p_eHeaderFormat,
                          p_bDeleteAfterSave, p_bPrintMail, !m_oDialog.IsVisible(), m_oDialog.Loaded(),
                          m_oDialog.SkipExported(), m_oDialog.ItemFiles()});
        // The throw comes after push_back, so a failed start still counts as one raised call. The
        // failing-start test relies on this and also looks for this text in the error box the
        // dialog shows.
        if (fail) throw cError(76, "cPackrat", "Path not found: " + p_sDestinationPath);
    }
    // Read by the tests after Play returns. The two option-box tests clear it before each case, so
    // their size checks see only that case's call.
    std::vector<Raised> raised;
    // When set, every later Export call in the test throws, so it stays set for the rest of that
    // test.
    bool fail = false;  // the export cannot start

private:
    frmExportDialog& m_oDialog;
};

// The available list on a first start is every field except "Subject", in this order. The
// all-fields test reuses it as the tail of the full field order, after "Subject".
const std::vector<std::string> kOtherFields = {"From (name)", "From (email)", "To (name)",  "To (email)",
                                               "Receive Date", "Sent Date",   "Entry ID"};

// Each test gets fresh settings sections, an owner window to sit the modal dialog on, and one
// dialog object. That object can be loaded, shown and unloaded several times in one test.
class ExportDialog : public ::testing::Test {
protected:
    // Every stored option the tests set or check goes through this guard: Get, Set and Clear.
    qmtest::SettingsSectionGuard m_config{"ExportConfig"};
    qmtest::SettingsSectionGuard m_placement{"WindowSettings\\frmExportDialog"};
    qmtest::TestWindow m_owner{"Main", 40, 40, 800, 600};
    frmExportDialog m_dialog;
    // Declared after m_dialog, so the dialog is already constructed when the observer binds its
    // reference to it.
    Observer m_observer{m_dialog};
    // Taken when the fixture is built on the test's own thread. The dialog's windows belong to
    // that thread, so Focus and FindBrowser look there.
    DWORD m_lUiThread = GetCurrentThreadId();

    // Opens the dialog modally and plays p_vSteps on it; returns when the
    // dialog has closed.
    void Play(std::vector<Step> p_vSteps) {
        // The observer and Load come before ShowModal, so the first step already finds the
        // controls filled from the stored options.
        m_dialog.SetObserver(&m_observer);
        m_dialog.Load();
        // The script is told the dialog is up while IsVisible holds. Every script in these tests
        // ends with a step that closes the dialog (Escape, Enter or Export), because ShowModal
        // returns only after it closes.
        qmtest::InputScript script([&] { return m_dialog.IsVisible(); }, std::move(p_vSteps));
        m_dialog.ShowModal(m_owner.Handle());
    }

    // Controls are looked up by name, with an index in brackets for option-button groups, e.g.
    // "optMessageFormat(2)".
    HWND H(const char* p_sName) { return m_dialog.Control(p_sName).hWnd(); }
    qm::cControl& C(const char* p_sName) { return m_dialog.Control(p_sName); }
    // Each helper returns a deferred step and does nothing yet. The names are string literals, so
    // keeping the pointer in the closure is enough.
    Step Click(const char* p_sName) {
        return [this, p_sName] { qmtest::Click(H(p_sName)); };
    }
    Step ClickEntry(const char* p_sList, int p_lIndex, bool p_bDouble = false) {
        // Copies the list name, index and double-click flag into the step. The entry's centre is
        // worked out when the step runs, after earlier steps may have changed the list.
        return [=, this] { qmtest::ClickAt(qmtest::ListEntryCentre(H(p_sList), p_lIndex), m_dialog.hWnd(), p_bDouble); };
    }
    Step Type(const char* p_sName, std::string p_sText) {
        return [=, this] {
            // Clicking first puts the focus, and so the keys that follow, in this box.
            qmtest::Click(H(p_sName));
            // Whatever the box holds is replaced, as a person selects it first.
            qmtest::PressKey(VK_END, m_dialog.hWnd());
            // End, then Shift+Home, selects the whole line, so the typed text replaces it. Typing
            // an empty text would leave that selection standing, which is why the destination test
            // types "x" and then Backspace.
            keybd_event(VK_SHIFT, 0, 0, 0);
            qmtest::PressKey(VK_HOME);
            keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
            qmtest::TypeText(p_sText, m_dialog.hWnd());
        };
    }
    // Sends the key to the dialog window, e.g. VK_ESCAPE to close it without exporting, or
    // VK_RETURN to export.
    Step Key(BYTE p_lKey) {
        return [=, this] { qmtest::PressKey(p_lKey, m_dialog.hWnd()); };
    }
    // Wraps a lambda that reads controls in the middle of a script. Its captures must outlive
    // Play, so the tests capture locals declared before Play.
    Step Do(std::function<void()> p_fLook) { return p_fLook; }
    // Gives the focused window of the dialog's thread, whichever thread calls it. Returns null if
    // the call fails.
    HWND Focus() {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(m_lUiThread, &info);
        return info.hwndFocus;
    }
    // Polls for up to 400 × 20 ms, i.e. 8 s, for the dialog to be enabled again after a message
    // box or the folder browser has closed. It does not fail on timeout; the check that follows it
    // does.
    void WaitUntilEnabled() {
        for (int i = 0; i < 400 && !IsWindowEnabled(m_dialog.hWnd()); ++i) Sleep(20);
        qmtest::Settle(m_dialog.hWnd());
    }
};

// The dialog is only loaded, never shown, so the captions, tips and fonts are those it sets when
// it loads.
TEST_F(ExportDialog, EveryControlCarriesItsTextAndToolTip) {
    m_dialog.Load();
    EXPECT_EQ(m_dialog.Caption(), "Export Messages");
    struct Row {
        const char* name;
        const char* caption;
        const char* tip;
    };
    // The "+" and "-" buttons of the black list share this one tip text.
    const char* const deleteTip = "Delete\xC2\xB4s a literal text from the name of the message";
    const Row rows[] = {
        {"fraOptions", "Select export options ", ""},
        {"fraFormat", "Format to Save Messages", ""},
        {"optMessageFormat(0)", ".html", ""},
        {"optMessageFormat(1)", ".txt", ""},
        {"optMessageFormat(2)", ".msg", ""},
        {"optMessageFormat(3)", ".eml", ""},
        {"fraHeaders", "Header Options", ""},
        {"optHeaderFormat(0)", "Full", ""},
        {"optHeaderFormat(1)", "Simple", ""},
        {"optHeaderFormat(2)", "None", ""},
        {"fraPostExport", "Post Export", ""},
        {"chkPrintMessage", "Print Message", ""},
        {"chkDeleteMessage", "Delete message", ""},
        {"fraNaming", "Message naming", ""},
        {"lblAvailableOptions", "Select Fields for File Names:", ""},
        {"lstAvailableOptions", "", "These are the fields which can be included in the file name for each saved message."},
        {"lblCustomText", "Type text to add to file names; click > to add to fields:", ""},
        {"txtCustomText", "", "Type text which you would like to include in each file name."},
        {"cmdAddToList", ">", "Select field for inclusion in file name"},
        {"cmdAddAllToList", ">>", "Select all fields for inclusion in file names"},
        {"cmdRemoveFromList", "<", "Remove a previously selected field from the file names"},
        {"cmdRemoveAllFromList", "<<", "Remove all selected fields"},
        {"cmdRemoveConstant", "X", "Delete custom text from the list of fields"},
        {"lblMsgNameOptions", "File Name Fields (in Order):", ""},
        {"lstMsgNameOptions", "",
         "These are the components of the file name for each saved message, listed in order of how they will appear "
         "in the file name."},
        {"lblBlackList", "Text to be Removed from File Names:", ""},
        {"lstBlackList", "", "Text which will be deleted from file names of saved messages."},
        {"lblWordForBlackList", "Type text to delete from file name; use + and - to add or subtract from list:", ""},
        {"txtWordForBlackList", "",
         "Type text you wish to delete from the message's subject line in forming a new file name."},
        {"cmdAddWordToBlackList", "+", deleteTip},
        {"cmdRemoveWordFromBlackList", "-", deleteTip},
        {"fraExport", "Export", ""},
        {"lblPath", "Destination Folder", ""},
        {"txtPath", "", "This is the folder in which Quillmark will save your messages."},
        {"cmdBrowse", "...", ""},
        {"cmdExport", "Export", ""},
        {"chkSkipExported", "Skip messages already saved here",
         "Leave out each message that an earlier export saved into this folder in the same format, as long as its "
         "file is still there."},
        {"chkSaveIcs", "Save calendar items as iCalendar (.ics)",
         "Also save each appointment, meeting message and task of an Outlook data file as an iCalendar file beside "
         "it, which calendar programs import."},
        {"chkSaveVcf", "Save contacts as vCard (.vcf)",
         "Also save each contact and distribution list of an Outlook data file as a vCard file beside it, which "
         "address books import."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Text boxes are skipped for the caption check, since an edit box's caption is its
        // contents. Their tooltips are still checked.
        if (std::string(row.name).rfind("txt", 0) != 0) {
            EXPECT_EQ(C(row.name).Caption(), row.caption);
        }
        EXPECT_EQ(C(row.name).ToolTip(), row.tip);
    }
    // The small buttons: MS Sans Serif in bold, "+" and "-" larger.
    for (const char* name : {"cmdAddToList", "cmdRemoveConstant", "cmdAddWordToBlackList"}) {
        LOGFONTW lf{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(H(name), WM_GETFONT, 0, 0)), sizeof lf, &lf);
        EXPECT_EQ(qm::Narrow(lf.lfFaceName), "MS Sans Serif") << name;
        EXPECT_EQ(lf.lfWeight, FW_BOLD) << name;
        EXPECT_EQ(lf.lfHeight, std::string(name) == "cmdAddWordToBlackList" ? -13 : -11) << name;
    }
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(H("lstAvailableOptions"), WM_GETFONT, 0, 0)), sizeof lf, &lf);
    EXPECT_EQ(qm::Narrow(lf.lfFaceName), "Tahoma");
    // Unloaded by hand, as no ShowModal ran to close it.
    m_dialog.Unload();
}

// With empty settings the dialog starts on .msg, whose header options are forced to None and
// disabled. Closing with Escape raises no Export, yet it still stores every option and the window
// placement.
TEST_F(ExportDialog, FirstStartShowsTheDefaultsAndClosingStoresThem) {
    std::vector<std::string> available, chosen;
    bool headersEnabled = true, noneSet = false, msgSet = false;
    std::string path;
    Play({Do([&] {
              available = C("lstAvailableOptions").Items();
              chosen = C("lstMsgNameOptions").Items();
              // True if either the frame or its first option is enabled, so a false result means
              // both are disabled.
              headersEnabled = C("fraHeaders").Enabled() || C("optHeaderFormat(0)").Enabled();
              noneSet = C("optHeaderFormat(2)").Value();
              msgSet = C("optMessageFormat(2)").Value();
              path = C("txtPath").Caption();
          }),
          Key(VK_ESCAPE)});
    EXPECT_EQ(available, kOtherFields);
    EXPECT_EQ(chosen, std::vector<std::string>{"Subject"});
    EXPECT_FALSE(headersEnabled);
    EXPECT_TRUE(noneSet);
    EXPECT_TRUE(msgSet);
    EXPECT_EQ(path, qm::SpecialFolderPath(qm::kSpecialFolderDocuments));
    EXPECT_TRUE(m_observer.raised.empty());
    EXPECT_FALSE(m_dialog.Loaded());

    EXPECT_EQ(m_config.Get("MessageFormat"), "2");
    EXPECT_EQ(m_config.Get("MessageHeaders"), "2");
    // The stored naming is the available list, each entry quoted and joined with "|", then "@",
    // then the chosen list in the same form.
    EXPECT_EQ(m_config.Get("MessageNaming"),
              "\"From (name)\"|\"From (email)\"|\"To (name)\"|\"To (email)\"|\"Receive Date\"|\"Sent Date\"|"
              "\"Entry ID\"@\"Subject\"");
    EXPECT_EQ(m_config.Get("BlackListWords"), "");
    EXPECT_EQ(m_config.Get("PrintMessages"), "False");
    EXPECT_EQ(m_config.Get("DeleteMessages"), "False");
    EXPECT_EQ(m_config.Get("SkipExported"), "False");
    EXPECT_EQ(m_config.Get("ExportPath"), path);
    EXPECT_NE(m_placement.Get("Left"), "<missing>");
}

// Works through custom text, the X button and the header rules, then exports with Enter. The
// raised codes differ from the stored indices: .txt is stored as "1" but raised as 2, and Full is
// stored as "0" but raised as 2.
TEST_F(ExportDialog, TypedTextJoinsTheFieldsAndEnterExportsTheSevenValues) {
    std::vector<std::string> afterAdd, afterXOnSubject, afterXOnCustom;
    std::string customAfterAdd = "?";
    struct Headers {
        bool enabled, none, full;
    } afterMsg{}, afterTxt{};
    const auto headers = [&] {
        return Headers{C("optHeaderFormat(0)").Enabled() && C("fraHeaders").Enabled(), C("optHeaderFormat(2)").Value(),
                       C("optHeaderFormat(0)").Value()};
    };
    // Header sequence: Simple is picked under .html; .msg then forces None and disables the
    // options; .txt enables them again but keeps None; Full is clicked last and is the choice
    // exported.
    Play({
        Type("txtCustomText", "  Invoice "),
        Click("cmdAddToList"),
        Do([&] {
            afterAdd = C("lstMsgNameOptions").Items();
            customAfterAdd = C("txtCustomText").Caption();
        }),
        ClickEntry("lstMsgNameOptions", 0),  // "Subject": a standard field stays
        Click("cmdRemoveConstant"),
        Do([&] { afterXOnSubject = C("lstMsgNameOptions").Items(); }),
        ClickEntry("lstMsgNameOptions", 1),  // "Invoice": a custom text goes
        Click("cmdRemoveConstant"),
        Do([&] { afterXOnCustom = C("lstMsgNameOptions").Items(); }),
        Type("txtCustomText", "Invoice"),
        Click("cmdAddToList"),
        Click("optMessageFormat(0)"),
        Click("optHeaderFormat(1)"),
        Click("optMessageFormat(2)"),
        Do([&] { afterMsg = headers(); }),
        Click("optMessageFormat(1)"),
        Do([&] { afterTxt = headers(); }),
        Click("optHeaderFormat(0)"),
        Click("chkPrintMessage"),
        Type("txtPath", "C:\\Out"),
        Key(VK_RETURN),
    });
    // The blanks around "  Invoice " are trimmed before it joins the list, and the text box is
    // emptied.
    EXPECT_EQ(afterAdd, (std::vector<std::string>{"Subject", "Invoice"}));
    EXPECT_EQ(customAfterAdd, "");
    // X removes only custom text; with "Subject" selected it leaves the list as it was.
    EXPECT_EQ(afterXOnSubject, (std::vector<std::string>{"Subject", "Invoice"}));
    EXPECT_EQ(afterXOnCustom, (std::vector<std::string>{"Subject"}));
    EXPECT_FALSE(afterMsg.enabled);
    EXPECT_TRUE(afterMsg.none) << ".msg forces None";
    EXPECT_TRUE(afterTxt.enabled);
    EXPECT_TRUE(afterTxt.none) << ".txt again keeps None";

    ASSERT_EQ(m_observer.raised.size(), 1u);
    const Raised& r = m_observer.raised[0];
    EXPECT_EQ(r.path, "C:\\Out");
    // Chosen entries are joined with "_". A standard field becomes a %NAME% token, and custom text
    // stays literal.
    EXPECT_EQ(r.templ, "%SUBJECT%_Invoice");
    EXPECT_EQ(r.format, 2);
    EXPECT_FALSE(r.deleteAfter);
    EXPECT_TRUE(r.print);
    EXPECT_EQ(r.header, 2);
    EXPECT_EQ(r.blackList, "");
    EXPECT_TRUE(r.dialogHidden) << "the dialog hides before it raises Export";
    EXPECT_TRUE(r.dialogLoaded);
    // Unloaded after the export, its options stored.
    EXPECT_FALSE(m_dialog.Loaded());
    EXPECT_EQ(m_config.Get("MessageFormat"), "1");
    EXPECT_EQ(m_config.Get("MessageHeaders"), "0");
    EXPECT_EQ(m_config.Get("MessageNaming"),
              "\"From (name)\"|\"From (email)\"|\"To (name)\"|\"To (email)\"|\"Receive Date\"|\"Sent Date\"|"
              "\"Entry ID\"@\"Subject\"|\"Invoice\"");
    EXPECT_EQ(m_config.Get("PrintMessages"), "True");
    EXPECT_EQ(m_config.Get("ExportPath"), "C:\\Out");
    // The modal dialog disabled its owner while it ran; the owner must be enabled again once the
    // dialog has gone.
    EXPECT_TRUE(IsWindowEnabled(m_owner.Handle()));
}

// .eml, format index 3, disables the header options and forces None, as .msg does. Its stored
// index "3" comes back on the next opening.
TEST_F(ExportDialog, EmlIsAWholeMessageFormatStoredAfterTheOthers) {
    bool enabledOnEml = true, noneOnEml = false;
    Play({
        Click("optMessageFormat(0)"),
        Click("optHeaderFormat(1)"),
        Click("optMessageFormat(3)"),
        Do([&] {
            enabledOnEml = C("fraHeaders").Enabled() || C("optHeaderFormat(1)").Enabled();
            noneOnEml = C("optHeaderFormat(2)").Value();
        }),
        Key(VK_RETURN),
    });
    EXPECT_FALSE(enabledOnEml);
    EXPECT_TRUE(noneOnEml) << ".eml has no header block";
    ASSERT_EQ(m_observer.raised.size(), 1u);
    EXPECT_EQ(m_observer.raised[0].format, kMailFormatEml);
    EXPECT_EQ(m_observer.raised[0].header, kHeaderNone);
    EXPECT_EQ(m_config.Get("MessageFormat"), "3");

    // Opened again, the stored choice comes back with the headers disabled.
    bool emlSet = false, enabledAgain = true;
    // A second Play on the same dialog object. Load reads the stored "3" again, and the headers
    // start out disabled.
    Play({Do([&] {
              emlSet = C("optMessageFormat(3)").Value();
              enabledAgain = C("optHeaderFormat(0)").Enabled();
          }),
          Key(VK_ESCAPE)});
    EXPECT_TRUE(emlSet);
    EXPECT_FALSE(enabledAgain);
}

// PDF, the fifth choice: the message's pages have a header block (the
// options stay enabled, the one chosen is taken), and the choice is stored
// after the others and comes back.
TEST_F(ExportDialog, PdfKeepsTheHeaderOptionsAndIsStoredAsTheFifthChoice) {
    bool enabledOnPdf = false;
    Play({
        Click("optMessageFormat(3)"),
        Click("optMessageFormat(4)"),
        Click("optHeaderFormat(1)"),
        Do([&] { enabledOnPdf = C("fraHeaders").Enabled() && C("optHeaderFormat(0)").Enabled(); }),
        Key(VK_RETURN),
    });
    EXPECT_TRUE(enabledOnPdf);
    ASSERT_EQ(m_observer.raised.size(), 1u);
    EXPECT_EQ(m_observer.raised[0].format, kMailFormatPdf);
    EXPECT_EQ(m_observer.raised[0].header, kHeaderSimple);
    EXPECT_EQ(m_config.Get("MessageFormat"), "4");
    EXPECT_EQ(m_config.Get("MessageHeaders"), "1");

    bool pdfSet = false, simpleSet = false;
    Play({Do([&] {
              pdfSet = C("optMessageFormat(4)").Value();
              simpleSet = C("optHeaderFormat(1)").Value();
          }),
          Key(VK_ESCAPE)});
    EXPECT_TRUE(pdfSet);
    EXPECT_TRUE(simpleSet);
}

// A destination that names no folder of its own is refused before the
// dialog closes; a run that cannot start is reported, and the dialog goes.
TEST_F(ExportDialog, ADestinationMustBeAFullPathAndAFailedStartIsReported) {
    std::vector<bool> openAfter;
    std::vector<qmtest::ShownBox> refused, failed;
    {
        // Every message box shown while the watcher lives is answered with OK and recorded.
        qmtest::MessageBoxWatcher watcher(IDOK);
        std::vector<Step> steps;
        // Each path is copied into its Type step, so the steps stay valid after the loop ends.
        for (const std::string path : {"", "   ", "Mail export", "..\\up", "D:Mail"}) {
            steps.push_back(Type("txtPath", path.empty() ? "x" : path));
            if (path.empty()) steps.push_back(Key(VK_BACK));
            steps.push_back(Click("cmdExport"));
            steps.push_back(Do([&] {
                WaitUntilEnabled();
                // Checked only after WaitUntilEnabled, since the dialog is disabled while the
                // warning box is up.
                openAfter.push_back(m_dialog.IsVisible() && Focus() == H("txtPath"));
            }));
        }
        steps.push_back(Key(VK_ESCAPE));
        Play(steps);
        refused = watcher.Boxes();
    }
    EXPECT_EQ(openAfter, std::vector<bool>(5, true));
    ASSERT_EQ(refused.size(), 5u);
    for (const auto& box : refused) {
        EXPECT_EQ(box.title, "Warning");
        EXPECT_EQ(box.text, "Choose the folder to export into: a full path such as D:\\Mail export, or click \"...\" to "
                            "browse for it.");
    }
    EXPECT_TRUE(m_observer.raised.empty());

    // With the throwing observer, Export is raised once, the error box reports the text, and the
    // dialog unloads. The typed path is still stored.
    m_observer.fail = true;
    {
        qmtest::MessageBoxWatcher watcher(IDOK);
        Play({Type("txtPath", "C:\\Out"), Click("cmdExport")});
        failed = watcher.Boxes();
    }
    ASSERT_EQ(m_observer.raised.size(), 1u);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].title, "An error has ocurred");
    EXPECT_NE(failed[0].text.find("Path not found: C:\\Out"), std::string::npos) << failed[0].text;
    EXPECT_FALSE(m_dialog.Loaded());
    EXPECT_EQ(m_config.Get("ExportPath"), "C:\\Out");
}

// Under the lists, the name the current choices give the first ticked
// message, following every change.
TEST_F(ExportDialog, TheNameExampleFollowsEveryChoice) {
    // The sample is set before Play so the very first look already uses it. Expected: "RE: Offer
    // 2.0" gives "RE- Offer 2-0.msg", as both the colon and the dot become "-".
    qm::FileNameFields ticked = qm::SampleFileNameFields();
    ticked.subject = "RE: Offer 2.0";
    ticked.sender = "Zo\xC3\xAB";
    m_dialog.SetNameSample(ticked);
    std::vector<std::string> shown;
    const auto look = [&] { return Do([&] { shown.push_back(C("lblNameExample").Caption()); }); };
    // After "re:" is black-listed, the upper-case "RE:" in the subject is removed too, and so is
    // the blank it leaves at the front. Then .html changes the extension, "From (name)" adds "_"
    // and the sender, "Invoice" follows, and removing every field replaces the example with a
    // notice.
    Play({
        look(),
        Type("txtWordForBlackList", "re:"),
        Click("cmdAddWordToBlackList"),
        look(),
        Click("optMessageFormat(0)"),
        look(),
        ClickEntry("lstAvailableOptions", 0),  // "From (name)"
        Click("cmdAddToList"),
        look(),
        Type("txtCustomText", "Invoice"),
        Click("cmdAddToList"),
        look(),
        Click("cmdRemoveAllFromList"),
        look(),
        Key(VK_ESCAPE),
    });
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Example: RE- Offer 2-0.msg",
                         "Example: Offer 2-0.msg",
                         "Example: Offer 2-0.html",
                         "Example: Offer 2-0_Zo\xC3\xAB.html",
                         "Example: Offer 2-0_Zo\xC3\xAB_Invoice.html",
                         "Example: no file-name field is chosen",
                     }));
}

// " fw: " is trimmed to "fw:". The last "re:" matches "RE:" regardless of case, so that entry is
// selected instead of a duplicate being added. "-" then removes the selected word and puts it back
// in the word box.
TEST_F(ExportDialog, TheBlackListStaysSortedAndTakesEachWordOnce) {
    std::vector<std::string> afterAdds;
    std::string selected, wordBoxAfterAdd = "?", wordBoxAfterMinus;
    bool focusInWordBox = false;
    Play({
        Type("txtWordForBlackList", "RE:"),
        Click("cmdAddWordToBlackList"),
        Type("txtWordForBlackList", " fw: "),
        Click("cmdAddWordToBlackList"),
        Type("txtWordForBlackList", "re:"),
        Click("cmdAddWordToBlackList"),
        Do([&] {
            afterAdds = C("lstBlackList").Items();
            const int index = C("lstBlackList").ListIndex();
            selected = index >= 0 ? C("lstBlackList").List(index) : "";
            wordBoxAfterAdd = C("txtWordForBlackList").Caption();
            focusInWordBox = Focus() == H("txtWordForBlackList");
        }),
        Click("cmdRemoveWordFromBlackList"),
        Do([&] { wordBoxAfterMinus = C("txtWordForBlackList").Caption(); }),
        Key(VK_ESCAPE),
    });
    // The sort ignores case: "fw:" comes before "RE:", though the code of 'R' is below that of
    // 'f'.
    EXPECT_EQ(afterAdds, (std::vector<std::string>{"fw:", "RE:"}));
    EXPECT_EQ(selected, "RE:") << "the word that differs only in case is selected, not added";
    EXPECT_EQ(wordBoxAfterAdd, "");
    EXPECT_TRUE(focusInWordBox);
    EXPECT_EQ(wordBoxAfterMinus, "RE:");
    EXPECT_TRUE(m_observer.raised.empty());
    EXPECT_EQ(m_config.Get("BlackListWords"), "\"fw:\"");
}

// After ">>" and "<<" the available list starts with "Subject", so entry 2 is "From (email)" and
// entry 0 is "Subject". Double-clicks move entries in click order, and an entry moved back goes to
// the end of the available list.
TEST_F(ExportDialog, AllFieldsMoveBothWaysAndAnEmptyNameIsRefused) {
    std::vector<std::string> chosenAll, availableBack, chosenAfterDouble, availableAfterDouble;
    bool openAfterWarning = false;
    std::vector<qmtest::ShownBox> boxes;
    {
        qmtest::MessageBoxWatcher watcher(IDOK);
        Play({
            Click("cmdAddAllToList"),
            Do([&] { chosenAll = C("lstMsgNameOptions").Items(); }),
            Click("cmdRemoveAllFromList"),
            Do([&] { availableBack = C("lstAvailableOptions").Items(); }),
            Click("cmdExport"),
            Do([&] {
                WaitUntilEnabled();
                openAfterWarning = m_dialog.IsVisible();
            }),
            ClickEntry("lstAvailableOptions", 2, true),  // "From (email)"
            ClickEntry("lstAvailableOptions", 0, true),  // "Subject"
            Do([&] { chosenAfterDouble = C("lstMsgNameOptions").Items(); }),
            ClickEntry("lstMsgNameOptions", 0, true),  // "From (email)" goes back, at the end
            Do([&] { availableAfterDouble = C("lstAvailableOptions").Items(); }),
            ClickEntry("lstMsgNameOptions", 0),
            Click("cmdRemoveFromList"),
            Key(VK_ESCAPE),
        });
        boxes = watcher.Boxes();
    }
    std::vector<std::string> all = {"Subject"};
    all.insert(all.end(), kOtherFields.begin(), kOtherFields.end());
    EXPECT_EQ(chosenAll, all);
    EXPECT_EQ(availableBack, all) << "back in the order they had among the file-name fields";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Warning");
    // This warning, with one OK button and an icon, is what Export gives when no file-name field
    // is chosen.
    EXPECT_EQ(boxes[0].text, "You must select an export format to be able to export Export");
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});
    EXPECT_TRUE(boxes[0].hasIcon);
    EXPECT_TRUE(openAfterWarning);
    EXPECT_EQ(chosenAfterDouble, (std::vector<std::string>{"From (email)", "Subject"}));
    std::vector<std::string> expectedAvailable = {"From (name)", "To (name)", "To (email)", "Receive Date",
                                                  "Sent Date",   "Entry ID",  "From (email)"};
    EXPECT_EQ(availableAfterDouble, expectedAvailable);
    EXPECT_TRUE(m_observer.raised.empty());
    // Nothing chosen: stored without "@".
    EXPECT_EQ(m_config.Get("MessageNaming"),
              "\"From (name)\"|\"To (name)\"|\"To (email)\"|\"Receive Date\"|\"Sent Date\"|\"Entry ID\"|"
              "\"From (email)\"|\"Subject\"");
}

// "Skip messages already saved here": in the export frame, read from the
// stored options, told to the holder while the run goes, stored again.
TEST_F(ExportDialog, SkipAlreadySavedIsAStoredOptionOfTheExportFrame) {
    // The dialog is loaded only to measure its layout; no script runs.
    m_dialog.Load();
    RECT box{}, frame{};
    GetWindowRect(H("chkSkipExported"), &box);
    GetWindowRect(H("fraExport"), &frame);
    EXPECT_TRUE(box.left >= frame.left && box.right <= frame.right && box.top >= frame.top &&
                box.bottom <= frame.bottom)
        << "the box lies inside the export frame";
    for (const char* other : {"lblPath", "txtPath", "cmdBrowse", "cmdExport"}) {
        RECT rect{}, overlap{};
        GetWindowRect(H(other), &rect);
        EXPECT_FALSE(IntersectRect(&overlap, &box, &rect)) << "the box covers " << other;
    }
    m_dialog.Unload();

    // A stored "True" ticks the box at opening, and nothing stored leaves it clear. A click
    // toggles it. The value raised is the box after that toggle, and it is stored again unchanged.
    struct Case {
        const char* stored;  // nullptr: nothing stored yet
        bool shown;          // ticked when the dialog opens
        bool click;          // the user clicks the box before Export
        bool raised;         // what the holder hears during the run
        const char* storedAfter;
    };
    const Case cases[] = {
        {"True", true, false, true, "True"},
        {"True", true, true, false, "False"},
        {"False", false, true, true, "True"},
        {nullptr, false, false, false, "False"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "nothing stored") + (c.click ? ", clicked" : ""));
        m_observer.raised.clear();
        // Clear drops whatever the last case stored. The path is set again because Export needs a
        // valid destination before it raises anything.
        m_config.Clear();
        m_config.Set("ExportPath", "D:\\Backup");
        if (c.stored) m_config.Set("SkipExported", c.stored);
        // Starts as the opposite of the expected value, so a read step that never ran fails the
        // check.
        bool shown = !c.shown;
        std::vector<Step> steps = {Do([&] { shown = C("chkSkipExported").Value(); })};
        if (c.click) steps.push_back(Click("chkSkipExported"));
        steps.push_back(Click("cmdExport"));
        Play(std::move(steps));
        EXPECT_EQ(shown, c.shown);
        ASSERT_EQ(m_observer.raised.size(), 1u);
        EXPECT_EQ(m_observer.raised[0].skipExported, c.raised);
        EXPECT_EQ(m_config.Get("SkipExported"), c.storedAfter);
    }
}

// "Save calendar items as iCalendar (.ics)" and "Save contacts as vCard
// (.vcf)": in the export frame, beside each other, on unless stored off,
// told to the holder while the run goes, stored again.
TEST_F(ExportDialog, ItemFileBoxesAreStoredOptionsOfTheExportFrame) {
    m_dialog.Load();
    RECT frame{};
    GetWindowRect(H("fraExport"), &frame);
    for (const char* name : {"chkSaveIcs", "chkSaveVcf"}) {
        RECT box{};
        GetWindowRect(H(name), &box);
        EXPECT_TRUE(box.left >= frame.left && box.right <= frame.right && box.top >= frame.top &&
                    box.bottom <= frame.bottom)
            << name << " lies inside the export frame";
        for (const char* other : {"lblPath", "txtPath", "cmdBrowse", "cmdExport", "chkSkipExported",
                                  name == std::string("chkSaveIcs") ? "chkSaveVcf" : "chkSaveIcs"}) {
            RECT rect{}, overlap{};
            GetWindowRect(H(other), &rect);
            EXPECT_FALSE(IntersectRect(&overlap, &box, &rect)) << name << " covers " << other;
        }
    }
    m_dialog.Unload();

    // Nothing stored means both boxes start ticked. The clicked box is the one that flips, e.g. a
    // stored "False"/"False" with a click on .ics raises true/false. The value stored afterwards
    // always equals the value raised.
    const struct {
        const char* storedIcs;  // nullptr: nothing stored yet
        const char* storedVcf;
        const char* click;      // the box clicked before Export, or nullptr
        bool ics, vcf;          // what the holder hears
    } cases[] = {
        {nullptr, nullptr, nullptr, true, true},
        {"False", "True", nullptr, false, true},
        {"True", "True", "chkSaveVcf", true, false},
        {"False", "False", "chkSaveIcs", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.storedIcs ? c.storedIcs : "nothing") + "/" + (c.storedVcf ? c.storedVcf : "nothing") +
                     (c.click ? std::string(", clicked ") + c.click : ""));
        m_observer.raised.clear();
        m_config.Clear();
        m_config.Set("ExportPath", "D:\\Backup");
        if (c.storedIcs) m_config.Set("SaveIcs", c.storedIcs);
        if (c.storedVcf) m_config.Set("SaveVcf", c.storedVcf);
        std::vector<Step> steps;
        if (c.click) steps.push_back(Click(c.click));
        steps.push_back(Click("cmdExport"));
        Play(std::move(steps));
        ASSERT_EQ(m_observer.raised.size(), 1u);
        EXPECT_EQ(m_observer.raised[0].itemFiles.bIcs, c.ics);
        EXPECT_EQ(m_observer.raised[0].itemFiles.bVcf, c.vcf);
        EXPECT_EQ(m_config.Get("SaveIcs"), c.ics ? "True" : "False");
        EXPECT_EQ(m_config.Get("SaveVcf"), c.vcf ? "True" : "False");
    }
}

// One stored format and header pair, the option expected to show ticked, whether headers are
// enabled, and the codes Export should raise.
struct StoredCase {
    const char* name;
    const char* format;
    const char* header;
    const char* checkedHeader;
    bool headersEnabled;
    int32_t formatCode, headerCode;
};

class StoredOptions : public ExportDialog, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredOptions, AreReadAtLoadAndExported) {
    const StoredCase& c = GetParam();
    m_config.Set("MessageFormat", c.format);
    m_config.Set("MessageHeaders", c.header);
    // Before "@" is the available list, after it the chosen list. The chosen "Subject" and
    // "Invoice" make the template "%SUBJECT%_Invoice".
    m_config.Set("MessageNaming", "\"To (name)\"|\"Entry ID\"@\"Subject\"|\"Invoice\"");
    // Stored "Re:" before "Fw:" but raised as "Fw:" then "Re:", because the list sorts its words
    // on load.
    m_config.Set("BlackListWords", "\"Re:\"|\"Fw:\"");
    m_config.Set("PrintMessages", "True");
    m_config.Set("DeleteMessages", "True");
    m_config.Set("ExportPath", "D:\\Backup");
    std::vector<std::string> available;
    bool checked = false, enabled = false;
    Play({Do([&] {
              available = C("lstAvailableOptions").Items();
              checked = C(c.checkedHeader).Value();
              enabled = C("optHeaderFormat(0)").Enabled();
          }),
          Click("cmdExport")});
    EXPECT_EQ(available, (std::vector<std::string>{"To (name)", "Entry ID"}));
    EXPECT_TRUE(checked);
    EXPECT_EQ(enabled, c.headersEnabled);
    ASSERT_EQ(m_observer.raised.size(), 1u);
    const Raised& r = m_observer.raised[0];
    EXPECT_EQ(r.path, "D:\\Backup");
    EXPECT_EQ(r.templ, "%SUBJECT%_Invoice");
    EXPECT_EQ(r.format, c.formatCode);
    EXPECT_TRUE(r.deleteAfter);
    EXPECT_TRUE(r.print);
    EXPECT_EQ(r.header, c.headerCode);
    EXPECT_EQ(r.blackList, "\"Fw:\"|\"Re:\"") << "in the list's sorted order";
}

// Stored format index to raised code: "0" gives 0, "1" gives 2, "2" gives 3. Header index "0" is
// raised as 2 and "1" as 1; .msg forces None, raised as 0, whatever header was stored.
const StoredCase kStoredCases[] = {
    {"TextWithFullHeader", "1", "0", "optHeaderFormat(0)", true, 2, 2},
    {"HtmlWithSimpleHeader", "0", "1", "optHeaderFormat(1)", true, 0, 1},
    {"MsgForcesNone", "2", "0", "optHeaderFormat(2)", false, 3, 0},
};

// Each case's own name becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(ExportDialog, StoredOptions, ::testing::ValuesIn(kStoredCases),
                         [](const auto& p_oInfo) { return std::string(p_oInfo.param.name); });

// The folder browser of this process, once it is up.
HWND FindBrowser(DWORD p_lThread) {
    // Polls up to 200 × 50 ms, i.e. 10 s, for a visible window of the standard dialog class on
    // that thread. It returns the first one found, or nullptr.
    for (int i = 0; i < 200; ++i) {
        HWND found = nullptr;
        // The lambda captures nothing, so it converts to the plain callback pointer; returning
        // FALSE stops the enumeration once a window is found.
        EnumThreadWindows(
            p_lThread,
            [](HWND p_hWnd, LPARAM p_lFound) {
                wchar_t name[32] = {};
                GetClassNameW(p_hWnd, name, 32);
                if (lstrcmpW(name, L"#32770") == 0 && IsWindowVisible(p_hWnd)) {
                    *reinterpret_cast<HWND*>(p_lFound) = p_hWnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found) return found;
        Sleep(50);
    }
    return nullptr;
}

TEST_F(ExportDialog, TheFolderBrowserFillsTheDestinationOrLeavesIt) {
    std::string afterCancel, afterChoice;
    bool browserSeen = false;
    const auto browse = [&](bool p_bChoose) {
        return [=, &browserSeen, this] {
            const POINT at = qmtest::CentreOf(H("cmdBrowse"));
            // mouse_event only queues the click, so this step goes on and looks for the browser
            // while it runs on the dialog's thread.
            SetCursorPos(at.x, at.y);
            mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
            mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
            HWND browser = FindBrowser(m_lUiThread);
            browserSeen = browser != nullptr;
            // With no browser there is nothing to close; ASSERT_TRUE on browserSeen then fails
            // after Play returns.
            if (!browser) return;
            Sleep(300);
            if (p_bChoose) {
                // The browser opens on the top of the name space: the desktop.
                SendMessageW(GetDlgItem(browser, IDOK), BM_CLICK, 0, 0);
            } else {
                SendMessageW(GetDlgItem(browser, IDCANCEL), BM_CLICK, 0, 0);
            }
            // The browser disabled the dialog while it was open; wait until the dialog takes input
            // again before the next step.
            WaitUntilEnabled();
        };
    };
    Play({
        Type("txtPath", "C:\\Before"),
        browse(false),
        Do([&] { afterCancel = C("txtPath").Caption(); }),
        browse(true),
        Do([&] { afterChoice = C("txtPath").Caption(); }),
        Key(VK_ESCAPE),
    });
    ASSERT_TRUE(browserSeen);
    // Cancel leaves the typed path as it was.
    EXPECT_EQ(afterCancel, "C:\\Before");
    wchar_t desktop[MAX_PATH] = {};
    // OK on the browser's starting item, the desktop, should put the desktop's file-system folder
    // into the box. That same path is stored when Escape closes the dialog.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
    EXPECT_EQ(afterChoice, qm::Narrow(desktop));
    EXPECT_EQ(m_config.Get("ExportPath"), afterChoice);
}

}  // namespace
