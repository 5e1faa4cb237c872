// Loading a folder's messages on demand: what is asked of the store, when a
// folder is read again, cancelling between messages through the name the
// progress window calls, and what failures do before and after the first
// message.
#include <gtest/gtest.h>

#include "mail/cPackrat.h"
#include "platform/routines/Routines.h"
#include "platform/invoke/Invokable.h"
#include "tests/mail/MailModelFixture.h"

namespace {

using qmtest::FindFolder;
using qmtest::FolderRecorder;

class FolderLoad : public qmtest::SessionFixture {
protected:
    std::shared_ptr<cFolder> Inbox() {
        if (!packrat) packrat = Open();
        return FindFolder(*packrat, "Store\\Inbox\\");
    }
    std::vector<std::string> Subjects(const cFolder& p_oFolder) {
        std::vector<std::string> subjects;
        for (const auto& record : *p_oFolder.MailItems()) subjects.push_back(record->Subject());
        return subjects;
    }
    // Opens a message file so that nobody else can read it.
    HANDLE Lock(const std::string& p_sRelative) {
        HANDLE file = CreateFileW(qm::LongPathW(m_temp.Join(p_sRelative)).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        locks.push_back(file);
        return file;
    }
    void TearDown() override {
        for (HANDLE file : locks) CloseHandle(file);
        packrat.reset();
    }

    std::unique_ptr<cPackrat> packrat;
    std::vector<HANDLE> locks;
};

TEST_F(FolderLoad, AsksForTheListColumnsAndLoadsInReceivedOrder) {
    // File names in one order, received times in another.
    Put("Store\\Inbox\\a.eml", qmtest::Mail("third", "", qmtest::AprilDate(3)));
    Put("Store\\Inbox\\b.eml", qmtest::Mail("first", "", qmtest::AprilDate(1)));
    Put("Store\\Inbox\\c.eml", qmtest::Mail("second", "", qmtest::AprilDate(2)));
    const auto inbox = Inbox();
    FolderRecorder recorder;
    inbox->SetObserver(&recorder);
    inbox->RefreshMailItems();

    EXPECT_EQ(inbox->RFolder()->Items()->GetContentsTable().Columns(),
              (std::vector<uint32_t>{0x0037001E, 0x0C1A001E, 0x0C1F001E, 0x3001001E, 0x0E04001E, 0x0E03001E,
                                     0x0E02001E, 0x0E080003, 0x0E060040, 0x30070040, 0x002A0040, 0x0FFF0102}));
    EXPECT_EQ(Subjects(*inbox), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"+first", "Iterate", "+second", "Iterate", "+third", "Iterate"}));
    EXPECT_EQ(inbox->TotalItemsRefreshed(), 3);
    for (const auto& record : *inbox->MailItems()) {
        EXPECT_EQ(record->EntryID(), record->OutlookMailItem()->EntryID());
        std::string lower = record->EntryID();
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(inbox->MailItems()->Item(lower), record);
        EXPECT_EQ(record->Folder(), inbox);
    }
    // Each record was complete when it was announced.
    for (const auto& record : recorder.records) EXPECT_FALSE(record->ReceivedTime().empty());
}

TEST_F(FolderLoad, ReadsAgainOnlyWhenTheStoreCountChanged) {
    PutMessages("Store\\Inbox", 3);
    const auto inbox = Inbox();
    FolderRecorder recorder;
    inbox->SetObserver(&recorder);
    inbox->RefreshMailItems();
    const auto firstRecord = inbox->MailItems()->Item(1);

    // Same count, other messages: kept as loaded, nothing announced.
    Put("Store\\Inbox\\m02.eml", qmtest::Mail("Replaced", "", qmtest::AprilDate(2)));
    recorder.events.clear();
    inbox->RefreshMailItems();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(inbox->MailItems()->Item(1), firstRecord);
    EXPECT_EQ(Subjects(*inbox), (std::vector<std::string>{"Message 1", "Message 2", "Message 3"}));

    // One more message: everything from the start, in new records.
    Put("Store\\Inbox\\m00.eml", qmtest::Mail("Newest", "", qmtest::AprilDate(20)));
    inbox->RefreshMailItems();
    EXPECT_EQ(Subjects(*inbox), (std::vector<std::string>{"Message 1", "Message 2", "Message 3", "Newest"}));
    EXPECT_NE(inbox->MailItems()->Item(1), firstRecord);
    EXPECT_EQ(inbox->TotalItemsRefreshed(), 4);
    EXPECT_EQ(recorder.Count("Iterate"), 4);

    // A new collection means "not loaded": the same count loads again.
    inbox->SetMailItems(std::make_shared<cMailItems>());
    EXPECT_EQ(inbox->TotalItemsRefreshed(), 0);
    inbox->RefreshMailItems();
    EXPECT_EQ(inbox->MailItems()->Count(), 4);
}

