// Key and generic look-ups of the facade, on both engines. The record classes are tagged, so each
// case can see which class a look-up asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "finops/testsupport/OpenedCounter.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"

namespace qv::lookups_test {
namespace {

using Texts = std::vector<std::string>;

int Fld(int rectype, const char* name) { return FieldIdByName(rectype, name); }

using test::OpenedCounter;

class LookupsDb : public test::FinOpsDb {
protected:
    // Lives as long as the fixture, so that ClassOf can tell the class of the records a test
    // opens.
    test::TaggedRecClassesScope classes_;

    // B-1 differs from the O'Brien rows by one trailing letter, so a comparison that stopped at
    // the apostrophe or matched a prefix would show up in the expected lists. C-1 is the one GOLD
    // row, and T1 is shared by two accounts.
    void Accounts() {
        Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_IntClass", "O'Brien"}});
        Insert(3, {{"ADT_ClientAccountNumber", "A-2"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_IntClass", "O'Brien"}});
        Insert(3, {{"ADT_ClientAccountNumber", "B-1"}, {"ADT_TaxIdentifier", "T2"}, {"ADT_IntClass", "O'Briens"}});
        Insert(3, {{"ADT_ClientAccountNumber", "C-1"}, {"ADT_TaxIdentifier", "T3"}, {"ADT_IntClass", "GOLD"}});
    }
    // Makes a new item on each call, because a look-up takes over the item it is given.
    static std::unique_ptr<TWhereFldListObj> Extra(const char* column, const char* value) {
        return std::make_unique<TWhereFldListObj>(column, ftString, "=", value);
    }
    // The rows of a look-up's column, or {"none"} for no record set.
    static Texts Rows(TADOrec* rec, int rectype, const char* column) {
        // Keeps a null pointer apart from a record set without rows, which gives an empty list.
        if (!rec) return {"none"};
        return Column(*rec, Fld(rectype, column));
    }
};

// The table runs the equality, range and not-equal look-ups over the four accounts; "none" marks
// the calls that must return a null pointer. The second part turns to type 12, whose key is a
// sequence number.
TEST_P(LookupsDb, ValueLookupsSelectAsTheirArgumentsSay) {
    Accounts();
    struct Case {
        const char* what;
        std::function<std::unique_ptr<TADOrec>(TFsvOps&)> run;
        Texts accounts;
    };
    // The cases look by this column because its values hold an apostrophe; the range cases use
    // field 1, the account number, instead.
    const int intClass = Fld(3, "ADT_IntClass");
    const Case cases[] = {
        {"empty value", [&](TFsvOps& o) { return o.GetADORecForValue(3, intClass, "", "*"); }, {"none"}},
        {"any value", [&](TFsvOps& o) { return o.GetADORecForValue(3, intClass, "*", "*"); },
         {"A-1", "A-2", "B-1", "C-1"}},
        {"apostrophe", [&](TFsvOps& o) { return o.GetADORecForValue(3, intClass, "O'Brien", "*"); }, {"A-1", "A-2"}},
        {"from..to", [&](TFsvOps& o) { return o.GetADORecsFromToValue(3, 1, "A-2", "B-1", "*"); }, {"A-2", "B-1"}},
        {"from, open end", [&](TFsvOps& o) { return o.GetADORecsFromToValue(3, 1, "B", "", "*"); }, {"B-1", "C-1"}},
        {"from empty", [&](TFsvOps& o) { return o.GetADORecsFromToValue(3, 1, "", "Z", "*"); }, {"none"}},
        {"not value", [&](TFsvOps& o) { return o.GetADORecsNotValue(3, intClass, "O'Brien", "*"); }, {"B-1", "C-1"}},
        {"not empty", [&](TFsvOps& o) { return o.GetADORecsNotValue(3, intClass, "", "*"); }, {"none"}},
        {"client", [&](TFsvOps& o) { return o.GetCDTrecs("", "*"); }, {"none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rec = c.run(Ops());
        EXPECT_EQ(Rows(rec.get(), 3, "ADT_ClientAccountNumber"), c.accounts);
        // A "none" case has no record set whose class could be asked for. The plain ADOrec is
        // expected for the others, also for the value look-ups on type 3.
        if (rec) {
            EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::ADOrec);
        }
    }

    // A sequence key is compared as a number, and the class is the table's.
    Insert(12, {{"PTR_ClientAccountNumber", "A-1"}, {"PTR_Symbol", "ACME"}});
    Insert(12, {{"PTR_ClientAccountNumber", "A-2"}, {"PTR_Symbol", "ACME"}});
    // The key is read back from the table and not assumed. Sorted by the sequence, the last value
    // belongs to the row inserted last, which is that of A-2.
    const std::string second = Stored(12, "PTR_Sequence", "PTR_Sequence").back();
    auto byValue = Ops().GetADORecForValue(12, 1, second, "*");
    EXPECT_EQ(Rows(byValue.get(), 12, "PTR_ClientAccountNumber"), Texts{"A-2"});
    EXPECT_EQ(test::ClassOf(byValue.get()), TRecClass::PTRrec);
    // The same key now goes in as a number and not as text, and must lead to the same row and the
    // same class.
    auto byKey = Ops().GetUniqueADOrecForBookMarkValue(12, Variant(std::stoll(second)), "*");
    EXPECT_EQ(Rows(byKey.get(), 12, "PTR_ClientAccountNumber"), Texts{"A-2"});
    EXPECT_EQ(test::ClassOf(byKey.get()), TRecClass::PTRrec);
}

// One key without an extra item takes the path of the value look-up and gives a plain ADOrec.
// Several keys, or an extra item beside a single key or "*", give the list class.
TEST_P(LookupsDb, KeyListsMakeTheListClassAndSingleKeysThePlainOne) {
    Accounts();
    // The case holds a function and not an item, since the item is given away with the call and
    // has to be made at that moment.
    struct Case {
        const char* keys;
        std::unique_ptr<TWhereFldListObj> (*extra)();
        Texts accounts;
        TRecClass cls;
    };
    using E = std::unique_ptr<TWhereFldListObj> (*)();
    // The lambdas capture nothing and so convert to function pointers; that is what allows the
    // comparison with none in the trace text below.
    const E none = [] { return std::unique_ptr<TWhereFldListObj>(); };
    const E gold = [] { return Extra("ADT_IntClass", "GOLD"); };
    const E obrien = [] { return Extra("ADT_IntClass", "O'Brien"); };
    const Case cases[] = {
        {"A-1", none, {"A-1"}, TRecClass::ADOrec},
        {"A-1,B-1", none, {"A-1", "B-1"}, TRecClass::ADTrec},
        {"", none, {"none"}, TRecClass::ADOrec},
        {"*", none, {"A-1", "A-2", "B-1", "C-1"}, TRecClass::ADOrec},
        {"A-1,A-2,C-1", gold, {"C-1"}, TRecClass::ADTrec},
        {"A-1", obrien, {"A-1"}, TRecClass::ADTrec},
        {"*", obrien, {"A-1", "A-2"}, TRecClass::ADTrec},
        {"", obrien, {"none"}, TRecClass::ADOrec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.extra == none ? "" : " + extra"));
        auto rec = Ops().GetADTrecs(c.keys, "*", c.extra());
        EXPECT_EQ(Rows(rec.get(), 3, "ADT_ClientAccountNumber"), c.accounts);
        // The class written in the two cases with an empty key list is not compared, as those
        // calls return no record set.
        if (rec) {
            EXPECT_EQ(test::ClassOf(rec.get()), c.cls);
        }
    }
    // Client and account rows by one key are plain record sets; clients by a list are client records.
    Insert(1, {{"CDT_TaxIdentifier", "T1"}});
    Insert(1, {{"CDT_TaxIdentifier", "T2"}});
    EXPECT_EQ(test::ClassOf(Ops().GetCDTrec("T1", "*").get()), TRecClass::ADOrec);
    EXPECT_EQ(test::ClassOf(Ops().GetADTrec("A-1", "*").get()), TRecClass::ADOrec);
    // Two keys go the way of the list, so the same table that just gave a plain ADOrec for one
    // client now gives a CDTrec.
    auto clients = Ops().GetCDTrecs("T1,T2", "*");
    EXPECT_EQ(Rows(clients.get(), 1, "CDT_TaxIdentifier"), (Texts{"T1", "T2"}));
    EXPECT_EQ(test::ClassOf(clients.get()), TRecClass::CDTrec);
}

// Follows one facade through a series of look-ups that add to the tables step by step, so the
// expected lists grow from check to check and the order of the blocks matters.
TEST_P(LookupsDb, AMissingSecurityIsAddedWithItsComputedDataRow) {
    // The blanks around the symbol must not reach the table; the stored symbol is checked below
    // without them. The approval flag is passed as false here and as true for OTHER further down.
    auto rec = Ops().GetSLFrec(" NEWSYM ", "*", true, false, "123456789");
    ASSERT_TRUE(rec && rec->IsOnRecord());
    EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::SLFrec);
    EXPECT_EQ(rec->TFldValue(Fld(19, "SLF_Symbol")).AsString(), "NEWSYM");
    EXPECT_EQ(rec->TFldValue(Fld(19, "SLF_Cusip")).AsString(), "123456789");
    EXPECT_FALSE(rec->TFldValue(Fld(19, "SLF_ApprovalStatus")).AsBoolean());
    EXPECT_EQ(rec->TFldValue(Fld(19, "SLF_ProgCtrlFlags")).AsInteger(), 0);
    EXPECT_EQ(rec->TFldValue(Fld(19, "SLF_PriceFactor")).AsDouble(), 1.0);  // the type's default
    EXPECT_EQ(Stored(20, "SLC_Symbol", "SLC_Symbol"), Texts{"NEWSYM"});

    // Found the second time; approved and without a cusip when asked so.
    EXPECT_TRUE(Ops().GetSLFrec("NEWSYM", "SLF_Symbol", true, true)->IsOnRecord());
    auto approved = Ops().GetSLFrec("OTHER", "*", true, true);
    EXPECT_TRUE(approved->TFldValue(Fld(19, "SLF_ApprovalStatus")).AsBoolean());
    // Sorted by symbol, the first value is that of NEWSYM and the second that of OTHER, which was
    // added without a cusip and so holds NULL.
    EXPECT_EQ(Stored(19, "SLF_Cusip", "SLF_Symbol"), (Texts{"123456789", "NULL"}));
    EXPECT_EQ(Stored(20, "SLC_Symbol", "SLC_Symbol"), (Texts{"NEWSYM", "OTHER"}));

    // "*" and an empty symbol add nothing; no computed-data row without a security row.
    auto all = Ops().GetSLFrec("*", "*", true);
    EXPECT_EQ(Rows(all.get(), 19, "SLF_Symbol"), (Texts{"NEWSYM", "OTHER"}));
    // The symbol is trimmed to nothing, so not even a record set is opened.
    EXPECT_EQ(Ops().GetSLFrec("  ", "*", true), nullptr);
    auto computed = Ops().GetSLCrec("NOSEC", "*", true);
    ASSERT_NE(computed, nullptr);
    EXPECT_FALSE(computed->IsOnRecord());
    EXPECT_EQ(test::ClassOf(computed.get()), TRecClass::SLCrec);
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (Texts{"NEWSYM", "OTHER"}));
    EXPECT_EQ(Stored(20, "SLC_Symbol", "SLC_Symbol"), (Texts{"NEWSYM", "OTHER"}));

    // A computed-data row is added for a security that lacks one.
    Insert(19, {{"SLF_Symbol", "BARE"}});
    // BARE was inserted directly into the table, so its SLC row does not exist until this call
    // adds it.
    EXPECT_TRUE(Ops().GetSLCrec("BARE", "*", true)->IsOnRecord());
    EXPECT_EQ(Stored(20, "SLC_Symbol", "SLC_Symbol"), (Texts{"BARE", "NEWSYM", "OTHER"}));
}

TEST_P(LookupsDb, SingleFieldReadsGiveTheTypesEmptyValueWithoutARow) {
    // SLF_MarginFactor is left out on purpose: the row exists, but the factor has no value and
    // must be read as 1.
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Currency", "EUR"}, {"SLF_PriceFactor", 2.5}, {"SLF_MaturityDate",
                Variant::FromDate(EncodeDate(2030, 1, 15))}});
    // Here the factors are stored but not positive, 0 and -2, which tests the other half of the
    // rule that 1 stands in for them.
    Insert(19, {{"SLF_Symbol", "UNSET"}, {"SLF_PriceFactor", 0.0}, {"SLF_MarginFactor", -2.0}});
    Insert(20, {{"SLC_Symbol", "ACME"}});
    Insert(15, {{"PLS_ClientAccountNumber", "A-1"}, {"PLS_Symbol", "ACME"}, {"PLS_Description", "held"}});
    struct Case {
        const char* what;
        Variant got;
        Variant want;
    };
    // GetSLFData takes the field number as an 8-bit value, hence the cast from the int that Fld
    // returns.
    const auto slf = [&](const char* sym, const char* column) {
        return Ops().GetSLFData(sym, static_cast<std::uint8_t>(Fld(19, column)));
    };
    // All reads run while this array is built, so the loop below only compares, and its trace
    // names the comparison that failed. In "no symbol" the facade opens no record set and still
    // answers with false, the empty value of a Boolean field.
    const Case cases[] = {
        {"text", slf(" ACME", "SLF_Currency"), Variant("EUR")},
        {"date", slf("ACME", "SLF_MaturityDate"), Variant::FromDate(EncodeDate(2030, 1, 15))},
        {"no row, date", slf("NONE", "SLF_MaturityDate"), Variant(0)},
        {"no row, text", slf("NONE", "SLF_Currency"), Variant("")},
        {"no row, Boolean", slf("NONE", "SLF_ApprovalStatus"), Variant(false)},
        {"empty symbol", slf("", "SLF_Currency"), Variant("")},
        {"default one, no row", slf("NONE", "SLF_PriceFactor"), Variant(1)},
        {"default one, row", slf("ACME", "SLF_PriceFactor"), Variant(2.5)},
        {"default one, row without a value", slf("ACME", "SLF_MarginFactor"), Variant(1)},
        {"default one, zero stored", slf("UNSET", "SLF_PriceFactor"), Variant(1)},
        {"default one, negative stored", slf("UNSET", "SLF_MarginFactor"), Variant(1)},
        {"account field", Ops().GetPLSdata("A-1", "ACME", "", Fld(15, "PLS_Description")), Variant("held")},
        {"no account row", Ops().GetPLSdata("A-1", "NONE", "", Fld(15, "PLS_Description")), Variant("")},
        {"no symbol", Ops().GetPLSdata("A-1", "", "", Fld(15, "PLS_NoFee")), Variant(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text form alone would not tell the number 0 from the text "0", so the kind of the
        // value is compared as well.
        EXPECT_EQ(c.got.IsStr(), c.want.IsStr());
        EXPECT_EQ(c.got.AsString(), c.want.AsString());
    }
    const auto slc = static_cast<std::uint8_t>(Fld(20, "SLC_Symbol"));
    EXPECT_EQ(Ops().GetSLCData("ACME", slc).AsString(), "ACME");
    // No row means an unset Variant here, where the SLF read above gives the empty value of the
    // field's type.
    EXPECT_TRUE(Ops().GetSLCData("NONE", slc).IsEmpty());
    EXPECT_TRUE(Ops().GetSLCData("", slc).IsEmpty());
}

// Counts the queries behind each translation to tell a cached answer from one that was read. The
// calls share one facade, so a count of 0 depends on an earlier call that filled the cache.
TEST_P(LookupsDb, AlternativeIdentifiersAreCachedOnlyWhenTheyNameAnotherSymbol) {
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_ISIN", "US0000000001"}, {"SLF_SEDOL", "B000001"}});
    // The ISIN of this security is its own symbol, the case in which a found row is still not
    // cached.
    Insert(19, {{"SLF_Symbol", "SELF01"}, {"SLF_ISIN", "SELF01"}});
    OpenedCounter queries;
    struct Call {
        const char* alt;
        int fld;
        const char* symbol;
        int queries;
    };
    const int isin = Fld(19, "SLF_ISIN");
    const int sedol = Fld(19, "SLF_SEDOL");
    const Call calls[] = {
        {"US0000000001", isin, "ACME", 1},
        {"us0000000001", isin, "ACME", 0},  // the cache ignores case
        {"US0000000001", isin, "ACME", 0},
        {"B000001", sedol, "ACME", 1},  // a cache of its own per field
        {"B000001", sedol, "ACME", 0},
        {"SELF01", isin, "SELF01", 1},  // its own symbol: asked again
        {"SELF01", isin, "SELF01", 1},
        {"XS9999999999", isin, "XS9999999999", 1},  // a miss: asked again
        {"XS9999999999", isin, "XS9999999999", 1},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.alt);
        EXPECT_EQ(Ops().GetSymbolFromAltSymbol(c.alt, c.fld), c.symbol);
        // Take also starts the count anew, so the number belongs to this call alone: 0 for an
        // answer from the cache, 1 for a look-up in the table.
        EXPECT_EQ(queries.Take(), c.queries);
    }
    // The miss was not remembered: the row added since is found.
    Insert(19, {{"SLF_Symbol", "LATE"}, {"SLF_ISIN", "XS9999999999"}});
    EXPECT_EQ(Ops().GetSymbolFromAltSymbol("XS9999999999", isin), "LATE");
    // One list for the ISIN field and one for the SEDOL field. The misses and the security that is
    // its own symbol have added no further list.
    EXPECT_EQ(Ops().AltSymbolsLists.Count(), 2);
    EXPECT_EQ(Ops().AltSymbolsLists.IndexOf(std::to_string(isin)) >= 0, true);
    // Another facade has a cache of its own.
    auto other = NewOps();
    // Clears the count of what was opened since the loop, so that the next Take shows only the
    // query of the new facade.
    queries.Take();
    EXPECT_EQ(other->GetSymbolFromAltSymbol("US0000000001", isin), "ACME");
    EXPECT_EQ(queries.Take(), 1);
}

// Each case compares the whole list after the call, so entries that must stay untouched are
// checked along with the rewritten ones.
TEST_P(LookupsDb, SymbolListEntriesTakeTheFieldValue) {
    EXPECT_EQ(Ops().GetSLFValueForSymbList(nullptr, Fld(19, "SLF_Currency")), 1);
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Currency", "EUR"}, {"SLF_PaymentRate", 4.5}});
    Insert(19, {{"SLF_Symbol", "ZETA"}, {"SLF_Currency", "USD"}});
    // Stored but in none of the lists, so its currency must not turn up in a result.
    Insert(19, {{"SLF_Symbol", "NOTASKED"}, {"SLF_Currency", "GBP"}});
    struct Case {
        const char* column;
        Texts entries;
        Texts rewritten;
    };
    // An entry keeps its own spelling and blanks and only gets "=value" behind it: "acme" becomes
    // "acme=EUR" although the row says ACME.
    const Case cases[] = {
        {"SLF_Currency", {"acme", "ZETA ", "NONE"}, {"acme=EUR", "ZETA =USD", "NONE"}},
        {"SLF_PaymentRate", {"ACME", "ZETA"}, {"ACME=4.5", "ZETA="}},  // NULL is empty text
        {"SLF_Currency", {" ZETA", "ZETA "}, {" ZETA=USD", "ZETA "}},  // the first trimmed match
        {"SLF_Currency", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        StringList list;
        for (const std::string& e : c.entries) list.Add(e);
        EXPECT_EQ(Ops().GetSLFValueForSymbList(&list, Fld(19, c.column)), 0);
        EXPECT_EQ(list.ToVector(), c.rewritten);
    }
    // A sorted list keeps its order.
    StringList sorted;
    // Switched on before the entries are added, so the list holds ACME before ZETA from the start
    // and the call goes through the branch that deletes and adds again.
    sorted.SetSorted(true);
    sorted.Add("ZETA");
    sorted.Add("ACME");
    Ops().GetSLFValueForSymbList(&sorted, Fld(19, "SLF_Currency"));
    EXPECT_EQ(sorted.ToVector(), (Texts{"ACME=EUR", "ZETA=USD"}));
}

TEST_P(LookupsDb, SecurityTypeRowsByCodeOrByTheSymbolsCategory) {
    // One security with three different codes, so categories 0, 4 and 7 each show that the right
    // column was read: EQ, US and EUR.
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_SecType", "EQ"}, {"SLF_SecRegion", "US"}, {"SLF_Currency", "EUR"}});
    // Each category in use has more than one row except 7, so a look-up that lost its code
    // condition would return too much. No security column belongs to category 5, and both of its
    // rows are expected.
    const std::pair<const char*, int> types[] = {{"EQ", 0}, {"BD", 0}, {"US", 4}, {"EU", 4}, {"EUR", 7},
                                                 {"X5A", 5}, {"X5B", 5}};
    for (const auto& [code, categ] : types) Insert(21, {{"SLT_TypeGrpEtc", code}, {"SLT_Category", categ}});
    struct Case {
        const char* symbol;
        const char* code;
        std::uint8_t categ;
        Texts rows;
    };
    const Case cases[] = {
        {"", "", 0, {"none"}},
        {"ACME", "", 0, {"EQ"}},
        {"ACME", "", 4, {"US"}},
        {"ACME", "", 7, {"EUR"}},
        {"ACME", "", 5, {"X5A", "X5B"}},
        {"", "*", 0, {"BD", "EQ"}},
        {"", "bd", 0, {"BD"}},
        {"ACME", "EU", 4, {"EU"}},
        {"NOSEC", "", 4, {"EU", "US"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + "/" + c.code + "/" + std::to_string(c.categ));
        auto rec = Ops().GetSLTrec(c.symbol, c.code, c.categ, "*");
        Texts got = Rows(rec.get(), 21, "SLT_TypeGrpEtc");
        // GetSLTrec sets no order of its own, so the rows are sorted before they are compared with
        // the list, which is written in sorted order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.rows);
        if (rec) {
            EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::ADOrec);
        }
    }
}

TEST_P(LookupsDb, LocalSecurityRowsFallBackFromAnUnknownAccountId) {
    // Each row tests one condition: ACME has an account id, ZETA an empty one, and B-1 holds the
    // same symbol as A-1, so a lost account condition would bring in a row with id Y.
    Insert(15, {{"PLS_ClientAccountNumber", "A-1"}, {"PLS_Symbol", "ACME"}, {"PLS_AcctId", "X"}});
    Insert(15, {{"PLS_ClientAccountNumber", "A-1"}, {"PLS_Symbol", "ZETA"}, {"PLS_AcctId", ""}});
    Insert(15, {{"PLS_ClientAccountNumber", "B-1"}, {"PLS_Symbol", "ACME"}, {"PLS_AcctId", "Y"}});
    OpenedCounter queries;
    struct Case {
        const char* account;
        const char* symbol;
        const char* acctId;
        const char* extraSymbol;  // nullptr: none
        Texts rows;               // symbol/account id
        int queries;
    };
    // The query counts show the fallback. Id Z matches nothing, so a second query without it finds
    // ACME/X. NONE has no row either but takes one query, because an empty id sets no condition
    // that could be dropped. The first two cases end before any query.
    const Case cases[] = {
        {"", "ACME", "", nullptr, {"none"}, 0},
        {"A-1", "", "", nullptr, {"none"}, 0},
        {"A-1", "ACME", "X", nullptr, {"ACME/X"}, 1},
        {"A-1", "ACME", "Z", nullptr, {"ACME/X"}, 2},
        {"A-1", "ACME", "*", nullptr, {"ACME/X"}, 1},
        {"A-1", "*", "", nullptr, {"ACME/X", "ZETA/"}, 1},
        {"A-1", "", "", "ZETA", {"ZETA/"}, 1},
        {"A-1", "", "Z", "ZETA", {"ZETA/"}, 2},  // the extra item stays
        {"A-1", "NONE", "", nullptr, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.account) + "/" + c.symbol + "/" + c.acctId);
        auto rec = Ops().GetPLSrec(c.account, c.symbol, c.acctId, "*",
                                   c.extraSymbol ? Extra("PLS_Symbol", c.extraSymbol) : nullptr);
        Texts got;
        if (!rec) got = {"none"};
        // The rows are walked here and not read through Rows, because symbol and account id are
        // joined into one text.
        for (; rec && !rec->EoforEmpty(); rec->Next())
            got.push_back(rec->TFldValue(Fld(15, "PLS_Symbol")).AsString() + "/" +
                          rec->TFldValue(Fld(15, "PLS_AcctId")).AsString());
        EXPECT_EQ(got, c.rows);
        EXPECT_EQ(queries.Take(), c.queries);
    }
}

TEST_P(LookupsDb, DescriptionPrefixesMatchAsWritten) {
    // In each pair the second description has an ordinary character where the first has "%" or
    // "_". Read as wildcards, "ABC 5% FUND CLA" would also match F2 and "x_y holdings in" would
    // also match H2.
    const std::pair<const char*, const char*> securities[] = {
        {"F1", "ABC 5% FUND CLASS A"},       {"F2", "ABC 55 FUND CLASS A"},
        {"H1", "X_Y HOLDINGS INCORPORATED"}, {"H2", "XAY HOLDINGS INCORPORATED"},
    };
    for (const auto& [sym, descrip] : securities) Insert(19, {{"SLF_Symbol", sym}, {"SLF_Description", descrip}});
    struct Case {
        const char* description;
        Texts symbols;
    };
    // "x_y holdings in liquidation" is cut to "x_y holdings in", which is still the beginning of
    // H1's description. "ABC 7" gives a record set without rows, while blanks alone give a null
    // pointer.
    const Case cases[] = {
        {"ABC 55 FUND CLASS A", {"F2"}},          // the description itself
        {"ABC 5% FUND CLASS B", {"F1"}},          // its first 15 characters, "%" literal
        {"  abc 5% fund class b  ", {"F1"}},      // trimmed, without regard to case
        {"x_y holdings in liquidation", {"H1"}},  // "_" literal
        {"ABC 7", {}},
        {"   ", {"none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        auto rec = Ops().GetSLFrecFromDescrip(c.description, "*");
        EXPECT_EQ(Rows(rec.get(), 19, "SLF_Symbol"), c.symbols);
        if (rec) {
            EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::SLFrec);
        }
    }
}

TEST_P(LookupsDb, SubAccountsAndSecuritiesByOtherKeys) {
    // Both rows belong to client account A-1, so the id X must pick one of them and "*" must
    // return both, while the custodian number is different in each.
    Insert(9, {{"ASA_CustodianAcctNum", "N-100"}, {"ASA_ClientAccountNumber", "A-1"}, {"ASA_AcctID", "X"}});
    Insert(9, {{"ASA_CustodianAcctNum", "N-200"}, {"ASA_ClientAccountNumber", "A-1"}, {"ASA_AcctID", "Y"}});
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Cusip", "000000AB1"}, {"SLF_PaymentRate", 4.5}});
    auto byCustodian = Ops().GetASArec("N-200", "*");
    EXPECT_EQ(Rows(byCustodian.get(), 9, "ASA_AcctID"), Texts{"Y"});
    EXPECT_EQ(test::ClassOf(byCustodian.get()), TRecClass::ADOrec);
    EXPECT_EQ(Rows(Ops().GetASArecForAcctId("A-1", "X", "*").get(), 9, "ASA_CustodianAcctNum"), Texts{"N-100"});
    EXPECT_EQ(Rows(Ops().GetASArecForAcctId("A-1", "*", "*").get(), 9, "ASA_CustodianAcctNum"),
              (Texts{"N-100", "N-200"}));
    auto byCusip = Ops().GetSLFrecFromCusip("000000AB1", "*");
    EXPECT_EQ(Rows(byCusip.get(), 19, "SLF_Symbol"), Texts{"ACME"});
    EXPECT_EQ(test::ClassOf(byCusip.get()), TRecClass::SLFrec);
    auto bond = Ops().GetSLFrecForBondCalcs("ACME");
    ASSERT_TRUE(bond->IsOnRecord());
    EXPECT_EQ(bond->TFldValue(Fld(19, "SLF_PaymentRate")).AsDouble(), 4.5);
    // The currency is not among the columns GetSLFrecForBondCalcs selects, so the field must be
    // missing from the record set, not merely empty.
    EXPECT_FALSE(bond->TFindField(Fld(19, "SLF_Currency")));
}

TEST_P(LookupsDb, TheCachedSecurityRowNeedsTheValuationEngine) {
    // A factory that returns a null pointer gives a facade without a valuation engine, which is
    // the state this test needs.
    SetFinEngineFactory(TFinEngineFactory{.MakePFXcalcs = [](TFsvOps&) { return std::unique_ptr<TPFXcalcs>(); },
                                          .MakeCostCalcs = {},
                                          .MakePTLcalcs = {},
                                          .MakeDatOps = {},
                                          .MakeFAcalcs = {}});
    // The facade has to be made while that factory is set. The setting is put back right after, so
    // that facades made later do not get it.
    auto ops = NewOps();
    SetFinEngineFactory({});
    EXPECT_EQ(ops->GetRelevantSLFrec("ACME", false), nullptr);
    EXPECT_TRUE(Logged("PFXcalcs=Nil in GetRelevantSLFrec"));
}

TEST_P(LookupsDb, ReadsOneAccountFieldOrTheTypesEmptyValue) {
    Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_IntClass", "GOLD"}});
    const int intClass = FieldIdByName(3, "ADT_IntClass");
    // The trailing blank must be trimmed before the account is looked up.
    EXPECT_EQ(Ops().GetADTData("A-1 ", static_cast<std::uint8_t>(intClass)).AsString(), "GOLD");
    const Variant missing = Ops().GetADTData("NOPE", static_cast<std::uint8_t>(intClass));
    // Tells the empty text of a string field from an unset Variant, which could also read as empty
    // text.
    EXPECT_TRUE(missing.IsStr());
    EXPECT_EQ(missing.AsString(), "");
}

// Tests written with TEST_P run only when they are instantiated with parameters; this line does
// that, with the two database engines.
QV_BOTH_BACKENDS(LookupsDb);

}  // namespace
}  // namespace qv::lookups_test
