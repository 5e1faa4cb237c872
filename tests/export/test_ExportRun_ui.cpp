// The export run over a real profile: the destination tree, the log, the
// counting, the closing texts, cancel, failures in the middle of a folder,
// folder names that must not climb out of the destination, and the
// manager's start of the run.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/cAppMgr.h"
#include "app/frmRefreshing.h"
#include "export/ExportIndexRows.h"
#include "export/ExportLog.h"
#include "export/ExportOptions.h"
#include "mail/cPackrat.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/pst/Pst.h"
#include "platform/routines/Routines.h"
#include "tests/app/AppMgrFixture.h"
#include "tests/mail/MailModelFixture.h"
#include "tests/support/MessageBoxWatcher.h"

namespace fs = std::filesystem;

namespace {

// The end of a run says where its log is.
std::string LogSentence() { return "\r\n\r\nThe export log is in \"" + qm::ExportLogFolderShown() + "\"."; }

// Records what a run reports, in order: observer calls go into the inherited events list and
// display calls into display, each as one text. answerYes is the reply to every question. onSaved,
// when set, runs right after each saved message, so a test can act in the middle of a run.
class RunRecorder : public qmtest::SessionRecorder, public cExportDisplay {
public:
    void MailItemSaved(const std::shared_ptr<cMailItem>& p_oMailItem) override {
        events.push_back("MailItemSaved " + p_oMailItem->Subject());
        if (onSaved) onSaved();
    }
    void MailItemNotSaved(const std::shared_ptr<cMailItem>& p_oMailItem, const cError&) override {
        events.push_back("NotSaved " + p_oMailItem->Subject());
    }
    void SetProgressCaption(const std::string& p_sText) override { display.push_back("caption " + p_sText); }
    void SetProgressFrame(const std::string& p_sCaption, const std::string& p_sToolTip) override {
        display.push_back("frame " + p_sCaption + " | " + p_sToolTip);
    }
    void SetStatusPanelText(int32_t p_lPanel, const std::string& p_sText) override {
        display.push_back("status " + std::to_string(p_lPanel) + " " + p_sText);
    }
    // With the default false the closing question is declined, so no "explore" line follows it.
    bool AskYesNo(const std::string& p_sText, const std::string& p_sTitle) override {
        display.push_back("ask " + p_sTitle + " " + p_sText);
        return answerYes;
    }
    void Explore(const std::string& p_sFolder) override { display.push_back("explore " + p_sFolder); }
    void Inform(const std::string& p_sText, const std::string& p_sTitle) override {
        display.push_back("inform " + p_sTitle + ": " + p_sText);
    }

    std::vector<std::string> display;
    bool answerYes = false;
    std::function<void()> onSaved;
};

// Splits a file's text at each "\n". Every line, the last included, must end in "\r", which is cut
// off: "a\r\nb\r\n" gives {"a", "b"}. An empty line fails the expectation.
std::vector<std::string> Lines(const std::string& p_sText) {
    std::vector<std::string> lines;
    std::istringstream in(p_sText);
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r');
        lines.push_back(line.substr(0, line.size() - 1));
    }
    return lines;
}

// Splits at every ";" with no regard to quotes, so n separators give n + 1 fields, and a trailing
// ";" gives an empty last field: "a;b;" gives {"a", "b", ""}. Recipient lists written with "; "
// therefore spread over several fields.
std::vector<std::string> Fields(const std::string& p_sLine) {
    std::vector<std::string> fields;
    std::string rest = p_sLine;
    for (size_t at; (at = rest.find(';')) != std::string::npos; rest.erase(0, at + 1)) fields.push_back(rest.substr(0, at));
    fields.push_back(rest);
    return fields;
}

// Counts only the regular files directly in the folder, so attachment folders beside the messages
// are left out. The -1 for a missing folder tells "never made" apart from "made but empty".
int FilesIn(const std::string& p_sFolder) {
    int n = 0;
    if (!qm::FolderExists(p_sFolder)) return -1;
    for (const auto& entry : fs::directory_iterator(fs::u8path(p_sFolder))) n += entry.is_regular_file();
    return n;
}

