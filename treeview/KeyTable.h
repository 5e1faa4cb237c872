#pragma once
// What ucTreeView keeps beside its tree window: the key table (the key and
// tag of every node it inserted, found through the node's item parameter),
// the key map (key → node, letter case not significant), and the node
// handles it gives out.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace nodewick {

// Orders keys the way the key map compares them: without regard to letter
// case.
struct KeyLess {
    bool operator()(const std::wstring& p_sLeft, const std::wstring& p_sRight) const;
};

class KeyTable {
public:
    struct Entry {
        LONG lNode = 0;  // 0: the node is gone, the entry waits for compaction
        std::wstring sKey;
        std::wstring sTag;
    };

    KeyTable();

    // The key map. Add refuses a key already in use; an empty key is never
    // put into the map (such nodes simply have no key), so Add accepts it
    // and IsValid says it may be given to any node.
    bool MapAdd(const std::wstring& p_sKey, LONG p_lNode);
    void MapRemove(const std::wstring& p_sKey);
    bool MapFind(const std::wstring& p_sKey, LONG& p_lNode) const;
    bool IsValidKey(const std::wstring& p_sKey);

    // The index the next Add gives out.
    LONG NextIndex() const { return m_lCount + 1; }
    // Stores an entry at index count + 1 and returns that index; grows the
    // table by 100 entries whenever the count reaches 1, 101, 201, ...
    LONG Add(LONG p_lNode, const std::wstring& p_sKey, const std::wstring& p_sTag);
    // The entry at 1 ≤ index ≤ count, or nullptr.
    Entry* At(LONG p_lIndex);
    // The tree window deleted the entry's node: the node handle becomes 0.
    void Free(LONG p_lIndex);

    // Removes the keys of freed entries from the map, moves the live entries
    // down over the holes (p_fMoved tells each moved node its new index) and
    // shrinks the table to count − (count mod 100) + 101.
    void Compact(const std::function<void(LONG p_lNode, LONG p_lNewIndex)>& p_fMoved);
    // Back to the state of a new table: capacity 0..1, empty map, count 0.
    void Reset();

    LONG Count() const { return m_lCount; }
    // The highest index the table can hold without growing.
    LONG UpperIndex() const { return static_cast<LONG>(m_aEntries.size()) - 1; }
    size_t MapSize() const { return m_oMap.size(); }

private:
    std::vector<Entry> m_aEntries;  // index 0 is never used
    LONG m_lCount = 0;
    std::map<std::wstring, LONG, KeyLess> m_oMap;
};

// The node handles of the programming interface are 32-bit numbers, while
// the tree window's item handles are pointers, which on 64-bit Windows lie
// above 4 GB. Each item gets a number of its own the first time it crosses
// the interface; the number is dropped when the tree window deletes the
// item, so a stale handle finds nothing instead of a freed item.
class NodeHandles {
public:
    // Never throws: 0 when memory runs out.
    LONG ToNode(HTREEITEM p_hItem);
    // nullptr for 0 and for numbers that name no live item.
    HTREEITEM ToItem(LONG p_lNode) const;
    void Forget(HTREEITEM p_hItem);
    void Clear();
    size_t Size() const { return m_oByItem.size(); }

private:
    std::unordered_map<HTREEITEM, LONG> m_oByItem;
    std::unordered_map<LONG, HTREEITEM> m_oByNode;
    LONG m_lLast = 0;
};

}  // namespace nodewick
