// Field specs of a definition's record sections: the syntax of a field-spec line, the line
// selector, text removal, the translation tables and transaction indexes set after loading, the
// custodian flags taken from the source id, and the field-name lists of the sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "records/testsupport/RecordsTestDb.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "records/RecordsStart.h"
#include "schema/fsv_SLFfields.h"
#include "schema/io_Decl.h"

namespace qv::parsespecs_test {
namespace {

using Texts = std::vector<std::string>;

// The lists made here keep an unowned pointer to the engine, and Engine replaces engine_ on each
// call. A test therefore has to release its list before it asks for another engine, and declare
// its list locally so that it is gone before TearDown runs.
class SpecsDb : public test::RecordsDb {
protected:
    // An engine over the definition (written CR LF into the test's folder when Lines is not empty).
    TBDimp& Engine(const std::string& name = "specs.idi", const Texts& lines = {}) {
        // The path is handed to the engine even when no file is written under it. The name matters
        // by itself, since some flags of a list depend on the definition's file name, such as
        // "Fix_acctnumchg.idi".
        const std::string path = folder_.Path(name);
        if (!lines.empty()) {
            std::string text;
            for (const std::string& line : lines) text += line + "\r\n";
            test::PutFile(path, text);
        }
        TBDIParamRec params;
        params.BDIfspec = path;
        params.RepIDStr = "tester";
        // Assigning the new engine destroys the one before it, so references returned by earlier
        // calls end here. The callback stays owned by the fixture and has to outlive the engine.
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
        return *engine_;
    }
    std::unique_ptr<TparseList> List(std::uint8_t recType = 4) {
        // An engine is made only when there is none, so a test that has already called Engine
        // keeps its definition and the settings it changed on it. Without arguments the list is
        // one of transaction records, type 4.
        if (!engine_) Engine();
        return std::make_unique<TparseList>(engine_.get(), FieldNameListFor(recType));
    }
    // Compares whole lines, trailing blanks included; a line that merely contains the text does
    // not count.
    bool LoggedExactly(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    void TearDown() override {
        // The engine goes first, while the database and the callback of the base fixture still
        // exist; as a member of the derived class it would otherwise outlive the base's TearDown.
        engine_.reset();
        RecordsDb::TearDown();
    }

    // The symbol lists are read as security records, through the record classes.
    std::unique_ptr<TBDimp> engine_;
};

// Parsing reads the definition and the facade's log but stores nothing: one engine suffices.
class SpecsSQLite : public SpecsDb {};
// A TEST_P body runs only through an instantiation, once for each value listed, here once on
// SQLite.
INSTANTIATE_TEST_SUITE_P(SQLite, SpecsSQLite, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

// The symbol lists are read from the security table.
class SpecsBothDb : public SpecsDb {};
INSTANTIATE_TEST_SUITE_P(Db, SpecsBothDb, ::testing::Values(DbBackend::SQLite, DbBackend::PostgreSQL),
                         testdb::BackendName);

TEST(ParseSpec, ResetClearsTheRecordsValuesAndRestoresTheOptions) {
    TParseSpec spec;
    EXPECT_EQ(spec.DupOperator, '?');
    EXPECT_EQ(spec.RecLineNumber, 1);
    EXPECT_EQ(spec.StartPos, 0);
    EXPECT_FALSE(spec.PackedDec);
    EXPECT_EQ(spec.XlateTbls.Count(), 0);

    // The two option texts differ, so the check after Reset can tell a restored text from one that
    // was merely left alone.
    spec.OrigMiscSpec = "X=**TACS";
    spec.MiscSpecs = "X=**OTHER";
    spec.NumValue = 12.5;
    spec.StrValue = "BUY";
    spec.RawStrValue = "B";
    spec.DateValue = 45000;
    spec.Reset();
    EXPECT_EQ(spec.NumValue, 0);
    EXPECT_EQ(spec.StrValue, "");
    EXPECT_EQ(spec.DateValue, 0);
    EXPECT_EQ(spec.MiscSpecs, "X=**TACS");
    // The raw text is the one value that outlives Reset: "B" is still there while the translated
    // "BUY" has been cleared.
    EXPECT_EQ(spec.RawStrValue, "B");
}

TEST(ParseSpec, RemovalTakesTheQuotedTextInAnyCaseFromTextKindsOnly) {
    struct Case {
        std::int32_t kind;
        const char* misc;
        const char* input;
        const char* expected;
    };
    // The second row also shows that nothing is trimmed after a removal: "ACME LTD" without "Ltd"
    // keeps its trailing blank. In the unquoted row the removal text is "=abc", so "a=ABCb abc"
    // loses "=ABC" but keeps the later "abc", which has no "=" before it. An empty removal text
    // leaves the input whole, and so do dates and numbers (0 and up), whatever their misc text
    // says.
    const Case cases[] = {
        {kSpecText, "REMOVE=\"abc\"", "xABCyAbcz", "xyz"},
        {kSpecUpper, "remove=\"Ltd\" X=**T", "ACME LTD", "ACME "},
        {kSpecLetters, "REMOVE=\"-", "A-B-C", "ABC"},         // no closing quote: the rest
        {kSpecText, "REMOVE=abc", "a=ABCb abc", "ab abc"},  // unquoted: from the "=" on
        {kSpecText, "REMOVE=\"\"", "abc", "abc"},
        {kSpecText, "X=**T", "abc", "abc"},
        {kSpecDate, "REMOVE=\"abc\"", "abc01", "abc01"},
        {0, "REMOVE=\"1\"", "1213", "1213"},
        {2, "REMOVE=\"1\"", "1213", "1213"},
    };
    for (const Case& c : cases) {
        TParseSpec spec;
        spec.Decimal = c.kind;
        spec.MiscSpecs = c.misc;
        EXPECT_EQ(spec.ChkForAndRemoveText(c.input), c.expected) << c.misc << " / " << c.kind;
    }
}

// Each line is read as start, length and kind, parted by commas or blanks, and what follows
// becomes the misc text. The numbers are optional: in "12,D" the letter comes where the length
// would be, so the length stays 0.
TEST_P(SpecsSQLite, AFieldSpecLineGivesPositionLengthKindAndOptions) {
    struct Case {
        const char* value;
        std::int32_t start, length, decimal;
        const char* misc;
        int line;
    };
    const std::string longConstant(50, 'K');
    const Case cases[] = {
        {"12,8,D", 12, 8, kSpecDate, "", 1},
        {"12,8,2 X=**TACS", 12, 8, 2, "X=**TACS", 1},
        {"12,8 X=**TACS", 12, 8, kSpecLetters, "=**TACS", 1},
        {"12,D", 12, 0, kSpecDate, "", 1},
        {"12 8 3", 12, 8, 3, "", 1},
        {"1,4,A", 1, 4, kSpecText, "", 1},
        {"1,4,U", 1, 4, kSpecUpper, "", 1},
        {"1,4,L", 1, 4, kSpecNameCase, "", 1},
        {"1,4,J", 1, 4, kSpecJulian, "", 1},
        {"1,4,P", 1, 4, kSpecP, "", 1},
        {"1,4,Q", 1, 4, kSpecText, "", 1},
        {"1,4,d", 1, 4, kSpecText, "", 1},  // letters in upper case only
        {"1,4,-", 1, 4, 0, "", 1},          // a lone sign at the end stops nothing
        {"0 *=USD", 0, 0, 0, "*=USD", 1},
        {"12,8 // the trade date", 12, 8, 0, "", 1},
        {"// 5", 0, 0, 5, "", 1},  // not a remark at the start
        {"70000,8", 70000, 8, 0, "", 1},
        {"99999999999,8", 0, 8, 0, "", 1},
        {"-5,+3,1.5", -5, 3, 0, "", 1},
        {"12,8,2 #3", 12, 8, 2, "#3", 3},
        {"12,8,2 #G", 12, 8, 2, "#G", kLineGroupHeader},
        {"12,8,2 #g", 12, 8, 2, "#g", 0},
        {"12,8,2 X=**TACS #", 12, 8, 2, "X=**TACS #", 1},
        {"12,8,2 IF=\"#4\"@3", 12, 8, 2, "IF=\"#4\"@3", 1},
        {"12,8,2 #2 IF=\"A\"@3", 12, 8, 2, "#2 IF=\"A\"@3", 2},
    };
    // One list serves all cases; each line is appended and then checked as the last spec.
    auto list = List();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        list->AddToList(4, "DATE", c.value, "");
        // Stops the test when the first line adds nothing, since the index below would then be -1.
        ASSERT_GT(list->Count(), 0);
        const TParseSpec& spec = list->Spec(list->Count() - 1);
        EXPECT_EQ(spec.StartPos, c.start);
        EXPECT_EQ(spec.FldLength, c.length);
        EXPECT_EQ(spec.Decimal, c.decimal);
        EXPECT_EQ(spec.MiscSpecs, c.misc);
        EXPECT_EQ(spec.OrigMiscSpec, c.misc);
        EXPECT_EQ(spec.RecLineNumber, c.line);
        // A field id is the index of the name in the section's list, and DATE is entry 4 of the
        // transaction names.
        EXPECT_EQ(spec.FldId, 4);
        // An empty operator text is stored as '\0', which differs from the '?' of a newly made
        // spec.
        EXPECT_EQ(spec.DupOperator, '\0');
    }

    // The misc text given here has 52 characters, "*=" and 50 letters, of which 40 are kept: the
    // "*=" and 38 letters.
    list->AddToList(4, "DATE", "0 *=" + longConstant, "");
    EXPECT_EQ(list->Spec(list->Count() - 1).MiscSpecs, "*=" + longConstant.substr(0, 38));
}

// A name is found in any case, but FldIdStr keeps the spelling of the line. PrevFldId is the id of
// the last spec appended, not of the last line read: the rejected lines in between leave it at 11,
// so SYMBOL does not follow itself although a SYMBOL line with a blank value came just before.
TEST_P(SpecsSQLite, LinesWithoutAKnownNameOrValueAddNothingAndOperatorsChainToThePreviousSpec) {
    auto list = List();
    list->AddToList(4, "quantity", "30,10,2", "");
    list->AddToList(4, "QUANTITY", "40,10,2", "+");
    list->AddToList(4, "#QUANTITY", "50,10,2", "");
    list->AddToList(4, "NOT_A_FIELD", "50,10,2", "");
    list->AddToList(4, " ", "50,10,2", "");
    list->AddToList(4, "SYMBOL", "  ", "");
    list->AddToList(4, "SYMBOL", "1,6", " ");
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Spec(0).FldId, 11);
    EXPECT_EQ(list->Spec(0).FldIdStr, "quantity");
    EXPECT_EQ(list->Spec(0).PrevFldId, 0);
    EXPECT_EQ(list->Spec(1).DupOperator, '+');
    // Equal ids here, 11 and 11, are what makes IsContinuation true for the second QUANTITY spec.
    EXPECT_EQ(list->Spec(1).PrevFldId, 11);
    EXPECT_EQ(list->Spec(2).FldId, 9);
    EXPECT_EQ(list->Spec(2).DupOperator, '\0');
    EXPECT_EQ(list->Spec(2).PrevFldId, 11);
    for (int i = 0; i < list->Count(); ++i) EXPECT_EQ(list->Spec(i).ParseRecType, 4);
}

TEST_P(SpecsSQLite, TheLineSelectorNamesAHeaderTheTrailerOrALine) {
    auto list = List();
    const std::vector<std::pair<const char*, int>> cases{
        {"", 1},    {"X=**T", 1}, {"#", 1},   {"A #", 1},   {"#G", kLineGroupHeader},
        {"#H", kLineFileHeader},  {"#I", kLineIfHeader},    {"#T", kLineTrailer},
        {"#V", kLineFirstIfTrue}, {"#g", 0},  {"#Z", 0},    {"#3", 3},    {"X=**T #12 SEP=,", 12},
        {"#99999", 0}};
    for (const auto& [text, line] : cases) EXPECT_EQ(list->GetSpecLineNumber(text), line) << text;
}

TEST_P(SpecsSQLite, IndexesPointAtTheTransactionFieldsAndTheLocalAmountStandsInForAConstantNet) {
    struct Case {
        const char* name;
        Texts fields;  // name=value
        std::int32_t aindex, memo;
    };
    // The expected values are positions in the list, counted from 0. In the third case the net
    // amount is a constant, so Aindex goes to LOCAL_AMT at 1; in the last one a net amount with a
    // position follows at 2 and wins over the local amount. Without a BDMEMO spec the memo index
    // falls back to DESCRIPTION, and it stays -1 when both are absent.
    const Case cases[] = {
        {"net amount with a position", {"DESCRIPTION=1,20", "LOCAL_AMT=21,9,2", "NET_AMOUNT=30,9,2"}, 2, 0},
        {"no net amount", {"DESCRIPTION=1,20", "LOCAL_AMT=21,9,2"}, 1, 0},
        {"constant net amount", {"NET_AMOUNT=0 *=0", "LOCAL_AMT=21,9,2", "BDMEMO=40,10"}, 1, 2},
        {"constant and no local", {"NET_AMOUNT=0 *=0"}, -1, -1},
        {"constant then a positioned net amount", {"NET_AMOUNT=0 *=0", "LOCAL_AMT=21,9,2", "NET_AMOUNT=30,9,2"}, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = List();
        for (const std::string& f : c.fields)
            list->AddToList(4, f.substr(0, f.find('=')), f.substr(f.find('=') + 1), "");
        list->SetParseSpecIndexes(4);
        EXPECT_EQ(list->Aindex, c.aindex);
        EXPECT_EQ(list->MemoIndex, c.memo);
    }

    auto list = List();
    // The leading "+" is a notation of this test alone: the loop strips it and passes it on as the
    // operator. Both DESCRIPTION (9) and BDMEMO (12) are present, so the memo index has to be 12.
    const Texts fields{"ACCOUNT=1,8",     "TAC=9,4",        "+TAC=13,2",      "MKTAC=15,3",     "SYMBOL=18,6",
                       "QUANTITY=24,9,3", "NET_AMOUNT=33,9", "SOURCE=42,3",    "DESTINATION=45,3", "DESCRIPTION=48,20",
                       "QTYSIGN=68,1",    "AMTSIGN=69,1",    "BDMEMO=70,10",   "SECTYPE=80,2"};
    for (const std::string& f : fields) {
        const bool chained = f[0] == '+';
        // For "+TAC=13,2" the "=" is at 4, so the name is the 3 characters from position 1, "TAC".
        list->AddToList(4, f.substr(chained ? 1 : 0, f.find('=') - (chained ? 1 : 0)), f.substr(f.find('=') + 1),
                        chained ? "+" : "");
    }
    list->SetParseSpecIndexes(4);
    EXPECT_EQ(list->TacIndex, 1);  // the first TAC spec, not its chained one
    EXPECT_EQ(list->MKTacIndex, 3);
    EXPECT_EQ(list->SymIndex, 4);
    EXPECT_EQ(list->Qindex, 5);
    EXPECT_EQ(list->Aindex, 6);
    EXPECT_EQ(list->SrcIndex, 7);
    EXPECT_EQ(list->DestIndex, 8);
    EXPECT_EQ(list->DscrIndex, 9);
    EXPECT_EQ(list->QsignIndex, 10);
    EXPECT_EQ(list->AsignIndex, 11);
    EXPECT_EQ(list->MemoIndex, 12);
    EXPECT_EQ(list->SecTypeIndex, 13);

    // Other record types keep no indexes.
    auto prices = List(23);
    // The record type is still stamped on the spec, but SymIndex keeps its initial -1 although a
    // SYMBOL spec is there.
    prices->AddToList(23, "SYMBOL", "1,6", "");
    prices->SetParseSpecIndexes(23);
    EXPECT_EQ(prices->Spec(0).ParseRecType, 23);
    EXPECT_EQ(prices->SymIndex, -1);
}

TEST_P(SpecsSQLite, TranslationTablesLoadOncePerSpecAndMarkWildcardsOfIndexedSpecs) {
    // The names after X= refer to sections of this same definition; **MISSING is left out on
    // purpose.
    Engine("tacs.idi", {"[##TRANS_BLOTTER##]", "TAC=9,4 X=**TACS,**MORE", "[**TACS]", "BUY=BUY", "SEL*=SLL",
                        "{remark}", "[**MORE]", "DIV=DIV", "[**PLAIN]", "X=Y*", "[**Currency]", "US=USD",
                        "CD=CAD"});
    auto list = List();
    list->AddToList(4, "TAC", "9,4,A X=**TACS,**MORE,**TACS", "");
    list->AddToList(4, "DESCRIPTION", "13,20,A X=**PLAIN // remark", "");
    list->AddToList(4, "SYMBOL", "33,6,A X=**MISSING", "");
    list->AddToList(4, "CTRYCODE", "39,2,A X=**Currency", "");
    // Only the lines logged while the tables load may be counted below.
    log.clear();
    list->SetParseSpecIndexes(4);

    const TParseSpec& tac = list->Spec(0);
    // **TACS is named twice in the spec but gives one entry, and the entries keep the order in
    // which they were first named.
    ASSERT_EQ(tac.XlateTbls.Count(), 2);
    EXPECT_EQ(tac.XlateTbls[0], "**TACS");
    EXPECT_EQ(tac.XlateTbls[1], "**MORE");
    const auto* tacs = tac.XlateTbls.ObjectAs<TXlateTable>(0);
    ASSERT_NE(tacs, nullptr);
    ASSERT_GE(tacs->Lines.Count(), 3);
    EXPECT_EQ(tacs->Lines[0], "**TACS");
    // The mark comes from the key "SEL*", which has its "*" before the "=".
    EXPECT_TRUE(tac.WildCardUsed);
    EXPECT_FALSE(list->Spec(1).WildCardUsed);  // a "*" after the "=" is no wildcard
    // A table without a section still gets an entry, holding just its name, so the lookup by name
    // succeeds and the missing section shows in the log as a count of 0.
    ASSERT_EQ(list->Spec(2).XlateTbls.Count(), 1);
    EXPECT_EQ(list->Spec(2).XlateTbls.ObjectAs<TXlateTable>(0)->Lines.Count(), 1);  // only its name

    const int tacsCount = static_cast<int>(std::count_if(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("**TACS Xlate Ct=", 0) == 0;
    }));
    EXPECT_EQ(tacsCount, 1);
    EXPECT_TRUE(LoggedExactly("**MISSING Xlate Ct=0"));
    const auto* currency = list->Spec(3).XlateTbls.ObjectAs<TXlateTable>(0);
    ASSERT_NE(currency, nullptr);
    // The comma text is that of the whole table, so its first item is the section name and the
    // code=translation pairs come after it.
    EXPECT_EQ(list->CurrencySymbsXlates, currency->Lines.CommaText());
    EXPECT_NE(list->CurrencySymbsXlates.find("US=USD"), std::string::npos);
}

TEST_P(SpecsSQLite, TheSourceIdSetsTheCustodianFlags) {
    struct Case {
        const char* sourceId;
        const char* file;
        std::vector<bool TparseList::*> set;
    };
    // Case is ignored, yet the match differs by source: "intbrok" and "scot" have to be the whole
    // id, as "INTBROK2" and "SCOTT" set nothing, while CSCHWAB and GOLDSACHS are also found inside
    // a longer id. The account number change needs both the id "###" and the file name; with "#"
    // the same name sets no flag.
    const Case cases[] = {
        {"intbrok", "a.idi", {&TparseList::IsInteractiveBrokers}},
        {"INTBROK2", "a.idi", {}},
        {"AmTrd7", "a.idi", {&TparseList::IsOldAmeritrade}},
        {"DSTX", "a.idi", {&TparseList::IsDST}},
        {"FID", "a.idi", {&TparseList::IsFidelity}},
        {"XCRSCHWY", "a.idi", {&TparseList::IsCRSchwabCore}},
        {"MYCSCHWAB", "a.idi", {&TparseList::IsCSchwab}},
        {"WIS1", "a.idi", {&TparseList::IsTDAmeritrade}},
        {"TDAMX", "a.idi", {&TparseList::IsTDAmeritrade}},
        {"XGOLDSACHS", "a.idi", {&TparseList::IsGoldSachs}},
        {"scot", "a.idi", {&TparseList::IsScottrd}},
        {"SCOTT", "a.idi", {}},
        {"###", "Fix_acctnumchg.idi", {&TparseList::IsAcctNumChg}},
        {"#", "Fix_AcctNumChg.idi", {}},
    };
    // Every flag is compared in each case, so an id that sets a second flag by mistake fails too.
    const std::vector<bool TparseList::*> all{
        &TparseList::IsOldAmeritrade, &TparseList::IsGoldSachs,          &TparseList::IsDST,
        &TparseList::IsFidelity,      &TparseList::IsCSchwab,            &TparseList::IsTDAmeritrade,
        &TparseList::IsInteractiveBrokers, &TparseList::IsScottrd,       &TparseList::IsAcctNumChg,
        &TparseList::IsSymbolChg,     &TparseList::IsCRSchwabCore};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceId);
        // The id has to be set before the list is made, because the constructor already derives
        // the flags from it.
        Engine(c.file).SOURCE_ID = c.sourceId;
        log.clear();
        auto list = List();
        for (auto flag : all)
            EXPECT_EQ((*list).*flag, std::find(c.set.begin(), c.set.end(), flag) != c.set.end());
        EXPECT_TRUE(LoggedExactly(std::string("Script=") + c.sourceId));
        // The DST feed checks held positions against every security.
        EXPECT_EQ(list->AllSymbolsDS != nullptr, list->IsDST);
    }

