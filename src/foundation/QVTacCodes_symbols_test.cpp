#include "foundation/QVTacCodes_symbols.h"

#include <gtest/gtest.h>

#include "foundation/QVTypes.h"

namespace qv {
namespace {

struct CashRow {
    const char* symbol;
    const char* securityCurrency;
    const char* accountCurrency;
    bool cash;
};

TEST(SymbolsTest, IsCashSymbolRules) {
    const CashRow rows[] = {
        {"(CASH)", "", "", true},
        {"  (CASH) ", "EUR", "USD", true},
        {"(cash)", "", "", false},  // only the placeholder test ignores case
        {"USD$", "", "", true},
        {"USD$", "", "CAD", true},  // longer than 3: the account currency does not matter
        {"US$", "", "", true},
        {"US$", "", "CAD", false},  // short, with an account currency
        {"$USD", "", "", false},
        {"EUR", "EUR", "USD", true},
        {"EURCASH", "EUR", "", true},
        {"XYZ", "X", "", false},     // a one-letter currency is no evidence
        {"XYZ", "X", "XYZ", false},  // ... and the account currency is not asked then
        {"7AB", "7", "", false},
        {"~A~", "~", "", true},      // one character, but no letter or digit
        {"USD", "", "USD", true},
        {"IBM", "USD", "USD", false},
        {"ABCXX", "", "", true},
        {"AB-XX", "", "", false},
        {"ABCXXX", "", "", false},
        {"abcxx", "", "", false},
        {"~closed~", "~", "", false},
        {"~CLOSED~", "", "CLO", false},
        {"~open~", "~", "", true},
        {"EUR>1", "EUR", "", false},  // ">" before the last character ends a cash symbol
        {"EUR>12", "EUR", "", true},
        {"", "", "", false},
        {"ABCDEFGHIJKLMNO$", "", "", true},
        {"ABCDEFGHIJKLMNOP$", "", "", false},  // cut to 16 characters before anything else
        {"IBM", "USDX", "", false},            // currencies are cut to 3 characters: "USD"
        {"USD", "USDX", "", true},
    };
    for (const CashRow& r : rows)
        EXPECT_EQ(IsCashSymbol(r.symbol, r.securityCurrency, r.accountCurrency), r.cash)
            << "'" << r.symbol << "' '" << r.securityCurrency << "' '" << r.accountCurrency << "'";
}

TEST(SymbolsTest, CashPlaceholderAndMutualFund) {
    for (const char* t : {"", "(CASH)", "(cash)", "(Cash)"}) EXPECT_TRUE(IsCashPlaceholder(t)) << t;
    for (const char* t : {"CASH", " (CASH)", "(CASH)X", " "}) EXPECT_FALSE(IsCashPlaceholder(t)) << t;

    for (const char* t : {"ABCDX", " abcdx ", "1234X"}) EXPECT_TRUE(IsMutualFundSymbol(t)) << t;
    for (const char* t : {"ABCXX", "ABCX", "ABCDEX", "ABCDY", "", "ABCD\xC3\x84X"})
        EXPECT_FALSE(IsMutualFundSymbol(t)) << t;
    EXPECT_TRUE(IsMutualFundSymbol("AB\xC3\x84" "DX"));  // five characters, one of them two bytes
}

struct OptionRow {
    const char* symbol;
    int marker;
    const char* part;
    TOptionsType type;
};

TEST(SymbolsTest, OptionMarkersPartsAndTypes) {
    const OptionRow rows[] = {
        {"IBM-AB", 0, "IBM-AB", opt_CallOption},
        {"IBM-MB", 0, "IBM-MB", opt_PutOption},
        {"IBM-LZ", 0, "IBM-LZ", opt_CallOption},
        {"IBM-XZ", 0, "IBM-XZ", opt_PutOption},
        {"IBM-YB", 0, "IBM-YB", opt_NotOption},
        {"IBM+", 1, "", opt_PutOption},
        {"IBM-", 2, "", opt_CallOption},
        {"IBM^", 3, "", opt_QESOption},
        {"IBMABCD+", 0, "", opt_NotOption},
        {"IBMABCDE+", 0, "", opt_NotOption},
        {"IBMAB.X", 0, "IBM-AB", opt_CallOption},
        {"IBMMB.X", 0, "IBM-MB", opt_PutOption},
        {"ABC.X", 0, "A-BC", opt_CallOption},  // "B" is the month letter
        {"AB.X", 0, "", opt_NotOption},
        {"IBM-A", 0, "", opt_NotOption},
        {"IB-ABCD", 0, "", opt_NotOption},
        {"I-AB", 0, "I-AB", opt_CallOption},
        {"IBMABC", 0, "", opt_NotOption},
        {"", 0, "", opt_NotOption},
    };
    for (const OptionRow& r : rows) {
        EXPECT_EQ(GetOptionSymbolMarker(r.symbol), r.marker) << r.symbol;
        EXPECT_EQ(GetOptionSymbolPart(r.symbol), r.part) << r.symbol;
        EXPECT_EQ(GetOptionSymbolType(r.symbol), r.type) << r.symbol;
    }
    // The type trims first; the part and the marker read the symbol as given.
    EXPECT_EQ(GetOptionSymbolPart("IBM-AB "), "");
    EXPECT_EQ(GetOptionSymbolMarker("IBM+ "), 0);
    EXPECT_EQ(GetOptionSymbolType("  IBM-AB  "), opt_CallOption);
    EXPECT_EQ(GetOptionSymbolType(" IBM+ "), opt_PutOption);
}

TEST(SymbolsTest, StrikeDigitsAndBase36) {
    const std::pair<double, const char*> strikes[] = {
        {150, "00150000"}, {0.5, "00000500"}, {12.05, "00012050"}, {1.13, "00001130"},
        {12.0459, "00012045"}, {0, "00000000"}, {99999.999, "99999999"},
    };
    for (const auto& [strike, digits] : strikes) EXPECT_EQ(StrikeDigits(strike), digits) << strike;

    const std::pair<int, char> digits[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {12, 'C'}, {31, 'V'}, {35, 'Z'},
                                           {36, '0'}, {-1, '0'}};
    for (const auto& [n, c] : digits) EXPECT_EQ(Base36Digit(n), c) << n;
}

TEST(SymbolsTest, OccSymbolFromDescription) {
    const std::pair<const char*, const char*> rows[] = {
        {"IBM Jan 17 2015 150.5 C", "IBM 150117C00150500"},
        {"  AAPL Dec 31 2024 12.05 P  ", "AAPL 241231P00012050"},
        {"IB,M jan 17 2015 150 C", "IB_M 150117C00150000"},
        {"  short text ", "short_text"},
        // Not in the form: the safe name, never a symbol with a wrong date or strike.
        {"IBM Foo 17 2015 150.5 C", "IBM_Foo_17_2015_150.5_C"},
        {"IBM Jan 7 2015 150.5 C", "IBM_Jan_7_2015_150.5_C"},
        {"IBM Jan 17 15 150.5 C", "IBM_Jan_17_15_150.5_C"},
        {"IBM Jan 17 2015 1x0.5 C", "IBM_Jan_17_2015_1x0.5_C"},
        {"IBMJan172015150.5C", "IBMJan172015150.5C"},
    };
    for (const auto& [text, symbol] : rows) EXPECT_EQ(OccSymbolFromDescription(text), symbol) << text;
}

struct LayoutRow {
    const char* text;
    const char* layout;
    const char* symbol;
};

TEST(SymbolsTest, OccSymbolFromLayout) {
    const LayoutRow rows[] = {
        {"IBM 01/17/15 C 00150000", "SYMB MM/DD/YY C #", "IBM 150117C00150000"},
        {"IBM 01/17/15 C 00150000", "symb mm/dd/yy c #", "IBM 150117C00150000"},
        {"IBM-01/17/2015-P-150", "SYMB-MM/DD/YYYY-P-#", "IBM 150117P150"},
        {"01/17/15 IBM C 00150000", "MM/DD/YY SYMB C #", "IBM 150117C00150000"},
        {"IBM 01/17/15 CALL", "SYMB MM/DD/YY CALL", "IBM 150117CALL"},
        {"IBM 13/45/15 C 00150000", "SYMB MM/DD/YY C #", "IBM 13/45/15 C 00150000"},  // no date: unchanged
        {"IBM 240315", "SYMB YYMMDD", "IBM 240315"},
    };
    for (const LayoutRow& r : rows) EXPECT_EQ(OccSymbolFromLayout(r.text, r.layout), r.symbol) << r.text;
}

struct NormalizeRow {
    const char* text;
    bool isDescription;
    const char* layout;
    const char* symbol;
};

TEST(SymbolsTest, NormalizeImportOptionSymbol) {
    const NormalizeRow rows[] = {
        // Short texts: trimmed and safe, otherwise as given.
        {"  IBM  ", false, "", "IBM"},
        {"IBM 240315", true, "SYMB YYMMDD", "IBM_240315"},
        {"IBM-AB 150", false, "", "IBM-AB_150"},
        // The compact form; its root ends at the blank the safe name turned into "_".
        {"IBM 240315C00150000", false, "", "IBM_243FC150000"},
        {"IBM   240315C00150000", false, "", "IBM_243FC150000"},
        {"IBM- 241231P00012050", false, "", "IBM_24CVP12050"},
        {"IBM 240315P00000500", false, "", "IBM_243FP0500"},
        {"GOOGL 241231C01234567", false, "", "GOOGL_24CVC1234"},  // cut: strike digits lost
        // Descriptions and layouts first go to the long form.
        {"IBM Jan 17 2015 150.5 C", true, "", "IBM_151HC150500"},
        {"\"IBM Jan 17 2015 150.5 C\"", true, "", "IBM_151HC150500"},
        {"IBM 01/17/15 C 00150000", false, "SYMB MM/DD/YY C #", "IBM_151HC150000"},
        {"IBM-01/17/2015-P-150", false, "SYMB-MM/DD/YYYY-P-#", "IBM_151HP150"},
        // The month-name form.
        {"AAPL@24_MAR_15C150", false, "", "AAPL243_15C150"},
        {"AAPL@24_mar_15C150", false, "", "AAPL243_15C150"},
        {"AAPL@24_XYZ_15C150", false, "", "AAPL240_15C150"},
        {"AAPL@24_DEC_15C150000", false, "", "AAPL24C_15C1500"},
        {"ABCD@EFGHIJKLMNO", false, "", "ABCDEFGHIJKLMNO"},
        {"ABCDEFGHIJ@KL_MNOP", false, "", "ABCDEFGHIJKLMNO"},  // too near the end for a month
    };
    for (const NormalizeRow& r : rows) {
        const std::string symbol = NormalizeImportOptionSymbol(r.text, r.isDescription, r.layout);
        EXPECT_EQ(symbol, r.symbol) << r.text;
        EXPECT_LE(Utf8Length(symbol), 15u) << r.text;
    }
}

}  // namespace
}  // namespace qv
