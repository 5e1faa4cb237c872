#include "treeview/KeyTable.h"

namespace nodewick {

bool KeyLess::operator()(const std::wstring& p_sLeft, const std::wstring& p_sRight) const {
    return CompareStringOrdinal(p_sLeft.c_str(), static_cast<int>(p_sLeft.size()), p_sRight.c_str(),
                                static_cast<int>(p_sRight.size()), TRUE) == CSTR_LESS_THAN;
}

KeyTable::KeyTable() { Reset(); }

bool KeyTable::MapAdd(const std::wstring& p_sKey, LONG p_lNode) {
    if (p_sKey.empty()) return true;
    return m_oMap.emplace(p_sKey, p_lNode).second;
}

void KeyTable::MapRemove(const std::wstring& p_sKey) {
    if (!p_sKey.empty()) m_oMap.erase(p_sKey);
}

bool KeyTable::MapFind(const std::wstring& p_sKey, LONG& p_lNode) const {
    if (p_sKey.empty()) return false;
    auto found = m_oMap.find(p_sKey);
    if (found == m_oMap.end()) return false;
    p_lNode = found->second;
    return true;
}

bool KeyTable::IsValidKey(const std::wstring& p_sKey) {
    // Tried on the map itself, so the answer is exactly what AddNode will
    // meet; the key is not kept.
    if (!MapAdd(p_sKey, 0)) return false;
    MapRemove(p_sKey);
    return true;
}

LONG KeyTable::Add(LONG p_lNode, const std::wstring& p_sKey, const std::wstring& p_sTag) {
    ++m_lCount;
    if (m_lCount % 100 == 1) m_aEntries.resize(static_cast<size_t>(m_lCount) + 101);
    Entry& entry = m_aEntries[static_cast<size_t>(m_lCount)];
    entry.lNode = p_lNode;
    entry.sKey = p_sKey;
    entry.sTag = p_sTag;
    return m_lCount;
}

KeyTable::Entry* KeyTable::At(LONG p_lIndex) {
    if (p_lIndex < 1 || p_lIndex > m_lCount) return nullptr;
    return &m_aEntries[static_cast<size_t>(p_lIndex)];
}

void KeyTable::Free(LONG p_lIndex) {
    if (Entry* entry = At(p_lIndex)) entry->lNode = 0;
}

void KeyTable::Compact(const std::function<void(LONG, LONG)>& p_fMoved) {
    for (LONG index = m_lCount; index >= 1; --index) {
        const Entry& entry = m_aEntries[static_cast<size_t>(index)];
        if (entry.lNode == 0) MapRemove(entry.sKey);
    }
    LONG free = 0;
    for (LONG j = 1; j <= m_lCount; ++j) {
        Entry& entry = m_aEntries[static_cast<size_t>(j)];
        if (entry.lNode == 0) {
            if (free == 0) free = j;
        } else if (free != 0) {
            m_aEntries[static_cast<size_t>(free)] = std::move(entry);
            entry = Entry{};
            if (p_fMoved) p_fMoved(m_aEntries[static_cast<size_t>(free)].lNode, free);
            ++free;
        }
    }
    if (free != 0) m_lCount = free - 1;
    m_aEntries.resize(static_cast<size_t>(m_lCount - m_lCount % 100 + 101) + 1);
    for (size_t index = static_cast<size_t>(m_lCount) + 1; index < m_aEntries.size(); ++index)
        m_aEntries[index] = Entry{};
}

void KeyTable::Reset() {
    m_aEntries.assign(2, Entry{});
    m_lCount = 0;
    m_oMap.clear();
}

// ---------------------------------------------------------------- node handles

LONG NodeHandles::ToNode(HTREEITEM p_hItem) {
    if (!p_hItem) return 0;
    auto found = m_oByItem.find(p_hItem);
    if (found != m_oByItem.end()) return found->second;
    // Numbers are never reused while the control lives; 0 and negative
    // numbers are never given out.
    try {
        LONG node = 0;
        do {
            if (m_lLast == 0x7FFFFFFF) m_lLast = 0;
            node = ++m_lLast;
        } while (m_oByNode.count(node));
        m_oByNode.emplace(node, p_hItem);
        try {
            m_oByItem.emplace(p_hItem, node);
        } catch (...) {
            m_oByNode.erase(node);
            throw;
        }
        return node;
    } catch (...) {
        return 0;  // out of memory: the item has no number, callers see "no node"
    }
}

HTREEITEM NodeHandles::ToItem(LONG p_lNode) const {
    if (p_lNode == 0) return nullptr;
    auto found = m_oByNode.find(p_lNode);
    return found == m_oByNode.end() ? nullptr : found->second;
}

void NodeHandles::Forget(HTREEITEM p_hItem) {
    auto found = m_oByItem.find(p_hItem);
    if (found == m_oByItem.end()) return;
    m_oByNode.erase(found->second);
    m_oByItem.erase(found);
}

void NodeHandles::Clear() {
    m_oByItem.clear();
    m_oByNode.clear();
}

}  // namespace nodewick
