/*
 * Folds keys to one letter case for the keyed collection and raises its failures with their usual
 * texts.
 */
#include "mail/KeyedCollection.h"

#include <windows.h>

#include "platform/text/Wide.h"

namespace qm {

std::string FoldKey(std::string_view p_sKey) {
    std::string folded(p_sKey);
    bool ascii = true;
    for (char& c : folded) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            ascii = false;
            break;
        }
        if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 'a' + 'A');
    }
    if (ascii) return folded;  // entry identifiers: the common, quick case
    // Starts again from p_sKey, since the loop may already have upper-cased part of folded before
    // it met the first non-ASCII byte.
    const std::wstring wide = Widen(p_sKey);
    std::wstring upper(wide.size(), L'\0');
    if (wide.empty() || LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                                      upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0) == 0) {
        // With nothing to map or a failed mapping, the key comes back unfolded and matches only
        // its exact spelling.
        return Narrow(wide);
    }
    return Narrow(upper);
}

void RaiseCollectionError(int32_t p_lNumber, std::string_view p_sSource) {
    const char* text = "Invalid procedure call or argument";
    if (p_lNumber == kErrSubscript) text = "Subscript out of range";
    if (p_lNumber == kErrDuplicateKey) text = "This key is already associated with an element of this collection";
    throw cError(p_lNumber, std::string(p_sSource), text);
}

}  // namespace qm