// Each test gets a profile from the session fixture, one recorder and a fresh destination folder.
class ExportRun : public qmtest::SessionFixture {
protected:
    void SetUp() override {
        // The logs of earlier tests go: each test reads the ones it wrote.
        qm::DeleteFilesMatching(qm::ExportLogFolder() + "*.txt");
    }
    // Opens the profile and attaches the recorder as both observer and display, so everything the
    // run reports lands in m_recorder.
    std::unique_ptr<cPackrat> Session() {
        auto session = Open();
        session->SetObserver(&m_recorder);
        session->SetExportDisplay(&m_recorder);
        return session;
    }
    // The subfolder flag is on only while the tick is set: with true, the folder's subfolders are
    // ticked with it, as the first test shows. Turning it off afterwards keeps later tick changes
    // to the one folder. A failed ASSERT here leaves only this helper, not the test.
    void Tick(cPackrat& p_oSession, const std::string& p_sPath, bool p_bWithSubfolders) {
        auto folder = qmtest::FindFolder(p_oSession, p_sPath);
        ASSERT_TRUE(folder) << p_sPath;
        folder->SetSelectingForExport(p_bWithSubfolders);
        folder->SetSelectedForExport(true);
        folder->SetSelectingForExport(false);
    }
    // Files are named by subject alone. Both flags stay off, so nothing is deleted, and the black
    // list is empty.
    void Run(cPackrat& p_oSession, int32_t p_eFormat = kMailFormatHtml, int32_t p_eHeader = kHeaderSimple) {
        p_oSession.Export(m_dest.Text(), "%SUBJECT%", p_eFormat, false, false, p_eHeader, "");
    }
    // Reads every file in the log folder, which SetUp emptied of earlier logs. Lines keep their
    // order within a file, but the files come in the directory's order.
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        for (const auto& entry : fs::directory_iterator(fs::u8path(qm::ExportLogFolder()))) {
            for (const auto& line : Lines(qmtest::ReadFile(entry.path()))) lines.push_back(line);
        }
        return lines;
    }

    RunRecorder m_recorder;
    qmtest::TempFolder m_dest;
};

TEST_F(ExportRun, TickedFoldersAreWrittenBelowTheDestinationAndReset) {
    PutMessages("Store\\Inbox", 3, "In");
    PutMessages("Store\\Inbox\\Projects", 2, "Proj");
    PutMessages("Store\\Sent", 1, "Sent");
    auto session = Session();
    Tick(*session, "Store\\Inbox\\", true);  // Projects comes with it; never opened before
    m_recorder.answerYes = true;
    // Yes to the closing question, so the destination is opened and "explore" is recorded.
    Run(*session);

    // Store\Sent was never ticked, so no folder is made for it.
    EXPECT_EQ(FilesIn(m_dest.Join("Store\\Inbox")), 3);
    EXPECT_EQ(FilesIn(m_dest.Join("Store\\Inbox\\Projects")), 2);
    EXPECT_EQ(FilesIn(m_dest.Join("Store\\Sent")), -1);
    // 3 from Inbox plus 2 from Projects.
    EXPECT_EQ(session->MailExportedCount(), 5);
    EXPECT_FALSE(session->Cancel());

    // The frames number the folders of the run, the subfolder included: 1/2, then 2/2.
    const std::vector<std::string> display = {
        "caption Retrieving messages for folder Inbox",
        "frame 1/2 - Store\\Inbox\\ | Store\\Inbox\\",
        "caption Retrieving messages for folder Projects",
        "frame 2/2 - Store\\Inbox\\Projects\\ | Store\\Inbox\\Projects\\",
        "status 1 Exported 5 messages",
        "ask Export result! Exported 5 messages. Do you want to open the folder of the exported messages?" + LogSentence(),
        "explore " + m_dest.Text(),
    };
    EXPECT_EQ(m_recorder.display, display);
    // The observer's events are counted by kind: one save per message, one iteration and one
    // untick per folder.
    int saved = 0, iterations = 0, unticks = 0;
    for (const auto& e : m_recorder.events) {
        saved += e.rfind("MailItemSaved", 0) == 0;
        iterations += e == "Iterate";
        unticks += e == "RemoveCheck";
    }
    EXPECT_EQ(saved, 5);
    EXPECT_EQ(iterations, 2);
    EXPECT_EQ(unticks, 2);
    // After the run each folder is unticked and holds no loaded messages.
    for (const char* path : {"Store\\Inbox\\", "Store\\Inbox\\Projects\\"}) {
        auto folder = qmtest::FindFolder(*session, path);
        EXPECT_FALSE(folder->SelectedForExport());
        EXPECT_EQ(folder->TotalItemsRefreshed(), 0);
        EXPECT_EQ(folder->MailItems()->Count(), 0);
    }

    // One line per message, 5 in all.
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 5u);
    // Path, result, subject, sent, received, sender, recipients, sender's
    // address, recipients' addresses.
    for (const std::string& line : lines) {
        const std::vector<std::string> fields = Fields(line);
        // There are at least nine fields, since the recipients' "; " splits them further.
        ASSERT_GE(fields.size(), 9u) << line;
        EXPECT_TRUE(qm::FileExists(fields[0])) << line;
        EXPECT_EQ(fields[1], "True");
        // The file's name is the subject plus ".html", from the "%SUBJECT%" template and the HTML
        // format.
        EXPECT_EQ(fields[0].substr(fields[0].find_last_of('\\') + 1), fields[2] + ".html");
        EXPECT_EQ(fields[5], "Ann Example");
        // The recipients are checked as text at the end of the line, because Fields splits them at
        // each ";".
        const std::string tail = ";Bob; carol@example.org; Dee, Dee;ann@example.com;bob@example.org; carol@example.org; dee@example.org";
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    }
}

