#pragma once
// Call by name. The objects that the progress window runs (the session, a
// folder) register their long operations and their cancel operations under
// the names the caller knows them by; InvokeByName looks the name up, hands
// the operation its arguments in list order and returns its result. The
// progress window must never fail because the operation it runs failed, so
// every failure of the call ends in an empty result and nothing is shown.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/invoke/InvokeValue.h"

// Kinds of call, numbered as OLE Automation's invoke kinds. A caller may
// combine them (kCallMethod | kCallPropertyGet finds either).
enum eCallType : int32_t {
    kCallMethod = 1,
    kCallPropertyGet = 2,
    kCallPropertyPut = 4,
};

namespace qm::invoke_detail {

// The parameter and result types of whatever is registered.
template <class F>
struct Signature : Signature<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class R, class... A>
struct Signature<R(A...)> {
    using Result = R;
    using Params = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...)> : Signature<R(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R(A...)> {};

template <class R, class Params, class F, std::size_t... I>
InvokeValue CallWithArgs(F& p_fOperation, const InvokeArgs& p_vArgs, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        p_fOperation(FromInvokeValue<std::tuple_element_t<I, Params>>(p_vArgs[I])...);
        return {};
    } else {
        return ToInvokeValue(p_fOperation(FromInvokeValue<std::tuple_element_t<I, Params>>(p_vArgs[I])...));
    }
}

}  // namespace qm::invoke_detail

class cInvokable;

// Calls the operation p_sName (letter case ignored) of p_oTarget with the
// call kind p_lCallType and, when given, the arguments of p_vArgs in order;
// no argument list and an empty one both call with no arguments. Returns the
// operation's result; empty when there is no target, no operation of that
// name and kind, the argument count does not match, an argument does not
// convert, or the operation throws anything at all. The target is held for
// the length of the call, so a cancel that releases it meanwhile is safe.
// A caller that wants to tell the user why an operation failed passes
// p_pFailure: it then holds what the operation threw (empty otherwise).
qm::InvokeValue InvokeByName(std::shared_ptr<cInvokable> p_oTarget, std::string_view p_sName, int32_t p_lCallType,
                             const std::optional<qm::InvokeArgs>& p_vArgs = std::nullopt,
                             std::exception_ptr* p_pFailure = nullptr);

// An object whose operations can be called by name. Derived classes register
// their operations in their constructors:
//     RegisterMethod("RefreshMailItems", &cFolder::RefreshMailItems);
//     RegisterMethod("CancelRefresh", [this] { m_bCancel = true; });
// Parameters may be bool, int32_t, double, std::string (also as const&), an
// enum or qm::InvokeValue; results the same, or void.
class cInvokable {
public:
    using Operation = std::function<qm::InvokeValue(const qm::InvokeArgs&)>;

    cInvokable() = default;
    virtual ~cInvokable() = default;
    // Registered operations are bound to this object: copies would call the
    // original.
    cInvokable(const cInvokable&) = delete;
    cInvokable& operator=(const cInvokable&) = delete;

protected:
    // Registers an operation of one call kind taking exactly p_lArgCount
    // arguments; a second registration of the same name and kind replaces the
    // first.
    void RegisterOperation(std::string_view p_sName, eCallType p_eKind, std::size_t p_lArgCount,
                           Operation p_fOperation);

    // A method: a member function of the derived class, or any callable.
    template <class C, class R, class... A>
    void RegisterMethod(std::string_view p_sName, R (C::*p_fMember)(A...)) {
        static_assert(std::is_base_of_v<cInvokable, C>);
        C* self = static_cast<C*>(this);
        RegisterCallable(p_sName, kCallMethod, [self, p_fMember](A... a) -> R { return (self->*p_fMember)(a...); });
    }
    template <class C, class R, class... A>
    void RegisterMethod(std::string_view p_sName, R (C::*p_fMember)(A...) const) {
        static_assert(std::is_base_of_v<cInvokable, C>);
        const C* self = static_cast<const C*>(this);
        RegisterCallable(p_sName, kCallMethod, [self, p_fMember](A... a) -> R { return (self->*p_fMember)(a...); });
    }
    template <class F>
    void RegisterMethod(std::string_view p_sName, F p_fOperation) {
        RegisterCallable(p_sName, kCallMethod, std::move(p_fOperation));
    }

    // Property accessors: the reader takes no argument, the writer one.
    template <class F>
    void RegisterPropertyGet(std::string_view p_sName, F p_fGet) {
        static_assert(std::tuple_size_v<typename qm::invoke_detail::Signature<F>::Params> == 0);
        RegisterCallable(p_sName, kCallPropertyGet, std::move(p_fGet));
    }
    template <class F>
    void RegisterPropertyPut(std::string_view p_sName, F p_fPut) {
        static_assert(std::tuple_size_v<typename qm::invoke_detail::Signature<F>::Params> == 1);
        RegisterCallable(p_sName, kCallPropertyPut, std::move(p_fPut));
    }

private:
    friend qm::InvokeValue InvokeByName(std::shared_ptr<cInvokable>, std::string_view, int32_t,
                                        const std::optional<qm::InvokeArgs>&, std::exception_ptr*);

    struct Entry {
        std::string name;
        eCallType kind;
        std::size_t argCount;
        std::shared_ptr<Operation> operation;
    };

    template <class F>
    void RegisterCallable(std::string_view p_sName, eCallType p_eKind, F p_fOperation) {
        using Sig = qm::invoke_detail::Signature<F>;
        using Params = typename Sig::Params;
        constexpr std::size_t count = std::tuple_size_v<Params>;
        RegisterOperation(p_sName, p_eKind, count, [f = std::move(p_fOperation)](const qm::InvokeArgs& p_vArgs) mutable {
            return qm::invoke_detail::CallWithArgs<typename Sig::Result, Params>(f, p_vArgs,
                                                                                  std::make_index_sequence<count>{});
        });
    }

    const Entry* Find(std::string_view p_sName, int32_t p_lCallType) const;

    std::vector<Entry> m_operations;
};
