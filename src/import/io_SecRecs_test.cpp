// Security and price records interpreted on filled parse lists: the security's rows with their locks
// and fill rules, price factors, currency pairs, option fields read back from a long symbol, the
// staged price, dividend and financial rows with their duplicate checks, and one run of each through
// the import pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVPaths.h"
#include "foundation/QVTacCodes_symbols.h"
#include "import/ImportStart.h"
#include "import/io_BDimp.h"
#include "import/testsupport/ImportFeedRun.h"
#include "import/testsupport/ParseListDb.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "records/RecordsStart.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SFHfields.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SPHfields.h"
#include "schema/fs_TabDefs.h"
#include "schema/io_Decl.h"
#include "service/BDImportIntf.h"

namespace qv::secrecs_test {
namespace {

using test::D;
using test::Line;
using test::N;
using test::T;
using test::Texts;
using test::Val;
// Record type numbers as Insert, Spec and Stored take them. The tests for price, dividend and
// financial records pass Spec a plain 23, and read the staged rows back under the kRecType of
// sphf, sdhf and sfhf.
constexpr int kSLF = 19;
constexpr int kSLC = 20;
// Two different days, so a second record for the same symbol can be given a new date and is then
// no repeat of the first.
const TDateTime kDec31 = EncodeDate(2024, 12, 31);
const TDateTime kJan2 = EncodeDate(2025, 1, 2);

// Adds nothing to ParseListDb, but gives these tests a suite name of their own and SecRecsPassDb a
// base to extend.
class SecRecsDb : public test::ParseListDb {};

// ---- security records

TEST_P(SecRecsDb, APriceFactorIsTakenToItsPowerOfTenUnlessToldNotAndAnOptionWithoutOneGets100) {
    // The expected values fit rounding the base-10 logarithm: 95 has 1.98, which goes to 2 and
    // gives 100, and 0.0125 has -1.90, which goes to -2 and gives 0.01. A factor of 0 stands for a
    // record without one: the row then gets 100 for option types 1 and 2, and 1 for type 0. The
    // last case shows that a factor of 1 on an option counts as having none and also becomes 100.
    struct Case {
        const char* options;
        double factor;
        int optionType;
        double stored;
    } cases[] = {
        {"", 95, 0, 100}, {"", 0.0125, 0, 0.01}, {"NOT_FOT", 95, 0, 95}, {"", 0, 1, 100}, {"", 0, 2, 100},
        {"", 0, 0, 1},    {"", 1, 2, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.factor) + " type " + std::to_string(c.optionType));
        // Every case inserts IBM again, so the row of the case before has to go first; otherwise
        // its stored factor would carry over.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kSLF)));
        Insert(kSLF, {{"SLF_Symbol", "IBM"}, {"SLF_Optiontype", c.optionType}});
        Spec(kSLF, {{"SYMBOL"}, {"PRICEFACTOR", c.options}});
        std::vector<Val> values{T("SYMBOL", "IBM")};
        // For a zero factor the value is left out of the record altogether, although the
        // definition still names the field.
        if (c.factor != 0) values.push_back(N("PRICEFACTOR", c.factor));
        Record(values);
        // A tolerance is used because a power of ten below one, such as 0.01, has no exact binary
        // form.
        EXPECT_NEAR(SlfNumber("IBM", "SLF_PriceFactor"), c.stored, 1e-12);
    }
}

// Three rows get the same record and differ just in what they hold and lock, so each difference in
// the result comes from the row's own state and the options of the definition.
TEST_P(SecRecsDb, LockedFieldsStayAndTextsAreFilledOrWithUpdateReplacedButNeverCleared) {
    // bit 1 type, 7 description, 12 price factor (only while a factor is stored)
    Insert(kSLF, {{"SLF_Symbol", "LOCK"}, {"SLF_SecType", "EQ"}, {"SLF_Description", "Kept"},
                  {"SLF_PriceFactor", 10.0}, {"SLF_ProgCtrlBits", (1 << 1) | (1 << 7) | (1 << 12)}});
    Insert(kSLF, {{"SLF_Symbol", "OPEN"}, {"SLF_SecType", "EQ"}, {"SLF_Group", "OLD"}, {"SLF_Description", "Old"}});
    // Bit 12 is set but the stored factor is 0, so there is nothing for the lock to protect and
    // the record's 100 goes in.
    Insert(kSLF, {{"SLF_Symbol", "ZERO"}, {"SLF_PriceFactor", 0.0}, {"SLF_ProgCtrlBits", 1 << 12}});
    // TYPE and DESCRIPTION carry UPDATE and may replace a stored text; GROUP does not and can fill
    // only a blank one. DEBLANK trims the ends and reduces inner runs of blanks to one, so "  A
    // B  " is stored as "A B".
    Spec(kSLF, {{"SYMBOL"}, {"TYPE", "UPDATE"}, {"GROUP"}, {"DESCRIPTION", "DEBLANK UPDATE"}, {"PRICEFACTOR"},
                {"CLASS"}});
    for (const char* symbol : {"LOCK", "OPEN", "ZERO"})
        Record({T("SYMBOL", symbol), T("TYPE", "BD"), T("GROUP", "NEW"), T("DESCRIPTION", "  A   B  "),
                N("PRICEFACTOR", 100), T("CLASS", "")});

    // TYPE and DESCRIPTION both have UPDATE here, so these two checks show that a lock bit on the
    // row outranks the option in the definition.
    EXPECT_EQ(Slf("LOCK", "SLF_SecType"), "EQ");
    EXPECT_EQ(Slf("LOCK", "SLF_Description"), "Kept");
    EXPECT_EQ(SlfNumber("LOCK", "SLF_PriceFactor"), 10);
    EXPECT_EQ(Slf("OPEN", "SLF_SecType"), "BD");      // replaced: UPDATE
    EXPECT_EQ(Slf("OPEN", "SLF_Group"), "OLD");       // filled only when blank
    EXPECT_EQ(Slf("OPEN", "SLF_Description"), "A B");
    EXPECT_EQ(SlfNumber("ZERO", "SLF_PriceFactor"), 100);  // the lock guards no factor
    EXPECT_EQ(Slf("ZERO", "SLF_Group"), "NEW");
    // A blank class never clears, nor writes an empty text.
    EXPECT_EQ(Slf("OPEN", "SLF_SecClass"), "NULL");
}

// The currency can arrive in two ways, as CURRENCY in a security record or as MKTCURRENCY in a
// price record. Both are tried on the cash line, with IBM beside it to show that the same record
// does work for an ordinary security.
TEST_P(SecRecsDb, TheCashLineNeverTakesACurrencyFromAnImport) {
    Insert(kSLF, {{"SLF_Symbol", "(CASH)"}});
    Insert(kSLF, {{"SLF_Symbol", "IBM"}});
    Spec(kSLF, {{"SYMBOL"}, {"CURRENCY"}});
    Record({T("SYMBOL", "(CASH)"), T("CURRENCY", "EUR")});
    Record({T("SYMBOL", "IBM"), T("CURRENCY", "EUR")});
    // Slf returns "NULL" for a column without a value, and "(no row)" where the symbol has no row,
    // so this check also proves that the cash row is still there.
    EXPECT_EQ(Slf("(CASH)", "SLF_Currency"), "NULL");
    EXPECT_EQ(Slf("IBM", "SLF_Currency"), "EUR");

    Spec(kSLF, {{"SYMBOL"}, {"MKTCURRENCY"}, {"BASECURRENCY"}});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}, {"MKTCURRENCY"}});
    Record({T("SYMBOL", "(CASH)"), D("DATE", kDec31), N("CLOSE", 1), T("MKTCURRENCY", "GBP")});
    Record({T("SYMBOL", "IBM"), D("DATE", kDec31), N("CLOSE", 1), T("MKTCURRENCY", "GBP")});
    EXPECT_EQ(Slf("(CASH)", "SLF_Currency"), "NULL");
    // IBM already had EUR from the first half: a market currency in a price record replaces a
    // stored currency and does not just fill a blank one.
    EXPECT_EQ(Slf("IBM", "SLF_Currency"), "GBP");
}