// A message whose file cannot be written gets a "False" line with no path and is left out of the
// count, while the messages after it are still saved.
TEST_F(ExportRun, FailuresInTheMiddleOfAFolderAreLoggedAndNotCounted) {
    PutMessages("Store\\Inbox", 4, "M");
    auto session = Session();
    Tick(*session, "Store\\Inbox\\", false);
    // Messages 2 and 4 find a folder where their file would go.
    for (const char* taken : {"Store\\Inbox\\M 2.html", "Store\\Inbox\\M 4.html"}) qm::CreateFolderTree(m_dest.Join(taken));
    Run(*session);

    std::vector<std::string> results;
    for (const std::string& line : LogLines()) {
        const std::vector<std::string> fields = Fields(line);
        // Each entry reads subject, result, then "file" when the line has a path or "-" when it
        // has none.
        results.push_back(fields[2] + " " + fields[1] + (fields[0].empty() ? " -" : " file"));
    }
    // The store gives the messages oldest first.
    EXPECT_EQ(results, (std::vector<std::string>{"M 1 True file", "M 2 False -", "M 3 True file", "M 4 False -"}));
    // Only the two written messages count, and the closing question gives the same number.
    EXPECT_EQ(session->MailExportedCount(), 2);
    EXPECT_EQ(m_recorder.display.back(),
              "ask Export result! Exported 2 messages. Do you want to open the folder of the exported messages?" +
                  LogSentence());
}

// Deletion asked for, over a disk store that also holds a saved Outlook
// message and an Outlook data file: the disk store's .eml message moves
// into Deleted Items; the .msg file and the data file's message are saved
// and counted like any other, stay where they are, and the user is told.
TEST_F(ExportRun, MessagesOfReadOnlyStoresAreSavedAndKeptAndTheUserIsTold) {
    // The test needs two shared samples, an Outlook data file and a saved Outlook message, and is
    // skipped when either is absent.
    const fs::path sample = fs::path(QM_SHARED_DIR) / "testdata" / "pst" / "pstsdk" / "sample1.pst";
    const fs::path saved = fs::path(QM_SHARED_DIR) / "testdata" / "msg" / "tika" / "testMSG.msg";
    if (!fs::exists(sample) || !fs::exists(saved)) GTEST_SKIP() << "the shared sample files are not there";
    // The data file is copied beside the disk store, and its bytes are kept to show afterwards
    // that the run left it unchanged.
    const std::string file = m_temp.Join("sample1.pst");
    qmtest::WriteFile(fs::u8path(file), qmtest::ReadFile(sample));
    const std::string before = qmtest::ReadFile(fs::u8path(file));
    PutMessages("Store\\Inbox", 1, "Disk");
    // The saved message goes into the disk store's Inbox folder, so it is exported with that
    // folder.
    const std::string msgFile = m_temp.Join("Store\\Inbox\\saved.msg");
    qmtest::WriteFile(fs::u8path(msgFile), qmtest::ReadFile(saved));
    const std::string msgBefore = qmtest::ReadFile(fs::u8path(msgFile));
    auto session = Session();
    Tick(*session, "Store\\Inbox\\", false);
    Tick(*session, "sample1\\Sample1\\", false);
    // The first flag asks for deletion; the format is .msg and no header is written.
    session->Export(m_dest.Text(), "%SUBJECT%", kMailFormatMsg, true, false, kHeaderNone, "");

    // The disk store's message, the saved .msg and the data file's message make 3.
    EXPECT_EQ(session->MailExportedCount(), 3);
    // The disk message and the .msg file both land in the destination's Store\Inbox.
    EXPECT_EQ(FilesIn(m_dest.Join("Store\\Inbox")), 2);
    EXPECT_EQ(FilesIn(m_dest.Join("sample1\\Sample1")), 1);
    // Only the disk message moves into Deleted Items.
    EXPECT_EQ(FilesIn(m_temp.Join("Store\\Deleted Items")), 1);
    EXPECT_EQ(qmtest::ReadFile(fs::u8path(file)), before);
    EXPECT_EQ(qmtest::ReadFile(fs::u8path(msgFile)), msgBefore);
    int savedEvents = 0;
    for (const auto& e : m_recorder.events) savedEvents += e.rfind("MailItemSaved", 0) == 0;
    EXPECT_EQ(savedEvents, 3);
    for (const std::string& line : LogLines()) EXPECT_EQ(Fields(line)[1], "True") << line;
    // The last three things shown are the note on the two kept messages, the status count and the
    // closing question.
    const std::vector<std::string> closing(m_recorder.display.end() - 3, m_recorder.display.end());
    EXPECT_EQ(closing, (std::vector<std::string>{
                           "inform " + qm::ProductName() +
                               ": 2 messages were exported but not deleted: Outlook data files (.pst, .ost) and saved "
                               "Outlook messages (.msg) are only read, never changed.",
                           "status 1 Exported 3 messages",
                           "ask Export result! Exported 3 messages. Do you want to open the folder of the exported messages?" +
                               LogSentence()}));
}

