// Translation of raw record values (case rules, translation tables, transaction-code rules), the IF
// conditions of field specs, the combination of repeated specs of one field, and the hand-over of an
// assembled record to its type's interpreter. Specs are built on their fields as the definition
// loading leaves them; record lines as the reader holds them (fields enclosed in double quotes).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/TGlobalBL.h"
#include "schema/io_Decl.h"

namespace qv::tacrules_test {
namespace {

using Texts = std::vector<std::string>;

// Field ids of the transaction section.
enum : int {
    // Add narrows these ids to the 16-bit FldId. Specs given the same id in one list stand for
    // repeated specs of one field, which is what the combination tests build on.
    kDate = 4,
    kTac = 6,
    kSymbol = 9,
    kQuantity = 11,
    kNetAmount = 19,
    kDescription = 20,
    kSource = 21,
    kDestination = 22,
    kQtySign = 23,
    kSecType = 25,
    kBdMemo = 39
};

// The rules store nothing: the engine only needs the facade's environment, on one engine.
class Rules : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        // A skip or fatal failure inside the base SetUp merely returns from that function, so it
        // has to be tested for here. On that path engine_ and list_ stay null, which TearDown
        // copes with because resetting a null pointer does nothing.
        if (IsSkipped() || HasFatalFailure()) return;
        TBDIParamRec params;
        params.RepIDStr = "tester";
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
        // The list is given the engine as a raw pointer, so the engine must be created first and
        // outlive the list.
        list_ = std::make_unique<TparseList>(engine_.get(), FieldNameListFor(4));
    }
    // Teardown runs in reverse of SetUp: the list goes before the engine it points to, and both go
    // before the base class tears down, since the engine was given the inherited callback.
    void TearDown() override {
        list_.reset();
        engine_.reset();
        FinOpsDb::TearDown();
    }

    TBDimp& Engine() { return *engine_; }
    TparseList& List() { return *list_; }

