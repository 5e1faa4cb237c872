// Fuzz target for the routines that read outside input (message HTML, stored
// option texts, names): none may crash, hang or read out of bounds, and text
// conversion must round-trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_data, size_t p_size) {
    const std::string input(reinterpret_cast<const char*>(p_data), p_size);

    const std::string text = qm::HtmlToText(input);
    if (text.size() > input.size() * 2 + 2) std::abort();  // decoding never grows text much

    const std::string utf8 = qm::Narrow(qm::Widen(input));
    if (qm::Narrow(qm::Widen(utf8)) != utf8) std::abort();  // clean UTF-8 survives unchanged

    std::string rest = input;
    size_t tokens = 0;
    while (!rest.empty() && tokens++ <= input.size()) qm::NextToken(rest, "|", true);
    if (!rest.empty()) std::abort();

    (void)qm::ReplaceAll(input, "%SUBJECT%", input.substr(0, 16));
    (void)qm::Trim(input);
    return 0;
}