// A data file whose message has three attachments, the middle one damaged
// (a byte of its first data block changed, so that the block fails its
// CRC): the message is saved with the other two, and its log line says
// what was left out and why.
TEST_F(ExportRun, AMessageWithADamagedAttachmentIsSavedWithTheOthersAndTheLogNamesIt) {
    const fs::path sample = fs::path(QM_SHARED_DIR) / "testdata" / "pst" / "aspose-net" / "Outlook__Outlook.pst";
    if (!fs::exists(sample)) GTEST_SKIP() << "the shared sample files are not there";
    // The sample is read whole, so its bytes can be changed before it is written into the profile.
    std::string bytes = qmtest::ReadFile(sample);
    {
        // The attachment's first bytes as the file keeps them (encoded).
        auto store = qm::OpenStore(sample.string());
        std::shared_ptr<qm::MailMessage> message;
        // Only the root's direct folders are searched, and Items counts from 1.
        for (const auto& folder : store->RootFolder()->Folders()) {
            const auto items = folder->Items();
            for (int i = 1; i <= items->Count(); ++i)
                if (items->Item(i)->Subject() == "Multiple attachments") message = items->Item(i);
        }
        ASSERT_TRUE(message);
        const qm::msgfile::MsgContent content = message->Content();
        ASSERT_EQ(content.attachments.size(), 3u);
        ASSERT_EQ(content.attachments[1].fileName, "Sunset.jpg");
        // The first 64 bytes of the middle attachment are run through the file's permutation, so
        // they match the file's raw bytes.
        qm::pst::Bytes head(content.attachments[1].data.begin(), content.attachments[1].data.begin() + 64);
        qm::pst::CryptBlock(qm::pst::eCrypt::Permute, head.data(), head.size(), 0, true);
        // (The file keeps the picture in a second message too: each copy is changed.)
        const std::string needle(head.begin(), head.end());
        int copies = 0;
        // Each match has its 33rd byte flipped. The search goes on from the next byte, so every
        // copy in the file is changed and counted.
        for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1), ++copies)
            bytes[at + 32] ^= 0x5A;
        ASSERT_GT(copies, 0);
    }
    // The damaged copy is the only one the session sees, as the store "Outlook".
    qmtest::WriteFile(fs::u8path(m_temp.Join("Outlook.pst")), bytes);
    auto session = Session();
    Tick(*session, "Outlook\\Inbox\\", false);
    Run(*session, kMailFormatHtml, kHeaderNone);

    const std::string inbox = m_dest.Join("Outlook\\Inbox\\");
    EXPECT_TRUE(qm::FileExists(inbox + "Multiple attachments.html"));
    // Attachments go into a "<subject> files" folder beside the HTML file; the damaged one is
    // missing from it.
    EXPECT_TRUE(qm::FileExists(inbox + "Multiple attachments files\\text file.txt"));
    EXPECT_TRUE(qm::FileExists(inbox + "Multiple attachments files\\Blue hills.jpg"));
    EXPECT_FALSE(qm::FileExists(inbox + "Multiple attachments files\\Sunset.jpg"));
    bool logged = false;
    for (const std::string& line : LogLines()) {
        const std::vector<std::string> fields = Fields(line);
        ASSERT_GE(fields.size(), 9u) << line;
        // Every message, the damaged one included, still counts as saved.
        EXPECT_EQ(fields[1], "True") << line;
        if (fields[2] != "Multiple attachments") continue;
        logged = true;
        // A tenth field carries the note on what was left out and the block's reason.
        ASSERT_EQ(fields.size(), 10u) << line;
        EXPECT_EQ(fields[9].rfind("Left out: attachment \"Sunset.jpg\": block ", 0), 0u) << line;
        EXPECT_NE(fields[9].find("CRC mismatch"), std::string::npos) << line;
    }
    EXPECT_TRUE(logged);
}

