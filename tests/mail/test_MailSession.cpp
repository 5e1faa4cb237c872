// The mail session: logging on, the folder tree read from every store, what
// the reading announces, how it survives failures, the export tick cascade,
// and what releasing the session cleans up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "mail/MailDates.h"
#include "mail/cOutlookHelper.h"
#include "mail/cPackrat.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"
#include "tests/app/SettingsGuard.h"
#include "tests/mail/MailModelFixture.h"
#include "tests/support/Json.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/SampleOracle.h"

namespace {

using qmtest::FindFolder;
using qmtest::SessionRecorder;

// The sample directory is converted to Windows path form so it matches the paths the model
// reports.
const std::string kSamples = qmtest::WindowsPath(QM_SAMPLES_DIR);

// Paths collects each folder's Path in iteration order, so whole trees and collections can be
// compared as one list.
std::vector<std::string> Paths(const cFolders& p_oFolders) {
    std::vector<std::string> paths;
    for (const auto& folder : p_oFolders) paths.push_back(folder->Path());
    return paths;
}

// ---- The sample profile -------------------------------------------------

class SampleSession : public ::testing::Test {
protected:
    // The observer is attached before Refresh so that every announcement is recorded. The handler
    // stores the child count each folder has at the moment it is announced.
    void SetUp() override {
        packrat = std::make_shared<cPackrat>(kSamples + "\\profile");
        packrat->SetObserver(&recorder);
        recorder.onFolderAdded = [this](const std::shared_ptr<cFolder>& p_oFolder, const std::string&) {
            // Announced before its own children are read.
            childrenWhenAnnounced.push_back(p_oFolder->Folders()->Count());
        };
        packrat->Refresh();
    }

    std::shared_ptr<cPackrat> packrat;
    SessionRecorder recorder;
    std::vector<int32_t> childrenWhenAnnounced;
};

// Folders holds only the store roots. AllFolders holds every folder depth-first: each store, then
// its subtree, with each parent before its children.
TEST_F(SampleSession, ReadsEveryStoreInReadingOrder) {
    EXPECT_EQ(Paths(*packrat->Folders()),
              (std::vector<std::string>{"Archive\\", "Local Folders\\", "Personal Folders\\"}));
    EXPECT_EQ(Paths(*packrat->AllFolders()),
              (std::vector<std::string>{"Archive\\", "Archive\\Inbox\\", "Archive\\Old Projects\\",
                                        "Local Folders\\", "Local Folders\\Inbox\\",
                                        "Local Folders\\Inbox\\Receipts\\", "Local Folders\\Sent\\",
                                        "Personal Folders\\", "Personal Folders\\Deleted Items\\",
                                        "Personal Folders\\Empty Folder\\", "Personal Folders\\Inbox\\",
                                        "Personal Folders\\Inbox\\Projects\\",
                                        "Personal Folders\\Inbox\\Projects\\2008\\", "Personal Folders\\Sent Items\\"}));
    // Refresh announces one "Message Refreshing", then one FolderAdded for each non-root folder,
    // named by its path inside the store. Roots are not announced.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"Message Refreshing", "FolderAdded \\Inbox", "FolderAdded \\Old Projects",
                                        "FolderAdded \\Inbox", "FolderAdded \\Inbox\\Receipts", "FolderAdded \\Sent",
                                        "FolderAdded \\Deleted Items", "FolderAdded \\Empty Folder",
                                        "FolderAdded \\Inbox", "FolderAdded \\Inbox\\Projects",
                                        "FolderAdded \\Inbox\\Projects\\2008", "FolderAdded \\Sent Items"}));
    // The 14 folders include 3 roots, leaving 11 announcements. Every one of them came while the
    // folder still had no children.
    EXPECT_EQ(childrenWhenAnnounced, std::vector<int32_t>(11, 0));
}

