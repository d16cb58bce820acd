// The parameters of a fund generation as a client request carries them: 28 values in the declared
// order, each converted to its field's type; any other shape is refused before anything is read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "finops/FAcalcsIntf.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Variant.h"

namespace qv::fagenparams_test {
namespace {

// A request of the declared order, each value in a kind other than its field's where one converts.
std::vector<Variant> FullRequest() {
    // A value's place in this list is its parameter index: Amount sits at 6, UseAvgBal at 16,
    // ExcludePriorFeesCB at 27. ExpectFull and the case tables of the tests rely on these places,
    // so a value added or moved here has to be followed there.
    return {
        Variant::FromDate(EncodeDate(2024, 1, 1)),   // FromDate
        Variant(EncodeDate(2024, 3, 31)),             // ToDate, as a plain number
        Variant::FromDate(EncodeDate(2024, 3, 15)),  // ExDate
        Variant::FromDate(EncodeDate(2024, 3, 31)),  // TransactionDate
        Variant(1),                                   // IsEndDateTrans
        Variant("DVWXYZ99"),                          // TAC, cut to 6
        Variant(1000.5),                              // Amount
        Variant(Currency::FromString("2.25")),        // Fee
        Variant("3.5"),                               // Commis
        Variant(4),                                   // TaxWithheld
        Variant(12.5),                                // ReinvestmentNAV
        Variant(0.25),                                // QuantityPerShare
        Variant(true),                                // Taxable
        Variant("Q1 dividend"),                       // Description
        Variant("X,Y"),                               // Exclusions
        Variant::Null(),                              // Inclusions: Null reads as ""
        Variant(true),                                // UseAvgBal
        Variant(false),                               // PerShrAmts
        Variant(true),                                // UseAcctRates
        Variant(false),                               // EqualizeMonths
        Variant(true),                                // ComputeAmounts
        Variant(7.0),                                 // AdvancedDays
        Variant(true),                                // ExclusionsActive
        Variant(),                                    // InclusionsActive: Empty reads as false
        Variant(true),                                // SumAssigned
        Variant(false),                               // ProrateForNewAccts
        Variant(true),                                // SuppressPfLink
        Variant(-1),                                  // ExcludePriorFeesCB
    };
}

// Packs the values into a Variant array whose first index is low. The upper bound is inclusive,
// hence the minus one: 28 values from 0 end at 27, and from 1 they end at 28, which is how the
// test of refused shapes gets a right count at wrong indices.
Variant AsArray(const std::vector<Variant>& values, int low = 0) {
    Variant a = Variant::CreateArray(low, low + static_cast<int>(values.size()) - 1, varVariant);
    // ArrayPut takes the array's own index, not an offset from its start, so low is added to i.
    for (std::size_t i = 0; i < values.size(); ++i) a.ArrayPut(low + static_cast<int>(i), values[i]);
    return a;
}

// The one statement of what FullRequest must turn into, shared by both forms of the request. Flags
// next to each other mostly differ (true, false, true, false, true from UseAvgBal to
// ComputeAmounts), so reading one place too early or too late fails here.
void ExpectFull(const TGenerateTransactions& g) {
    EXPECT_EQ(g.FromDate, EncodeDate(2024, 1, 1));
    EXPECT_EQ(g.ToDate, EncodeDate(2024, 3, 31));
    EXPECT_EQ(g.ExDate, EncodeDate(2024, 3, 15));
    EXPECT_EQ(g.TransactionDate, EncodeDate(2024, 3, 31));
    EXPECT_TRUE(g.IsEndDateTrans);
    EXPECT_EQ(g.TAC, "DVWXYZ");
    // The four amounts arrive as a double, a Currency, a text and an integer. They are compared
    // exactly because each must end up as the same Currency that its decimal text gives.
    EXPECT_EQ(g.Amount, Currency::FromString("1000.5"));
    EXPECT_EQ(g.Fee, Currency::FromString("2.25"));
    EXPECT_EQ(g.Commis, Currency::FromString("3.5"));
    EXPECT_EQ(g.TaxWithheld, Currency::FromString("4"));
    EXPECT_DOUBLE_EQ(g.ReinvestmentNAV, 12.5);
    EXPECT_DOUBLE_EQ(g.QuantityPerShare, 0.25);
    EXPECT_TRUE(g.Taxable);
    EXPECT_EQ(g.Description, "Q1 dividend");
    EXPECT_EQ(g.Exclusions, "X,Y");
    // Null is accepted for a text only; the last test shows it refused for a date and for a
    // Boolean.
    EXPECT_EQ(g.Inclusions, "");
    EXPECT_TRUE(g.UseAvgBal);
    EXPECT_FALSE(g.PerShrAmts);
    EXPECT_TRUE(g.UseAcctRates);
    EXPECT_FALSE(g.EqualizeMonths);
    EXPECT_TRUE(g.ComputeAmounts);
    // The request carries 7.0, so a whole number held as a double has to be accepted for an
    // integer field.
    EXPECT_EQ(g.AdvancedDays, 7);
    EXPECT_TRUE(g.ExclusionsActive);
    // Empty and Null part ways for a Boolean: Empty gives false, Null raises.
    EXPECT_FALSE(g.InclusionsActive);
    EXPECT_TRUE(g.SumAssigned);
    EXPECT_FALSE(g.ProrateForNewAccts);
    EXPECT_TRUE(g.SuppressPfLink);
    // The request carries -1 here and 1 for IsEndDateTrans; both have to read as true.
    EXPECT_TRUE(g.ExcludePriorFeesCB);
}

TEST(GenerateTransactionsParams, TheValuesFillTheFieldsInDeclaredOrderEachConvertedToItsType) {
    // The same values go through both overloads, so the vector and the array form cannot drift
    // apart in order or conversion.
    ExpectFull(TGenerateTransactions::FromParams(FullRequest()));
    ExpectFull(TGenerateTransactions::FromParams(AsArray(FullRequest())));
}

// Runs the call and gives back the text of the Exception it raised. When nothing is raised the
// result is a fixed text that holds none of the parts the tests look for, so a missing refusal
// fails the check. An exception of another type is not caught and fails the test by itself.
std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

TEST(GenerateTransactionsParams, AnyOtherShapeIsRefusedNamingTheCountExpected) {
    // One value too few and one too many, the nearest misses on either side of 28. The added value
    // is a valid Boolean, so only the count can be the reason for refusal.
    std::vector<Variant> short27 = FullRequest();
    short27.pop_back();
    std::vector<Variant> long29 = FullRequest();
    long29.emplace_back(true);
    struct Case {
        const char* name;
        Variant params;
        const char* carried;
    };
    // Two cases carry the right number of elements and must still be refused: 28 values at indices
    // 1 to 28, and 28 bytes, whose elements are not Variants. The empty array is made with an
    // upper bound of -1, which the message repeats as "0 to -1".
    const std::vector<Case> cases = {
        {"empty array", Variant::CreateArray(0, -1, varVariant), "carried 0 at indices 0 to -1"},
        {"27 values", AsArray(short27), "carried 27 at indices 0 to 26"},
        {"29 values", AsArray(long29), "carried 29 at indices 0 to 28"},
        {"indices 1 to 28", AsArray(FullRequest(), 1), "carried 28 at indices 1 to 28"},
        {"no array", Variant(), "carried no array of values (Empty)"},
        {"a text", Variant("1,2,3"), "carried no array of values (String)"},
        {"byte array", Variant::FromBytes("0123456789012345678901234567", 28),
         "carried no array of values (Array Byte)"},
    };
    // The message has to give both halves, what is expected and what came, so each is looked for
    // separately.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string msg = MessageOf([&] { TGenerateTransactions::FromParams(c.params); });
        EXPECT_NE(msg.find("A fund generation takes 28 parameters (indices 0 to 27)"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.carried), std::string::npos) << msg;
    }
    // A vector has no bounds of its own to report, so here the message is checked for the count
    // alone.
    for (const std::vector<Variant>* v : {&short27, &long29}) {
        const std::string msg = MessageOf([&] { TGenerateTransactions::FromParams(*v); });
        EXPECT_NE(msg.find("takes 28 parameters"), std::string::npos) << msg;
        EXPECT_NE(msg.find("carried " + std::to_string(v->size())), std::string::npos) << msg;
    }
    // The full stop is part of the text looked for: it ties the match to a count of exactly 0 that
    // ends the sentence, unlike the array form, where the indices follow.
    EXPECT_NE(MessageOf([] { TGenerateTransactions::FromParams(std::vector<Variant>{}); }).find("carried 0."),
              std::string::npos);
}

TEST(GenerateTransactionsParams, AValueThatDoesNotConvertNamesItsParameter) {
    struct Case {
        int index;
        Variant value;
        const char* named;
    };
    // Null stands for the date and the Boolean, and unreadable words for the amount and another
    // Boolean. The indices run from the start to the last place, and each expected text pairs the
    // index with the field's name.
    const std::vector<Case> cases = {
        {3, Variant::Null(), "Fund generation parameter 3 (TransactionDate): "},
        {6, Variant("ten"), "Fund generation parameter 6 (Amount): "},
        {16, Variant("maybe"), "Fund generation parameter 16 (UseAvgBal): "},
        {27, Variant::Null(), "Fund generation parameter 27 (ExcludePriorFeesCB): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<Variant> values = FullRequest();
        // Only one value of an otherwise good request is replaced, so the conversion that fails
        // can only be the one named.
        values[static_cast<std::size_t>(c.index)] = c.value;
        const std::string msg = MessageOf([&] { TGenerateTransactions::FromParams(AsArray(values)); });
        // rfind with position 0 can match only at the very start, so this checks that the message
        // begins with the parameter's name, not merely that it contains it.
        EXPECT_EQ(msg.rfind(c.named, 0), 0u) << msg;
        EXPECT_NE(msg.find("Nothing was generated."), std::string::npos) << msg;
    }
}

}  // namespace
}  // namespace qv::fagenparams_test