// Each case gets its own store, Store1 to Store3, so earlier runs leave no files in its way; the
// failing case blocks "C 1.html" with a folder. One message gives "message", and so does zero;
// three give "messages".
TEST_F(ExportRun, CountTexts) {
    struct Case {
        int messages, failing;
        const char* status;
        const char* ask;
    };
    const Case cases[] = {
        {1, 0, "status 1 Exported 1 message", "Exported 1 message. Do you"},
        {1, 1, "status 1 Exported 0 message", "Exported 0 message. Do you"},
        {3, 0, "status 1 Exported 3 messages", "Exported 3 messages. Do you"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string store = "Store" + std::to_string(++n);
        PutMessages(store + "\\Inbox", c.messages, "C");
        if (c.failing) qm::CreateFolderTree(m_dest.Join(store + "\\Inbox\\C 1.html"));
        auto session = Session();
        Tick(*session, store + "\\Inbox\\", false);
        // Cleared so that the last two entries are this run's status and question.
        m_recorder.display.clear();
        Run(*session);
        ASSERT_GE(m_recorder.display.size(), 2u);
        EXPECT_EQ(m_recorder.display[m_recorder.display.size() - 2], c.status);
        EXPECT_EQ(m_recorder.display.back().find(std::string("ask Export result! ") + c.ask), 0u) << m_recorder.display.back();
    }
}

TEST_F(ExportRun, CancelStopsBeforeTheNextMessageAndKeepsLaterFolders) {
    PutMessages("Store\\A", 3, "A");
    PutMessages("Store\\B", 2, "B");
    auto session = Session();
    Tick(*session, "Store\\A\\", false);
    Tick(*session, "Store\\B\\", false);
    // The run is cancelled right after its first saved message.
    m_recorder.onSaved = [&] { session->CancelExport(); };
    Run(*session);

    // Only A's first message is written. B is never started, so its folder is not made.
    EXPECT_EQ(session->MailExportedCount(), 1);
    EXPECT_EQ(FilesIn(m_dest.Join("Store\\A")), 1);
    EXPECT_EQ(FilesIn(m_dest.Join("Store\\B")), -1);
    // The cancel flag is off again after the run.
    EXPECT_FALSE(session->Cancel());
    // The folder Cancel cut short keeps its tick and the ticks of the two
    // messages it did not save; the saved one is unticked.
    const auto a = qmtest::FindFolder(*session, "Store\\A\\");
    EXPECT_TRUE(a->SelectedForExport());
    ASSERT_TRUE(a->MailItems());
    int ticked = 0, saved = 0;
    for (const auto& item : *a->MailItems()) {
        ticked += item->SelectedForExport();
        saved += !item->SavedMsgFileName().empty();
        // Each message is either saved or still ticked, never both and never neither.
        EXPECT_NE(item->SelectedForExport(), !item->SavedMsgFileName().empty()) << item->Subject();
    }
    EXPECT_EQ(ticked, 2);
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(qmtest::FindFolder(*session, "Store\\B\\")->SelectedForExport());
    // A cancelled run shows neither the status count nor the closing question.
    for (const std::string& shown : m_recorder.display) {
        EXPECT_NE(shown.rfind("status", 0), 0u) << shown;
        EXPECT_NE(shown.rfind("ask", 0), 0u) << shown;
    }
    EXPECT_EQ(LogLines().size(), 1u);

    // The next run saves what is left: A's two messages and B's.
    m_recorder.onSaved = nullptr;
    // MailExportedCount covers this run only: A's remaining 2 and B's 2.
    Run(*session);
    EXPECT_EQ(session->MailExportedCount(), 4);
    EXPECT_EQ(FilesIn(m_dest.Join("Store\\A")), 3);
    EXPECT_EQ(FilesIn(m_dest.Join("Store\\B")), 2);
    EXPECT_FALSE(a->SelectedForExport());
}

// Folder names are made harmless: ".." becomes "--", the reserved "CON" gets a "_", and the ":"
// and "\" of "C:\Windows" become "-".
TEST_F(ExportRun, FolderNamesNeverLeaveTheDestination) {
    PutMessages("Store\\Inbox", 1, "X");
    PutMessages("Store\\Sent", 1, "Y");
    PutMessages("Store\\Drafts", 1, "Z");
    auto session = Session();
    const struct {
        const char* path;
        const char* name;
        const char* lands;
    } cases[] = {
        {"Store\\Inbox\\", "..", "Store\\--"},
        {"Store\\Sent\\", "CON", "Store\\CON_"},
        {"Store\\Drafts\\", "C:\\Windows", "Store\\C--Windows"},
    };
    for (const auto& c : cases) {
        Tick(*session, c.path, false);
        // The name set after the tick still decides where the files land.
        qmtest::FindFolder(*session, c.path)->SetName(c.name);
    }
    Run(*session);
    for (const auto& c : cases) EXPECT_EQ(FilesIn(m_dest.Join(c.lands)), 1) << c.name;
    int outside = 0;
    // Beside the store's tree, only the export index.
    for (const auto& entry : fs::directory_iterator(fs::u8path(m_dest.Text())))
        outside += entry.path().filename() != "Store" && entry.path().filename() != qm::kExportIndexFileName;
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(m_dest.Text()) / qm::kExportIndexFileName));
}