TEST_F(SampleSession, TreeLinksAndKeys) {
    const auto& all = *packrat->AllFolders();
    for (const auto& folder : all) {
        SCOPED_TRACE(folder->Path());
        EXPECT_EQ(folder->Label(), folder->Name());
        EXPECT_EQ(folder->Name(), folder->RFolder()->Name());
        EXPECT_EQ(folder->EntryID(), folder->RFolder()->EntryID());
        // The same object under its key, also when asked in other letter case.
        std::string lower = folder->EntryID();
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_NE(lower, folder->EntryID());
        EXPECT_EQ(all.Item(lower), folder);
        // Every folder is in its parent's Folders (a root in the session's).
        const auto parent = folder->Parent();
        // Each folder's parent is taken from its Parent link, falling back to the session's
        // Folders for roots. The folder must be found in that collection under its own EntryID.
        const auto& siblings = parent ? *parent->Folders() : *packrat->Folders();
        EXPECT_EQ(siblings.Item(folder->EntryID()), folder);
    }
    // The folders announced are the folders kept.
    for (const auto& announced : recorder.added) EXPECT_EQ(all.Item(announced->EntryID()), announced);
    const auto projects = FindFolder(*packrat, "Personal Folders\\Inbox\\Projects\\");
    ASSERT_TRUE(projects);
    // Projects sits two levels below Personal Folders, the third root in reading order.
    EXPECT_EQ(projects->Parent()->Parent(), packrat->Folders()->Item(3));
    EXPECT_EQ(Paths(*projects->Folders()), std::vector<std::string>{"Personal Folders\\Inbox\\Projects\\2008\\"});
}

// Every sample message loaded through the model agrees with the oracle the
// sample generator wrote.
TEST_F(SampleSession, LoadsEveryFolderAsTheOracleSays) {
    const auto oracle = qmtest::ParseJson(qmtest::ReadFile(std::filesystem::u8path(kSamples + "\\expected.json")));
    std::map<std::string, const qmtest::JsonValue*> byFile;
    // Oracle messages are indexed by OracleKey so that each loaded record can find its expected
    // values.
    for (const auto& message : oracle["messages"].items) byFile[qmtest::OracleKey(message)] = &message;
    const std::string prefix = kSamples + "\\profile\\";

    size_t loaded = 0;
    for (const auto& folder : *packrat->AllFolders()) {
        SCOPED_TRACE(folder->Path());
        folder->RefreshMailItems();
        EXPECT_EQ(folder->TotalItemsRefreshed(), folder->MailItems()->Count());
        std::optional<int64_t> previous;
        for (const auto& record : *folder->MailItems()) {
            // The record's file path relative to the profile, together with its transport headers,
            // gives the key under which the oracle lists it.
            const std::string file = qmtest::ReaderKey(oracle, record->OutlookMailItem()->FilePath().substr(prefix.size()),
                                                       record->OutlookMailItem()->Fields(qm::kTagTransportHeaders));
            SCOPED_TRACE(file);
            ASSERT_TRUE(byFile.count(file));
            const auto& expected = *byFile[file];
            ++loaded;
            EXPECT_EQ(record->Subject(), expected["subject"].text);
            EXPECT_EQ(record->FromEmail(), expected["from"]["address"].text);
            // The expected recipient texts are rebuilt from the oracle. The To, Cc and Bcc entries
            // are taken in that order and joined with "; ", with the address used where a name is
            // empty.
            std::string names, addresses;
            for (const char* list : {"to", "cc", "bcc"}) {
                for (const auto& r : expected[list].items) {
                    // The comma operator appends the separator to both lists in one statement.
                    if (!names.empty()) names += "; ", addresses += "; ";
                    names += r["name"].text.empty() ? r["address"].text : r["name"].text;
                    addresses += r["address"].text;
                }
            }
            EXPECT_EQ(record->Recipients(), names);
            EXPECT_EQ(record->RecipientsEmails(), addresses);
            // The first recipient is the text before the first ';' of the address list. When all
            // three lists are empty, it is the placeholder instead.
            EXPECT_EQ(record->FirstRecipientEmail(),
                      expected["to"].items.empty() && expected["cc"].items.empty() && expected["bcc"].items.empty()
                          ? std::string(kNoRecipientAddress)
                          : addresses.substr(0, addresses.find(';')));
            // A message without a Date field was sent when it arrived.
            const auto& sent = expected["date"].IsNull() ? expected["received"] : expected["date"];
            ASSERT_FALSE(sent.IsNull());
            EXPECT_EQ(qm::ParseLocalDateText(record->DeliveryTime()), sent.Integer());
            // Loaded in received order.
            const auto received = qm::ParseLocalDateText(record->ReceivedTime());
            ASSERT_TRUE(received.has_value()) << record->ReceivedTime();
            if (!expected["received"].IsNull()) {
                EXPECT_EQ(received, expected["received"].Integer());
            }
            // Each received time must be no earlier than the previous record's within the same
            // folder.
            if (previous) {
                EXPECT_LE(*previous, *received);
            }
            previous = received;
        }
    }
    // The total number of records loaded across all folders must equal the number of oracle
    // messages.
    EXPECT_EQ(loaded, oracle["messages"].items.size());
}

