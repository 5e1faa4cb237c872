#pragma once
// The small pieces of PDF syntax the writer is made of: numbers, names,
// strings and dates written the one way a PDF/A reader accepts, the same on
// every machine (no locale, no exponent notation).
#include <string>
#include <string_view>

namespace qm::pdf {

// A number with at most three decimals and no trailing zeros ("12.5", "-3",
// "0.004"); values that are not finite become 0.
std::string Num(double p_d);

// The value Num writes: p_d rounded to three decimals.
double Rounded(double p_d);

// A name token ("/Name"): bytes outside printable ASCII and the delimiters
// written as #XX (so "message/rfc822" is "/message#2Frfc822").
std::string NameToken(std::string_view p_sName);

// UTF-8 text made safe to carry: invalid bytes become U+FFFD, control
// characters become spaces (XML and PDF text strings must agree).
std::string CleanText(std::string_view p_sUtf8);

// The bytes of a PDF text string: printable ASCII as it is, anything else
// as UTF-16BE after a byte order mark.
std::string TextBytes(std::string_view p_sUtf8);

// A string token of raw bytes: (literal) with escapes when every byte is
// printable ASCII, <hex> otherwise.
std::string StringToken(std::string_view p_sBytes);

// A text string token: StringToken(TextBytes(...)).
std::string TextString(std::string_view p_sUtf8);

// UTF-16BE of UTF-8 text as upper-case hexadecimal digits, no byte order mark.
std::string Utf16Hex(std::string_view p_sUtf8);

// An ISO 8601 time ("2024-03-05T14:07:00+01:00", seconds and offset
// optional, or a date alone) in PDF's form ("D:20240305140700+01'00'") and
// in XMP's; both "" when the text is not such a time.
struct DateForms {
    std::string pdf;
    std::string xmp;
};
DateForms ParseIsoTime(std::string_view p_sIso);

// Flate (zlib) compression of p_sBytes.
std::string Deflate(std::string_view p_sBytes, int p_lLevel);

}  // namespace qm::pdf