// The pair is named market currency, then ">", then base currency, and is itself quoted in the
// base currency: EUR and USD give EUR>USD in USD. The price of 1.08 is staged under the pair and
// not under SAP.
TEST_P(SecRecsDb, AMarketPriceInAForeignCurrencyCreatesTheCurrencyPairAndIsStagedUnderIt) {
    Insert(kSLF, {{"SLF_Symbol", "SAP"}, {"SLF_SecType", "EQ"}});
    Spec(kSLF, {{"SYMBOL"}, {"MKTCURRENCY"}, {"BASECURRENCY"}, {"MKTDATE"}, {"MKTPRICE"}});
    Record({T("SYMBOL", "SAP"), T("MKTCURRENCY", "EUR"), T("BASECURRENCY", "USD"), D("MKTDATE", kDec31),
            N("MKTPRICE", 1.08)});

    // The pair has the type EQ here, as SAP does; a pair that comes from EXCH_RATE in a price
    // record gets FX instead, as a later test shows.
    EXPECT_EQ(Slf("EUR>USD", "SLF_SecType"), "EQ");
    EXPECT_EQ(Slf("EUR>USD", "SLF_Currency"), "USD");
    EXPECT_EQ(Staged(sphf::kRecType, {sphf::Symbol, sphf::Close}), Texts{"EUR>USD|1.08"});
    TWrkRec w(Store(), sphf::kRecType);
    EXPECT_EQ(w.TFldValue(sphf::Date).AsDouble(), kDec31);
    // The record has no time, and the staged row gets 23:59. Times are fractions of a day, so 1e-9
    // allows for less than a thousandth of a second.
    EXPECT_NEAR(w.TFldValue(sphf::Time).AsDouble(), EncodeTime(23, 59, 0, 0), 1e-9);

    // Without a second currency the price is the security's own.
    Record({T("SYMBOL", "SAP"), T("MKTCURRENCY", "EUR"), T("BASECURRENCY", "EUR"), D("MKTDATE", kJan2),
            N("MKTPRICE", 101)});
    EXPECT_EQ(Staged(sphf::kRecType, {sphf::Symbol, sphf::Close}), (Texts{"EUR>USD|1.08", "SAP|101"}));
}

