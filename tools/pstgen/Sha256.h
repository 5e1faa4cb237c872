// SHA-256, for the digests that pstgen's manifest gives and pstdigest
// checks: the program's own digest (platform/routines/Sha256), as 64
// lowercase hexadecimal digits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/routines/Sha256.h"

namespace qm::pstgen {

inline std::string Sha256(const void* p_pv, std::size_t p_cb) {
    return qm::Sha256Hex(std::string_view(static_cast<const char*>(p_pv), p_cb));
}

}  // namespace qm::pstgen
