#pragma once
// The collection behind cFolders and cMailItems: elements in insertion order,
// each optionally under a text key. Elements are reached by 1-based position
// or by key; keys are unique and compared without regard to letter case.
// Failures carry the numbers a person who knows the program's collections
// expects: 5 for an unknown key, 9 for a position out of range, 457 for a
// key that is already taken.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/errors/Errors.h"

namespace qm {

enum eCollectionError : int32_t {
    kErrInvalidCall = 5,      // "Invalid procedure call or argument"
    kErrSubscript = 9,        // "Subscript out of range"
    kErrDuplicateKey = 457,   // "This key is already associated with an element of this collection"
};

// The key as it is compared: letter case folded.
std::string FoldKey(std::string_view p_sKey);

// Raises the collection failure p_lNumber with its usual description.
[[noreturn]] void RaiseCollectionError(int32_t p_lNumber, std::string_view p_sSource);

template <class T>
class KeyedCollection {
public:
    using const_iterator = typename std::vector<std::shared_ptr<T>>::const_iterator;

    explicit KeyedCollection(std::string p_sSource) : m_sSource(std::move(p_sSource)) {}
    KeyedCollection(const KeyedCollection&) = delete;
    KeyedCollection& operator=(const KeyedCollection&) = delete;

    // Appends p_oItem, under p_sKey when it is not empty. A taken key leaves
    // the collection unchanged and fails.
    void Insert(std::shared_ptr<T> p_oItem, std::string_view p_sKey) {
        std::string folded;
        if (!p_sKey.empty()) {
            folded = FoldKey(p_sKey);
            if (m_byKey.count(folded)) RaiseCollectionError(kErrDuplicateKey, m_sSource);
        }
        m_items.push_back(p_oItem);
        const std::string* key = nullptr;
        if (!folded.empty()) key = &m_byKey.emplace(std::move(folded), std::move(p_oItem)).first->first;
        m_keys.push_back(key);
    }

    // The element at a 1-based position.
    const std::shared_ptr<T>& Item(int32_t p_lIndex) const {
        if (p_lIndex < 1 || p_lIndex > Count()) RaiseCollectionError(kErrSubscript, m_sSource);
        return m_items[static_cast<size_t>(p_lIndex - 1)];
    }
    // The element under a key.
    const std::shared_ptr<T>& Item(std::string_view p_sKey) const {
        const auto found = p_sKey.empty() ? m_byKey.end() : m_byKey.find(FoldKey(p_sKey));
        if (found == m_byKey.end()) RaiseCollectionError(kErrInvalidCall, m_sSource);
        return found->second;
    }
    bool Exists(std::string_view p_sKey) const { return !p_sKey.empty() && m_byKey.count(FoldKey(p_sKey)) != 0; }

    int32_t Count() const { return static_cast<int32_t>(m_items.size()); }

    void Remove(int32_t p_lIndex) {
        if (p_lIndex < 1 || p_lIndex > Count()) RaiseCollectionError(kErrSubscript, m_sSource);
        const size_t at = static_cast<size_t>(p_lIndex - 1);
        if (m_keys[at]) m_byKey.erase(m_byKey.find(*m_keys[at]));
        m_items.erase(m_items.begin() + static_cast<ptrdiff_t>(at));
        m_keys.erase(m_keys.begin() + static_cast<ptrdiff_t>(at));
    }

    // Removes every element (the same as removing the first one until none
    // is left, without the cost of doing it that way).
    void RemoveAll() {
        m_items.clear();
        m_keys.clear();
        m_byKey.clear();
    }

    // Enumeration in insertion order.
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

private:
    std::string m_sSource;
    std::vector<std::shared_ptr<T>> m_items;
    // Each element's folded key, as the map holds it (its nodes stay where
    // they are); null for an element without key.
    std::vector<const std::string*> m_keys;
    std::unordered_map<std::string, std::shared_ptr<T>> m_byKey;
};

}  // namespace qm