// Both symbols are rows already, so the test shows what a long symbol adds to an existing
// security. For ABCD it yields the put type, a contract price of 150 from the digits 150000, and
// the option's price factor of 100.
TEST_P(SecRecsDb, ALongOptionSymbolFillsTheOptionFieldsAndOneWhoseDateDoesNotReadStillWritesTheRow) {
    Insert(kSLF, {{"SLF_Symbol", "XYZW"}});
    Insert(kSLF, {{"SLF_Symbol", "ABCD"}, {"SLF_AssetSymbol", "KEEP"}});
    Spec(kSLF, {{"SYMBOL"}, {"LONGSYMBOL"}, {"DESCRIPTION"}});
    Record({T("SYMBOL", "XYZW"), T("LONGSYMBOL", "XYZW_240AC10000X"), T("DESCRIPTION", "Month digit zero")});
    Record({T("SYMBOL", "ABCD"), T("LONGSYMBOL", "ABCD_24CKP150000"), T("DESCRIPTION", "December put")});

    // The month does not read, so no option field is set and the factor is the ordinary 1, yet the
    // description and the long symbol are still stored.
    EXPECT_EQ(Slf("XYZW", "SLF_Description"), "Month digit zero");
    EXPECT_EQ(Slf("XYZW", "SLF_Optiontype"), "NULL");
    EXPECT_EQ(SlfNumber("XYZW", "SLF_PriceFactor"), 1);
    EXPECT_EQ(Slf("ABCD", "SLF_Optiontype"), "1");
    EXPECT_EQ(Slf("ABCD", "SLF_AssetSymbol"), "KEEP");  // only what the row lacks
    EXPECT_EQ(SlfNumber("ABCD", "SLF_OptionContractPrice"), 150);
    EXPECT_EQ(SlfNumber("ABCD", "SLF_PriceFactor"), 100);
    EXPECT_EQ(Slf("XYZW", "SLF_LongSymbol"), "XYZW_240AC10000X");
}

// The option is described in words, and the row is created under a compact symbol built from them.
// December becomes C and day 20 becomes K, counting on from A as 10; then come C for call and the
// strike times 1000, so 150 gives 150000 and the whole reads IBM_24CKC150000.
TEST_P(SecRecsDb, ATDAmeritradeOptionDescriptionSetsUpTheCompactOptionWithItsFields) {
    Spec(kSLF, {{"SYMBOL"}, {"LONGSYMBOL"}, {"DESCRIPTION"}});
    list_->IsTDAmeritrade = true;
    Record({T("SYMBOL", "IBM"), T("LONGSYMBOL", "IBM Dec 20 2024 150 Call"), T("DESCRIPTION", "IBM call")});

    EXPECT_EQ(Slf("IBM_24CKC150000", "SLF_Description"), "IBM call");
    // The long symbol is rewritten too: the date as 241220, C for call and the strike in
    // thousandths, filled up to eight digits.
    EXPECT_EQ(Slf("IBM_24CKC150000", "SLF_LongSymbol"), "IBM 241220C00150000");
    EXPECT_EQ(Slf("IBM_24CKC150000", "SLF_AssetSymbol"), "IBM");
    std::unique_ptr<TADOrec> option = engine_->FsvOps->GetSLFrec("IBM_24CKC150000", "*", false);
    // The pointer and the record are both checked with ASSERT, because the lines below read fields
    // through them and must not run without a row.
    ASSERT_TRUE(option && option->IsOnRecord());
    EXPECT_EQ(option->TFldValue(slff::OptionExpireDate).AsDouble(), EncodeDate(2024, 12, 20));
    EXPECT_EQ(option->TFldValue(slff::Optiontype).AsInteger(), opt_CallOption);
    EXPECT_EQ(SlfNumber("IBM_24CKC150000", "SLF_OptionContractPrice"), 150);
    EXPECT_EQ(SlfNumber("IBM_24CKC150000", "SLF_PriceFactor"), 100);
    // The record's SYMBOL was IBM, but only the option is set up; no row for the underlying is
    // created along the way.
    EXPECT_EQ(Slf("IBM", "SLF_Symbol"), "(no row)");
}

// A CUSIP has nine characters. The id ID4592001014 has twelve and is found in SLF_Parent_Cusip;
// ID459200 has eight and is not looked up. The lookup also has to be asked for with SYMBOL_LOOKUP
// on the field.
TEST_P(SecRecsDb, AnInternalIdLongerThanACusipFindsItsSecurityWhenLookedUpAndAShortOneDoesNot) {
    Insert(kSLF, {{"SLF_Symbol", "IBM"}, {"SLF_Parent_Cusip", "ID4592001014"}});
    Spec(kSLF, {{"SYMBOL"}, {"ISECID", "SYMBOL_LOOKUP"}, {"DESCRIPTION"}});
    Record({T("SYMBOL", ""), T("ISECID", "ID4592001014"), T("DESCRIPTION", "Looked up")});
    Record({T("SYMBOL", ""), T("ISECID", "ID459200"), T("DESCRIPTION", "Too short")});
    // Here the lookup option is missing, and DESCRIPTION has UPDATE: had the security been found
    // all the same, "Not asked" would have replaced the stored text and the last check would fail.
    Spec(kSLF, {{"SYMBOL"}, {"ISECID"}, {"DESCRIPTION", "UPDATE"}});
    Record({T("SYMBOL", ""), T("ISECID", "ID4592001014"), T("DESCRIPTION", "Not asked")});
    // A record whose security is not found must not create one either, so IBM stays the single
    // row.
    EXPECT_EQ(Stored(kSLF, "SLF_Symbol", "SLF_Symbol"), Texts{"IBM"});
    EXPECT_EQ(Slf("IBM", "SLF_Description"), "Looked up");
}

