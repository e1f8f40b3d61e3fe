/*
 * Checks the text validators, found by name or called directly, against tables of input and
 * expected verdict. Each row is widened from UTF-8 and handed to its validator, and a failure
 * prints the row. The second test also makes sure that validating leaves the C locale of the
 * process alone.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "qdtextvalidate.h"

namespace
{
// The tables spell non-ASCII characters as UTF-8 bytes; the validators take wide strings, so a
// character of several bytes reaches them whole.
QDWString wide(const std::string& text)
{
    return utf8str_to_wstring(text);
}
} // namespace

TEST(QDTextValidateTest, ValidatorsByNameAcceptOnlyWhatFits)
{
    struct Case
    {
        const char* validator;
        std::string text;
        bool accepted;
    };
    // The integer rows sit on the edges of 32 bits: 2147483647 is the largest accepted value.
    // 4294967297 would wrap to 1 and 4294967296 to 0, so a validator that cut the number to 32
    // bits would accept them. The float rows show a check of characters rather than of a value:
    // "1.2.3" passes, "1e5" does not.
    const Case cases[] = {
        {"ascii", "", true},
        {"ascii", "a b~", true},
        {"ascii", "\x7f", true},
        {"ascii", "a\tb", false},
        {"ascii", "a\nb", false},
        {"ascii", "caf\xC3\xA9", false},
        {"float", "-1.5", true},
        {"float", "1.2.3", true},
        {"float", " 2.5 ", true},
        {"float", "", true},
        {"float", "+1", false},
        {"float", "1e5", false},
        {"int", "-12", true},
        {"int", "1.5", false},
        {"positive_s32", "2147483647", true},
        {"positive_s32", "2147483648", false},
        {"positive_s32", "4294967297", false},
        {"positive_s32", "99999999999999999999999", false},
        {"positive_s32", "0", false},
        {"positive_s32", "01", false},
        {"positive_s32", "-5", false},
        {"positive_s32", "", false},
        {"non_negative_s32", "0", true},
        {"non_negative_s32", "007", true},
        {"non_negative_s32", " 5 ", true},
        {"non_negative_s32", "", true},
        {"non_negative_s32", "-0", false},
        {"non_negative_s32", "4294967296", false},
        {"alpha_num", "abc123", true},
        {"alpha_num", "a b", false},
        // Whole characters count: these symbols' low bytes are "A" and "0".
        {"alpha_num", "a\xE2\x81\x81", false},
        {"alpha_num", "\xE3\x80\xB0", false},
        {"alpha_num_space", "\xE2\x81\x81 ", false},
        {"alpha_num_space", "a b", true},
        {"alpha_num_space", "a_b", false},
        {"ascii_printable_no_pipe", "a b", true},
        {"ascii_printable_no_pipe", "a|b", false},
        {"ascii_printable_no_pipe", "\x7f", false},
        {"ascii_printable_no_space", "a_b", true},
        {"ascii_printable_no_space", "a b", false},
        {"ascii_with_newline", "a\nb", true},
        {"ascii_with_newline", "a\rb", false},
    };
    for (const Case& c : cases)
    {
        QDTextValidate::validate_func_t func = nullptr;
        // The lookup reports success and fills in func. The assertion ends the test on an unknown
        // name, so the null pointer is not called.
        ASSERT_TRUE(QDTextValidate::ValidateTextNamedFuncs::getValueFromName(c.validator, func)) << c.validator;
        EXPECT_EQ(func(wide(c.text)), c.accepted) << c.validator << " '" << c.text << "'";
    }
    QDTextValidate::validate_func_t none = nullptr;
    EXPECT_FALSE(QDTextValidate::ValidateTextNamedFuncs::getValueFromName("no_such", none));
}

TEST(QDTextValidateTest, UnnamedValidatorsAndTheProcessLocale)
{
    // These validators are reached by function pointer instead of by name.
    struct Case
    {
        QDTextValidate::validate_func_t func;
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {QDTextValidate::validateNonNegativeS32NoSpace, "5", true},
        {QDTextValidate::validateNonNegativeS32NoSpace, " 5 ", false},
        {QDTextValidate::validateNonNegativeS32NoSpace, "", true},
        {QDTextValidate::validateNonNegativeS32NoSpace, "2147483648", false},
        {QDTextValidate::validateASCIINoLeadingSpace, " a", false},
        {QDTextValidate::validateASCIINoLeadingSpace, "a ", true},
        {QDTextValidate::validateASCIINoLeadingSpace, "", true},
    };
    // The result is copied into a string because a later setlocale call may overwrite the buffer
    // it returns.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.func(wide(c.text)), c.accepted) << c.text;
    }
    // Checks read the user's conventions without switching the process locale.
    EXPECT_TRUE(QDTextValidate::validateFloat(wide("1.5")));
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    // A locale that does not exist is reported with false.
    EXPECT_FALSE(QDTextValidate::setLocale("no_such_locale.UTF-8"));
}