// The progress window's information label: keeps what it is shown.
class LabelRecorder : public cMessageTarget {
public:
    // captions keeps every caption set, in order; Caption and Text give the last one, or an empty
    // text before any.
    std::string TypeName() const override { return "Label"; }
    std::string Caption() const override { return captions.empty() ? "" : captions.back(); }
    void SetCaption(const std::string& p_sValue) override { captions.push_back(p_sValue); }
    std::string Text() const override { return Caption(); }
    void SetText(const std::string& p_sValue) override { SetCaption(p_sValue); }
    std::string SimpleText() const override { return ""; }
    void SetSimpleText(const std::string&) override {}
    int32_t Style() const override { return 0; }
    void Refresh() override {}
    std::vector<std::string> captions;
};

// Runs the operation by name when Run is called, as the progress window does.
class RunningProgress : public cProgressWindow {
public:
    // Keeps every setting the manager gives it for the test to check, and counts Increment calls.
    // Run calls the named method at once with the stored target, call type and arguments.
    void Show() override {}
    void Unload() override {}
    bool IsOpen() const override { return false; }
    std::shared_ptr<cMessageTarget> lblInfo() override { return label; }
    void Increment() override { ++increments; }
    void SetTargetObject(std::shared_ptr<cInvokable> p_oTarget) override { target = std::move(p_oTarget); }
    void SetProcName(const std::string& p_sName) override { procName = p_sName; }
    void SetCallType(int32_t p_lCallType) override { callType = p_lCallType; }
    void SetArgs(qm::InvokeArgs p_vArgs) override { args = std::move(p_vArgs); }
    void SetCancelMethod(const std::string& p_sName) override { cancelMethod = p_sName; }
    void SetItemsCount(int32_t p_lCount) override { itemsCount = p_lCount; }
    void Run(HWND) override { InvokeByName(target, procName, callType, args); }
    void SetCaption(const std::string& p_sText) override { caption = p_sText; }
    void SetInfoFrame(const std::string& p_sCaption, const std::string&) override { frame = p_sCaption; }

    std::shared_ptr<LabelRecorder> label = std::make_shared<LabelRecorder>();
    std::shared_ptr<cInvokable> target;
    std::string procName, cancelMethod, caption, frame;
    int32_t callType = 0, itemsCount = 0, increments = 0;
    qm::InvokeArgs args;
};

// The export dialog as the manager sees it during a run: only its
// "Skip messages already saved here" box counts here.
class SkipDialog : public cExportDialogWindow {
public:
    // Reports itself open and answers SkipExported from skip; every other call does nothing.
    void Show() override {}
    void Unload() override {}
    bool IsOpen() const override { return true; }
    void SetObserver(cExportDialogEvents*) override {}
    bool SkipExported() const override { return skip; }
    bool skip = false;
};