TEST_P(SecRecsDb, ComputedFieldsRespectTheirLocksAndTheYieldFollowsThePrice) {
    Insert(kSLF, {{"SLF_Symbol", "IBM"}});
    // The row in this second table has its own lock bits: bit 6 holds the last dividend rate at
    // 0.5 against the record's 1.25.
    Insert(kSLC, {{"SLC_Symbol", "IBM"}, {"SLC_LastDivRate", 0.5}, {"SLC_ProgCtrlBits", 1 << 6}});
    Spec(kSLF, {{"SYMBOL"}, {"LATESTPRICE"}, {"DIVINTRATE"}, {"LASTDIVRATE"}, {"EARNINGSPERSHR"}, {"SALESPERSHR"}});
    Record({T("SYMBOL", "IBM"), N("LATESTPRICE", 200), N("DIVINTRATE", 5), N("LASTDIVRATE", 1.25),
            N("EARNINGSPERSHR", 0), N("SALESPERSHR", 0)});

    EXPECT_EQ(Stored(kSLC, "SLC_LatestPrice", "SLC_Symbol"), Texts{"200"});
    EXPECT_EQ(Stored(kSLC, "SLC_LastDivRate", "SLC_Symbol"), Texts{"0.5"});  // bit 6
    // The yield is the payment rate as a percentage of the latest price: 5 / 200 * 100 = 2.5. The
    // locked dividend rate of 0.5 plays no part in it.
    EXPECT_EQ(Stored(kSLC, "SLC_YieldPercent", "SLC_Symbol"), Texts{"2.5"});
    EXPECT_EQ(Stored(kSLC, "SLC_EarningsPerShare", "SLC_Symbol"), Texts{"NULL"});  // a zero of the first seven
    EXPECT_EQ(Stored(kSLC, "SLC_SalesPerShare", "SLC_Symbol"), Texts{"0"});        // the others always
    EXPECT_EQ(SlfNumber("IBM", "SLF_PaymentRate"), 5);
}

TEST_P(SecRecsDb, ARecordWithoutSymbolOrOneTheFilterRejectsChangesNothing) {
    Insert(kSLF, {{"SLF_Symbol", "IBM"}});
    // The engine keeps a plain pointer to this local object, so the filter has to outlive every
    // Record call below.
    TDataFilter filter("", "ibm", "", "");
    engine_->BDIparams.DataFilters = &filter;
    Spec(kSLF, {{"SYMBOL"}, {"CUSIP"}, {"DESCRIPTION"}, {"MKTDATE"}, {"MKTPRICE"}});
    // A CUSIP of one blank counts as empty, so the record has nothing to identify a security by,
    // and its price is not staged either.
    Record({T("SYMBOL", ""), T("CUSIP", " "), T("DESCRIPTION", "Nobody"), D("MKTDATE", kDec31), N("MKTPRICE", 5)});
    Record({T("SYMBOL", "MSFT"), T("DESCRIPTION", "Filtered"), D("MKTDATE", kDec31), N("MKTPRICE", 5)});
    // The filter is tried again with a price definition, since such records could otherwise stage
    // a price for MSFT without passing through a security record.
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}});
    Record({T("SYMBOL", "MSFT"), D("DATE", kDec31), N("CLOSE", 5)});

    EXPECT_EQ(Stored(kSLF, "SLF_Symbol", "SLF_Symbol"), Texts{"IBM"});
    EXPECT_EQ(Stored(kSLF, "SLF_Description", "SLF_Symbol"), Texts{"NULL"});
    EXPECT_EQ(TWrkRec(Store(), sphf::kRecType).RecordCount(), 0);
    // The pointer is taken back before the local filter is destroyed. The checks above use EXPECT,
    // which carries on after a failure; an ASSERT would return early and skip this line.
    engine_->BDIparams.DataFilters = nullptr;
}

// Known means listed in AllSymbsList: OLD is listed and is renamed to NEW. GONE is not, so it
// creates no row and is counted in SymbChgSkipCt. The description of the renamed record is
// ignored.
TEST_P(SecRecsDb, ASymbolChangeRenamesAKnownSecurityAndDoesNothingElse) {
    Insert(kSLF, {{"SLF_Symbol", "OLD"}});
    Spec(kSLF, {{"SYMBOL"}, {"NEWSYMBOL"}, {"DESCRIPTION"}});
    list_->IsSymbolChg = true;
    list_->AllSymbsList.Add("OLD");
    Record({T("SYMBOL", "OLD"), T("NEWSYMBOL", "NEW"), T("DESCRIPTION", "Renamed")});
    Record({T("SYMBOL", "GONE"), T("NEWSYMBOL", "NEWER"), T("DESCRIPTION", "Unknown")});
    EXPECT_EQ(Stored(kSLF, "SLF_Symbol", "SLF_Symbol"), Texts{"NEW"});
    EXPECT_EQ(Stored(kSLF, "SLF_Description", "SLF_Symbol"), Texts{"NULL"});
    EXPECT_EQ(list_->SymbChgSkipCt, 1);
}

// ---- price records