// ---- Written profiles ---------------------------------------------------

class Session : public qmtest::SessionFixture {};

// Stands in for a store library that fails, or lists one folder twice.
class cSeamPackrat : public cPackrat {
public:
    using cPackrat::cPackrat;
    // The onChildren hook receives the folder and the child list the store returned. It may change
    // that list in place or throw.
    std::function<void(qm::MailFolder&, std::vector<std::shared_ptr<qm::MailFolder>>&)> onChildren;

protected:
    // The override lets the base class list the children first, then gives the hook a chance to
    // alter or refuse the result before the session uses it.
    std::vector<std::shared_ptr<qm::MailFolder>> StoreChildFolders(qm::MailFolder& p_oFolder) override {
        auto children = cPackrat::StoreChildFolders(p_oFolder);
        if (onChildren) onChildren(p_oFolder, children);
        return children;
    }
};

TEST_F(Session, TwoStoresWithNestedFolders) {
    MakeFolder("Mail One");
    MakeFolder("Mail Two\\A\\B");
    SessionRecorder recorder;
    cPackrat packrat(Profile());
    packrat.SetObserver(&recorder);
    packrat.Refresh();
    EXPECT_EQ(packrat.Folders()->Count(), 2);
    EXPECT_EQ(Paths(*packrat.AllFolders()),
              (std::vector<std::string>{"Mail One\\", "Mail Two\\", "Mail Two\\A\\", "Mail Two\\A\\B\\"}));
    // Mail One has no subfolders, so only Mail Two's A and A\B are announced.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"Message Refreshing", "FolderAdded \\A", "FolderAdded \\A\\B"}));

    // A second Refresh drops the folders read before.
    const auto before = packrat.AllFolders()->Item(1);
    packrat.Refresh();
    EXPECT_EQ(packrat.AllFolders()->Count(), 4);
    EXPECT_NE(packrat.AllFolders()->Item(1), before);
}

// Data files are all "Personal Folders": stores of one name are told apart
// by their files, in the tree and in the export folders made from it.
TEST_F(Session, StoresOfOneNameAreToldApartByTheirFiles) {
    const std::filesystem::path samples = std::filesystem::path(QM_SHARED_DIR) / "testdata" / "pst";
    // The test is skipped rather than failed when the shared data files are absent.
    if (!std::filesystem::exists(samples)) GTEST_SKIP() << "no shared test data";
    const std::filesystem::path profile = std::filesystem::u8path(Profile());
    std::filesystem::copy_file(samples / "pstsdk" / "test_unicode.pst", profile / "2019.pst");
    std::filesystem::copy_file(samples / "aspose-net" / "Outlook__PersonalStorage.pst", profile / "archive.pst");
    std::filesystem::copy_file(samples / "pstsdk" / "sample1.pst", profile / "sample1.pst");
    MakeFolder("Personal Folders Two");
    MakeFolder("Personal folders");  // mail on disk, named by its folder
    cPackrat packrat(Profile());
    packrat.Refresh();
    std::vector<std::string> names;
    for (const auto& folder : *packrat.Folders()) names.push_back(folder->Name());
    std::sort(names.begin(), names.end());
    // "Personal Folders" and "Personal folders" are one name to Windows.
    EXPECT_EQ(names, (std::vector<std::string>{"Personal Folders (2019.pst)", "Personal Folders Two", "Personal folders",
                                               "Personal folders (archive.pst)", "sample1"}));
    for (const auto& folder : *packrat.AllFolders()) {
        if (folder->Parent()) continue;
        // Every root's Path is its distinguishing Name plus a backslash, so export folders built
        // from paths do not collide.
        EXPECT_EQ(folder->Path(), folder->Name() + "\\");
    }
}