    auto& engine = Engine();
    engine.DELIMIT_METHOD = 6;
    auto fixed = List();
    EXPECT_FALSE(fixed->IsDelimited);
    EXPECT_TRUE(fixed->ImportSLFfields.Has(slff::Symbol) && fixed->ImportSLFfields.Has(slff::Parent_Cusip));
    EXPECT_FALSE(fixed->ImportSLFfields.Has(slff::Group));
    // The existing list does not notice the new method by itself; it is read again by
    // InitializeParseListVariables.
    engine.DELIMIT_METHOD = 5;
    fixed->InitializeParseListVariables();
    EXPECT_TRUE(fixed->IsDelimited);
    fixed.reset();
    EXPECT_TRUE(LoggedExactly("Parselist Destroy "));
}

TEST_P(SpecsBothDb, ASymbolChangeDefinitionLoadsEverySymbolToCheck) {
    // The rows have to be stored before the list is made, since its construction loads the
    // symbols.
    for (const char* symbol : {"AAPL", "IBM", "MSFT"}) Insert(19, {{"SLF_Symbol", symbol}, {"SLF_Cusip", "C"}});
    Engine("Nightly_SymbChg.idi").SOURCE_ID = "###";
    log.clear();
    auto list = List();
    EXPECT_TRUE(list->IsSymbolChg);
    ASSERT_NE(list->AllSymbolsDS, nullptr);
    EXPECT_EQ(list->AllSymbsList.ToVector(), (Texts{"AAPL", "IBM", "MSFT"}));
    EXPECT_TRUE(LoggedExactly("3 symbols will be checked vs source file for consistency and converted as needed"));

    // Not held positions need the symbols too, but no list to check.
    list.reset();
    // The earlier list is already released at this point, as this call destroys the engine it
    // points to.
    auto& engine = Engine("plain.idi");
    engine.IGNOR_NOT_HELD = true;
    auto ignoring = List();
    ASSERT_NE(ignoring->AllSymbolsDS, nullptr);
    // The row set is loaded in full while AllSymbsList stays empty: here the file name does not
    // call for a symbol check.
    EXPECT_EQ(ignoring->AllSymbolsDS->RecordCount(), 3);
    EXPECT_EQ(ignoring->AllSymbsList.Count(), 0);
}

