// How values passed by name become an operation's parameters.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/invoke/InvokeValue.h"

using qm::InvokeValue;

namespace {

// Empty converts to false, 0, 0.0 and "". True converts to -1 as a number. Doubles round half to
// even: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2.
TEST(InvokeValue, ConvertsAsTheProgramsParametersTakeThem) {
    struct Case {
        InvokeValue value;
        bool asBool;
        int32_t asLong;
        double asDouble;
        const char* asText;
    };
    const Case cases[] = {
        {InvokeValue(), false, 0, 0.0, ""},
        {InvokeValue(true), true, -1, -1.0, "True"},
        {InvokeValue(false), false, 0, 0.0, "False"},
        {InvokeValue(int32_t{-7}), true, -7, -7.0, "-7"},
        {InvokeValue(2.5), true, 2, 2.5, "2.5"},  // half to even
        {InvokeValue(3.5), true, 4, 3.5, "3.5"},
        {InvokeValue(-2.5), true, -2, -2.5, "-2.5"},
        {InvokeValue(0.0), false, 0, 0.0, "0"},
        {InvokeValue(2147483647.0), true, 2147483647, 2147483647.0, "2147483647"},
    };
    for (const auto& c : cases) {
        // ToText doubles as the failure label.
        const std::string label = c.value.ToText();
        EXPECT_EQ(c.value.ToBool(), c.asBool) << label;
        EXPECT_EQ(c.value.ToLong(), c.asLong) << label;
        EXPECT_EQ(c.value.ToDouble(), c.asDouble) << label;
        EXPECT_EQ(c.value.ToText(), c.asText) << label;
    }
}

// Text never converts to a number or a bool, even when it reads as one. A double just outside the
// int32_t range (2147483648.0 or -2147483649.0) throws std::out_of_range.
TEST(InvokeValue, RefusesWhatDoesNotConvert) {
    EXPECT_THROW(InvokeValue("12").ToLong(), std::invalid_argument);
    EXPECT_THROW(InvokeValue("True").ToBool(), std::invalid_argument);
    EXPECT_THROW(InvokeValue("1.5").ToDouble(), std::invalid_argument);
    EXPECT_THROW(InvokeValue(2147483648.0).ToLong(), std::out_of_range);
    EXPECT_THROW(InvokeValue(-2147483649.0).ToLong(), std::out_of_range);
    // Non-ASCII UTF-8 text comes back byte for byte.
    EXPECT_EQ(InvokeValue("Grüße 日本").ToText(), "Grüße 日本");
}

TEST(InvokeValue, EqualOnlyWithTheSameKindAndValue) {
    // A result of 1 is not 1.0 is not True, and empty is not "".
    EXPECT_NE(InvokeValue(int32_t{1}), InvokeValue(1.0));
    EXPECT_NE(InvokeValue(true), InvokeValue(int32_t{-1}));
    EXPECT_NE(InvokeValue(), InvokeValue(""));
}

}  // namespace