// The user's profile is the program's setting; without it, "Quillmark Mail"
// in the user's documents.
TEST_F(Session, TheUsersProfileIsTheSettingOrQuillmarkMailInDocuments) {
    MakeFolder("Mail One");
    qmtest::SettingsSectionGuard setting("Profile");
    // Without a Folder value, the profile is "Quillmark Mail" under the documents folder. Once the
    // value is set, that path is used, and a new helper opens exactly its one store.
    EXPECT_EQ(ProfileFolder(), qm::SpecialFolderPath(qm::kSpecialFolderDocuments) + "\\Quillmark Mail");
    setting.Set("Folder", Profile());
    EXPECT_EQ(ProfileFolder(), Profile());
    cOutlookHelper helper;
    ASSERT_EQ(helper.RDOSession()->Stores().size(), 1u);
    EXPECT_EQ(helper.RDOSession()->Stores()[0]->Name(), "Mail One");
}

TEST_F(Session, FailureInTheThirdStoreKeepsWhatWasRead) {
    // Four stores are made, and S3 has two children, A and B. The seam breaks the reading inside
    // S3, after A has been added.
    for (const char* folder : {"S1\\Inbox", "S2\\Inbox\\Sub", "S3\\A", "S3\\B", "S4\\Inbox"}) MakeFolder(folder);
    struct Case {
        const char* what;
        std::function<void(qm::MailFolder&, std::vector<std::shared_ptr<qm::MailFolder>>&)> seam;
        std::string box;
    } cases[] = {
        {"the store fails while A's children are listed",
         [](qm::MailFolder& p_oFolder, auto&) {
             // The throw happens when A's own children are listed, so A is already in the tree
             // when the reading stops.
             if (p_oFolder.Name() == "A") throw cError(53, "MailStore", "The folder cannot be read.");
         },
         "Error 53 (The folder cannot be read.)"},
        {"the store lists A twice",
         [](qm::MailFolder& p_oFolder, std::vector<std::shared_ptr<qm::MailFolder>>& p_children) {
             // A copy of the first child is inserted right after it, so adding A a second time
             // hits a taken key with error 457.
             if (p_oFolder.Name() == "S3") p_children.insert(p_children.begin() + 1, p_children.front());
         },
         "Error 457 (This key is already associated with an element of this collection)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmtest::MessageBoxWatcher boxes;
        cSeamPackrat packrat(Profile());
        packrat.onChildren = c.seam;
        // Refresh does not throw for either failure. It keeps everything read so far, skips S3's B
        // and all of S4, and shows one OK-only message box titled with the product name.
        ASSERT_NO_THROW(packrat.Refresh());
        EXPECT_EQ(Paths(*packrat.AllFolders()),
                  (std::vector<std::string>{"S1\\", "S1\\Inbox\\", "S2\\", "S2\\Inbox\\", "S2\\Inbox\\Sub\\", "S3\\",
                                            "S3\\A\\"}));
        EXPECT_EQ(Paths(*packrat.Folders()), (std::vector<std::string>{"S1\\", "S2\\", "S3\\"}));
        EXPECT_EQ(packrat.Folders()->Item(3)->Folders()->Count(), 1);
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, qm::ProductName());
        EXPECT_EQ(shown[0].title, "Quillmark");
        EXPECT_EQ(shown[0].text, c.box);
        EXPECT_EQ(shown[0].buttons, std::vector<int>{IDOK});
    }
}

TEST_F(Session, FolderRemovedWhileTheTreeIsReadIsKeptWithoutChildren) {
    MakeFolder("Store\\Inbox\\Projects\\2008");
    MakeFolder("Store\\Sent Items");
    qmtest::MessageBoxWatcher boxes;
    SessionRecorder recorder;
    cPackrat packrat(Profile());
    packrat.SetObserver(&recorder);
    // The handler deletes Inbox on disk as soon as Inbox is announced. Since the announcement
    // comes before its children are listed, Projects and 2008 are never read.
    recorder.onFolderAdded = [&](const std::shared_ptr<cFolder>&, const std::string& p_sFolder) {
        if (p_sFolder == "\\Inbox") std::filesystem::remove_all(std::filesystem::u8path(m_temp.Join("Store\\Inbox")));
    };
    packrat.Refresh();
    EXPECT_EQ(Paths(*packrat.AllFolders()),
              (std::vector<std::string>{"Store\\", "Store\\Inbox\\", "Store\\Sent Items\\"}));
    // A folder vanishing during the read is not reported; reading simply continues with Sent
    // Items.
    EXPECT_TRUE(boxes.Boxes().empty());
    // Its messages are simply none.
    const auto inbox = FindFolder(packrat, "Store\\Inbox\\");
    ASSERT_NO_THROW(inbox->RefreshMailItems());
    EXPECT_EQ(inbox->MailItems()->Count(), 0);
}