TEST_P(SecRecsDb, ThePriceFactorDividesTheCloseOnlyWhenAskedAndOnlyWhenItIsNotOne) {
    // With %PRICEFACTOR on the field, 9850 is divided by the stored 100 and staged as 98.5. The
    // same security under a definition without the option keeps its 9900 as read.
    Insert(kSLF, {{"SLF_Symbol", "BND"}, {"SLF_PriceFactor", 100.0}});
    Insert(kSLF, {{"SLF_Symbol", "ONE"}, {"SLF_PriceFactor", 1.0}});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE", "%PRICEFACTOR"}});
    Record({T("SYMBOL", "BND"), D("DATE", kDec31), N("CLOSE", 9850)});
    Record({T("SYMBOL", "ONE"), D("DATE", kDec31), N("CLOSE", 42)});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}});
    Record({T("SYMBOL", "BND"), D("DATE", kJan2), N("CLOSE", 9900)});
    EXPECT_EQ(Staged(sphf::kRecType, {sphf::Symbol, sphf::Close}), (Texts{"BND|98.5", "ONE|42", "BND|9900"}));
}

TEST_P(SecRecsDb, OnlyTheLastStagedRowIsCheckedForARepeatedSymbolAndDate) {
    Insert(kSLF, {{"SLF_Symbol", "IBM"}});
    Insert(kSLF, {{"SLF_Symbol", "MSFT"}});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}, {"HIGH"}});
    Record({T("SYMBOL", "IBM"), D("DATE", kDec31), N("CLOSE", 10), N("HIGH", 11)});
    Record({T("SYMBOL", "IBM"), D("DATE", kDec31), N("CLOSE", 12), N("HIGH", 13)});
    // The repeat is dropped whole: neither its close of 12 nor its high of 13 overwrites the
    // values of the first row.
    EXPECT_EQ(Staged(sphf::kRecType, {sphf::Symbol, sphf::Close, sphf::High}), Texts{"IBM|10|11"});
    // A row for MSFT now lies between the two, so IBM is no longer the last staged row and its
    // repeat for the same date is staged again.
    Record({T("SYMBOL", "MSFT"), D("DATE", kDec31), N("CLOSE", 20)});
    Record({T("SYMBOL", "IBM"), D("DATE", kDec31), N("CLOSE", 12)});
    EXPECT_EQ(Staged(sphf::kRecType, {sphf::Symbol, sphf::Close}), (Texts{"IBM|10", "MSFT|20", "IBM|12"}));
    TWrkRec w(Store(), sphf::kRecType);
    for (w.First(); !w.Eof(); w.Next()) EXPECT_NEAR(w.TFldValue(sphf::Time).AsDouble(), EncodeTime(23, 59, 0, 0), 1e-9);
}

// The date in use is kept in the engine's PriceBlotterDate: MSFT has no date and gets that of the
// IBM record before it.
TEST_P(SecRecsDb, AnEmptyPriceDateTakesTheFirstRecordsDateOrTodayAndADefinitionWithoutDateStagesNothing) {
    Insert(kSLF, {{"SLF_Symbol", "IBM"}});
    Insert(kSLF, {{"SLF_Symbol", "MSFT"}});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}});
    Record({T("SYMBOL", "IBM"), D("DATE", kDec31), N("CLOSE", 10)});
    Record({T("SYMBOL", "MSFT"), N("CLOSE", 20)});
    EXPECT_EQ(Staged(sphf::kRecType, {sphf::Symbol, sphf::Date}),
              (Texts{"IBM|" + Variant::FromDate(kDec31).AsString(), "MSFT|" + Variant::FromDate(kDec31).AsString()}));

    // The staged IBM row is removed and the kept date set to 0, so the next record without a date
    // finds neither and has to fall back on today.
    Store().ClearWrkRecs(ByteSet{sphf::kRecType});
    engine_->PriceBlotterDate = 0;
    Record({T("SYMBOL", "IBM"), N("CLOSE", 11)});
    // The test clock may carry a time of day, while the price date is a whole day; hence the
    // truncation.
    EXPECT_EQ(engine_->PriceBlotterDate, std::trunc(test::kFinOpsToday));

    // Cleared once more, so that the count of 0 below speaks for this record alone.
    Store().ClearWrkRecs(ByteSet{sphf::kRecType});
    Spec(23, {{"SYMBOL"}, {"CLOSE"}});
    Record({T("SYMBOL", "IBM"), N("CLOSE", 12)});
    EXPECT_EQ(TWrkRec(Store(), sphf::kRecType).RecordCount(), 0);
}

// Several kinds in one record share a single row, and the last kind that has an amount decides its
// code and amount. With 0.25 in DIVS and 1.10 in LT_CGDS, the row is CGD with 1.1 and the 0.25 is
// not kept.
TEST_P(SecRecsDb, ADividendRecordStagesOneRowWhoseCodeIsTheLastKindWithAnAmount) {
    Insert(kSLF, {{"SLF_Symbol", "FUND"}});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"EXDATE"}, {"DIVS"}, {"LT_CGDS"}, {"ROCS"}, {"REINV_PRICE"}, {"DATA_SRC"}});
    const std::vector<int> fields{sdhf::Symbol, sdhf::DividendCode, sdhf::AmountPerShare, sdhf::ReinvestPrice,
                                  sdhf::DataSource};
    Record({T("SYMBOL", "FUND"), D("DATE", kJan2), D("EXDATE", kDec31), N("DIVS", 0.25), N("LT_CGDS", 1.10),
            N("REINV_PRICE", 20), T("DATA_SRC", "CUSTODIAN")});
    Record({T("SYMBOL", "FUND"), D("DATE", kJan2), D("EXDATE", kDec31), N("DIVS", 0.5)});  // the same ex-date
    // The second record has the same symbol and ex-date and is dropped. The source is cut to four
    // characters, from CUSTODIAN to CUST.
    EXPECT_EQ(Staged(sdhf::kRecType, fields), Texts{"FUND|CGD|1.1|20|CUST"});

    // Kinds left empty do not take the code of the one that has an amount.
    Record({T("SYMBOL", "FUND"), D("DATE", kJan2), D("EXDATE", kJan2), N("DIVS", 0.3)});
    EXPECT_EQ(Staged(sdhf::kRecType, fields).back(), "FUND|DV+|0.3|0|");

    // With this switch on, dividend rows are not staged. The record has a new ex-date, so the
    // duplicate check cannot be what keeps it out and the size stays at 2.
    engine_->IMPORT_DISTRIBHIST = true;
    Record({T("SYMBOL", "FUND"), D("DATE", kJan2), D("EXDATE", EncodeDate(2025, 1, 3)), N("DIVS", 0.3)});
    EXPECT_EQ(Staged(sdhf::kRecType, fields).size(), 2u);
}