TEST_F(FolderLoad, AnEmptyFolderKeepsWhatItHeld) {
    MakeFolder("Store\\Inbox");
    const auto inbox = Inbox();
    inbox->MailItems()->Add(nullptr, inbox, "E", "E");
    inbox->SetTotalItemsRefreshed(1);
    inbox->RefreshMailItems();
    EXPECT_EQ(inbox->MailItems()->Count(), 1);
    EXPECT_EQ(inbox->TotalItemsRefreshed(), 1);
}

// The progress window's Cancel button calls "CancelRefresh" by name while
// the load lets window messages through; here a posted message does it.
TEST_F(FolderLoad, CancelByNameAfterThreeOfTen) {
    PutMessages("Store\\Inbox", 10);
    const auto inbox = Inbox();
    static std::shared_ptr<cFolder> target;
    target = inbox;
    WNDCLASSW cls{};
    cls.lpszClassName = L"QuillmarkCancelClicker";
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_APP) InvokeByName(target, "CancelRefresh", kCallMethod);
        return DefWindowProcW(h, m, w, l);
    };
    RegisterClassW(&cls);
    HWND clicker = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    ASSERT_TRUE(clicker);

    FolderRecorder recorder;
    recorder.onAdded = [&](const std::shared_ptr<cMailItem>&) {
        if (recorder.records.size() == 3) PostMessageW(clicker, WM_APP, 0, 0);
    };
    inbox->SetObserver(&recorder);
    InvokeByName(inbox, "RefreshMailItems", kCallMethod);
    EXPECT_EQ(Subjects(*inbox), (std::vector<std::string>{"Message 1", "Message 2", "Message 3"}));
    EXPECT_EQ(inbox->TotalItemsRefreshed(), 3);
    EXPECT_EQ(recorder.Count("Iterate"), 3);

    // The flag was cleared: the next click loads all ten from the start.
    recorder.onAdded = nullptr;
    InvokeByName(inbox, "RefreshMailItems", kCallMethod);
    EXPECT_EQ(inbox->MailItems()->Count(), 10);
    EXPECT_EQ(inbox->TotalItemsRefreshed(), 10);
    EXPECT_EQ(inbox->MailItems()->Item(1)->Subject(), "Message 1");

    DestroyWindow(clicker);
    target.reset();
}

// Until the first message is in, a failure ends the load and climbs to the
// caller; the messages loaded before and their count stay.
TEST_F(FolderLoad, FailureBeforeTheFirstMessageIsPassedOn) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* expected;
    } cases[] = {
        {"a message file cannot be read",
         [this] {
             Put("Store\\Inbox\\m09.eml", qmtest::Mail("Locked", "", qmtest::AprilDate(9)));
             Lock("Store\\Inbox\\m09.eml");
         },
         "Class: cFolder\r\nMethod: RefreshMailItems\r\nLine: 50\r\nNumber: 53\r\n"},
        {"the store was closed",
         [this] { packrat->OutlookHelper()->RDOSession()->Logoff(); },
         "Class: cFolder\r\nMethod: RefreshMailItems\r\nLine: 50\r\nNumber: 91\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutMessages("Store\\Inbox", 2);
        packrat.reset();
        const auto inbox = Inbox();
        inbox->RefreshMailItems();
        const auto kept = inbox->MailItems()->Item(1);
        c.spoil();
        try {
            inbox->RefreshMailItems();
            ADD_FAILURE() << "the failure was lost";
        } catch (const cError& e) {
            EXPECT_EQ(e.Number(), kErrFolder);
            EXPECT_EQ(e.Source(), "cFolder");
            EXPECT_EQ(e.Description().rfind("(80041000) - Error \r\n", 0), 0u) << e.Description();
            EXPECT_NE(e.Description().find(c.expected), std::string::npos) << e.Description();
        }
        EXPECT_EQ(inbox->MailItems()->Count(), 2);
        EXPECT_EQ(inbox->MailItems()->Item(1), kept);
        EXPECT_EQ(inbox->TotalItemsRefreshed(), 2);
        // Called by name, the same failure ends in an empty result.
        EXPECT_TRUE(InvokeByName(inbox, "RefreshMailItems", kCallMethod).IsEmpty());
        for (HANDLE file : locks) CloseHandle(file);
        locks.clear();
        std::filesystem::remove(std::filesystem::u8path(m_temp.Join("Store\\Inbox\\m09.eml")));
    }
}