TEST_F(Session, FailuresOfCreationAndRefreshArePassedOn) {
    try {
        cPackrat packrat(m_temp.Join("no such profile"));
        FAIL() << "logged on to a missing profile";
    } catch (const cError& e) {
        EXPECT_EQ(e.Number(), kErrPackrat);
        EXPECT_EQ(e.Source(), "cPackrat");
        EXPECT_EQ(e.Description().rfind("(8003C000) - Error \r\n", 0), 0u) << e.Description();
        EXPECT_NE(e.Description().find("does not exist."), std::string::npos) << e.Description();
        EXPECT_NE(e.Description().find("Class: cPackrat\r\nMethod: Class_Initialize\r\nLine: 10\r\nNumber: 76\r\n"),
                  std::string::npos)
            << e.Description();
    }

    MakeFolder("Store");
    SessionRecorder recorder;
    // An exception from the observer during Refresh is not turned into a message box. It reaches
    // the caller as kErrPackrat with method Refresh and the underlying number 7.
    recorder.onMessage = [](const std::string&) { throw cError(7, "test", "Out of memory"); };
    cPackrat packrat(Profile());
    packrat.SetObserver(&recorder);
    try {
        packrat.Refresh();
        FAIL() << "the watcher's failure was lost";
    } catch (const cError& e) {
        EXPECT_EQ(e.Number(), kErrPackrat);
        EXPECT_NE(e.Description().find("Class: cPackrat\r\nMethod: Refresh\r\nLine: 10\r\nNumber: 7\r\n"),
                  std::string::npos)
            << e.Description();
    }
}

// ---- Ticks for export -----------------------------------------------------

TEST_F(Session, TickingThroughTheTreeCascadesToFoldersAndLoadedMessages) {
    // Three nested folders hold two messages each, and Other is empty. A and B are loaded, while C
    // stays unloaded until later.
    PutMessages("Store\\A", 2, "A");
    PutMessages("Store\\A\\B", 2, "B");
    PutMessages("Store\\A\\B\\C", 2, "C");
    MakeFolder("Store\\Other");
    auto packrat = Open();
    const auto a = FindFolder(*packrat, "Store\\A\\");
    const auto b = FindFolder(*packrat, "Store\\A\\B\\");
    const auto c = FindFolder(*packrat, "Store\\A\\B\\C\\");
    const auto other = FindFolder(*packrat, "Store\\Other\\");
    a->RefreshMailItems();
    b->RefreshMailItems();  // C stays unloaded

    // The ticks string covers A, B, C and Other in turn. Each entry shows F or f for the folder's
    // own tick, "!" if SelectingForExport is on, then M or m for each loaded message, followed by
    // a space.
    auto ticks = [&] {
        std::string text;
        for (const auto& folder : {a, b, c, other}) {
            text += folder->SelectedForExport() ? "F" : "f";
            text += folder->SelectingForExport() ? "!" : "";
            for (const auto& record : *folder->MailItems()) text += record->SelectedForExport() ? "M" : "m";
            text += " ";
        }
        return text;
    };

    // Without SelectingForExport only the folder's own flag changes.
    a->SetSelectedForExport(true);
    EXPECT_EQ(ticks(), "Fmm fmm f f ");
    a->SetSelectedForExport(false);

    // The tree's tick: every folder below and every loaded message.
    a->SetSelectingForExport(true);
    a->SetSelectedForExport(true);
    a->SetSelectingForExport(false);
    EXPECT_EQ(ticks(), "FMM FMM F f ");

    // Folders ticked before their load yield ticked records.
    c->RefreshMailItems();
    EXPECT_EQ(ticks(), "FMM FMM FMM f ");

    // Unticking a folder in the middle leaves the folder above alone.
    b->SetSelectingForExport(true);
    b->SetSelectedForExport(false);
    b->SetSelectingForExport(false);
    EXPECT_EQ(ticks(), "FMM fmm fmm f ");

    // A ticked message ticks its folder through HasMessagesSelected.
    EXPECT_FALSE(b->HasMessagesSelected());
    // Ticking B's second message alone makes B report messages selected and show its folder tick.
    // The first message stays unticked.
    b->MailItems()->Item(2)->SetSelectedForExport(true);
    EXPECT_TRUE(b->HasMessagesSelected());
    EXPECT_EQ(ticks(), "FMM FmM fmm f ");
}