// With the dialog's box ticked, a run leaves alone what the destination's
// index holds as saved there, and its end gives both counts; unticked,
// every ticked message is saved again.
TEST_F(ExportRun, TheDialogsSkipOptionLeavesWhatIsSavedAlone) {
    PutMessages("Store\\Inbox", 2, "M");
    cAppMgr mgr;
    auto session = std::make_shared<cPackrat>(Profile());
    session->Refresh();
    mgr.SetPackrat(session);
    mgr.SetfRefreshing(std::make_shared<RunningProgress>());
    auto log = std::make_shared<std::vector<std::string>>();
    mgr.SetfMain(std::make_shared<qmtest::RecordingMain>(log));
    auto dialog = std::make_shared<SkipDialog>();
    mgr.SetfExportDialog(dialog);
    const struct {
        bool skip;
        const char* result;
        int files;  // in the destination's Inbox afterwards
    } runs[] = {
        {true, "2 exported, 0 already saved", 2},
        {true, "0 exported, 2 already saved", 2},
        {false, "Exported 2 messages", 4},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.result);
        dialog->skip = run.skip;
        log->clear();
        // Every run unticks the folder, so it is ticked again each time.
        Tick(*mgr.Packrat(), "Store\\Inbox\\", false);
        // The closing box is answered No, so nothing is opened.
        qmtest::MessageBoxWatcher boxes(IDNO);
        mgr.Export(m_dest.Text(), "%SUBJECT%", kMailFormatText, false, false, kHeaderNone, "");
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  std::string(run.result) + ". Do you want to open the folder of the exported messages?" + LogSentence());
        // The status panel shows the same count text as the box.
        EXPECT_EQ(log->back(), std::string("main SetStatusPanelText 1 ") + run.result);
        EXPECT_EQ(FilesIn(m_dest.Join("Store\\Inbox")), run.files);
        EXPECT_FALSE(qmtest::FindFolder(*mgr.Packrat(), "Store\\Inbox\\")->SelectedForExport());
    }
    mgr.Terminate();
}

// A program folder where logs cannot be written (Program Files for a user)
// sends them to the user's own application data; the end says where.
TEST_F(ExportRun, LogsGoToTheUsersOwnFolderWhenTheProgramFolderCannotTakeThem) {
    // An existing log folder beside the program is moved aside first. Restore's destructor puts it
    // back, and it also runs when an assertion ends the test early.
    const fs::path beside = fs::u8path(qm::ProgramFolder()) / "ExportLogs";
    const fs::path kept = fs::u8path(qm::ProgramFolder()) / "ExportLogs.kept-by-test";
    fs::remove_all(kept);
    if (fs::exists(beside)) fs::rename(beside, kept);
    struct Restore {
        fs::path beside, kept;
        ~Restore() {
            std::error_code error;
            fs::remove_all(beside, error);
            if (fs::exists(kept)) fs::rename(kept, beside, error);
        }
    } restore{beside, kept};
    // A file with the log folder's name keeps the folder from being made there.
    qmtest::WriteFile(beside, "a file where the log folder would go");

    // ExportLogFolder must now give the folder below the user's application data.
    const std::string own = qm::SpecialFolderPath(0x1C) + "\\Quillmark\\ExportLogs\\";
    EXPECT_EQ(qm::ExportLogFolder(), own);
    // Old logs there are removed, so LogLines reads only this run's lines.
    qm::DeleteFilesMatching(own + "*.txt");
    PutMessages("Store\\Inbox", 2, "In");
    auto session = Session();
    Tick(*session, "Store\\Inbox\\", false);
    Run(*session);
    EXPECT_EQ(session->MailExportedCount(), 2);
    EXPECT_EQ(LogLines().size(), 2u);
    ASSERT_FALSE(m_recorder.display.empty());
    // The shown path has no trailing backslash.
    EXPECT_NE(m_recorder.display.back().find("The export log is in \"" + own.substr(0, own.size() - 1) + "\"."),
              std::string::npos)
        << m_recorder.display.back();
}

// A destination that cannot be made, or whose export index cannot be
// written, stops the run before its first message with its reason, which
// the manager shows in the error box after the progress window.
TEST_F(ExportRun, ADestinationThatCannotBeMadeIsReported) {
    PutMessages("Store\\Inbox", 1, "M");
    // A file named "taken" means "taken\below" cannot be made.
    qmtest::WriteFile(fs::u8path(m_dest.Join("taken")), "a file, no folder");
    // A folder with the index's name means the index cannot be written.
    fs::create_directories(fs::u8path(m_dest.Join("indexed")) / qm::kExportIndexFileName);
    const struct {
        const char* name;
        std::string destination;
        std::string says;
    } cases[] = {
        {"a file where a folder must go", m_dest.Join("taken\\below"), "Path not found: " + m_dest.Join("taken\\below")},
        {"a folder where the index must go", m_dest.Join("indexed"),
         "The export index \"" + m_dest.Join("indexed") + "\\" + qm::kExportIndexFileName + "\" cannot be written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cAppMgr mgr;
        auto session = std::make_shared<cPackrat>(Profile());
        session->Refresh();
        mgr.SetPackrat(session);
        mgr.SetfRefreshing(std::make_shared<frmRefreshing>());  // the real window, which reports
        mgr.SetfMain(std::make_shared<qmtest::RecordingMain>(std::make_shared<std::vector<std::string>>()));
        Tick(*mgr.Packrat(), "Store\\Inbox\\", false);
        {
            qmtest::MessageBoxWatcher boxes(IDOK);
            mgr.Export(c.destination, "%SUBJECT%", kMailFormatText, false, false, kHeaderNone, "");
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].title, "An error has ocurred");
            EXPECT_NE(boxes.Boxes()[0].text.find(c.says), std::string::npos) << boxes.Boxes()[0].text;
        }
        // The check comes before any message: nothing is counted and no message folder is made.
        EXPECT_EQ(mgr.Packrat()->MailExportedCount(), 0);
        EXPECT_EQ(FilesIn(c.destination + "\\Store\\Inbox"), -1) << "a folder was made for the messages";
        mgr.Terminate();
    }
}

