/*
 * Pins down the decimal helpers: FormatDecimal on text and on doubles, PlainNumberText, and the
 * two parsers. Zeros after the point in a pattern are decimals that are always shown, and hashes
 * are optional ones. So "35" with "0.00##" gives "35.00", and "35.12345" rounds at the fourth
 * place to "35.1235".
 */
#include "core/DecimalFormat.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    const char *input;
    const char *pattern;
    const char *expected;
};

class FormatDecimalText : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatDecimalText, RoundsHalfAwayFromZeroOnTheDecimalValue)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(st::FormatDecimal(QString::fromUtf8(c.input), QString::fromLatin1(c.pattern)).toStdString(),
              c.expected);
}

// Rounding carries through dropped zeros (9.99995 gives 10), and a negative value that rounds to
// zero loses its sign. Exponents are written out, and a 20-digit integer keeps every digit.
// Unparsable text reads as 0, while empty text still gets the required decimals.
INSTANTIATE_TEST_SUITE_P(Patterns, FormatDecimalText, ::testing::Values(
    FormatCase{"1.00005", "0.####", "1.0001"},
    FormatCase{"-1.00005", "0.####", "-1.0001"},
    FormatCase{"0.02", "0.####", "0.02"},
    FormatCase{"35.7800", "0.###", "35.78"},
    FormatCase{"35", "0.00##", "35.00"},
    FormatCase{"35.12345", "0.00##", "35.1235"},
    FormatCase{"9.99995", "0.####", "10"},
    FormatCase{"999.5", "0", "1000"},
    FormatCase{"-0.00001", "0.##", "0"},
    FormatCase{"1e-7", "0.#########", "0.0000001"},
    FormatCase{"1.5E3", "0.###", "1500"},
    FormatCase{"12345678901234567890", "0.###", "12345678901234567890"},
    FormatCase{"  2.50  ", "0.###", "2.5"},
    FormatCase{"abc", "0.####", "0"},
    FormatCase{"", "0.00##", "0.00"},
    FormatCase{"1.2.3", "0.###", "0"},
    FormatCase{".5", "0.###", "0.5"},
    FormatCase{"5.", "0.###", "5"}));

TEST(FormatDecimalNumber, UsesTheShortestDecimalOfTheDouble)
{
    // 1.00005 is stored as 1.0000499999...; the station still rounds it up.
    EXPECT_EQ(st::FormatDecimal(1.00005, "0.####"), "1.0001");
    // As a double this sum is 0.30000000000000004, and its shortest decimal still rounds to 0.3.
    EXPECT_EQ(st::FormatDecimal(0.1 + 0.2, "0.###"), "0.3");
    // Written out in full, without an exponent.
    EXPECT_EQ(st::FormatDecimal(1e21, "0.###"), "1000000000000000000000");
    // 2.5e-10 is 0.00000000025: the tenth decimal is 2, so at nine decimals it rounds down to 0.
    EXPECT_EQ(st::FormatDecimal(2.5e-10, "0.#########"), "0");
    EXPECT_EQ(st::PlainNumberText(123456789012.5), "123456789012.5");
}

TEST(ParseNumbers, RejectsWhatIsNotANumber)
{
    // Surrounding spaces are trimmed; commas, hex, nan and empty text give no value.
    EXPECT_EQ(st::ParseDecimal(" 35.78 "), 35.78);
    EXPECT_EQ(st::ParseDecimal("-2"), -2.0);
    EXPECT_FALSE(st::ParseDecimal("35,78"));
    EXPECT_FALSE(st::ParseDecimal("0x10"));
    EXPECT_FALSE(st::ParseDecimal("nan"));
    EXPECT_FALSE(st::ParseDecimal(""));
    EXPECT_EQ(st::ParseWholeNumber("1500"), 1500);
    EXPECT_EQ(st::ParseWholeNumber("-3"), -3);
    EXPECT_FALSE(st::ParseWholeNumber("12.5"));
    EXPECT_FALSE(st::ParseWholeNumber("abc"));
    // Twenty nines are too large to hold, and the text is refused.
    EXPECT_FALSE(st::ParseWholeNumber("99999999999999999999"));
}

} // namespace