// ---- The selected folder and the end of the session ----------------------

class ProgressRecorder : public cProgressDisplay {
public:
    // ProgressRecorder records every info text and counts the increments it receives.
    void SetInfoText(const std::string& p_sText) override { texts.push_back(p_sText); }
    void Increment() override { ++steps; }
    std::vector<std::string> texts;
    int steps = 0;
};

TEST_F(Session, TheSelectedFolderShowsItsLoadInTheProgressWindow) {
    PutMessages("Store\\Inbox", 2, "In");
    PutMessages("Store\\Sent", 3, "Out");
    auto packrat = Open();
    ProgressRecorder progress;
    packrat->SetProgressDisplay(&progress);
    const auto inbox = FindFolder(*packrat, "Store\\Inbox\\");
    const auto sent = FindFolder(*packrat, "Store\\Sent\\");

    packrat->SetSelectedFolder(inbox);
    inbox->RefreshMailItems();
    // Loading the selected folder gives one text (the prefix and the message number) and one step
    // per message.
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"In 1", "In 2"}));
    EXPECT_EQ(progress.steps, 2);

    // Another selection: the folder selected before is no longer watched.
    packrat->SetSelectedFolder(sent);
    // Inbox gets a fresh empty collection so the next load reads again. Because Inbox is no longer
    // selected, that load adds no progress and leaves its observer null.
    inbox->SetMailItems(std::make_shared<cMailItems>());
    inbox->RefreshMailItems();
    sent->RefreshMailItems();
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"In 1", "In 2", "Out 1", "Out 2", "Out 3"}));
    EXPECT_EQ(progress.steps, 5);
    EXPECT_EQ(inbox->Observer(), nullptr);

    // Released with the session: a folder kept elsewhere tells nobody.
    packrat.reset();
    EXPECT_EQ(sent->Observer(), nullptr);
}

TEST_F(Session, ReleasingTheSessionClearsTheScratchFolderAndLogsOff) {
    MakeFolder("Store\\Inbox");
    const std::string temp = qm::SpecialFolderPath(qm::kSpecialFolderTemp);
    ASSERT_FALSE(temp.empty());
    // Scratch is Packrat under Temp. Its files should go and its subfolder should stay, while a
    // file placed directly in Temp must survive.
    const std::string scratch = temp + "\\Packrat";
    ASSERT_TRUE(qm::CreateFolderTree(scratch + "\\kept folder"));
    // The process ID makes the kept file's name unique to this test run.
    const std::string keep = temp + "\\quillmark-mail-test-" + std::to_string(GetCurrentProcessId()) + ".txt";
    for (const std::string& file : {scratch + "\\left over.html", scratch + "\\a.txt", keep}) {
        qmtest::WriteFile(std::filesystem::u8path(file), "x");
    }

    auto packrat = Open();
    // The session is held beyond the Packrat object so that its logged-off state can be inspected
    // after release.
    const std::shared_ptr<qm::RDOSession> session = packrat->OutlookHelper()->RDOSession();
    ASSERT_TRUE(session->LoggedOn());
    packrat.reset();

    EXPECT_FALSE(session->LoggedOn());
    EXPECT_TRUE(session->Stores().empty());
    EXPECT_FALSE(qm::FileExists(scratch + "\\left over.html"));
    EXPECT_FALSE(qm::FileExists(scratch + "\\a.txt"));
    EXPECT_TRUE(qm::FolderExists(scratch + "\\kept folder"));
    EXPECT_TRUE(qm::FileExists(keep));
    // The test removes the files it created that the release left in place.
    std::filesystem::remove(std::filesystem::u8path(keep));
    std::filesystem::remove(std::filesystem::u8path(scratch + "\\kept folder"));
}

}  // namespace