TEST(FieldNameLists, EachSectionHasItsNamesEndedByAnEmptyEntry) {
    struct Case {
        std::uint8_t recType;
        const char* section;
        int count;
        int probeId;
        const char* probe;
    };
    // Field ids are positions in these lists, so a name inserted or removed shifts the ids after
    // it. Most probes therefore look at the last name, where such a shift shows.
    const Case cases[] = {
        {1, "##ACCOUNT_RECORDS##", 69, 1, "ACCOUNT_NUMBER"},  {3, "##ACCOUNT_RECORDS##", 69, 69, "OTHERCOUNTRY"},
        {4, "##TRANS_BLOTTER##", 54, 19, "NET_AMOUNT"},       {5, "##POSITION_RECONCILE##", 25, 25, "LongShort"},
        {19, "##SECURITY_LIST##", 72, 72, "SEDOL"},           {20, "##SECURITY_LIST##", 72, 66, "ISECID"},
        {23, "##PRICE_HISTORY##", 36, 36, "CUSIP"},           {28, "##OPEN_LOTS##", 34, 34, "COL_CTRYCODE"},
        {27, "##REALIZED_GAINS##", 38, 38, "CRG_CTRYCODE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.recType));
        const TFldStrAry* names = FieldNameListFor(c.recType);
        ASSERT_NE(names, nullptr);
        EXPECT_EQ((*names)[0], c.section);
        // Counts from entry 1, past the section name, up to the first empty entry.
        const auto count = std::find(names->begin() + 1, names->end(), std::string()) - names->begin() - 1;
        EXPECT_EQ(count, c.count);
        EXPECT_EQ((*names)[static_cast<std::size_t>(c.probeId)], c.probe);
    }
    // Compares addresses: both account types share one list, not two equal ones.
    EXPECT_EQ(FieldNameListFor(1), FieldNameListFor(3));
    EXPECT_EQ(FieldNameListFor(2), nullptr);
    EXPECT_EQ(FieldNameListFor(12), nullptr);
}

}  // namespace
}  // namespace qv::parsespecs_test