// The period size is part of the key: the second record repeats symbol, end date and 3 and is
// dropped, while the third differs just in its 12 and gets a row of its own.
TEST_P(SecRecsDb, AFinancialRecordStagesOneRowPerSymbolDateAndPeriod) {
    Insert(kSLF, {{"SLF_Symbol", "IBM"}});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"END_DATE"}, {"PRD_SIZE"}, {"SHARES_OUT"}, {"EPS"}, {"CFPS"}});
    const std::vector<int> fields{sfhf::Symbol, sfhf::PeriodSize, sfhf::EarningsPerShare, sfhf::FreeCFPerShare,
                                  sfhf::SharesOutstanding};
    Record({T("SYMBOL", "IBM"), D("DATE", kJan2), D("END_DATE", kDec31), N("PRD_SIZE", 3), N("SHARES_OUT", 900),
            N("EPS", 2.5), N("CFPS", 1.5)});
    Record({T("SYMBOL", "IBM"), D("DATE", kJan2), D("END_DATE", kDec31), N("PRD_SIZE", 3), N("EPS", 9)});
    Record({T("SYMBOL", "IBM"), D("DATE", kJan2), D("END_DATE", kDec31), N("PRD_SIZE", 12), N("EPS", 9)});
    // The shares come before the first kind: the row did not exist yet.
    EXPECT_EQ(Staged(sfhf::kRecType, fields), (Texts{"IBM|3|2.5|1.5|0", "IBM|12|9|0|0"}));
    // As with dividends, the switch stops the staging; the new end date rules out the duplicate
    // check as the reason.
    engine_->IMPORT_FINANCIALHIST = true;
    Record({T("SYMBOL", "IBM"), D("DATE", kJan2), D("END_DATE", kJan2), N("PRD_SIZE", 3), N("EPS", 1)});
    EXPECT_EQ(Staged(sfhf::kRecType, fields).size(), 2u);
}

// One record stages two prices, first the security's own close and then the rate under the pair.
// 1.04 is the price of one EUR in USD, so the pair's currency is USD while SAP itself gets EUR.
TEST_P(SecRecsDb, AnExchangeRateStagesTheCurrencyPairsPriceAndMakesItAnFxSecurity) {
    Insert(kSLF, {{"SLF_Symbol", "SAP"}});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}, {"MKTCURRENCY"}, {"BASECURRENCY"}, {"EXCH_RATE"}});
    Record({T("SYMBOL", "SAP"), D("DATE", kDec31), N("CLOSE", 120), T("MKTCURRENCY", "EUR"),
            T("BASECURRENCY", "USD"), N("EXCH_RATE", 1.04)});
    EXPECT_EQ(Staged(sphf::kRecType, {sphf::Symbol, sphf::Close}), (Texts{"SAP|120", "EUR>USD|1.04"}));
    EXPECT_EQ(Slf("SAP", "SLF_Currency"), "EUR");
    EXPECT_EQ(Slf("EUR>USD", "SLF_SecType"), "FX");
    EXPECT_EQ(Slf("EUR>USD", "SLF_Currency"), "USD");
}

TEST_P(SecRecsDb, APriceRecordsDescriptionOnlyFillsAnEmptyOneAndLaterRecordsSeeIt) {
    Insert(kSLF, {{"SLF_Symbol", "NEW"}});
    Insert(kSLF, {{"SLF_Symbol", "OLD"}, {"SLF_Description", "Kept"}});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}, {"DESCRIPTION"}});
    Record({T("SYMBOL", "NEW"), D("DATE", kDec31), N("CLOSE", 1), T("DESCRIPTION", "First")});
    Record({T("SYMBOL", "OLD"), D("DATE", kDec31), N("CLOSE", 1), T("DESCRIPTION", "Other")});
    // The later date keeps this record from being a repeat, so it is the description written by
    // the first record that holds "Second" back.
    Record({T("SYMBOL", "NEW"), D("DATE", kJan2), N("CLOSE", 1), T("DESCRIPTION", "Second")});
    EXPECT_EQ(Slf("NEW", "SLF_Description"), "First");
    EXPECT_EQ(Slf("OLD", "SLF_Description"), "Kept");
}

