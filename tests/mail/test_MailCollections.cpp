// The folder and message collections: order, positions, keys without letter
// case, and the failures a caller gets for what is not there.
#include <gtest/gtest.h>

#include <functional>

#include "mail/cFolder.h"
#include "mail/cFolders.h"
#include "mail/cMailItems.h"

namespace {

int32_t FailureOf(const std::function<void()>& p_fCall) {
    try {
        p_fCall();
    } catch (const cError& e) {
        return e.Number();
    }
    return 0;
}

// Folder positions are one-based and follow insertion order, with a keyless AddObj entry counted
// among them. Keys are matched without letter case, including the non-ASCII Ü against ü. The
// second argument of Add becomes the new folder's parent: a is created under b, and b, given
// nullptr, has none.
TEST(cFolders, KeepsInsertionOrderAndFindsKeysWithoutLetterCase) {
    cFolders folders;
    auto b = folders.Add(nullptr, nullptr, "Label B", "B", "00BB", "00BB");
    auto a = folders.Add(nullptr, b, "Label A", "A", "00aa", "00aa");
    auto loose = std::make_shared<cFolder>();
    folders.AddObj(loose, "");  // without a key: reachable by position only
    auto c = folders.Add(nullptr, nullptr, "C", "C", "Ümlaut", "Ümlaut");

    ASSERT_EQ(folders.Count(), 4);
    EXPECT_EQ(folders.Item(1), b);
    EXPECT_EQ(folders.Item(2), a);
    EXPECT_EQ(folders.Item(3), loose);
    EXPECT_EQ(folders.Item(4), c);
    // Iterating from begin to end yields the folders in the same order as positions 1 to Count.
    std::vector<std::shared_ptr<cFolder>> seen(folders.begin(), folders.end());
    EXPECT_EQ(seen, (std::vector<std::shared_ptr<cFolder>>{b, a, loose, c}));

    EXPECT_EQ(folders.Item("00bb"), b);
    EXPECT_EQ(folders.Item("00AA"), a);
    EXPECT_EQ(folders.Item("üMLAUT"), c);

    // Add fills the folder it creates.
    EXPECT_EQ(a->Label(), "Label A");
    EXPECT_EQ(a->Name(), "A");
    EXPECT_EQ(a->EntryID(), "00aa");
    EXPECT_EQ(a->Parent(), b);
    EXPECT_EQ(b->Parent(), nullptr);
}

// Each case expects a specific cError number. A position outside 1..Count, here 0, 3 or -1 with
// two folders, gives 9. A key that is not present, including the empty key, gives 5. A key already
// taken gives 457, whatever its letter case and whether the insertion comes through Add or AddObj.
TEST(cFolders, FailsForWhatIsNotThere) {
    cFolders folders;
    folders.Add(nullptr, nullptr, "A", "A", "K1", "K1");
    folders.Add(nullptr, nullptr, "B", "B", "K2", "K2");
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t number;
    } cases[] = {
        {"position 0", [&] { folders.Item(0); }, 9},
        {"position after the last", [&] { folders.Item(3); }, 9},
        {"negative position", [&] { folders.Item(-1); }, 9},
        {"unknown key", [&] { folders.Item("K3"); }, 5},
        {"empty key", [&] { folders.Item(""); }, 5},
        {"key taken, other letter case", [&] { folders.Add(nullptr, nullptr, "C", "C", "k2", "k2"); }, 457},
        {"key taken by AddObj", [&] { folders.AddObj(std::make_shared<cFolder>(), "K1"); }, 457},
    };
    // The case name is streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(FailureOf(c.call), c.number) << c.what;
    // A refused insertion leaves the collection as it was.
    EXPECT_EQ(folders.Count(), 2);
    // Position 2 still being B shows the refused insertions added nothing in between.
    EXPECT_EQ(folders.Item(2)->Name(), "B");
}

// AddObj stores the very shared_ptr it is given. A node handle set through one collection is
// therefore read back through the other.
TEST(cFolders, OneFolderHeldByTwoCollectionsIsOneObject) {
    cFolders tree, all;
    auto folder = tree.Add(nullptr, nullptr, "A", "A", "ID", "ID");
    all.AddObj(folder, folder->EntryID());
    all.Item("id")->SetNodeHandle(42);
    EXPECT_EQ(tree.Item(1)->NodeHandle(), 42);
}

TEST(cMailItems, AddRemoveAndRemoveAll) {
    auto folder = std::make_shared<cFolder>();
    cMailItems items;
    auto first = items.Add(nullptr, folder, "E1", "E1");
    auto second = items.Add(nullptr, folder, "E2", "E2");
    auto third = items.Add(nullptr, folder, "E3", "");
    EXPECT_EQ(first->EntryID(), "E1");
    EXPECT_EQ(first->Folder(), folder);
    EXPECT_EQ(items.Item("e2"), second);
    EXPECT_EQ(FailureOf([&] { items.Add(nullptr, folder, "x", "e1"); }), 457);

    // Removing position 1 shifts the later records down by one. Their keys stay reachable, and the
    // removed record's key becomes free.
    items.Remove(1);
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(items.Item(1), second);
    EXPECT_EQ(items.Item(2), third);
    EXPECT_EQ(FailureOf([&] { items.Item("E1"); }), 5);
    items.Add(nullptr, folder, "E1", "E1");  // the key is free again
    EXPECT_EQ(items.Item(3)->EntryID(), "E1");

    items.RemoveAll();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(FailureOf([&] { items.Item(1); }), 9);
    EXPECT_EQ(FailureOf([&] { items.Item("E2"); }), 5);
    // After RemoveAll, iteration is empty and both position and key lookups fail like those on a
    // new collection.
    EXPECT_EQ(items.begin(), items.end());
}

// The record's folder link is weak. Once the test drops its only owning pointer, Folder() returns
// nullptr instead of keeping the folder alive.
TEST(cMailItem, BackLinkDoesNotKeepTheFolder) {
    auto folder = std::make_shared<cFolder>();
    cMailItems items;
    auto record = items.Add(nullptr, folder, "E1", "E1");
    folder.reset();
    EXPECT_EQ(record->Folder(), nullptr);
}

// The child's Parent link is also weak. The parent dies as soon as its last outside owner resets,
// even though it holds the child's collection.
TEST(cFolder, ParentLinkDoesNotKeepTheParent) {
    auto parent = std::make_shared<cFolder>();
    auto child = parent->Folders()->Add(nullptr, parent, "C", "C", "C", "C");
    EXPECT_EQ(child->Parent(), parent);
    std::weak_ptr<cFolder> watch = parent;
    parent.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(child->Parent(), nullptr);
}

TEST(cFolder, StartsEmptyAndUnticked) {
    cFolder folder;
    EXPECT_EQ(folder.Folders()->Count(), 0);
    EXPECT_EQ(folder.MailItems()->Count(), 0);
    EXPECT_FALSE(folder.SelectedForExport());
    EXPECT_FALSE(folder.SelectingForExport());
    EXPECT_EQ(folder.TotalItemsRefreshed(), 0);
}

}  // namespace
