#include "platform/invoke/Invokable.h"

#include <windows.h>

#include "platform/text/Wide.h"

namespace {

// Names are compared as the program compares its keys: ordinal, without
// regard to letter case.
bool SameName(std::string_view p_sA, std::string_view p_sB) {
    const std::wstring a = qm::Widen(p_sA);
    const std::wstring b = qm::Widen(p_sB);
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

void cInvokable::RegisterOperation(std::string_view p_sName, eCallType p_eKind, std::size_t p_lArgCount,
                                   Operation p_fOperation) {
    for (auto& entry : m_operations) {
        if (entry.kind == p_eKind && SameName(entry.name, p_sName)) {
            entry.argCount = p_lArgCount;
            entry.operation = std::make_shared<Operation>(std::move(p_fOperation));
            return;
        }
    }
    m_operations.push_back(
        Entry{std::string(p_sName), p_eKind, p_lArgCount, std::make_shared<Operation>(std::move(p_fOperation))});
}

const cInvokable::Entry* cInvokable::Find(std::string_view p_sName, int32_t p_lCallType) const {
    for (const auto& entry : m_operations) {
        if ((entry.kind & p_lCallType) != 0 && SameName(entry.name, p_sName)) return &entry;
    }
    return nullptr;
}

qm::InvokeValue InvokeByName(std::shared_ptr<cInvokable> p_oTarget, std::string_view p_sName, int32_t p_lCallType,
                             const std::optional<qm::InvokeArgs>& p_vArgs, std::exception_ptr* p_pFailure) {
    if (p_pFailure) *p_pFailure = nullptr;
    try {
        if (!p_oTarget) return {};
        const cInvokable::Entry* entry = p_oTarget->Find(p_sName, p_lCallType);
        if (!entry) return {};
        const qm::InvokeArgs none;
        const qm::InvokeArgs& args = p_vArgs ? *p_vArgs : none;
        if (args.size() != entry->argCount) return {};
        // Held apart from the table: the operation may register or replace
        // operations of its object (or call by name again) while it runs.
        const std::shared_ptr<cInvokable::Operation> operation = entry->operation;
        return (*operation)(args);
    } catch (...) {
        // Whatever the operation raised is read here: dropped, or handed to a
        // caller that asked for it.
        if (p_pFailure) *p_pFailure = std::current_exception();
        return {};
    }
}