TEST_F(ExportRun, TheManagerStartsTheRunUnderTheProgressWindow) {
    PutMessages("Store\\Inbox", 2, "M");
    PutMessages("Store\\Sent", 1, "S");
    cAppMgr mgr;
    auto session = std::make_shared<cPackrat>(Profile());
    session->Refresh();  // before the manager hears it: it would show its status texts in boxes
    mgr.SetPackrat(session);
    auto progress = std::make_shared<RunningProgress>();
    mgr.SetfRefreshing(progress);
    auto log = std::make_shared<std::vector<std::string>>();
    mgr.SetfMain(std::make_shared<qmtest::RecordingMain>(log));
    // "\"M\"" is the black list, passed on as it is to the run.
    const auto exportAll = [&] {
        mgr.Export(m_dest.Text(), "%SUBJECT%", kMailFormatText, false, false, kHeaderNone, "\"M\"");
    };
    {
        // With nothing ticked, only an OK box is shown and the progress window is never given a
        // method to run.
        qmtest::MessageBoxWatcher boxes(IDOK);
        exportAll();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, "Attention");
        EXPECT_EQ(boxes.Boxes()[0].text, "No message selected for export");
        EXPECT_EQ(boxes.Boxes()[0].buttons, std::vector<int>{IDOK});
    }
    EXPECT_TRUE(progress->procName.empty());

    Tick(*mgr.Packrat(), "Store\\Inbox\\", false);
    Tick(*mgr.Packrat(), "Store\\Sent\\", false);
    {
        qmtest::MessageBoxWatcher boxes(IDNO);
        exportAll();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, "Export result!");
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "Exported 3 messages. Do you want to open the folder of the exported messages?" + LogSentence());
        EXPECT_EQ(boxes.Boxes()[0].buttons, (std::vector<int>{IDYES, IDNO}));
    }
    // The progress window gets the method name, call type, cancel method and the same arguments as
    // Export. The item count is the number of ticked folders.
    EXPECT_EQ(progress->procName, "Export");
    EXPECT_EQ(progress->callType, 1);
    EXPECT_EQ(progress->cancelMethod, "CancelExport");
    EXPECT_EQ(progress->itemsCount, 2);
    EXPECT_EQ(progress->args, (qm::InvokeArgs{m_dest.Text(), "%SUBJECT%", int32_t(kMailFormatText), false, false,
                                              int32_t(kHeaderNone), "\"M\""}));
    // One increment per folder.
    EXPECT_EQ(progress->increments, 2);
    // The last folder's caption and frame are what remain.
    EXPECT_EQ(progress->caption, "Retrieving messages for folder Sent");
    EXPECT_EQ(progress->frame, "2/2 - Store\\Sent\\");
    // The label shows each message's subject as it is saved.
    EXPECT_EQ(progress->label->captions, (std::vector<std::string>{"M 1", "M 2", "S 1"}));
    // The main window is told twice to clear a node's check, once for each ticked folder, and then
    // shows the status count.
    EXPECT_EQ(*log, (std::vector<std::string>{"main SetNodeChecked 0 false", "main SetNodeChecked 0 false",
                                              "main SetStatusPanelText 1 Exported 3 messages"}));
    // The black-listed "M" went out of the names.
    EXPECT_TRUE(qm::FileExists(m_dest.Join("Store\\Inbox\\ 1.txt")) || qm::FileExists(m_dest.Join("Store\\Inbox\\1.txt")));
    // The manager is shut down before the next test.
    mgr.Terminate();
}

}  // namespace
