#pragma once
// SHA-256 (FIPS 180-4), portable: the digest that tells one message's bytes
// from another's. Fed in pieces of any size; the digest of the same bytes is
// the same however they were cut.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

class Sha256 {
public:
    Sha256();
    void Add(std::string_view p_sBytes);
    // The digest of everything added; the object is spent afterwards.
    std::array<uint8_t, 32> Digest();
    // The digest as 64 lowercase hexadecimal digits.
    std::string HexDigest();

private:
    void Block(const uint8_t* p_pBlock);

    std::array<uint32_t, 8> m_state;
    std::array<uint8_t, 64> m_buffer{};
    size_t m_lBuffered = 0;
    uint64_t m_lLength = 0;  // bytes added
};

// The SHA-256 of p_sBytes as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view p_sBytes);

}  // namespace qm
