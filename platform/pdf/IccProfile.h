#pragma once
// The sRGB colour profile that a PDF/A file's output intent carries: an ICC
// version 2 display profile made from the sRGB standard's own numbers (the
// primaries, the D65 white point and the transfer curve), so that no
// profile file has to travel with the program.
#include <string>

namespace qm::pdf {

// The bytes of the profile; the same every time.
std::string SrgbIccProfile();

}  // namespace qm::pdf