TEST_P(SecRecsDb, ADescriptionCutToItsFieldKeepsWholeCharacters) {
    Insert(kSLF, {{"SLF_Symbol", "SGE"}});
    std::unique_ptr<TADOrec> row = engine_->FsvOps->GetSLFrec("SGE", "*", false);
    ASSERT_TRUE(row && row->IsOnRecord());
    // The room is taken from the field's own definition, so the test follows a change of its
    // width. The limit counts characters: with a room of 10, nine letters and two accented ones
    // make eleven, and the result keeps ten of them, which take eleven bytes.
    const auto room = static_cast<std::size_t>(row->TFld(slff::Description).Size() - 2);
    // The cut falls inside the second two-byte character when counted in bytes.
    const std::string kept(room - 1, 'A');
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}, {"DESCRIPTION"}});
    Record({T("SYMBOL", "SGE"), D("DATE", kDec31), N("CLOSE", 1), T("DESCRIPTION", kept + "\xC3\xA9\xC3\xA9")});
    EXPECT_EQ(Slf("SGE", "SLF_Description"), kept + "\xC3\xA9");
}

// What matters is whether a close was read, not its value: definitions without CLOSE stage their
// dividend or financial row and no price, while a close of 0 that is present is staged as 0.
TEST_P(SecRecsDb, ARecordWithoutACloseStagesNoPriceButAReadCloseOfZeroDoes) {
    Insert(kSLF, {{"SLF_Symbol", "FUND"}});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"EXDATE"}, {"DIVS"}});
    Record({T("SYMBOL", "FUND"), D("DATE", kJan2), D("EXDATE", kDec31), N("DIVS", 0.25)});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"END_DATE"}, {"PRD_SIZE"}, {"EPS"}});
    Record({T("SYMBOL", "FUND"), D("DATE", kJan2), D("END_DATE", kDec31), N("PRD_SIZE", 3), N("EPS", 2)});
    EXPECT_EQ(TWrkRec(Store(), sphf::kRecType).RecordCount(), 0);
    EXPECT_EQ(TWrkRec(Store(), sdhf::kRecType).RecordCount(), 1);
    EXPECT_EQ(TWrkRec(Store(), sfhf::kRecType).RecordCount(), 1);

    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}});
    Record({T("SYMBOL", "FUND"), D("DATE", kJan2), N("CLOSE", 0)});
    EXPECT_EQ(Staged(sphf::kRecType, {sphf::Symbol, sphf::Close}), Texts{"FUND|0"});
}

// The second record brings a new date, close and rate but the same currencies, so neither security
// row needs a change. Zero statements also means that known rows are not fetched again and that
// staging itself does not touch the database.
TEST_P(SecRecsDb, ASecurityAndACurrencyPairAlreadyAsTheRecordHasThemAreNeitherWrittenNorReadAgain) {
    Insert(kSLF, {{"SLF_Symbol", "SAP"}});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}, {"MKTCURRENCY"}, {"BASECURRENCY"}, {"EXCH_RATE"}});
    Record({T("SYMBOL", "SAP"), D("DATE", kDec31), N("CLOSE", 120), T("MKTCURRENCY", "EUR"),
            T("BASECURRENCY", "USD"), N("EXCH_RATE", 1.04)});
    EXPECT_EQ(Slf("SAP", "SLF_Currency"), "EUR");
    EXPECT_EQ(Slf("EUR>USD", "SLF_SecType"), "FX");
    // The counter is read after the Slf checks, so their own queries cannot fall into the measured
    // span.
    const std::uint64_t before = db.StatementsRun();
    Record({T("SYMBOL", "SAP"), D("DATE", kJan2), N("CLOSE", 121), T("MKTCURRENCY", "EUR"),
            T("BASECURRENCY", "USD"), N("EXCH_RATE", 1.05)});
    EXPECT_EQ(db.StatementsRun() - before, 0u);
    EXPECT_EQ(Staged(sphf::kRecType, {sphf::Symbol, sphf::Close}),
              (Texts{"SAP|120", "EUR>USD|1.04", "SAP|121", "EUR>USD|1.05"}));
}

// With 10, all four prices are scaled: 1.5, 1.45, 1.6 and 1.4 become 15, 14.5, 16 and 14. A
// multiplier of 0 is passed over, as it would otherwise wipe out the prices.
TEST_P(SecRecsDb, APriceMultiplierScalesTheCloseAndTheRangeAndOneNotAboveZeroLeavesThem) {
    Insert(kSLF, {{"SLF_Symbol", "IBM"}});
    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}, {"OPEN"}, {"HIGH"}, {"LOW"}, {"PRICEMULT"}});
    const std::vector<int> fields{sphf::Close, sphf::Open, sphf::High, sphf::Low};
    Record({T("SYMBOL", "IBM"), D("DATE", kDec31), N("CLOSE", 1.5), N("OPEN", 1.45), N("HIGH", 1.6), N("LOW", 1.4),
            N("PRICEMULT", 10)});
    Record({T("SYMBOL", "IBM"), D("DATE", kJan2), N("CLOSE", 1.5), N("OPEN", 1.45), N("HIGH", 1.6), N("LOW", 1.4),
            N("PRICEMULT", 0)});
    EXPECT_EQ(Staged(sphf::kRecType, fields), (Texts{"15|14.5|16|14", "1.5|1.45|1.6|1.4"}));
}

