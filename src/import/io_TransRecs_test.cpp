// Transaction records interpreted on filled parse lists: which records are dropped and why, the
// signs of amounts, new clients and accounts, symbols, the amounts, quantity and price settled from
// what the custodian sent, reversals and custodians' own forms; and blotter files through the pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "import/ImportStart.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "import/testsupport/ImportFeedRun.h"
#include "import/testsupport/ParseListDb.h"
#include "platform/rtl/DateTime.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ATBfields.h"
#include "schema/io_Decl.h"
#include "service/BDImportIntf.h"

namespace qv::transrecs_test {
namespace {

using test::D;
using test::Line;
using test::N;
using test::T;
using test::Texts;
using test::Val;

// The trade date shared by the tests with a DATE field. Prices, exchange rates and custodian
// holdings are inserted at offsets from it, so moving it moves them together.
const TDateTime kTrade = EncodeDate(2024, 5, 15);

// Tests of single records on a filled parse list. A test builds the list with Blotter, may set the
// raw code, then passes values to Record and reads the staged blotter row back with Rows, Row or
// Bit. Staged rows outlive a new list, so a test that loops over cases expecting one row calls
// ClearRows first.
class TransRecsDb : public test::ParseListDb {
protected:
    // A record spec of the blotter section with the lines given, the custodian named by SOURCE_ID.
    TparseList& Blotter(const std::vector<Line>& lines, const std::string& source = "") {
        // The source must be set before the list is built and its variables are initialized,
        // because custodian flags such as IsGoldSachs have to be in place when the record is
        // interpreted. The empty default also removes the custodian left by a previous case.
        engine_->SOURCE_ID = source;
        TparseList& list = Spec(atbf::kRecType, lines);
        list.InitializeParseListVariables();
        return list;
    }
    // The raw code as the reader kept it before the translation.
    void RawCode(const std::string& raw) {
        // Writes into the specs of the current list, so it has to come after Blotter and before
        // Record. A list without a TAC line is left unchanged.
        for (int i = 0; i < list_->Count(); ++i)
            if (list_->Spec(i).FldIdStr == "TAC") list_->Spec(i).RawStrValue = raw;
    }
    Texts Rows(const std::vector<int>& fields) { return Staged(atbf::kRecType, fields); }
    // Expects exactly one staged row. Otherwise it returns the count, such as "(0 rows)" or "(2
    // rows)", so that a failed comparison shows that a row is missing or left over instead of
    // reading past the result.
    std::string Row(int field) {
        const Texts rows = Rows({field});
        return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
    }
    // Empties the store of blotter rows only; the database tables and the parse list stay as they
    // are.
    void ClearRows() { Store().ClearWrkRecs(ByteSet{atbf::kRecType}); }
    // Reads a control bit from the last staged row, so it must follow the Record call it is to
    // check.
    bool Bit(int bit) {
        TWrkRec w(Store(), atbf::kRecType);
        w.Last();
        return w.GetCtrlBit(bit);
    }
};

// ---- which records are imported

TEST_P(TransRecsDb, ADroppedRecordStagesNoRowAndTheLogSaysWhy) {
    const std::vector<Line> lines{{"ACCOUNT"}, {"TAC"}, {"SYMBOL"}, {"QUANTITY"}};
    // Lets through accounts A1, SW1 and N1, symbol IBM and code BUY. Each filtered case below
    // breaks just one of these, so the logged line shows which test dropped the record.
    TDataFilter filter("A1,SW1,N1", "IBM", "BUY", "");
    struct Case {
        const char* what;
        const char* source;
        std::vector<Val> values;
        const char* raw;
        bool suppressNul, excludeA1, filtered;
        const char* line;
    } cases[] = {
        {"a code translated to !", "", {T("ACCOUNT", "A1"), T("TAC", "!"), T("SYMBOL", "IBM")}, "XFER", false, false,
         false, "! script excluded Raw Tac Lookup = XFER"},
        {"a Schwab sweep", "CRSCHWAB", {T("ACCOUNT", "SW1"), T("TAC", "!"), T("SYMBOL", "IBM")}, "BKSWP IN", false,
         false, false, "! script excluded Raw Tac Lookup = BKSWP IN sweep suppressed"},
        {"a code of no number while suppressed", "", {T("ACCOUNT", "N1"), T("TAC", "ZZZ"), T("SYMBOL", "IBM")}, "ZZ",
         true, false, false, "ZZZ script excluded Raw Tac Lookup = ZZ"},
        {"an excluded account", "", {T("ACCOUNT", "A1"), T("TAC", "BUY"), T("SYMBOL", "IBM")}, "", false, true,
         false, "A1 excluded by script Acct Exclusion List"},
        {"a filtered account", "", {T("ACCOUNT", "B2"), T("TAC", "BUY"), T("SYMBOL", "IBM")}, "", false, false, true,
         "B2 excluded by filter"},
        {"a filtered code", "", {T("ACCOUNT", "A1"), T("TAC", "SLL"), T("SYMBOL", "IBM")}, "", false, false, true,
         "SLL filter excluded TAC: SLL"},
        {"a filtered symbol", "", {T("ACCOUNT", "A1"), T("TAC", "BUY"), T("SYMBOL", "MSFT")}, "", false, false, true,
         "MSFT excluded by symbol filter"},
    };
    // The switches are set anew for each case, to off as well as on, so that no case is dropped
    // for a reason left over from an earlier one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a line logged by an earlier case could satisfy the check below.
        log.clear();
        engine_->SUPPRESS_NUL_TACS = c.suppressNul;
        engine_->AcctExclusionsList.Clear();
        if (c.excludeA1) engine_->AcctExclusionsList.Add("A1");
        engine_->BDIparams.DataFilters = c.filtered ? &filter : nullptr;
        Blotter(lines, c.source);
        // Comes after Blotter because the list and its specs were just rebuilt. The log lines
        // quote this raw code, not the translated one.
        RawCode(c.raw);
        Record(c.values);
        EXPECT_EQ(Rows({atbf::TAC}), Texts{});
        EXPECT_TRUE(Logged(c.line)) << c.line;
        // Only the Schwab sweep counts as suppressed; the other drops leave the counter at zero.
        // Since the list is new in each case, the sweep's count does not carry over.
        EXPECT_EQ(list_->SuppressedCt, std::string(c.source) == "CRSCHWAB" ? 1 : 0);
    }
    // The filter is a local of this test while the engine holds a bare pointer to it, so the
    // pointer is cleared before the filter goes out of scope.
    engine_->BDIparams.DataFilters = nullptr;
}

TEST_P(TransRecsDb, ACodeOfNoNumberIsImportedUnlessSuppressed) {
    Blotter({{"ACCOUNT"}, {"TAC"}, {"SYMBOL"}});
    Record({T("ACCOUNT", "A1"), T("TAC", "ZZZ"), T("SYMBOL", "IBM")});
    EXPECT_EQ(Rows({atbf::BrokerDealerAcctNo, atbf::TAC, atbf::Symbol}), Texts{"A1|???|IBM"});
}

// ---- fields of the row

TEST_P(TransRecsDb, AmountsAreSignedByTheCodeUnlessTheSpecKeepsTheirSigns) {
    // The sign sent does not matter unless RETAINSIGNS is given: a deposit of -50 is stored as 50,
    // a withdrawal of 50 as -50 and a buy of 1000 as -1000. With the option, the deposit's -50
    // stays.
    struct Case {
        const char* code;
        const char* options;
        double net;
        const char* stored;
    } cases[] = {
        {"DPF", "", -50, "50"}, {"DPF", "RETAINSIGNS", -50, "-50"}, {"WDF", "", 50, "-50"}, {"BUY", "", 1000, "-1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.options);
        ClearRows();
        Blotter({{"ACCOUNT"}, {"TAC"}, {"SYMBOL"}, {"NET_AMOUNT", c.options}});
        // The buy is given a security; the deposit and withdrawal cases have a blank symbol.
        Record({T("ACCOUNT", "A1"), T("TAC", c.code), T("SYMBOL", c.code[0] == 'B' ? "IBM" : ""), N("NET_AMOUNT", c.net)});
        EXPECT_EQ(Row(atbf::Amount), c.stored);
    }
}

// A rate of 0 or -2 is replaced by 1 and the record is still imported, while 1.25 is kept as sent.
TEST_P(TransRecsDb, AnExchangeRateOfZeroOrLessIsOne) {
    for (const double rate : {0.0, -2.0, 1.25}) {
        ClearRows();
        Blotter({{"ACCOUNT"}, {"TAC"}, {"EXCH_RATE"}, {"NET_AMOUNT"}});
        Record({T("ACCOUNT", "A1"), T("TAC", "DPF"), N("EXCH_RATE", rate), N("NET_AMOUNT", 100)});
        EXPECT_EQ(Row(atbf::XRate), rate > 0 ? "1.25" : "1");
    }
}

TEST_P(TransRecsDb, ANewAccountOfANewClientIsMadeFromTheNamesOfTheRecord) {
    // The whole name may arrive in both name fields, either as "JOHN SMITH" or as "SMITH, JOHN",
    // and is split the same way. The short name is the last name, three letters of the first name
    // and the last four digits of the account: SMITH, JOH and 5678. Without a first name the
    // client is stored with X, but the X does not enter the short name or the title.
    struct Case {
        const char* last;
        const char* first;
        const char* lastStored;
        const char* firstStored;
        const char* shortName;
        const char* title;
    } cases[] = {
        {"JOHN SMITH", "JOHN SMITH", "SMITH", "JOHN", "SMITHJOH5678", "SMITH, JOHN (..5678)"},
        {"SMITH, JOHN", "SMITH, JOHN", "SMITH", "JOHN", "SMITHJOH5678", "SMITH, JOHN (..5678)"},
        {"SMITH", nullptr, "SMITH", "X", "SMITH5678", "SMITH,  (..5678)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        // Clients and accounts of the previous case are removed, since an account that is found is
        // not made again and would keep its old names.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(1)));
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(3)));
        std::vector<Line> lines{{"ACCOUNT"}, {"TAC"}, {"ClientID"}, {"CliLastName"}, {"NET_AMOUNT"}};
        // The client id is sent with blanks around and inside it and is expected back as C77, both
        // on the client and on the account that refers to it.
        std::vector<Val> values{T("ACCOUNT", "12345678"), T("TAC", "DPF"), T("ClientID", " C 77 "),
                                T("CliLastName", c.last), N("NET_AMOUNT", 10)};
        // A missing first name means that the list has no such line at all, which differs from a
        // line with an empty value.
        if (c.first != nullptr) {
            lines.push_back({"CliFirstName"});
            values.push_back(T("CliFirstName", c.first));
        }
        Blotter(lines);
        Record(values);
        EXPECT_EQ(Stored(1, "CDT_TaxIdentifier", "CDT_TaxIdentifier"), Texts{"C77"});
        EXPECT_EQ(Stored(1, "CDT_LastName", "CDT_TaxIdentifier"), Texts{c.lastStored});
        EXPECT_EQ(Stored(1, "CDT_FirstNameMI", "CDT_TaxIdentifier"), Texts{c.firstStored});
        EXPECT_EQ(Stored(1, "CDT_RepId", "CDT_TaxIdentifier"), Texts{"TESTER"}) << "the row's rep";
        EXPECT_EQ(Stored(3, "ADT_TaxIdentifier", "ADT_ClientAccountNumber"), Texts{"C77"});
        EXPECT_EQ(Stored(3, "ADT_ShortAccountName", "ADT_ClientAccountNumber"), Texts{c.shortName});
        EXPECT_EQ(Stored(3, "ADT_AccountTitle", "ADT_ClientAccountNumber"), Texts{c.title});
    }
    // A second record of the account finds it and adds nothing.
    Record({T("ACCOUNT", "12345678"), T("TAC", "DPF"), T("ClientID", "C 77"), T("CliLastName", "OTHER"),
            N("NET_AMOUNT", 10)});
    // The title is still the one from the last case, so the name OTHER did not overwrite the
    // existing account.
    EXPECT_EQ(Stored(3, "ADT_AccountTitle", "ADT_ClientAccountNumber"), Texts{"SMITH,  (..5678)"});
}

TEST_P(TransRecsDb, SymbolsTakeTheCashLineWhereTheCustodianMeansCash) {
    // An account that names no currency is in the base currency, so this setting is what makes USD
    // the account's own currency in the first case.
    engine_->FsvOps->UserPrefs().BaseCurrency = "USD";
    // A blank symbol, or the account's own currency as the symbol, turns into the cash line for
    // the custodians shown. FEE drops even a real symbol, while TXW keeps IBM, so being a charge
    // does not by itself make a code cash-only.
    struct Case {
        const char* source;
        const char* code;
        const char* symbol;
        const char* stored;
    } cases[] = {
        {"INTBROK", "DPF", "USD", "(CASH)"},  // the account's own currency
        {"INTBROK", "BUY", "", "(CASH)"},
        {"INTBROK", "BUY", "IBM", "IBM"},
        {"", "FEE", "IBM", "(CASH)"},  // a cash-only code names no security
        {"", "TXW", "IBM", "IBM"},
        {"CRSCHWAB", "DPF", "", "(CASH)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.code + " " + c.symbol);
        ClearRows();
        Blotter({{"ACCOUNT"}, {"TAC"}, {"SYMBOL"}, {"NET_AMOUNT"}}, c.source);
        Record({T("ACCOUNT", "A1"), T("TAC", c.code), T("SYMBOL", c.symbol), N("NET_AMOUNT", 10)});
        EXPECT_EQ(Row(atbf::Symbol), c.stored);
    }
}

// ---- amounts, quantity and price
TEST_P(TransRecsDb, CodesTradeIdsSourcesAndSweepsKeepTheirImportForms) {
    // Blanks and lower case are deliberate: the row must show SWVXX, trimmed and in capitals.
    engine_->SWEEP_SYMBOL = " swvxx ";
    // The trade id keeps its low byte, so 300 becomes 300 - 256 = 44 and 255 still fits. The
    // import source is the file name without folder and last extension, cut to its last eight
    // characters: custodian_daily_2024 gives ily_2024, and a.b.csv gives a.b.
    struct Case {
        const char* what;
        const char* source;
        const char* code;
        const char* symbol;
        double tradeId;
        const char* file;
        const char* stored;  // code|symbol|trade id|import source
    } cases[] = {
        {"a code past the last becomes none", "", "ROI", "IBM", 300, "/feed/custodian_daily_2024.csv",
         "???|IBM|44|ily_2024"},
        {"and for Schwab a money-market memo", "CRSCHWAB", "ROI", "IBM", 255, "/feed/pos.txt", "MMO|IBM|255|pos"},
        {"the Schwab sweep takes the definition's symbol", "CRSCHWAB", "BUY", "$WEEP", 0, "/feed/a.b.csv",
         "BUY|SWVXX|0|a.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRows();
        Blotter({{"ACCOUNT"}, {"TAC"}, {"SYMBOL"}, {"TradeId"}}, c.source);
        Record({T("ACCOUNT", "A1"), T("TAC", c.code), T("SYMBOL", c.symbol), N("TradeId", c.tradeId)}, c.file);
        EXPECT_EQ(Rows({atbf::TAC, atbf::Symbol, atbf::TradeId, atbf::ImportSource}), Texts{c.stored});
    }
}

TEST_P(TransRecsDb, ADescriptionLongerThanItsColumnGoesOnInTheExtendedOneAndAPoolFactorIsNamedInIt) {
    Blotter({{"ACCOUNT"}, {"TAC"}, {"DESCRIPTION"}, {"POOLFACTOR"}});
    // 318 characters fill the description column exactly, so the four letters of TAIL are the
    // first to go over into the extended description.
    const std::string head(318, 'A');
    // A pool factor of zero adds no PF text; otherwise the expected description would not end with
    // the last A.
    Record({T("ACCOUNT", "A1"), T("TAC", "DPF"), T("DESCRIPTION", head + "TAIL"), N("POOLFACTOR", 0)});
    EXPECT_EQ(Rows({atbf::Description, atbf::ExtendedDescription}), Texts{head + "|TAIL"});
    ClearRows();
    // A pool factor other than zero is stored in its own column and also appended to the
    // description as \PF=0.85.
    Record({T("ACCOUNT", "A1"), T("TAC", "DPF"), T("DESCRIPTION", "GNMA POOL"), Val{"POOLFACTOR", "0.85", 0.85}});
    EXPECT_EQ(Rows({atbf::Description, atbf::PoolFactor}), Texts{"GNMA POOL\\PF=0.85|0.85"});
}

TEST_P(TransRecsDb, AForeignTradeTakesTheExchangeRateOfItsWeekOnly) {
    engine_->FsvOps->UserPrefs().BaseCurrency = "USD";
    // A rate two days old is applied: 1000 in euros times 1.08 gives 1080 in dollars, both
    // negative for a buy. One five days old is passed over, so the rate is 1 and the net equals
    // the local amount.
    struct Case {
        int daysBefore;
        const char* stored;  // rate|local|net
    } cases[] = {{2, "1.08|-1000|-1080"}, {5, "1|-1000|-1000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.daysBefore);
        ClearRows();
        for (const int type : {19, 23}) db.Execute("DELETE FROM " + std::string(RecTypeTableName(type)));
        Insert(19, {{"SLF_Symbol", "SAP"}, {"SLF_PriceFactor", 1.0}, {"SLF_Currency", "EUR"}});
        // The pair allows prices up to ten days old, so this setting is not what rejects the rate
        // from five days before.
        Insert(19, {{"SLF_Symbol", "EUR>USD"}, {"SLF_PriceFactor", 1.0}, {"SLF_MaxStalePriceDays", 10}});
        Insert(23, {{"SPH_Symbol", "EUR>USD"}, {"SPH_Date", Variant::FromDate(kTrade - c.daysBefore)},
                    {"SPH_Close", 1.08}});
        // Price lists kept from the previous case are dropped, so that the lookup sees the rows
        // just inserted.
        engine_->FsvOps->ClearPriceLists();
        Blotter({{"ACCOUNT"}, {"DATE"}, {"TAC"}, {"SYMBOL"}, {"QUANTITY"}, {"LOCAL_AMT"}, {"TRNSCURRENCY"}});
        Record({T("ACCOUNT", "A1"), D("DATE", kTrade), T("TAC", "BUY"), T("SYMBOL", "SAP"), N("QUANTITY", 10),
                N("LOCAL_AMT", 1000), T("TRNSCURRENCY", "EUR")});
        EXPECT_EQ(Rows({atbf::XRate, atbf::LocalAmt, atbf::Amount}), Texts{c.stored});
    }
}


TEST_P(TransRecsDb, AmountsQuantityAndPriceAreCompletedFromWhatTheRecordGives) {
    // A price factor of 1 keeps amount and quantity times price equal, so the expected figures
    // need no scaling.
    Insert(19, {{"SLF_Symbol", "IBM"}, {"SLF_PriceFactor", 1.0}});
    // Missing values are worked out from the others. 100 shares at 10 give 1000; a net of 1000
    // over 100 shares gives a price of 10; a net of 1005 less the commission of 5 gives 10 again.
    // On the sale the local amount stays 1000, the net falls to 995 and the quantity becomes -100.
    struct Case {
        const char* what;
        const char* code;
        double quantity, price, net, commission;
        const char* stored;  // quantity|price|local|net|commission
    } cases[] = {
        {"a buy without amounts", "BUY", 100, 10, 0, 0, "100|10|-1000|-1000|0"},
        {"a buy without a price", "BUY", 100, 0, -1000, 0, "100|10|-1000|-1000|0"},
        {"a buy of a net with commission", "BUY", 100, 0, -1005, 5, "100|10|-1005|-1005|5"},
        {"a sale with commission", "SLL", 100, 10, 0, 5, "-100|10|1000|995|5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRows();
        Blotter({{"ACCOUNT"}, {"DATE"}, {"TAC"}, {"SYMBOL"}, {"QUANTITY"}, {"TR_PRICE"}, {"NET_AMOUNT"}, {"COMMISSION"}});
        Record({T("ACCOUNT", "A1"), D("DATE", kTrade), T("TAC", c.code), T("SYMBOL", "IBM"), N("QUANTITY", c.quantity),
                N("TR_PRICE", c.price), N("NET_AMOUNT", c.net), N("COMMISSION", c.commission)});
        EXPECT_EQ(Rows({atbf::Quantity, atbf::Price, atbf::LocalAmt, atbf::Amount, atbf::Commis}), Texts{c.stored});
    }
}

// RCV on the cash line brings in money, not shares, so the code is rewritten to DPF; control bit
// 18 is the cash mark checked here.
TEST_P(TransRecsDb, AReceiptOfCashIsADepositAndMarkedAsCash) {
    Blotter({{"ACCOUNT"}, {"DATE"}, {"TAC"}, {"SYMBOL"}, {"NET_AMOUNT"}});
    Record({T("ACCOUNT", "A1"), D("DATE", kTrade), T("TAC", "RCV"), T("SYMBOL", "(CASH)"), N("NET_AMOUNT", 500)});
    EXPECT_EQ(Rows({atbf::TAC, atbf::Symbol, atbf::Amount}), Texts{"DPF|(CASH)|500"});
    EXPECT_TRUE(Bit(18));
}

TEST_P(TransRecsDb, AReceiptOfSharesWithoutAmountsIsPricedFromTheMarketElseFromTheCustodiansHoldings) {
    // The first case has both a close of 50 and a custodian price of 42, and the close wins. The
    // second has only the custodian's price, dated the day after the trade. With neither, the row
    // is still made with a price of 0 and the log names the symbol.
    struct Case {
        const char* what;
        bool close, recon;
        const char* price;
        const char* line;
    } cases[] = {
        {"the day's close", true, true, "50", nullptr},
        {"the custodian's price of the next day", false, true, "42", "IBM recon price=42"},
        {"neither", false, false, "0", "IBM ARCrec=Nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRows();
        log.clear();
        // Holdings, securities and prices are emptied together, since a price left from an earlier
        // case would hide the fallback under test.
        for (const int type : {5, 19, 23}) db.Execute("DELETE FROM " + std::string(RecTypeTableName(type)));
        Insert(19, {{"SLF_Symbol", "IBM"}, {"SLF_PriceFactor", 1.0}});
        if (c.close) Insert(23, {{"SPH_Symbol", "IBM"}, {"SPH_Date", Variant::FromDate(kTrade)}, {"SPH_Close", 50.0}});
        if (c.recon)
            Insert(5, {{"ARC_BrokerDealerAcctNo", "A1"}, {"ARC_Symbol", "IBM"},
                       {"ARC_ReconDate", Variant::FromDate(kTrade + 1)}, {"ARC_ReconPrice", 42.0}});
        engine_->FsvOps->ClearPriceLists();
        Blotter({{"ACCOUNT"}, {"DATE"}, {"TAC"}, {"SYMBOL"}, {"QUANTITY"}});
        Record({T("ACCOUNT", "A1"), D("DATE", kTrade), T("TAC", "RCV"), T("SYMBOL", "IBM"), N("QUANTITY", 10)});
        EXPECT_EQ(Rows({atbf::Quantity, atbf::Price}), Texts{std::string("10|") + c.price});
        if (c.line != nullptr) {
            EXPECT_TRUE(Logged(c.line)) << c.line;
        }
    }
}

// The minus before BUY marks the reversal and is removed from the stored code. A plain buy would
// have quantity 100 and amount -1000; here they are -100 and 1000, and commission and fees become
// -5 and -2. The lot of -10 equals 1000 divided by -100.
TEST_P(TransRecsDb, AReversalTurnsQuantityAndAmountsAndIsMarked) {
    Insert(19, {{"SLF_Symbol", "IBM"}, {"SLF_PriceFactor", 1.0}});
    Blotter({{"ACCOUNT"}, {"DATE"}, {"TAC"}, {"SYMBOL"}, {"QUANTITY"}, {"NET_AMOUNT"}, {"COMMISSION"},
             {"OTHER_FEES"}, {"DESCRIPTION"}});
    Record({T("ACCOUNT", "A1"), D("DATE", kTrade), T("TAC", "-BUY"), T("SYMBOL", "IBM"), N("QUANTITY", 100),
            N("NET_AMOUNT", 1000), N("COMMISSION", 5), N("OTHER_FEES", 2), T("DESCRIPTION", "BOUGHT IBM")});
    // The fees turn with the commission, though the final write takes them from the record's fees.
    EXPECT_EQ(Rows({atbf::TAC, atbf::Quantity, atbf::LocalAmt, atbf::Amount, atbf::Commis, atbf::TradeFees,
                    atbf::Lot, atbf::Description, atbf::Reversal}),
              Texts{"BUY|-100|1000|1000|-5|-2|-10|BOUGHT IBM *Reversal*|True"});
}

TEST_P(TransRecsDb, ACommissionIsComputedOnlyWhenItIsMoreThanTheDefinitionsShareOfTheAmount) {
    Insert(19, {{"SLF_Symbol", "IBM"}, {"SLF_PriceFactor", 1.0}});
    engine_->CALC_COMMISSION = true;
    // The share is a percentage: 0.4 of an amount near 1000 is about 4. The shares cost 100 * 10 =
    // 1000, so a net of 1003 leaves 3, which is ignored, while 1012.5 leaves 12.5, which is stored
    // as commission.
    engine_->CommisPrecisionPct = 0.4;
    struct Case {
        double net;
        const char* commission;
    } cases[] = {{-1003, "0"}, {-1012.5, "12.5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.net);
        ClearRows();
        Blotter({{"ACCOUNT"}, {"DATE"}, {"TAC"}, {"SYMBOL"}, {"QUANTITY"}, {"TR_PRICE"}, {"NET_AMOUNT"}});
        Record({T("ACCOUNT", "A1"), D("DATE", kTrade), T("TAC", "BUY"), T("SYMBOL", "IBM"), N("QUANTITY", 100),
                N("TR_PRICE", 10), N("NET_AMOUNT", c.net)});
        EXPECT_EQ(Row(atbf::Commis), c.commission);
    }
}

// The amount keeps its minus sign as money going out, while the same 25 is stored as a positive
// trade fee.
TEST_P(TransRecsDb, AnOtherFeeTakenFromTheAmountIsKeptAsTheTradeFees) {
    Blotter({{"ACCOUNT"}, {"DATE"}, {"TAC"}, {"NET_AMOUNT"}});
    Record({T("ACCOUNT", "A1"), D("DATE", kTrade), T("TAC", "OFE"), N("NET_AMOUNT", -25)});
    EXPECT_EQ(Rows({atbf::Amount, atbf::TradeFees}), Texts{"-25|25"});
}

// Buying 1000 EUR.USD at 1.10 is stored as 1000 of EUR at price 1, with the quoted price moved to
// the exchange rate. The local amount is therefore -1000 in euros and the net -1000 * 1.1 = -1100
// in dollars. Control bits 15 and 16 must stay distinct: this trade sets the first and not the
// second.
TEST_P(TransRecsDb, AnInteractiveBrokersCurrencyPairTradeBecomesABuyOfTheForeignCurrency) {
    Blotter({{"ACCOUNT"}, {"DATE"}, {"TAC"}, {"SYMBOL"}, {"QUANTITY"}, {"TR_PRICE"}, {"TRNSCURRENCY"}, {"BASECURRENCY"}},
            "INTBROK");
    Record({T("ACCOUNT", "A1"), D("DATE", kTrade), T("TAC", "BUY"), T("SYMBOL", "EUR.USD"), N("QUANTITY", 1000),
            N("TR_PRICE", 1.10), T("TRNSCURRENCY", "USD"), T("BASECURRENCY", "USD")});
    EXPECT_EQ(Rows({atbf::TAC, atbf::Symbol, atbf::Quantity, atbf::LocalAmt, atbf::Amount, atbf::XRate, atbf::Price}),
              Texts{"BFC|EUR|1000|-1000|-1100|1.1|1"});
    EXPECT_TRUE(Bit(15));
    EXPECT_FALSE(Bit(16));
}

TEST_P(TransRecsDb, AGoldmanSachsReinvestmentIsPricedFromItsDescription) {
    Insert(19, {{"SLF_Symbol", "FUND"}, {"SLF_PriceFactor", 1.0}, {"SLF_Description", "A FUND"}});
    Blotter({{"ACCOUNT"}, {"DATE"}, {"TAC"}, {"SYMBOL"}, {"QUANTITY"}, {"DESCRIPTION"}}, "GOLDSACHS");
    // The pricing below depends on this flag, so the test stops here if the source was not
    // recognized.
    ASSERT_TRUE(list_->IsGoldSachs);
    // No price or amount is sent. The 25 after the @ in the description becomes the price, and 10
    // * 25 gives the 250 of both amounts.
    Record({T("ACCOUNT", "A1"), D("DATE", kTrade), T("TAC", "DRI"), T("SYMBOL", "FUND"), N("QUANTITY", 10),
            T("DESCRIPTION", "REINV @ 25.00")});
    EXPECT_EQ(Rows({atbf::Price, atbf::LocalAmt, atbf::Amount}), Texts{"25|250|250"});
}

// The tests above are parameterized and run only through this instantiation, which gives them both
// database backends.
QV_BOTH_BACKENDS(TransRecsDb);

// ---- through the import pass

class TransRecsPassDb : public TransRecsDb {
protected:
    // The engine factory in use is saved before the import is installed, and the import is in
    // place before the base fixture sets up.
    void SetUp() override {
        saved_ = GetFinEngineFactory();
        InstallImport();
        TransRecsDb::SetUp();
    }
    // The base fixture is torn down while the import is still installed. Then the import factory
    // is emptied and the saved engine factory put back, so that later tests in the same process do
    // not inherit them.
    void TearDown() override {
        TransRecsDb::TearDown();
        SetBDImportFactory({});
        SetFinEngineFactory(saved_);
    }
    // Runs data as trn.csv through the whole import pass and returns one text per file, its path
    // followed by the outcome, such as =TRUE. The definition assigns each field a column number,
    // so a line of data must keep the order account, date, code, symbol, quantity, price, net,
    // description, with empty columns left in place.
    std::vector<std::string> Run(const std::string& data) {
        return test::RunImportFeed(
            {.Definition = "[##FILE_RETRIEVAL##]\r\nTRANSBLOT_SOURCE_FILES=trn*.csv<ON>\r\n"
                           "[##GLOBAL_SWITCHES##]\r\nDATE_FORMAT=MM/DD/YYYY\r\n"
                           "[##TRANS_BLOTTER##]\r\nFILE_SPECS=trn*.csv\r\nACCOUNT=1\r\nDATE=2,D\r\nTAC=3\r\n"
                           "SYMBOL=4\r\nQUANTITY=5\r\nTR_PRICE=6\r\nNET_AMOUNT=7\r\nDESCRIPTION=8\r\n",
             .Masks = {"TRANSBLOT_SOURCE_FILES=trn*.csv<ON>"},
             .Files = {{"trn.csv", data}}},
            folder_.Path("feed/"), callback_.get());
    }

private:
    TFinEngineFactory saved_;
};

TEST_P(TransRecsPassDb, ABlotterFileIsWrittenToTheDatabase) {
    // The buy leaves out its net, which is worked out as 100 * 10 and stored as -1000. The deposit
    // leaves out symbol, quantity and price and so lands on the cash line.
    const auto files = Run("A1,05/15/2024,BUY,IBM,100,10,,Bought\r\nA1,05/16/2024,DPF,,,,250,Deposit\r\n");
    EXPECT_EQ(files, Texts{folder_.Path("feed/") + "trn.csv=TRUE"});
    // The stored rows are compared in order of execution date, which is why the two records have
    // different days.
    EXPECT_EQ(Stored(4, "ATB_TAC", "ATB_ExecDate"), (Texts{"BUY", "DPF"}));
    EXPECT_EQ(Stored(4, "ATB_Symbol", "ATB_ExecDate"), (Texts{"IBM", "(CASH)"}));
    EXPECT_EQ(Stored(4, "ATB_Amount", "ATB_ExecDate"), (Texts{"-1000", "250"}));
    EXPECT_EQ(Stored(4, "ATB_ImportSource", "ATB_ExecDate"), (Texts{"trn", "trn"}));
}

TEST_P(TransRecsPassDb, ARecordWhoseSecurityCannotBeWrittenIsLoggedAndTheNextOneImported) {
    // The security's description may not repeat another's: the description the record gives it is
    // refused by the database.
    Insert(19, {{"SLF_Symbol", "AAA"}, {"SLF_Description", "ACME"}});
    // BBB starts without a description, so the first record's ACME is put on it and collides with
    // AAA.
    Insert(19, {{"SLF_Symbol", "BBB"}});
    db.Execute("CREATE UNIQUE INDEX transrecs_test_descr ON " + std::string(RecTypeTableName(19)) +
               " (SLF_Description)");
    Run("A1,05/15/2024,BUY,BBB,100,10,,ACME\r\nA1,05/16/2024,BUY,AAA,5,10,,Second\r\n");
    // Dropped before the checks so that the constraint does not stay on the table, whatever their
    // result.
    db.Execute("DROP INDEX transrecs_test_descr");
    EXPECT_TRUE(Logged("Exception: ImportRecord: "));
    EXPECT_EQ(Stored(4, "ATB_Symbol", "ATB_ExecDate"), Texts{"AAA"}) << "the failed record leaves no row";
}

// The derived fixture is a test suite of its own, so the instantiation further up does not cover
// it.
QV_BOTH_BACKENDS(TransRecsPassDb);

}  // namespace
}  // namespace qv::transrecs_test