    // A transaction field as the loading leaves it; line is its line selector.
    TParseSpec& Add(int fldId, int decimal, const std::string& misc = {}, char op = '\0', int line = 1) {
        // Builds a spec, moves it into the list and returns a reference to it. Tests hold these
        // references while they add more specs; a reference ends when the list is cleared. The
        // index members of the list, such as TacIndex, are not set here, so tests that need them
        // assign them through IndexOf.
        auto spec = std::make_unique<TParseSpec>();
        spec->ParseRecType = 4;
        spec->FldId = static_cast<std::int16_t>(fldId);
        spec->Decimal = decimal;
        spec->StartPos = 1;
        // Both texts start equal, as MiscSpecs is the working copy and OrigMiscSpec the one it is
        // restored from. A test that changes the options later must set both.
        spec->MiscSpecs = spec->OrigMiscSpec = misc;
        spec->DupOperator = op;
        spec->RecLineNumber = static_cast<std::int16_t>(line);
        // The reference is taken before the move, because spec is null afterwards.
        TParseSpec& added = *spec;
        List().Add(std::move(spec));
        return added;
    }
    int IndexOf(const TParseSpec& spec) const { return list_->IndexOf(&spec); }
    static void AddTable(TParseSpec& spec, const std::string& name, const Texts& lines) {
        auto table = std::make_unique<TXlateTable>();
        table->Lines.Add(name);
        for (const auto& line : lines) table->Lines.Add(line);
        spec.XlateTbls.AddObject(name, table.release());
    }
    // Record lines: item 0 the file header, then the record's lines; delimited lines split at ",".
    void SetLines(const Texts& lines, bool delimited) {
        // The list's flag and the engine's delimit method have to agree, so they are set together:
        // 0 goes with delimited lines and 6 with fixed-width ones.
        List().IsDelimited = delimited;
        Engine().DELIMIT_METHOD = delimited ? 0 : 6;
        auto& held = Engine().ImportLines;
        held.Clear();
        for (const auto& line : lines) {
            auto fields = std::make_unique<TImpLineFields>();
            if (delimited) {
                std::size_t start = 0;
                while (true) {
                    const std::size_t comma = line.find(',', start);
                    const bool last = comma == std::string::npos;
                    // A trailing comma yields one more, empty field: "a,b," becomes "a", "b" and
                    // "", since the last search starts at the end of the text and finds nothing.
                    // The split knows no quoting, so test lines must not carry a comma inside a
                    // field.
                    fields->Fields.Add('"' + line.substr(start, last ? comma : comma - start) + '"');
                    if (last) break;
                    start = comma + 1;
                }
            } else {
                // A fixed-width line is held whole as a single field, without the added quotes.
                fields->Fields.Add(line);
            }
            held.AddObject(line, fields.release());
        }
    }

private:
    std::unique_ptr<TBDimp> engine_;
    std::unique_ptr<TparseList> list_;
};
INSTANTIATE_TEST_SUITE_P(SQLite, Rules, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

// ---------------------------------------------------------------------------------------------
// Translation tables and transaction-code rules

TEST_P(Rules, AnAlternativeCodeWinsOnlyWhenItsConditionsHold) {
    // The first BUY line gives the default code BUY, and the later BUY line replaces it with SLL
    // if its sign condition holds. The sign must equal "-" as a whole: "--" contains it and still
    // leaves BUY.
    TParseSpec& tac = Add(kTac, -2);
    TParseSpec& sign = Add(kQtySign, -2);
    AddTable(tac, "**TACS", {"BUY=BUY", "DIV=DV+", "BUY=SLL {QSIGN=(-)}"});
    // Conditions reach the other values of the record through these indexes, so without QsignIndex
    // the QSIGN key would have no sign to compare.
    List().TacIndex = IndexOf(tac);
    List().QsignIndex = IndexOf(sign);
    const struct {
        const char* sign;
        const char* code;
    } cases[] = {{"-", "SLL"}, {"--", "BUY"}, {"+", "BUY"}, {"", "BUY"}};
    for (const auto& c : cases) {
        // Translation overwrites StrValue with the code, so the raw value is put back for each
        // case. RawStrValue keeps the text from before the translation.
        tac.StrValue = "BUY";
        sign.StrValue = c.sign;
        List().TranslateParseSpecs("");
        EXPECT_EQ(tac.StrValue, c.code) << "sign " << c.sign;
        EXPECT_EQ(tac.RawStrValue, "BUY");
    }
}

// With case sensitivity off, the raw value "Buy" finds "Buy=sll // sells", loses the remark and
// comes out as SLL, while "buy" finds no start line and stays as it is. With case sensitivity on,
// the code keeps its spelling, sll. Wildcards change the lookup: "B?Y" then accepts "buy" when
// case sensitivity is off, but not when it is on.
TEST_P(Rules, TheStartLineIsFoundWithTheCaseAsWrittenAndTheTranslationComesOutUpperCased) {
    TParseSpec& tac = Add(kTac, -2);
    AddTable(tac, "**TACS", {"Buy=sll // sells", "XYZ=BUY"});
    List().TacIndex = IndexOf(tac);
    const struct {
        bool caseSensitive, wildcards;
        Texts table;
        const char* raw;
        const char* code;
    } cases[] = {
        {false, false, {"Buy=sll // sells"}, "Buy", "SLL"},
        {false, false, {"Buy=sll"}, "buy", "buy"},
        {true, false, {"Buy=sll"}, "Buy", "sll"},
        {false, true, {"B?Y=sll"}, "buy", "SLL"},
        {true, true, {"B?Y=sll"}, "buy", "buy"},
        // Without a QUANTITY spec the quantity test is not made.
        {false, false, {"BUY=BUY", "BUY=SLL {Q<0}", "SELL=SLL"}, "BUY", "SLL"},
        // Alternatives are matched in either case, passing over blank lines and lines without "=";
        // a line of the key before the start line is never tried.
        {false, false, {"BUY=BUY", "", "NOTE", "Buy=SLL {Q<0}"}, "BUY", "SLL"},
        {false, false, {"buy=SLL {Q<0}", "BUY=BUY"}, "BUY", "BUY"},
        {true, false, {"BUY=BUY", "Buy=SLL {Q<0}"}, "BUY", "BUY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        // Tables of one spec apply one after another, so the previous case's table has to go
        // before the new one is added.
        tac.XlateTbls.Clear();
        AddTable(tac, "**TACS", c.table);
        tac.WildCardUsed = c.wildcards;
        Engine().CASE_SENSITIVE = c.caseSensitive;
        tac.StrValue = c.raw;
        List().TranslateParseSpecs("");
        EXPECT_EQ(tac.StrValue, c.code);
    }

    // A line added to a table already used is seen by the next record.
    Engine().CASE_SENSITIVE = false;
    tac.WildCardUsed = false;
    tac.XlateTbls.Clear();
    AddTable(tac, "**TACS", {"BUY=BUY"});
    tac.StrValue = "BUY";
    List().TranslateParseSpecs("");
    EXPECT_EQ(tac.StrValue, "BUY");
    // The line goes straight into the table's list, with no call that tells the spec about it. A
    // lookup prepared during the first pass must therefore notice the change, or the result would
    // still be BUY. The added condition holds because this record has no quantity spec.
    tac.XlateTbls.ObjectAs<TXlateTable>(0)->Lines.Add("BUY=SLL {Q<0}");
    tac.StrValue = "BUY";
    List().TranslateParseSpecs("");
    EXPECT_EQ(tac.StrValue, "SLL");
}

// Calls MatchTacRule directly, without a table or a start line. It returns whether the rule's
// condition holds and writes the code into the value passed in if it does. A rule without a
// condition in braces, the plain "SLL", does not hold here.
TEST_P(Rules, ConditionKeysOfATransactionCodeRule) {
    TParseSpec& tac = Add(kTac, -2);
    TParseSpec& symbol = Add(kSymbol, -2);
    TParseSpec& qty = Add(kQuantity, 0);
    TParseSpec& amount = Add(kNetAmount, 2);
    TParseSpec& memo = Add(kBdMemo, -2);
    TParseSpec& dest = Add(kDestination, -2);
    TParseSpec& source = Add(kSource, -2);
    TParseSpec& secType = Add(kSecType, -2);
    TparseList& l = List();
    // Every spec is already in the list at this point, so the positions are final.
    l.TacIndex = IndexOf(tac);
    l.SymIndex = IndexOf(symbol);
    l.Qindex = IndexOf(qty);
    l.Aindex = IndexOf(amount);
    l.MemoIndex = IndexOf(memo);
    l.DestIndex = IndexOf(dest);
    l.SrcIndex = IndexOf(source);
    l.SecTypeIndex = IndexOf(secType);
    const struct {
        const char* rule;
        const char* symbol;
        const char* dest;
        double qty, amount;
        bool holds;
    } cases[] = {
        {"SLL {DEST=ABC|XYZ}", "", "xyz", 0, 0, true},
        {"SLL {DEST=ABC|XYZ}", "", "", 0, 0, false},
        {"SLL {!DEST=ABC}", "", "ABC", 0, 0, false},
        {"SLL {!DEST=ABC}", "", "QQQ", 0, 0, false},
        // The destination is looked for in the whole rest of the condition.
        {"SLL {DEST=QQQ SRC=ABC|JNL}", "", "ABC", 0, 0, true},
        {"SLL {SYMB=|IBM|MSFT|}", "MSFT", "", 0, 0, true},
        {"SLL {SYMB=|IBM|MSFT|}", "IBM", "", 0, 0, true},
        {"SLL {SYMB=|IBM|MSFT|}", "ORCL", "", 0, 0, false},
        {"SLL {SYMB=IBM}", "ibm", "", 0, 0, true},
        {"SLL {SYMB=IBM MSFT}", "MSFT", "", 0, 0, false},
        {"SLL {SYMB=\"\"}", "", "", 0, 0, true},
        {"SLL {Q<0}", "", "", -5, 0, true},
        {"SLL {Q<0}", "", "", 5, 0, false},
        {"SLL {Q<>0 A>0}", "", "", 2, 3, true},
        {"SLL {Q<>0 A>0}", "", "", 0, 3, false},
        {"SLL {A=0}", "", "", 0, 0, true},
        {"SLL {MMO=ANNUAL FEE}", "", "", 0, 0, true},
        {"SLL {MMO=REBATE}", "", "", 0, 0, false},
        {"SLL {SECTYPE=OPT|FUT}", "", "", 0, 0, true},
        {"SLL {!SECTYPE=FUT}", "", "", 0, 0, false},
        {"SLL", "", "", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        symbol.StrValue = c.symbol;
        dest.StrValue = c.dest;
        qty.NumValue = c.qty;
        amount.NumValue = c.amount;
        // These three values are the same for all cases and differ in case or spacing from the
        // rules: "ANNUAL FEE" is found inside the memo in either case, " jnl " meets JNL once
        // trimmed, and "fut" meets one of OPT|FUT.
        memo.StrValue = "The Annual Fee";
        source.StrValue = " jnl ";
        secType.StrValue = "fut";
        std::string value = "BUY";
        EXPECT_EQ(l.MatchTacRule(c.rule, value), c.holds);
        // A rule that fails must leave the value alone, because the code chosen before it still
        // applies.
        EXPECT_EQ(value, c.holds ? "SLL" : "BUY");
    }

    // A destination that holds may also become the symbol.
    dest.StrValue = "abc";
    // DEST>SYMB has a side effect on another spec: the destination "abc" lands in the symbol,
    // upper-cased to ABC, besides the code being changed.
    std::string value = "BUY";
    EXPECT_TRUE(l.MatchTacRule("RCV {DEST>SYMB DEST=ABC}", value));
    EXPECT_EQ(symbol.StrValue, "ABC");
    // Amounts are compared with their sign turned when the definition reverses them.
    Engine().REVERSE_AMOUNTS = true;
    // Turned round, -3 counts as 3 and so meets A>0. Without the reversal the same amount would
    // fail.
    amount.NumValue = -3;
    EXPECT_TRUE(l.MatchTacRule("SLL {A>0}", value));
}

// No index is assigned in this test, so the keys have no spec to look at. An untested key counts
// as met, which is why a rule made entirely of such keys holds.
TEST_P(Rules, ARecordWithoutTheComparedSpecSkipsOnlyTheOptionalKeys) {
    Add(kTac, -2);
    std::string value = "BUY";
    // No SOURCE, SECTYPE, QTYSIGN, memo, quantity or amount spec: not tested.
    EXPECT_TRUE(List().MatchTacRule("SLL {SRC=JNL SECTYPE=OPT QSIGN=(-) MMO=X Q<0 A>0}", value));
    EXPECT_EQ(value, "SLL");
    // Without a DESTINATION spec a DEST= key fails.
    value = "BUY";
    EXPECT_FALSE(List().MatchTacRule("SLL {DEST=ABC}", value));
    EXPECT_EQ(value, "BUY");
}

// Two things are checked: the last line must contain the TN text, in either case, and it must fit
// TRAILER_TAG if one is set. "GRAND@1" asks for GRAND from column 1, which "GRAND TOTAL 12" has;
// "GRAND@3" looks at column 3, where "AND" stands.
TEST_P(Rules, ATagRuleNeedsTheLastLineToCarryTheTagAndMatchTheTrailer) {
    Add(kTac, -2);
    Engine().DELIMIT_METHOD = 6;
    const struct {
        const char* trailerTag;
        const char* lastLine;
        bool holds;
    } cases[] = {
        {"", "", false},
        {"", "GRAND total 12", true},
        {"", "SUBTOTAL 12", false},
        {"GRAND@1", "GRAND TOTAL 12", true},
        {"GRAND@3", "GRAND TOTAL 12", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastLine);
        Engine().TRAILER_TAG = c.trailerTag;
        // The rule reads the list's LastLineReadStr, not the engine's ReadLine, which the "#T"
        // conditions further down use.
        List().LastLineReadStr = c.lastLine;
        std::string value = "BUY";
        EXPECT_EQ(List().MatchTacRule("SLL {TN=GRAND TOTAL}", value), c.holds);
    }
    // The last case fails on the trailer tag, yet TagNote holds the tag text of the rule
    // afterwards.
    EXPECT_EQ(List().TagNote, "GRAND TOTAL");
    // An empty tag is in every line, yet a last line is still needed.
    Engine().TRAILER_TAG = "";
    for (const char* last : {"", "x"}) {
        List().LastLineReadStr = last;
        std::string value = "BUY";
        // The expected result is simply whether the last line has any text.
        EXPECT_EQ(List().MatchTacRule("SLL {TN=}", value), *last != '\0') << "last line " << last;
    }
}

// Decimal selects the kind of value: -2 is text open to table lookup, -3 upper-cases, -4 cases as
// a name, -7 keeps the leading letters, and 0 marks a number. The specs share field ids freely
// because this test runs the translation pass without combining.
TEST_P(Rules, TheValueKindsAndPlainTablesOfTheTranslationPass) {
    TParseSpec& upper = Add(kDescription, -3);
    TParseSpec& named = Add(kDescription, -4);
    TParseSpec& letters = Add(kDescription, -7);
    TParseSpec& looked = Add(kDescription, -2);
    TParseSpec& number = Add(kDescription, -2);
    TParseSpec& kept = Add(kQuantity, 0);
    AddTable(looked, "**MKTACS", {"BUY=12"});
    // The key stands twice; the first line wins, and the empty remark after "//" is dropped before
    // the text is read as a number.
    AddTable(number, "**AMOUNTS", {"TEN=-10.5 //", "TEN=11"});
    AddTable(kept, "**AMOUNTS", {"7=8"});
    // Words in this list keep their capitals in name casing, so IBM does not turn into Ibm.
    Engine().AcronymsList.SetCommaText("IBM,USA");
    upper.StrValue = "abc Def";
    named.StrValue = "MCDONALD'S OF IBM o'NEIL,JOHN";
    letters.StrValue = "ABCdef12GH";
    looked.StrValue = " buy ";
    number.StrValue = "TEN";
    kept.StrValue = "7";
    kept.NumValue = 7;
    List().TranslateParseSpecs("");
    EXPECT_EQ(upper.StrValue, "ABC DEF");
    // A letter after an apostrophe or a comma begins a new word, hence 'S and John. The small o of
    // o'NEIL is not raised.
    EXPECT_EQ(named.StrValue, "Mcdonald'S Of IBM o'Neil,John");
    // The text is cut at the first character that is not a letter, so the GH after the digits is
    // lost as well.
    EXPECT_EQ(letters.StrValue, "ABCdef");
    EXPECT_EQ(looked.StrValue, "12");
    // A translation that reads as a number also sets NumValue. The key was found although the
    // value " buy " has blanks around it and is in lower case.
    EXPECT_EQ(looked.NumValue, 12);
    EXPECT_EQ(number.StrValue, "-10.5");
    EXPECT_EQ(number.NumValue, -10.5);
    // A number spec is not translated.
    EXPECT_EQ(kept.StrValue, "7");
}

// Each table works on the result of the one before: A becomes B in the first and C in the second.
// With the tables in the other order, A would end as B.
TEST_P(Rules, TablesApplyInTurnAndASymbolCanBeCutFromTheLastLine) {
    TParseSpec& desc = Add(kDescription, -2);
    AddTable(desc, "**FIRST", {"A=B"});
    AddTable(desc, "**SECOND", {"B=C"});
    TParseSpec& symbol = Add(kSymbol, -2);
    AddTable(symbol, "**SYMBOLS", {"XX=T#\"|\",\",\"", "YY=T#\"@\""});
    desc.StrValue = "A";
    symbol.StrValue = "XX";
    // The argument is the last line read. The T# rule takes the text between its two markers:
    // after "|" and up to "," in "acct 12|IBM,100", which is IBM.
    List().TranslateParseSpecs("acct 12|IBM,100");
    EXPECT_EQ(desc.StrValue, "C");
    EXPECT_EQ(symbol.StrValue, "IBM");
    // Without the marker in the line the symbol stays as it came.
    symbol.StrValue = "YY";
    List().TranslateParseSpecs("acct 12|IBM,100");
    EXPECT_EQ(symbol.StrValue, "YY");
}

// Translating first turns B into BUY and then appends C, giving BUYC. Combining first gives BC,
// which is no key of the table and so stays. The table hangs on the first spec, the one that
// receives the combined text.
TEST_P(Rules, TheSwitchDecidesWhetherTranslationOrCombinationComesFirst) {
    TParseSpec& first = Add(kDescription, -2);
    TParseSpec& second = Add(kDescription, -2, {}, '+');
    AddTable(first, "**DESC", {"B=BUY"});
    for (const bool translateFirst : {true, false}) {
        Engine().TRANSLATEB4COMBINE = translateFirst;
        first.StrValue = "B";
        second.StrValue = "C";
        List().TranslateAndCombinemultiSourceFields("", "");
        EXPECT_EQ(first.StrValue, translateFirst ? "BUYC" : "BC");
    }
}

TEST_P(Rules, ADefinitionsBlotterSectionAndTablesTranslateAndCombineARecord) {
    // The remark holds single-byte accented letters that are not valid UTF-8, so reading must get
    // past them. The literal is split after \xE7 because the following "a" would otherwise be
    // taken as another hex digit.
    const Texts definition{
        "; remarks of the definition are not read: Caf\xE9 Fran\xE7" "ais",
        "[##TRANS_BLOTTER##]",
        "TAC=1,3,A X=**TACS",
        "QTYSIGN=5,1,A",
        "NET_AMOUNT=7,6,2",
        "-NET_AMOUNT=14,4,2",
        "DESCRIPTION=20,10,A X=**DESC_MK",
        "[**TACS]",
        "BUY=BUY",
        "DIV=DV+ // dividends",
        "BUY=SLL {QSIGN=(-)}",
        "[**DESC_MK]",
        "b = Bought // remark",
    };
    std::string text;
    for (const auto& line : definition) text += line + "\r\n";
    const std::string path = folder_.Path("blotter.idi");
    // The file has to exist before the engine is built, as the engine receives its path in the
    // parameters.
    test::PutFile(path, text);
    TBDIParamRec params;
    params.BDIfspec = path;
    params.RepIDStr = "tester";
    TBDimp engine(params, callback_.get());
    TparseList list(&engine, FieldNameListFor(4));
    // These calls repeat the blotter section's lines by hand, in the same order, with the prefix
    // operator as last argument. A change to one has to be made in the other, and the Spec(0) to
    // Spec(4) accesses below rely on the order.
    list.AddToList(4, "TAC", "1,3,A X=**TACS", "");
    list.AddToList(4, "QTYSIGN", "5,1,A", "");
    list.AddToList(4, "NET_AMOUNT", "7,6,2", "");
    list.AddToList(4, "NET_AMOUNT", "14,4,2", "-");
    list.AddToList(4, "DESCRIPTION", "20,10,A X=**DESC_MK", "");
    // This finds the positions of the special fields, so it has to come after the last spec. The
    // QSIGN condition depends on it.
    list.SetParseSpecIndexes(4);
    // A fatal check, because the loop addresses specs by number up to 4.
    ASSERT_EQ(list.Count(), 5);

    const struct {
        const char* sign;
        const char* code;
    } cases[] = {{"-", "SLL"}, {"+", "BUY"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sign);
        // All five values are set again in each round, since the combination writes into its
        // target and ImportRecord clears the specs.
        list.Spec(0).StrValue = "BUY";
        list.Spec(1).StrValue = c.sign;
        list.Spec(2).NumValue = -100;
        list.Spec(3).NumValue = 30;
        list.Spec(4).StrValue = "B";
        list.TranslateAndCombinemultiSourceFields("", "");
        EXPECT_EQ(list.Spec(0).StrValue, c.code);
        // The "-" works on sizes and keeps the target's sign: 100 less 30 is 70, so -100 becomes
        // -70 rather than -130.
        EXPECT_EQ(list.Spec(2).NumValue, -70);
        // The key "b" matches the value B, the blanks around "=" do not count, and the remark is
        // left off. The text keeps its own casing.
        EXPECT_EQ(list.Spec(4).StrValue, "Bought");
        list.ImportRecord(4, path);
        EXPECT_EQ(list.Spec(0).StrValue, "");
        EXPECT_EQ(list.SourceFilename, "blotter.idi");
    }
}

// ---------------------------------------------------------------------------------------------
// IF conditions

TEST_P(Rules, IfConditionsOnFixedWidthLines) {
    // The number after "@" is a column counted from 1: in "1234XYZ" the X stands at column 5. "|"
    // separates alternatives, "?" stands for one character, and a value without a position is
    // looked for anywhere in the line. Several conditions must all hold. An empty value is met by
    // a short line with nothing at that column, but not by an empty line.
    const struct {
        const char* misc;
        const char* line;
        bool holds;
    } cases[] = {
        {"IF=\"X\"@5", "1234XYZ", true},
        {"IF=\"X\"@5", "1234YXZ", false},
        {"IF=\"AB|CD\"@5", "1234CDxx", true},
        {"IF=\"AB|CD\"@5", "1234ABxx", true},
        {"IF=\"AB|CD\"@5", "1234ACxx", false},
        {"IF=\"A?C\"@2", "xABCx", true},
        {"IF=\"\"@5", "12", true},
        {"IF=\"\"@5", "", false},
        {"IF=\"XY\"", "..XY..", true},
        {"IF=\"XY\"", "..YX..", false},
        {"!IF=\"X\"@5", "1234XYZ", false},
        {"!IF=\"X\"@5", "1234YXZ", true},
        {"IF=\"AB\"@1 IF=\"C\"@3", "ABC", true},
        {"IF=\"AB\"@1 IF=\"C\"@3", "ABD", false},
        // The scan resumes three characters into a value: a one-character value hides what follows
        // (here a condition that would fail on its own).
        {"IF=A IF=B@3", "xxA IF=B@3", true},
        {"IF=\"X\"@500", "1234X", false},
        // A "#" in a value is no line selector: the record's first line is read.
        {"IF=\"#\"@1", "#remark", true},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.misc + std::string(" on ") + c.line);
        SetLines({"header", c.line}, false);
        // Each round adds another spec to the list; the earlier ones do no harm because the call
        // judges the spec it is given.
        TParseSpec& spec = Add(kDescription, -2, c.misc);
        // Puts a different text in the working copy, to show that the check reads the original
        // options and restores them, whether or not the conditions hold.
        spec.MiscSpecs = "narrowed";
        EXPECT_EQ(List().SatisfiesIFConditions(spec, 0, ""), c.holds);
        EXPECT_EQ(spec.MiscSpecs, c.misc);
    }
}

// For delimited lines the number after "@" counts fields, and the whole field is compared: SELL
// does not match SELLS. A "~" after the number accepts the value inside the field, and "*" is a
// wildcard. A field past the end of the line fails a condition with text.
TEST_P(Rules, IfConditionsOnDelimitedFields) {
    const struct {
        const char* misc;
        const char* line;
        bool holds;
    } cases[] = {
        {"IF=\"\"@5", "a,b,c,d,", true},
        {"IF=\"\"@5", "a,b,c,d,e", false},
        {"IF=\"BUY|SELL\"@2", "a,SELL,c", true},
        {"IF=\"BUY|SELL\"@2", "a,SELLS,c", false},
        {"IF=\"EL\"@2~", "a,SELLS,c", true},
        {"IF=\"EL\"@2", "a,SELLS,c", false},
        {"IF=\"S*\"@2", "a,SELLS,c", true},
        {"IF=\"X\"@7", "a,b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.misc + std::string(" on ") + c.line);
        SetLines({"header", c.line}, true);
        TParseSpec& spec = Add(kDescription, -2, c.misc);
        EXPECT_EQ(List().SatisfiesIFConditions(spec, 0, ""), c.holds);
    }
}

TEST_P(Rules, TheLinesAConditionCanRead) {
    // Item 0 is the header, so "#2" reads "B second", the second line of the record, and "#3"
    // finds no line.
    SetLines({"HDR 2024", "A first", "B second"}, false);
    Engine().GroupHeader.Add("GROUP 7");
    Engine().ReadLine = "TRAILER 9";
    const struct {
        const char* misc;
        int impLine;
        const char* fundId;
        bool holds;
    } cases[] = {
        {"#2 IF=\"B\"@1", 0, "", true},
        {"#2 IF=\"A\"@1", 0, "", false},
        {"#3 IF=\"B\"@1", 0, "", false},
        {"#H IF=\"HDR\"@1", 0, "", true},
        {"#G IF=\"GROUP\"@1", 0, "", true},
        {"#I IF=\"GROUP\"@1", 0, "", false},
        {"#T IF=\"TRAILER\"@1", 0, "", true},
        {"#V IF=\"B\"@1", 2, "", true},
        {"#V IF=\"B\"@1", 1, "", false},
        {"#V IF=\"B\"@1", 0, "", false},
        // The fund id of the IF header satisfies a condition naming it, whatever the line.
        {"#3 IF=\"GROWTH\"@1", 0, "GROWTH", true},
        {"#3 IF=\"GROWTH\"@1", 0, "INCOME", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.misc);
        TParseSpec& spec = Add(kDescription, -2, c.misc);
        // The line number passed in matters to "#V": it must be 2 to reach "B second", and 0 means
        // no line was found, so the condition fails.
        EXPECT_EQ(List().SatisfiesIFConditions(spec, c.impLine, c.fundId), c.holds);
    }
}

// Guards against a line number squeezed into eight bits: 260 would then become 4, a line that
// reads "miss". The items run from 0 to 300, so 301 lies just past the end and must fail without
// being read.
TEST_P(Rules, AFirstTrueLineReferenceReachesRecordLinesPast127) {
    Texts lines{"header"};
    for (int i = 1; i <= 300; ++i) lines.push_back(i == 260 ? "HIT" : "miss");
    SetLines(lines, false);
    TParseSpec& spec = Add(kDescription, -2, "#V IF=\"HIT\"@1");
    EXPECT_TRUE(List().SatisfiesIFConditions(spec, 260, ""));
    EXPECT_FALSE(List().SatisfiesIFConditions(spec, 260 - 256, ""));
    EXPECT_FALSE(List().SatisfiesIFConditions(spec, 301, ""));
}

TEST_P(Rules, ATrailerConditionWithAPositionComparesThatFieldOfTheLastLine) {
    SetLines({"header", "a,b"}, true);
    // The quoted comma belongs to its field, so END is field 3; a plain split at commas would make
    // it field 4. The quotes are not part of the compared text.
    Engine().ReadLine = "TOTAL,\"12,5\",END";
    Engine().GroupHeader.Add("GROUP,\"7\"");
    const struct {
        const char* misc;
        bool holds;
    } cases[] = {
        {"#T IF=\"END\"@3", true},
        {"#T IF=\"END\"@2", false},
        {"#T IF=\"12,5\"@2", true},
        {"#T IF=\"TOTAL\"", true},
        // Header lines are split the same way.
        {"#G IF=\"7\"@2", true},
        {"#G IF=\"GROUP\"@2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.misc);
        TParseSpec& spec = Add(kDescription, -2, c.misc);
        EXPECT_EQ(List().SatisfiesIFConditions(spec, 0, ""), c.holds);
    }
}

TEST_P(Rules, DelimitedLineFields) {
    SetLines({"h1,h2", "a,b,c"}, true);
    // Lines count from 0, with the header first, and fields from 1. The quotes put on by the
    // reader stay in the result.
    EXPECT_EQ(List().GetDelimitedLineField(1, 2), "\"b\"");
    EXPECT_EQ(List().GetDelimitedLineField(0, 1), "\"h1\"");
    // Field 0 asks for the whole line, each field followed by a line break. A line or field out of
    // range, including a negative line, gives an empty text.
    EXPECT_EQ(List().GetDelimitedLineField(1, 0), "\"a\"\n\"b\"\n\"c\"\n");
    EXPECT_EQ(List().GetDelimitedLineField(1, 4), "");
    EXPECT_EQ(List().GetDelimitedLineField(2, 1), "");
    EXPECT_EQ(List().GetDelimitedLineField(-1, 1), "");
}

// ---------------------------------------------------------------------------------------------
// Combination

TEST_P(Rules, NumbersOfOneFieldCombineByTheirOperators) {
    // Operators work on sizes, and the target keeps its sign: -100 + 30 gives -(100 + 30) = -130,
    // and 100 - (-30) gives 70. A zero operand leaves the target alone for "*" and "/". "|" and no
    // operator fill a target that is zero. In the last row the specs are text, so the number is
    // not touched.
    const struct {
        char op;
        int decimal;
        double target, second, result;
    } cases[] = {
        {'-', 2, -100, 30, -70},  {'+', 2, -100, 30, -130}, {'+', 2, 0, -30, 30},   {'-', 2, 100, -30, 70},
        {'/', 2, 100, 4, 25},     {'/', 2, 100, 0, 100},    {'*', 2, 3, 4, 12},     {'*', 2, 3, 0, 3},
        {'|', 2, 0, 5, 5},        {'|', 2, 2, 5, 2},        {'\0', 2, 0, 5, 5},     {'\0', 2, 2, 5, 2},
        {'+', -2, 10, 5, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.op) + " " + std::to_string(c.target) + " " + std::to_string(c.second));
        // Without this the specs of earlier rounds would join in the combination, being of the
        // same field. It also ends the references handed out in the previous round.
        List().Clear();
        TParseSpec& target = Add(kNetAmount, c.decimal);
        TParseSpec& second = Add(kNetAmount, c.decimal, {}, c.op);
        target.NumValue = c.target;
        second.NumValue = c.second;
        List().CombineMultiSourceFields("");
        EXPECT_EQ(target.NumValue, c.result);
    }
}

// Texts are trimmed before they are joined: " Sold " and " IBM " with the separator " / " give
// "Sold / IBM". Two blank texts still give " / ", which is not blank, so the "|" spec is not used.
// The dates 0, -1 and 365001 count as unset and give way to 45000, while 45400 stays.
TEST_P(Rules, TextsAndDatesOfOneFieldCombine) {
    TParseSpec& desc = Add(kDescription, -2);
    TParseSpec& more = Add(kDescription, -2, "SEP=\" / \"", '+');
    TParseSpec& fallback = Add(kDescription, -2, {}, '|');
    TParseSpec& date = Add(kDate, -1);
    TParseSpec& altDate = Add(kDate, -1, {}, '|');
    const struct {
        const char *desc, *more;
        double date;
        const char* result;
        double resultDate;
    } cases[] = {
        {" Sold ", " IBM ", 0, "Sold / IBM", 45000},
        {"", "", 45400, " / ", 45400},
        {"", "", 365001, " / ", 45000},
        {"", "", -1, " / ", 45000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        desc.StrValue = c.desc;
        more.StrValue = c.more;
        fallback.StrValue = "fallback";
        date.DateValue = c.date;
        date.StrValue = "own";
        altDate.DateValue = 45000;
        altDate.StrValue = "alt";
        List().CombineMultiSourceFields("");
        EXPECT_EQ(desc.StrValue, c.result);
        EXPECT_EQ(date.DateValue, c.resultDate);
        // The text belonging to a date moves with it, so value and text do not come from different
        // specs.
        EXPECT_EQ(date.StrValue, c.resultDate == c.date ? "own" : "alt");
    }
    // A blank text takes the text of the "|" field line.
    desc.StrValue = more.StrValue = "";
    // With no separator the two blank texts join to a blank one, and the "|" spec gets its turn.
    more.MiscSpecs = more.OrigMiscSpec = "";
    List().CombineMultiSourceFields("");
    EXPECT_EQ(desc.StrValue, "fallback");
}

// A spec whose conditions fail is left out, so 5 is not added to 10. A later spec without an
// operator replaces a filled target when its own condition holds, whereas one without a condition
// merely fills an empty target.
TEST_P(Rules, IfConditionsDecideWhichSpecsOfAFieldTakePart) {
    SetLines({"header", "ROW 1"}, false);
    TParseSpec& target = Add(kNetAmount, 2, "IF=\"ROW\"@1");
    TParseSpec& onlyIfX = Add(kNetAmount, 2, "IF=\"X\"@1", '+');
    TParseSpec& replacing = Add(kDescription, -2);
    TParseSpec& replacer = Add(kDescription, -2, "IF=\"ROW\"@1");
    TParseSpec& failing = Add(kSymbol, -2, "IF=\"NONE\"@1");
    TParseSpec& takesOver = Add(kSymbol, -2, {}, '\0');
    target.NumValue = 10;
    onlyIfX.NumValue = 5;
    replacing.StrValue = "own";
    replacer.StrValue = "replaced";
    failing.StrValue = "cleared";
    failing.NumValue = 3;
    takesOver.StrValue = "IBM";
    takesOver.MiscSpecs = takesOver.OrigMiscSpec = "UPDATE";
    List().CombineMultiSourceFields("");
    EXPECT_EQ(target.NumValue, 10);
    EXPECT_EQ(replacing.StrValue, "replaced");
    // A target whose conditions fail is cleared and then filled by the field line without conditions.
    EXPECT_EQ(failing.NumValue, 0);
    EXPECT_EQ(failing.StrValue, "IBM");
    // The options come along with the value: the target now carries UPDATE in place of its failed
    // condition.
    EXPECT_EQ(failing.MiscSpecs, "UPDATE");
}

// ---------------------------------------------------------------------------------------------
// Dispatch

struct Reached {
    // Static because the interpreters are lambdas without captures and have no other place to
    // record a call. It outlives a test, so each round clears it.
    static inline std::vector<std::string> calls;
    static void Note(const char* entry, TparseList& l) {
        // Reads the first spec while the interpreter runs, which proves that the values are still
        // there at that moment and are reset only later.
        calls.push_back(std::string(entry) + " " + l.SourceFilename + " " + l.Spec(0).StrValue);
    }
};

TEST_P(Rules, EachRecordTypeReachesItsInterpreterAndTheSpecsAreResetAfter) {
    // Entries are told apart by position alone: account, transaction, reconciliation, security,
    // price, gain, lot. Several record types share an entry, such as 23, 24 and 25 for prices.
    const TRecordInterpreters table{
        [](TparseList& l) { Reached::Note("account", l); },      [](TparseList& l) { Reached::Note("trans", l); },
        [](TparseList& l) { Reached::Note("recon", l); },        [](TparseList& l) { Reached::Note("security", l); },
        [](TparseList& l) { Reached::Note("price", l); },        [](TparseList& l) { Reached::Note("gain", l); },
        [](TparseList& l) { Reached::Note("lot", l); },
    };
    // The list keeps a pointer to the table, so the table must live as long as records are
    // imported.
    List().Interpreters = &table;
    TParseSpec& spec = Add(kSymbol, -2, "UPDATE");
    const struct {
        int type;
        const char* entry;
    } cases[] = {{1, "account"}, {3, "account"}, {4, "trans"},  {5, "recon"}, {19, "security"},
                 {20, "security"}, {23, "price"}, {24, "price"}, {25, "price"}, {27, "gain"},
                 {28, "lot"},     {9, nullptr},  {2, nullptr},  {30, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Reached::calls.clear();
        spec.StrValue = "IBM";
        spec.NumValue = 4;
        spec.MiscSpecs = "narrowed";
        List().ImportRecord(static_cast<std::uint8_t>(c.type), "/data/in/trades.csv");
        // Types with a null entry name reach no interpreter, yet the checks below demand the same
        // reset of the specs for them.
        EXPECT_EQ(Reached::calls, c.entry ? Texts{std::string(c.entry) + " trades.csv IBM"} : Texts{});
        EXPECT_EQ(spec.StrValue, "");
        EXPECT_EQ(spec.NumValue, 0);
        EXPECT_EQ(spec.MiscSpecs, "UPDATE");
        EXPECT_EQ(spec.ParseRecType, c.type);
    }
    // The upper-case fields come from the schema for the record's type.
    List().ImportRecord(4, "C:\\feeds\\t.txt");
    EXPECT_EQ(List().UpCaseFldsSet, TheGlobalBL().QVBL_GetUpperCaseFieldSet(4));
    // The folder is cut off for backslash paths as well as for the slash paths used above.
    EXPECT_EQ(List().SourceFilename, "t.txt");
}

TEST_P(Rules, TheDefaultTableDoesNothingAndAFailingInterpreterReachesTheCaller) {
    TParseSpec& spec = Add(kSymbol, -2);
    spec.StrValue = "IBM";
    // No table has been assigned here, so this runs with what the list starts out with.
    for (const int type : {1, 4, 23}) EXPECT_NO_THROW(List().ImportRecord(static_cast<std::uint8_t>(type), "f"));

    // The second position is the transaction entry, the one type 4 leads to.
    const TRecordInterpreters failing{nullptr, [](TparseList&) { throw Exception("no account for IBM"); }};
    List().Interpreters = &failing;
    spec.StrValue = "IBM";
    EXPECT_THROW(List().ImportRecord(4, "f"), Exception);
    // The reset has to happen on the way out of a failure too; otherwise the symbol of the failed
    // record would still be there for the next one.
    EXPECT_EQ(spec.StrValue, "");
}

}  // namespace
}  // namespace qv::tacrules_test