TEST_P(SecRecsDb, InteractiveBrokersCurrencyPairsTakeTheTranslatedCodesForSymbolAndCurrency) {
    Insert(kSLF, {{"SLF_Symbol", "SAP"}, {"SLF_SecType", "EQ"}});
    Spec(kSLF, {{"SYMBOL"}, {"MKTCURRENCY"}, {"BASECURRENCY"}, {"MKTDATE"}, {"MKTPRICE"}});
    list_->IsInteractiveBrokers = true;
    // The translations are a comma list of code=replacement. They apply to both halves of the
    // pair's symbol and to its currency, so EUR and USD give EU>US quoted in US.
    list_->CurrencySymbsXlates = "EUR=EU,USD=US,GBP=UK";
    Record({T("SYMBOL", "SAP"), T("MKTCURRENCY", "EUR"), T("BASECURRENCY", "USD"), D("MKTDATE", kDec31),
            N("MKTPRICE", 1.08)});
    EXPECT_EQ(Slf("EU>US", "SLF_Currency"), "US");

    Spec(23, {{"SYMBOL"}, {"DATE"}, {"CLOSE"}, {"MKTCURRENCY"}, {"BASECURRENCY"}, {"EXCH_RATE"}});
    // The flag and the list are set again after the new definition, so the test does not depend on
    // their outlasting a call to Spec.
    list_->IsInteractiveBrokers = true;
    list_->CurrencySymbsXlates = "EUR=EU,USD=US,GBP=UK";
    Record({T("SYMBOL", "SAP"), D("DATE", kJan2), N("CLOSE", 120), T("MKTCURRENCY", "GBP"), T("BASECURRENCY", "USD"),
            N("EXCH_RATE", 1.25)});
    EXPECT_EQ(Staged(sphf::kRecType, {sphf::Symbol, sphf::Close}), (Texts{"EU>US|1.08", "SAP|120", "UK>US|1.25"}));
    EXPECT_EQ(Slf("UK>US", "SLF_SecType"), "FX");
    EXPECT_EQ(Slf("UK>US", "SLF_Currency"), "US");
}

// Parameterized tests run only for a suite that is instantiated. A derived fixture counts as a
// suite of its own, which is why SecRecsPassDb needs its own line further down.
QV_BOTH_BACKENDS(SecRecsDb);

// ---- through the import pass

class SecRecsPassDb : public SecRecsDb {
protected:
    // The current engine factory is saved before InstallImport, and the base SetUp comes last, so
    // that what it builds is built with the import already in place.
    void SetUp() override {
        saved_ = GetFinEngineFactory();
        InstallImport();
        SecRecsDb::SetUp();
    }
    // Runs in the reverse order of SetUp: the base fixture is taken down while the factories still
    // stand, and then both are put back so that later tests in the same process do not inherit
    // them.
    void TearDown() override {
        SecRecsDb::TearDown();
        SetBDImportFactory({});
        SetFinEngineFactory(saved_);
    }

private:
    TFinEngineFactory saved_;
};

// Definition, masks and files go through a whole run, not record by record. ACME has no row
// beforehand, so the prices rely on the securities file having been handled first.
TEST_P(SecRecsPassDb, ASecuritiesFileAndAPricesFileAreWrittenByTheRun) {
    const std::string feed = folder_.Path("feed/");
    const auto files = test::RunImportFeed(
        {.Definition =
             "[##FILE_RETRIEVAL##]\r\nSECURITY_SOURCE_FILES=sec*.csv<ON>\r\nPRICES_SOURCE_FILES=prc*.csv<ON>\r\n"
             "[##GLOBAL_SWITCHES##]\r\nDATE_FORMAT=MM/DD/YYYY\r\n"
             "[##SECURITY_LIST##]\r\nFILE_SPECS=sec*.csv\r\nSYMBOL=1\r\nDESCRIPTION=2\r\nPRICEFACTOR=3\r\n"
             "[##PRICE_HISTORY##]\r\nFILE_SPECS=prc*.csv\r\nSYMBOL=1\r\nDATE=2,D\r\nCLOSE=3\r\n",
         .Masks = {"SECURITY_SOURCE_FILES=sec*.csv<ON>", "PRICES_SOURCE_FILES=prc*.csv<ON>"},
         .Files = {{"sec.csv", "ACME,Acme Corp,95\r\n"},
                   {"prc.csv", "ACME,12/31/2024,10.5\r\nACME,12/31/2024,10.75\r\nACME,01/02/2025,11\r\n"}}},
        feed, callback_.get());

    // The run reports the files in the order it took them, securities before prices, with TRUE for
    // each.
    EXPECT_EQ(files, (Texts{feed + "sec.csv=TRUE", feed + "prc.csv=TRUE"}));
    // The security record set the security up.
    EXPECT_EQ(Slf("ACME", "SLF_Description"), "Acme Corp");
    // The file's 95 is brought to 100 here as well, as in the first test.
    EXPECT_EQ(SlfNumber("ACME", "SLF_PriceFactor"), 100);
    // This reads the stored price table, not the staged rows, so it proves that the run wrote
    // them. The second line for 12/31/2024 repeats the row staged just before it, so 10.75 is
    // dropped and 10.5 stays.
    EXPECT_EQ(Stored(sphf::kRecType, "SPH_Close", "SPH_Date"), (Texts{"10.5", "11"}));
}

QV_BOTH_BACKENDS(SecRecsPassDb);

}  // namespace
}  // namespace qv::secrecs_test