// After the first message every failing step is skipped: the load goes on,
// the positions still count and the bar still advances.
TEST_F(FolderLoad, FailuresAfterTheFirstMessageAreSkipped) {
    PutMessages("Store\\Inbox", 3);
    const auto inbox = Inbox();
    FolderRecorder recorder;
    inbox->SetObserver(&recorder);

    // A message arrives during the load, older than all: the message at
    // position 2 is now the one already loaded, which cannot be added twice.
    recorder.onAdded = [&](const std::shared_ptr<cMailItem>&) {
        if (recorder.records.size() == 1) Put("Store\\Inbox\\m00.eml", qmtest::Mail("Oldest", "", qmtest::AprilDate(1, 1)));
    };
    ASSERT_NO_THROW(inbox->RefreshMailItems());
    EXPECT_EQ(Subjects(*inbox), (std::vector<std::string>{"Message 1", "Message 2", "Message 3"}));
    EXPECT_EQ(inbox->TotalItemsRefreshed(), 4);
    EXPECT_EQ(recorder.Count("Iterate"), 4);
    EXPECT_EQ(recorder.records.size(), 3u);

    // A watcher that fails does not stop the load.
    Put("Store\\Inbox\\m10.eml", qmtest::Mail("Late", "", qmtest::AprilDate(10)));
    recorder.events.clear();
    recorder.onAdded = [](const std::shared_ptr<cMailItem>&) { throw cError(5, "test", "watcher failed"); };
    ASSERT_NO_THROW(inbox->RefreshMailItems());
    EXPECT_EQ(inbox->MailItems()->Count(), 5);
    EXPECT_EQ(recorder.Count("Iterate"), 5);
}

TEST_F(FolderLoad, MessagesThatGoAwayDuringTheLoadEndIt) {
    PutMessages("Store\\Inbox", 5);
    const auto inbox = Inbox();
    FolderRecorder recorder;
    inbox->SetObserver(&recorder);
    struct Case {
        const char* what;
        std::function<void()> spoil;
        int32_t loaded;
    } cases[] = {
        // The rest is deleted: the rows run out.
        {"files deleted", [&] {
             for (const char* f : {"m03.eml", "m04.eml", "m05.eml"})
                 std::filesystem::remove(std::filesystem::u8path(m_temp.Join(std::string("Store\\Inbox\\") + f)));
         }, 2},
        // The folder cannot even be counted any more: the load ends quietly.
        {"a new message that cannot be read", [&] {
             Put("Store\\Inbox\\m09.eml", qmtest::Mail("Locked", "", qmtest::AprilDate(9)));
             Lock("Store\\Inbox\\m09.eml");
         }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        inbox->SetMailItems(std::make_shared<cMailItems>());
        recorder.records.clear();
        recorder.onAdded = [&](const std::shared_ptr<cMailItem>&) {
            if (recorder.records.size() == 2) c.spoil();
        };
        ASSERT_NO_THROW(inbox->RefreshMailItems());
        EXPECT_EQ(inbox->MailItems()->Count(), c.loaded);
        EXPECT_EQ(inbox->TotalItemsRefreshed(), c.loaded);
    }
}

TEST_F(FolderLoad, AFolderRemovedAfterTheTreeWasReadLoadsNothing) {
    PutMessages("Store\\Inbox", 2);
    const auto inbox = Inbox();
    inbox->RefreshMailItems();
    inbox->SetTotalItemsRefreshed(0);  // as if never loaded
    std::filesystem::remove_all(std::filesystem::u8path(m_temp.Join("Store\\Inbox")));
    ASSERT_NO_THROW(inbox->RefreshMailItems());
    EXPECT_EQ(inbox->MailItems()->Count(), 2);
}

}  // namespace
