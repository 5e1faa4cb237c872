// The key table and key map behind the tree view's nodes: growth in steps of
// a hundred, compaction that closes the holes and renumbers the survivors,
// keys compared without regard to letter case, and the 32-bit node numbers.
#include <gtest/gtest.h>

#include <map>

#include "treeview/KeyTable.h"

namespace {

using nodewick::KeyTable;
using nodewick::NodeHandles;

TEST(KeyTableTest, GrowsByAHundredWhenTheCountPassesEachHundred) {
    KeyTable table;
    EXPECT_EQ(table.UpperIndex(), 1);
    struct Step {
        LONG count;
        LONG upper;
    };
    // After the add that brings the count to 1, 101, 201 the table holds
    // indices up to count + 100; in between it does not move.
    const Step steps[] = {{1, 101}, {2, 101}, {100, 101}, {101, 201}, {150, 201}, {201, 301}};
    LONG count = 0;
    for (const Step& step : steps) {
        while (count < step.count) {
            ++count;
            EXPECT_EQ(table.Add(count, L"k" + std::to_wstring(count), L""), count);
        }
        EXPECT_EQ(table.UpperIndex(), step.upper) << "count " << step.count;
        EXPECT_GT(table.UpperIndex(), table.Count());
    }
}

TEST(KeyTableTest, CompactionClosesHolesKeepsOrderAndRenumbers) {
    KeyTable table;
    for (LONG node = 1; node <= 250; ++node) {
        ASSERT_TRUE(table.MapAdd(L"key" + std::to_wstring(node), node));
        table.Add(node, L"key" + std::to_wstring(node), L"tag" + std::to_wstring(node));
    }
    // Free every third entry, and the first and last.
    for (LONG index = 1; index <= 250; ++index)
        if (index % 3 == 0 || index == 1 || index == 250) table.Free(index);
    std::map<LONG, LONG> moved;
    table.Compact([&](LONG p_lNode, LONG p_lIndex) { moved[p_lNode] = p_lIndex; });

    LONG expectedCount = 0;
    for (LONG node = 1; node <= 250; ++node) expectedCount += !(node % 3 == 0 || node == 1 || node == 250);
    ASSERT_EQ(table.Count(), expectedCount);
    EXPECT_EQ(table.UpperIndex(), expectedCount - expectedCount % 100 + 101);
    EXPECT_EQ(table.MapSize(), static_cast<size_t>(expectedCount));
    LONG previous = 0;
    for (LONG index = 1; index <= table.Count(); ++index) {
        const KeyTable::Entry* entry = table.At(index);
        ASSERT_NE(entry, nullptr);
        EXPECT_GT(entry->lNode, previous) << "order kept";
        previous = entry->lNode;
        EXPECT_EQ(entry->sKey, L"key" + std::to_wstring(entry->lNode));
        EXPECT_EQ(entry->sTag, L"tag" + std::to_wstring(entry->lNode));
        // Every entry that moved was told its new place.
        if (index != entry->lNode) {
            EXPECT_EQ(moved[entry->lNode], index);
        }
        LONG found = 0;
        EXPECT_TRUE(table.MapFind(entry->sKey, found));
        EXPECT_EQ(found, entry->lNode);
    }
    LONG found = 0;
    EXPECT_FALSE(table.MapFind(L"key3", found)) << "freed keys leave the map";
    EXPECT_TRUE(table.IsValidKey(L"KEY3"));
    EXPECT_EQ(table.At(table.Count() + 1), nullptr);
}

TEST(KeyTableTest, CompactionOfANoHoleTableOnlyResizes) {
    KeyTable table;
    for (LONG node = 1; node <= 5; ++node) table.Add(node, L"", L"");
    int moves = 0;
    table.Compact([&](LONG, LONG) { ++moves; });
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(table.Count(), 5);
    EXPECT_EQ(table.UpperIndex(), 101);
}

TEST(KeyTableTest, KeysIgnoreLetterCaseAndIsValidKeyReservesNothing) {
    KeyTable table;
    ASSERT_TRUE(table.MapAdd(L"Inbox", 7));
    EXPECT_FALSE(table.MapAdd(L"INBOX", 8));
    EXPECT_FALSE(table.IsValidKey(L"inbox"));
    EXPECT_TRUE(table.IsValidKey(L"Outbox"));
    EXPECT_TRUE(table.IsValidKey(L"Outbox"));
    EXPECT_TRUE(table.MapAdd(L"outbox", 9));
    LONG node = 0;
    EXPECT_TRUE(table.MapFind(L"OUTBOX", node));
    EXPECT_EQ(node, 9);
    // Nodes without a key do not compete for one.
    EXPECT_TRUE(table.MapAdd(L"", 10));
    EXPECT_TRUE(table.MapAdd(L"", 11));
    EXPECT_FALSE(table.MapFind(L"", node));
}

TEST(NodeHandlesTest, NumbersAreStableUntilTheItemGoesAndNeverReused) {
    NodeHandles handles;
    auto a = reinterpret_cast<HTREEITEM>(0x7FF612345670LL);  // above 4 GB, as on 64-bit Windows
    auto b = reinterpret_cast<HTREEITEM>(0x10);
    const LONG na = handles.ToNode(a);
    const LONG nb = handles.ToNode(b);
    EXPECT_NE(na, 0);
    EXPECT_NE(na, nb);
    EXPECT_EQ(handles.ToNode(a), na);
    EXPECT_EQ(handles.ToItem(na), a);
    EXPECT_EQ(handles.ToNode(nullptr), 0);
    EXPECT_EQ(handles.ToItem(0), nullptr);
    handles.Forget(a);
    EXPECT_EQ(handles.ToItem(na), nullptr) << "a stale handle finds nothing";
    EXPECT_NE(handles.ToNode(a), na) << "an item at a reused address is a new node";
}

}  // namespace
