// The import pass over a definition and data written by the tests: the record types' masks, the
// selected-files statuses and counts, the blotter's trade ids and post-import steps (doubles), the
// account and date lists and the clearing and writing of custodian rows at the end of a type.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "records/testsupport/RecordsTestDb.h"
#include "foundation/QVPaths.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "import/ImportStart.h"
#include "import/io_BDimp.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "platform/zip/ZipArchive.h"
#include "records/RecordsStart.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_CRGfields.h"
#include "schema/fsv_SPHfields.h"
#include "schema/io_ClBk.h"
#include "schema/io_Decl.h"
#include "service/BDImportIntf.h"

namespace qv::importpass_test {
namespace {

using Texts = std::vector<std::string>;
// The two days the tests stage rows under. kMay3 is the earlier one, and the checks on earliest
// and latest dates rely on that.
const TDateTime kMay3 = EncodeDate(2024, 5, 3);
const TDateTime kMay5 = EncodeDate(2024, 5, 5);

Variant D(TDateTime d) { return Variant::FromDate(d); }

Texts LinesOf(const StringList& list) { return list.ToVector(); }

// Fixture for driving one engine step by step. The engine gets the addresses of files_ and masks_,
// so a test may fill either list after calling Engine() and the engine still sees the entries.
// Store() and the Stage helpers go through engine_, so Engine() has to be called before any of
// them.
class PassDb : public test::RecordsDb {
protected:
    void SetUp() override {
        // Taken before anything is installed, so that TearDown can put back the factory that was
        // in force before this test.
        saved_ = GetFinEngineFactory();
        InstallImport();
        RecordsDb::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, not from this
        // one, so it has to be tested here before the folder is set up.
        if (IsSkipped() || HasFatalFailure()) return;
        scripts_ = GetQVScriptsPath(0);
        std::filesystem::create_directories(scripts_);
        // Count objects hang on the lines of this list. Owning them means that clearing the list
        // or leaving the test frees them, and a test can hand over a plain new object.
        files_.SetOwnsObjects(true);
        files_.SetCaseSensitive(true);
    }
    void TearDown() override {
        // The engine goes first because it was built on callback_, which belongs to the base
        // fixture. The factories are reset last, when no engine is left.
        engine_.reset();
        RecordsDb::TearDown();
        SetBDImportFactory({});
        SetFinEngineFactory(saved_);
    }
    // An engine over a definition of the scripts folder (CR LF, as an editor leaves it).
    TBDimp& Engine(const Texts& definition = {"[##FILE_RETRIEVAL##]"}) {
        // The default definition is the bare retrieval section, enough for tests that call single
        // steps rather than a whole run.
        std::string text;
        for (const std::string& line : definition) text += line + "\r\n";
        test::PutFile(scripts_ + "Feed.idi", text);
        TBDIParamRec params;
        params.BDIfspec = scripts_ + "Feed.idi";
        params.RepIDStr = "tester";
        params.UserSelectedFiles = &files_;
        params.ImportFileMasksList = &masks_;
        // Each call rewrites Feed.idi and replaces the engine, so a reference from an earlier call
        // is dead afterwards and any switches set on the old engine are gone. The lists are not
        // cleared: lines added for one round stay until the test removes them.
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
        return *engine_;
    }
    TDatOps& Store() { return *engine_->FsvOps->DatOps(); }
    // Counts lines equal to the whole text, so a check for 1 also catches a message logged twice.
    // LoggedStarting is for lines whose tail varies.
    int Logged(const std::string& text) const { return static_cast<int>(std::count(log.begin(), log.end(), text)); }
    bool LoggedStarting(const std::string& start) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
    void StageBlotter(const std::string& acct, const std::string& tac, int tradeId = 0, TDateTime day = kMay3) {
        // The work record is filled without a post call; later readers find the row once w has
        // gone out of scope.
        TWrkRec w(Store(), atbf::kRecType);
        w.Append();
        w.SetFld(atbf::BrokerDealerAcctNo, Variant(acct), false);
        w.SetFld(atbf::ExecDate, D(day), false);
        w.SetFld(atbf::Symbol, Variant("ACME"), false);
        w.SetFld(atbf::TAC, Variant(tac), false);
        w.SetFld(atbf::Quantity, Variant(1.0), false);
        // Zero means that the field is not touched at all, which leaves the row open to being
        // numbered by the post-import step.
        if (tradeId != 0) w.SetFld(atbf::TradeId, Variant(tradeId), false);
    }
    void StageRecon(const std::string& acct, TDateTime day) {
        TWrkRec w(Store(), arcf::kRecType);
        w.Append();
        // The account goes into both account fields: the account and date list is built from
        // ClientAccountNumber, so a row with only the broker's number would be listed without its
        // account.
        w.SetFld(arcf::BrokerDealerAcctNo, Variant(acct), true);
        w.SetFld(arcf::ClientAccountNumber, Variant(acct), false);
        w.SetFld(arcf::Symbol, Variant("ACME"), false);
        w.SetFld(arcf::ReconDate, D(day), false);
        w.SetFld(arcf::ReconQty, Variant(10.0), false);
    }
    void StageGain(std::uint8_t type, const std::string& acct, TDateTime day, const std::string& symbol) {
        // Open lots and realised gains share the account, date and symbol fields.
        TWrkRec w(Store(), type);
        w.Append();
        w.SetFld(crgf::CustodAcctNum, Variant(acct), false);
        w.SetFld(crgf::AsOfDate, D(day), false);
        w.SetFld(crgf::Symbol, Variant(symbol), false);
    }
    // Selects a constant per row, so the size of the result is the number of rows in the database
    // table. Rows still staged in the work table are not counted; those are read with TWrkRec's
    // RecordCount.
    int Rows(int rectype) { return static_cast<int>(Stored(rectype, "1", "1").size()); }

    std::string scripts_;
    StringList files_;
    StringList masks_;
    std::unique_ptr<TBDimp> engine_;

private:
    TFinEngineFactory saved_;
};

// ---- masks and statuses

TEST_P(PassDb, EachTypeTakesTheFirstLineOfItsKeyAndASwitchedOffMaskIsNone) {
    Engine();
    // The lines cover the edge cases of the lookup: a key given twice, a mask that itself holds an
    // equals sign, and switches in lower case or after a blank.
    for (const char* line : {"TRANSBLOT_SOURCE_FILES=*.blt<OFF>", "ACCOUNT_SOURCE_FILES=acc*.csv<ON>",
                             "ACCOUNT_SOURCE_FILES=second.csv<ON>", "PRICES_SOURCE_FILES=p.csv=x<ON>",
                             "REAL_GAINS_SOURCE_FILES=g*.csv<on>", "RECONCILE_SOURCE_FILES=r.csv <off>"})
        masks_.Add(line);
    // Type 1 gets acc*.csv and not second.csv, because the first line of a key wins. Type 23 keeps
    // "p.csv=x<ON>" whole, as only the first equals sign separates key and mask. Types 4 and 5 are
    // switched off, while 19, 28 and 12 have no line; both cases come out as an empty mask.
    const std::vector<std::pair<int, std::string>> cases{
        {1, "acc*.csv<ON>"}, {3, "acc*.csv<ON>"},  // type 3 reads with the accounts' key
        {23, "p.csv=x<ON>"},  {27, "g*.csv<on>"}, {4, ""}, {5, ""}, {19, ""}, {28, ""}, {12, ""}};
    for (const auto& [type, mask] : cases) EXPECT_EQ(engine_->GetFileMaskForRecType(static_cast<std::uint8_t>(type)), mask) << type;

    // Without a list of masks the lookup gives an empty mask too, rather than failing.
    engine_->BDIparams.ImportFileMasksList = nullptr;
    EXPECT_EQ(engine_->GetFileMaskForRecType(1), "");
}

TEST_P(PassDb, ARunWithoutFilesGivesEveryLineItsStatusAndLogsEachTypesReason) {
    Engine({"[##FILE_RETRIEVAL##]", "ACCOUNT_SOURCE_FILES=*.csv<ON>"});
    masks_.Add("ACCOUNT_SOURCE_FILES=*.csv<ON>");
    masks_.Add("TRANSBLOT_SOURCE_FILES=*.blt<OFF>");
    // Three forms a line can arrive in: a bare path, a path with an empty status, and one still
    // carrying a count object from before. All must end in the same form, with one status and no
    // object.
    files_.Add("/feed/a.csv");
    files_.Add("/feed/b.csv=");
    files_.AddObject("/feed/c.csv", new TImportFileCounts);  // stale: freed at the start

    engine_->PerformDownLoadImports();

    EXPECT_EQ(LinesOf(files_), (Texts{"/feed/a.csv=N/A", "/feed/b.csv=N/A", "/feed/c.csv=N/A"}));
    for (int i = 0; i < files_.Count(); ++i) EXPECT_EQ(files_.Objects(i), nullptr);
    EXPECT_EQ(Logged("Imports starting.."), 1);
    EXPECT_EQ(Logged("# Selected Files=3"), 1);
    EXPECT_EQ(Logged(TableTypeName(1) + "=*.csv<ON>"), 1);
    EXPECT_EQ(Logged("No Files to Import for " + TableTypeName(1) + " *.csv<ON>"), 1);
    // Type 4 has a line, but it is switched off, so it is reported in the same way as the types
    // with no line.
    for (const int type : {19, 23, 28, 27, 5, 4}) EXPECT_EQ(Logged("File Specs needed for " + TableTypeName(type)), 1);
    EXPECT_EQ(Logged("Imports done.."), 1);
    // All three names fit *.csv, the one mask in force, so there is no file to list as skipped by
    // its mask.
    EXPECT_FALSE(LoggedStarting("File / Table combinations skipped"));
    EXPECT_EQ(log.back(), "Imports done..");
}

TEST_P(PassDb, AMissingDefinitionLeavesTheSelectedFilesAsGiven) {
    Engine();
    // Removed after the engine was built, so it is the run itself that finds the definition
    // missing. It then ends before the lines get a status and before the file count is logged, but
    // the starting and done lines still frame the log.
    std::filesystem::remove(scripts_ + "Feed.idi");
    masks_.Add("ACCOUNT_SOURCE_FILES=*.csv<ON>");
    files_.Add("/feed/a.csv");
    engine_->PerformDownLoadImports();
    EXPECT_EQ(LinesOf(files_), Texts{"/feed/a.csv"});
    EXPECT_EQ(Logged("Imports starting.."), 1);
    EXPECT_EQ(Logged("Imports done.."), 1);
    EXPECT_FALSE(LoggedStarting("# Selected Files="));
}

// ---- the blotter's post-import steps

TEST_P(PassDb, TradeIdsRunOneTo255ThenWrapAndOtherCodesOrSetIdsKeepTheirs) {
    Engine();
    engine_->USE_TRADEIDS = true;
    // 300 trades are enough to pass the end of the number range once. The accounts B1000 to B1299
    // have equal length, so their text order agrees with the order of staging.
    for (int i = 0; i < 300; ++i) StageBlotter("B" + std::to_string(1000 + i), "BUY");
    // The three exceptions use accounts starting with B05, which is how the walk below tells them
    // from the numbered trades: two with other transaction codes and one that already has an id.
    StageBlotter("B0500", "RCV");
    StageBlotter("B0501", "DLV");
    StageBlotter("B0502", "BUY", 77);

    engine_->PostImportProcessing(atbf::kRecType);

    // 255 ids, then a 0, then 44 more make up the 300 trades. The 256th trade gets 0, as a counter
    // of one byte would, and the 257th starts again at 1.
    Texts expected;
    for (int id = 1; id <= 255; ++id) expected.push_back(std::to_string(id));
    expected.push_back("0");
    for (int id = 1; id <= 44; ++id) expected.push_back(std::to_string(id));
    Texts got;
    Texts kept;
    TWrkRec walk(Store(), atbf::kRecType);
    for (walk.First(); !walk.Eof(); walk.Next()) {
        const std::string acct = walk.TFldValue(atbf::BrokerDealerAcctNo).AsString();
        const std::string id = std::to_string(walk.TFldValue(atbf::TradeId).AsInteger());
        (acct.rfind("B05", 0) == 0 ? kept : got).push_back(acct + ":" + id);
    }
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].substr(got[i].find(':') + 1), expected[i]) << i;
    // The RCV and DLV rows stay at 0 and the row staged with 77 still has it, so numbering touches
    // only blank ids of the codes it covers.
    EXPECT_EQ(kept, (Texts{"B0500:0", "B0501:0", "B0502:77"}));
}

// The steps the pass calls, as it calls them.
Texts& StepCalls() {
    static Texts calls;
    return calls;
}

const TPostImportSteps& RecordingSteps() {
    // Static because the engine is given only the address of the table. The initialisers have to
    // follow the order in which the members are declared.
    static const TPostImportSteps steps{
        .ConsolidateTaxWHCommisAndFees = [](TBDimp&) { StepCalls().push_back("TaxWH"); },
        .ConsolidateSplitTransactions =
            [](TBDimp&, std::uint8_t type, const ByteSet& tacs, double pct) {
                // The set of codes is compared as a whole, so one code more or less shows up as "
                // other". std::to_string writes six decimals, which is why 0.5 appears as 0.500000
                // in the expected calls.
                StepCalls().push_back("Split " + std::to_string(type) + " " + std::to_string(pct) +
                                      (tacs == ByteSet{1, 2, 8, 10} ? " BUY,SLL,BYC,SLS" : " other"));
            },
        .ConsolidateReinvestments = [](TBDimp&) { StepCalls().push_back("Reinvest"); },
        .SweepMoneyFunds = [](TBDimp&, const std::string& symbol) { StepCalls().push_back("Sweep " + symbol); },
        .RemoveDuplicates = [](TBDimp&, bool sweeps) { StepCalls().push_back(sweeps ? "Dedup sweeps" : "Dedup"); },
        .FillBlankDescriptionsAndAssignShortAcctNames = [](TBDimp&) { StepCalls().push_back("Fill"); },
        .PurgeJournalTransactions = [](TBDimp&) { StepCalls().push_back("Purge"); },
        .MassageInteractiveBrokerCurrencyTrades = [](TBDimp&) { StepCalls().push_back("Currency"); },
        .FixCash07ReconSymbols = [](TBDimp&) { StepCalls().push_back("Cash07"); },
        .ConsolidateReconRecords = [](TBDimp&) { StepCalls().push_back("ConsolRecon"); },
    };
    return steps;
}

TEST_P(PassDb, PostImportStepsRunInTheirOrderAsTheSwitchesSay) {
    // Each case changes the switches of a new engine through set and lists the calls expected, so
    // whatever set leaves alone is tested at its default.
    struct Case {
        const char* name;
        std::uint8_t type;
        void (*set)(TBDimp&);
        Texts calls;
    } cases[] = {
        {"blotter defaults", 4, [](TBDimp&) {}, {"Split 4 0.500000 BUY,SLL,BYC,SLS", "Reinvest", "Fill", "Currency"}},
        {"blotter all on", 4,
         [](TBDimp& e) {
             // Sweeps bring a second reinvestment step after them, and they make the duplicate
             // step run with its flag on. The changed precision must reach the split step as 0.25.
             e.CONSOL_ACCRUEDINT = e.GEN_SWEEPS = e.DEDUPLICATE = e.PURGE_JOURNALS = true;
             e.SWEEP_SYMBOL = "SWPXX";
             e.ConsolPrecisPct = 0.25;
         },
         {"TaxWH", "Split 4 0.250000 BUY,SLL,BYC,SLS", "Reinvest", "Sweep SWPXX", "Reinvest", "Dedup sweeps", "Fill",
          "Purge", "Currency"}},
        {"blotter all off", 4,
         [](TBDimp& e) {
             // Even with the consolidations off, filling descriptions and the currency step still
             // run for the blotter. Deduplication without sweeps passes false, recorded as plain
             // "Dedup".
             e.CONSOL_TRADES = e.CONSOL_REINVESTMENTS = false;
             e.DEDUPLICATE = true;
         },
         {"Dedup", "Fill", "Currency"}},
        {"recon of another source", 5, [](TBDimp& e) { e.SOURCE_ID = "FIDO"; }, {}},
        {"recon schwab consolidated", 5,
         [](TBDimp& e) {
             // Written in lower case to show that the source is matched without regard to case.
             // The symbol fix depends on the source, and the consolidation on its own switch and
             // comes second.
             e.SOURCE_ID = "schwab";
             e.CONSOL_RECONRECS = true;
         },
         {"Cash07", "ConsolRecon"}},
        {"open lots", 28, [](TBDimp& e) { e.CONSOL_RECONRECS = true; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case keeps the switches of one case from leaking into the next.
        TBDimp& engine = Engine();
        engine.PostSteps = &RecordingSteps();
        c.set(engine);
        StepCalls().clear();
        log.clear();
        engine.PostImportProcessing(c.type);
        EXPECT_EQ(StepCalls(), c.calls);
        // The heading is logged once in every case, including those where no step runs.
        EXPECT_EQ(Logged("Post Import Processing"), 1);
    }
}

// ---- the end of a record type

TEST_P(PassDb, TheAccountDateListHoldsEachPairOnceWithTheSmallestPositiveDate) {
    Engine();
    StageRecon("A", kMay5);
    // The later day is staged first, so the earliest date cannot simply be the first one met.
    // Account A comes twice with the same day and must be listed once.
    StageRecon("B", kMay3);
    StageRecon("A", kMay5);
    StageRecon("C", 0);  // undated: listed, but no bound
    // Starting at -1 shows that both bounds are really written by the call, also in the second
    // call, where they must go back to 0.
    TDateTime earliest = -1;
    TDateTime latest = -1;
    auto list = engine_->BuildAcctDateList(arcf::kRecType, arcf::ClientAccountNumber, arcf::ReconDate, earliest, latest);
    EXPECT_EQ(LinesOf(*list), (Texts{"A=" + DateToSerialStr(kMay5), "B=" + DateToSerialStr(kMay3), "C=0"}));
    // The undated row of C is worth 0, which is below May 3. Taking it as the minimum would widen
    // the range to every older date, so only positive dates count.
    EXPECT_EQ(earliest, kMay3);
    EXPECT_EQ(latest, kMay5);

    // Nothing staged: no entries and no dates.
    list = engine_->BuildAcctDateList(28, crgf::CustodAcctNum, crgf::AsOfDate, earliest, latest);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, 0);
}

TEST_P(PassDb, AnEmptyBlotterIsLeftAloneAndAWrittenOneSaysDone) {
    Engine();
    // With no row staged the step ends before post-import processing, so neither its heading nor a
    // done line appears.
    engine_->FinishRecordType(atbf::kRecType);
    EXPECT_EQ(Logged("Post Import Processing"), 0);
    EXPECT_FALSE(LoggedStarting("Done "));

    StageBlotter("B1", "BUY");
    engine_->FinishRecordType(atbf::kRecType);
    EXPECT_EQ(Logged("Post Import Processing"), 1);
    EXPECT_EQ(Logged("Done 0"), 1);
    // The second call has one staged row and leaves exactly one in the database, so the earlier
    // empty call wrote nothing.
    EXPECT_EQ(Rows(atbf::kRecType), 1);
}

TEST_P(PassDb, ADeliverySentAgainReplacesItsOpenLotsAndRealisedGains) {
    for (const std::uint8_t type : {std::uint8_t{28}, std::uint8_t{27}}) {
        SCOPED_TRACE(static_cast<int>(type));
        Engine();
        // The same three rows are delivered twice. The first round writes 3; the second has to
        // clear those 3 before writing its own, otherwise the table would end with 6. C1 has two
        // days, so the clearing must cover more than one date of an account.
        for (int delivery = 0; delivery < 2; ++delivery) {
            StageGain(type, "C1", kMay3, "ACME");
            StageGain(type, "C1", kMay5, "ACME");
            StageGain(type, "C2", kMay5, "IBM");
            engine_->FinishRecordType(type);
            // The work table must be empty after each delivery, or the next one would write the
            // earlier rows again.
            EXPECT_EQ(TWrkRec(Store(), type).RecordCount(), 0);
        }
        EXPECT_EQ(Rows(type), 3);
    }
}

TEST_P(PassDb, ReconciliationRecordsAreWrittenAtTheEndOfTheirType) {
    Engine();
    StageRecon("A", kMay5);
    StageRecon("B", kMay3);
    engine_->FinishRecordType(arcf::kRecType);
    EXPECT_EQ(Rows(arcf::kRecType), 2);
    // Once written, the staged rows are gone, so finishing the type again could not store them
    // twice.
    EXPECT_EQ(TWrkRec(Store(), arcf::kRecType).RecordCount(), 0);
    // Other types have nothing to finish.
    log.clear();
    engine_->FinishRecordType(19);
    EXPECT_TRUE(log.empty());
}

// Parameterised tests run only when their suite is instantiated. Tests of a derived fixture form a
// suite of their own, which is why each fixture class needs this line.
QV_BOTH_BACKENDS(PassDb);

// ---- runs over data files of a feed folder

// A feed with reconciliation files pos*.csv and security-and-price files sec*.csv.
class FeedDb : public PassDb {
protected:
    void SetUp() override {
        PassDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The trailing slash is part of the value, so file names can be appended directly.
        feed_ = folder_.Path("feed/");
        std::filesystem::create_directories(feed_);
        // The sec*.csv mask stands under two keys on purpose: one such file is read by two record
        // types and so collects two count lines.
        for (const char* line : {"RECONCILE_SOURCE_FILES=pos*.csv<ON>", "SECURITY_SOURCE_FILES=sec*.csv<ON>",
                                 "PRICES_SOURCE_FILES=sec*.csv<ON>"})
            masks_.Add(line);
    }
    // The definition with extra global switches and extra lines of the reconciliation section.
    TBDimp& FeedEngine(const Texts& global = {}, const Texts& recon = {}, const std::string& reconFiles = "pos*.csv") {
        Texts lines{"[##FILE_RETRIEVAL##]"};
        // The mask lines are copied into the definition here, so a test that changes masks_ has to
        // do so before calling this. The engine also keeps the address of the list, and this way
        // both sources agree.
        for (int i = 0; i < masks_.Count(); ++i) lines.push_back(masks_[i]);
        lines.push_back("[##GLOBAL_SWITCHES##]");
        lines.insert(lines.end(), global.begin(), global.end());
        lines.insert(lines.end(), {"[##POSITION_RECONCILE##]", "FILE_SPECS=" + reconFiles, "ACCOUNT=1", "SYMBOL=2"});
        // Placed right after the reconciliation keys and before the next heading, so these lines
        // belong to that section only. A rename given here leaves the other types' files alone,
        // while one passed in global applies to all.
        lines.insert(lines.end(), recon.begin(), recon.end());
        // Both sections take the symbol from the first column. A file from Data() therefore gives
        // A0 as a security, whereas the reconciliation section reads A0 as the account and ACME as
        // the symbol.
        lines.insert(lines.end(), {"[##SECURITY_LIST##]", "FILE_SPECS=sec*.csv", "SYMBOL=1", "[##PRICE_HISTORY##]",
                                   "FILE_SPECS=sec*.csv", "SYMBOL=1"});
        return Engine(lines);
    }
    std::string Data(const std::string& name, int records) {
        std::string text;
        // Data("pos.csv", 2) writes "A0,ACME" and "A1,ACME", each ended by CR LF. The path comes
        // back so that it can go straight into files_.
        for (int i = 0; i < records; ++i) text += "A" + std::to_string(i) + ",ACME\r\n";
        test::PutFile(feed_ + name, text);
        return feed_ + name;
    }
    Texts CountsOf(int line) const {
        const auto* counts = files_.ObjectAs<TImportFileCounts>(line);
        // "(none)" keeps a line without a count object apart from one whose object holds an empty
        // list.
        return counts ? LinesOf(counts->Counts) : Texts{"(none)"};
    }
    int LoggedContaining(const std::string& part) const {
        return static_cast<int>(
            std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

    std::string feed_;
};

TEST_P(FeedDb, EachFileGetsItsStatusAndOneCountLinePerRecordTypeInPassOrder) {
    // Three files for three outcomes: one taken by a single type, one taken by two, and one that
    // fits no mask. The differing record counts show whose count landed on which line.
    files_.Add(Data("pos.csv", 120));
    files_.Add(Data("sec.csv", 3));
    files_.Add(Data("other.txt", 2));
    FeedEngine().PerformDownLoadImports();

    EXPECT_EQ(LinesOf(files_), (Texts{feed_ + "pos.csv=TRUE", feed_ + "sec.csv=TRUE", feed_ + "other.txt=N/A"}));
    EXPECT_EQ(CountsOf(0), Texts{"ARC_=120"});
    // Type 19 runs before type 23, and each adds its own line to the same object instead of
    // replacing what is there.
    EXPECT_EQ(CountsOf(1), (Texts{std::string(RecTypeFieldPrefix(19)) + "=3", std::string(RecTypeFieldPrefix(23)) + "=3"}));
    EXPECT_EQ(CountsOf(2), Texts{"(none)"});
    // Each type's files not taken, by label in the pass's order, then an empty line.
    const auto at = std::find(log.begin(), log.end(), "File / Table combinations skipped due to file masks:");
    ASSERT_NE(at, log.end());
    // Each name is followed by a comma, the last one too. other.txt appears under all three types
    // because each type checks every file against its own mask.
    EXPECT_EQ(Texts(at + 1, at + 5), (Texts{"Securities: pos.csv,other.txt,", "Price Recs.: pos.csv,other.txt,",
                                            "Recon. Records: sec.csv,other.txt,", ""}));
    EXPECT_EQ(log.back(), "Imports done..");
}

TEST_P(FeedDb, ARenamedFileTakesItsNewPathIntoItsLine) {
    files_.Add(Data("pos.csv", 2));
    // The upper-case pattern has to match pos.csv in lower case. The status is written after the
    // renaming, so the line must be found again although its path has changed.
    FeedEngine({}, {"RENAME_FILE_TO=*.CSV>DONE.CSV"}).PerformDownLoadImports();
    ASSERT_EQ(files_.Count(), 1);
    EXPECT_EQ(files_[0], feed_ + "DONE.CSV=TRUE");
    EXPECT_TRUE(std::filesystem::exists(feed_ + "DONE.CSV"));
    EXPECT_FALSE(std::filesystem::exists(feed_ + "pos.csv"));
    EXPECT_EQ(CountsOf(0), Texts{"ARC_=2"});
}

TEST_P(FeedDb, AFileRenamedByOneTypeIsReadByTheNextUnderItsNewName) {
    for (const bool oneAtATime : {false, true}) {
        SCOPED_TRACE(oneAtATime);
        log.clear();
        files_.Clear();
        // The previous round left a file under the new name. It is removed so that the second
        // round renames onto a free name, just as the first did.
        std::filesystem::remove(feed_ + "SEC_DONE.CSV");
        files_.Add(Data("sec.csv", 3));
        // As a global switch the rename already happens while the securities type has the file, so
        // the price type must find it as SEC_DONE.CSV. The new name still fits sec*.csv when case
        // is ignored.
        Texts global{"RENAME_FILE_TO=*.CSV>SEC_DONE.CSV"};
        if (oneAtATime) global.push_back("DECOMPONEATATIME=ON");
        FeedEngine(global).PerformDownLoadImports();
        ASSERT_EQ(files_.Count(), 1);
        EXPECT_EQ(files_[0], feed_ + "SEC_DONE.CSV=TRUE");
        EXPECT_EQ(CountsOf(0),
                  (Texts{std::string(RecTypeFieldPrefix(19)) + "=3", std::string(RecTypeFieldPrefix(23)) + "=3"}));
        EXPECT_EQ(LoggedContaining("Import Error"), 0);
        // One importing line names the new path: the first type read the file as sec.csv, and only
        // the second read it after the renaming.
        EXPECT_EQ(LoggedContaining(" Importing " + feed_ + "SEC_DONE.CSV "), 1);
    }
}

TEST_P(FeedDb, OneFileAtATimeExpandsAnArchiveOnceForAllTypes) {
    for (const bool oneAtATime : {true, false}) {
        SCOPED_TRACE(oneAtATime);
        log.clear();
        files_.Clear();
        {
            ZipWriter zip(feed_ + "drop.zip");
            // This entry lies in a folder inside the archive while the mask is only pos*.csv, so
            // entries have to be matched by file name and not by their path.
            zip.AddBytes("2024/pos.csv", "A1,ACME\r\nA2,ACME\r\n");
            zip.AddBytes("sec.csv", "ACME\r\n");
            zip.Close();
        }
        files_.Add(feed_ + "drop.zip");
        FeedEngine(oneAtATime ? Texts{"DECOMPONEATATIME=ON"} : Texts{}).PerformDownLoadImports();
        // Without the mode every type with a mask collects and expands the archive again.
        EXPECT_EQ(LoggedContaining("Unzipping " + feed_ + "drop.zip"), oneAtATime ? 1 : 3);
        EXPECT_EQ(LinesOf(files_), Texts{feed_ + "drop.zip=TRUE"});
        // The counts of the files inside are gathered on the archive's own line: one security, one
        // price and two reconciliation records, the same in both modes.
        EXPECT_EQ(CountsOf(0), (Texts{std::string(RecTypeFieldPrefix(19)) + "=1",
                                      std::string(RecTypeFieldPrefix(23)) + "=1", "ARC_=2"}));
        // The expanded copies are gone, the archive stays for the task to archive.
        EXPECT_TRUE(std::filesystem::is_empty(feed_ + "Expand"));
        EXPECT_TRUE(std::filesystem::exists(feed_ + "drop.zip"));
    }
}

TEST_P(FeedDb, DailyArchivesHoldingSameNamedFilesAreEachImportedFromTheirOwnContent) {
    for (const bool oneAtATime : {false, true}) {
        SCOPED_TRACE(oneAtATime);
        files_.Clear();
        // Both archives hold an entry called pos.csv, so their unpacked copies compete for one
        // name. The record counts 2 and 3 differ, so reading one copy twice would give equal
        // counts and be noticed.
        for (const auto& [name, records] : {std::pair{"day1.zip", 2}, std::pair{"day2.zip", 3}}) {
            ZipWriter zip(feed_ + name);
            std::string text;
            for (int i = 0; i < records; ++i) text += "A" + std::to_string(i) + ",ACME\r\n";
            zip.AddBytes("pos.csv", text);
            zip.Close();
            files_.Add(feed_ + name);
        }
        FeedEngine(oneAtATime ? Texts{"DECOMPONEATATIME=ON"} : Texts{}).PerformDownLoadImports();
        EXPECT_EQ(LinesOf(files_), (Texts{feed_ + "day1.zip=TRUE", feed_ + "day2.zip=TRUE"}));
        EXPECT_EQ(CountsOf(0), Texts{"ARC_=2"});
        EXPECT_EQ(CountsOf(1), Texts{"ARC_=3"});
        EXPECT_TRUE(std::filesystem::is_empty(feed_ + "Expand"));
    }
}

TEST_P(FeedDb, APreviewLeavesNoUnpackedCopyOfAPasswordArchive) {
    {
        ZipWriter zip(feed_ + "drop.zip", "secret");
        zip.AddBytes("pos.csv", "A1,ACME\r\n");
        zip.Close();
    }
    files_.Add(feed_ + "drop.zip");
    TBDimp& engine = FeedEngine();
    // Set after the engine is built and before the preview, which needs it to unpack the entry.
    engine.DECRYPTION_PW = "secret";
    engine.PreviewData();
    // The line can only be shown if the archive was really unpacked, so the empty folder checked
    // next means the copy was removed and not that none was made.
    EXPECT_EQ(Logged("A1,ACME<br>"), 1);
    EXPECT_TRUE(std::filesystem::is_empty(feed_ + "Expand"));
}

TEST_P(FeedDb, ABrokenArchiveIsNotImportedAndStaysWhereItIs) {
    {
        ZipWriter zip(feed_ + "drop.zip");
        zip.AddBytes("pos.csv", std::string(2000, 'x'));
        zip.Close();
    }
    const std::string whole = test::FileText(feed_ + "drop.zip");
    // A zip keeps its directory of entries at the end, so cutting the file in half loses it and
    // the archive cannot be opened.
    test::PutFile(feed_ + "drop.zip", whole.substr(0, whole.size() / 2));
    files_.Add(feed_ + "drop.zip");
    FeedEngine().PerformDownLoadImports();
    EXPECT_EQ(LinesOf(files_), Texts{feed_ + "drop.zip=N/A"});
    // At least one, because without the one-at-a-time mode each type with a mask may try the
    // archive again.
    EXPECT_GE(LoggedContaining("Unable to unzip file: " + feed_ + "drop.zip"), 1);
    // Comparing the bytes shows that the archive was neither moved nor rewritten by the failed
    // attempt.
    EXPECT_EQ(test::FileText(feed_ + "drop.zip"), whole.substr(0, whole.size() / 2));
}

TEST_P(FeedDb, AFileThatBreaksOffKeepsItsNameAndCarriesTheError) {
    // A record type byte without a length: the conversion into lines refuses the file.
    test::PutFile(feed_ + "pos.dat", "A1234Z99");
    files_.Add(feed_ + "pos.dat");
    files_.Add(Data("pos.csv", 2));
    // The first line of masks_ is the reconciliation one from SetUp. It is widened before the
    // engine is made so that pos.dat is collected at all.
    masks_.Put(0, "RECONCILE_SOURCE_FILES=pos*.*<ON>");
    // LINE_LENGTHA makes a line of 5 characters: "A1234" is cut off, and the next byte, Z, has no
    // length given. The error names that byte, and the line of pos.dat must carry it as its
    // status.
    FeedEngine({"LINE_LENGTHA=\"A\",5", "LINE_LENGTHB=\"B\",3"},
               {"RENAME_FILE_TO=*.*>DONE.*"}, "pos*.*")
        .PerformDownLoadImports();

    ASSERT_EQ(files_.Count(), 2);
    EXPECT_EQ(files_[0].rfind(feed_ + "pos.dat=", 0), 0u) << files_[0];
    EXPECT_NE(files_[0].find("Record type unrecognized: Z"), std::string::npos) << files_[0];
    EXPECT_EQ(CountsOf(0), Texts{"(none)"});
    EXPECT_EQ(LoggedContaining("Import Error - Failed import of " + feed_ + "pos.dat with Error : "), 1);
    // The rename rule would fit pos.dat, but it is applied only to a file that was imported. The
    // old name and content let the file be delivered to the import again.
    EXPECT_TRUE(std::filesystem::exists(feed_ + "pos.dat"));
    EXPECT_EQ(test::FileText(feed_ + "pos.dat"), "A1234Z99");
}

TEST_P(FeedDb, AFileThatCannotBeOpenedIsNotReportedAsImported) {
    // The lines as the pass leaves them before its record types.
    files_.Add(Data("pos_gone.csv", 2) + "=");
    files_.Add(Data("pos.csv", 2) + "=");
    TBDimp& engine = FeedEngine({}, {"RENAME_FILE_TO=*.CSV>DONE#.CSV"});
    // ImportRecordType is called directly here, so the definition has to be loaded first, which a
    // full run would do itself.
    ASSERT_TRUE(engine.SetImportSpecs());
    // Collected, then gone before its turn to be read.
    engine.ImpFiles.AddFileToList(engine, feed_ + "pos_gone.csv", "");
    std::filesystem::remove(feed_ + "pos_gone.csv");
    // True although one file failed: a file that cannot be read does not end the type, and the
    // next one is still imported.
    EXPECT_TRUE(engine.ImportRecordType(5, nullptr, false));

    ASSERT_EQ(files_.Count(), 2);
    EXPECT_EQ(files_[0], feed_ + "pos_gone.csv=The data file " + feed_ +
                             "pos_gone.csv could not be opened for reading: check that it is there and that the "
                             "service may read it.");
    // The # in the rename pattern became A, the first letter, so the file that failed did not use
    // one up.
    EXPECT_EQ(files_[1], feed_ + "DONEA.CSV=TRUE");
    EXPECT_TRUE(LoggedStarting("Records Read=0 "));
    EXPECT_EQ(LoggedContaining("Import Error - Failed import of " + feed_ + "pos_gone.csv with Error : "), 1);
}

TEST_P(FeedDb, ExclusionsAreReadFromTheFeedFolderAboveAnArchivedOne) {
    const std::string archived = feed_ + "archived/2024/";
    std::filesystem::create_directories(archived);
    // The archived data file lies two folders below the feed. The cases show that the list loads
    // only if the file exists both beside the data and in the feed folder, and that its content
    // then comes from the feed: F1 and F2, never B1.
    struct Case {
        const char* name;
        bool beside, inFeed;
        std::string exclusions;
        Texts loaded;
    } cases[] = {
        {"beside and in the feed", true, true, "excl.txt", {"F1", "F2"}},
        {"beside only", true, false, "excl.txt", {}},
        {"in the feed only", false, true, "excl.txt", {}},
        {"a path is refused", true, true, "../excl.txt", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both copies are removed first, since a file left by an earlier case would change which
        // condition is being tested.
        std::filesystem::remove(archived + "excl.txt");
        std::filesystem::remove(feed_ + "excl.txt");
        if (c.beside) test::PutFile(archived + "excl.txt", "B1\r\n");
        // The last line has no line end, and F2 must be read all the same.
        if (c.inFeed) test::PutFile(feed_ + "excl.txt", "F1\r\nF2");
        TBDimp& engine = Engine();
        engine.EXCLUSIONSFILE = c.exclusions;
        engine.LoadAccountExclusions(archived + "pos.csv");
        EXPECT_EQ(LinesOf(engine.AcctExclusionsList), c.loaded);
    }
    // Beside a data file outside any archived folder, the file itself is read.
    test::PutFile(feed_ + "excl.txt", "F1\r\n");
    TBDimp& engine = Engine();
    engine.EXCLUSIONSFILE = "excl.txt";
    engine.LoadAccountExclusions(feed_ + "pos.csv");
    EXPECT_EQ(LinesOf(engine.AcctExclusionsList), Texts{"F1"});
}

TEST_P(FeedDb, APreviewLogsEachFilesLinesAfterItsPreviewingLine) {
    files_.Add(Data("pos.csv", 2));
    // Never created, so the preview meets a selected path with no file behind it and has to go on
    // to the next one.
    files_.Add(feed_ + "missing.csv");
    files_.Add(Data("sec.csv", 1));
    TBDimp& engine = FeedEngine();
    TDataFilter filter("", "", "", "");
    engine.BDIparams.DataFilters = &filter;
    engine.PreviewData();
    Texts shown;
    // Keeps only the previewing lines and the data lines, in log order. What precedes "Previewing
    // " is cut off so that the comparison does not depend on it.
    for (const std::string& line : log)
        if (line.find("Previewing ") != std::string::npos)
            shown.push_back(line.substr(line.find("Previewing ")));
        else if (line.find("<br>") != std::string::npos)
            shown.push_back(line);
    EXPECT_EQ(shown, (Texts{"Previewing " + feed_ + "pos.csv", "A0,ACME<br>", "A1,ACME<br>", "Previewing " + feed_ + "sec.csv",
                            "A0,ACME<br>"}));
    // The selected files are left as they were.
    EXPECT_EQ(LinesOf(files_), (Texts{feed_ + "pos.csv", feed_ + "missing.csv", feed_ + "sec.csv"}));

    log.clear();
    // With no list at all the preview says so and returns, while a missing file asked for by name
    // is reported as unreadable.
    engine.BDIparams.UserSelectedFiles = nullptr;
    engine.PreviewData();
    EXPECT_EQ(Logged("No files selected"), 1);
    engine.PreviewFile(feed_ + "missing.csv");
    EXPECT_EQ(Logged("Cannot read file: " + feed_ + "missing.csv"), 1);
}

QV_BOTH_BACKENDS(FeedDb);

// ---- runs whose records are interpreted (doubles that stage work records)

// The text of a field of the record being interpreted.
std::string FieldText(TparseList& list, const std::string& name) {
    // Looks the field up by its name in the definition, such as ACCOUNT. A name the section does
    // not define gives an empty text, so the doubles need no check of their own.
    for (int i = 0; i < list.Count(); ++i)
        if (list.Spec(i).FldIdStr == name) return list.Spec(i).StrValue;
    return {};
}

TDatOps& StoreOf(TparseList& list) { return *list.pBdi->FsvOps->DatOps(); }

// Stages one reconciliation row per record and, for a security, one price a day.
const TRecordInterpreters& StagingInterpreters() {
    // The doubles capture nothing and reach the work tables through the record's own engine, so
    // one static table serves every engine and outlives them all.
    static const TRecordInterpreters table{
        .Recon =
            [](TparseList& list) {
                TWrkRec w(StoreOf(list), arcf::kRecType);
                w.Append();
                const std::string acct = FieldText(list, "ACCOUNT");
                w.SetFld(arcf::BrokerDealerAcctNo, Variant(acct), true);
                w.SetFld(arcf::ClientAccountNumber, Variant(acct), false);
                w.SetFld(arcf::Symbol, Variant(FieldText(list, "SYMBOL")), false);
                // A fixed day, because the feed files hold no date. Two records with the same
                // symbol therefore fall on the same day.
                w.SetFld(arcf::ReconDate, D(kMay3), false);
                w.SetFld(arcf::ReconQty, Variant(1.0), false);
            },
        .Security =
            [](TparseList& list) {
                // Stages a price row while a securities file is read, so the rows belong to
                // another record type than the one running.
                TWrkRec w(StoreOf(list), sphf::kRecType);
                w.Append();
                w.SetFld(sphf::Symbol, Variant(FieldText(list, "SYMBOL")), false);
                w.SetFld(sphf::Date, D(kMay3), false);
                w.SetFld(sphf::Close, Variant(10.0), false);
            },
    };
    return table;
}

class InterpretedFeedDb : public FeedDb {
protected:
    TBDimp& StagingEngine(const Texts& recon = {}) {
        TBDimp& engine = FeedEngine({}, recon);
        // Set before the run starts, since records are interpreted while the files are read.
        engine.RecordInterpreters = &StagingInterpreters();
        return engine;
    }
};

TEST_P(InterpretedFeedDb, PricesASecuritiesFileStagedAreWrittenAtTheTypesEndWithTheirSymbolsRefreshed) {
    // Only the securities mask remains, so the price type has no files of its own. The staged
    // prices must then be written when the securities type ends.
    masks_.Clear();
    masks_.Add("SECURITY_SOURCE_FILES=sec*.csv<ON>");
    test::PutFile(feed_ + "sec.csv", "ACME\r\nIBM\r\nACME\r\n");
    files_.Add(feed_ + "sec.csv");
    StagingEngine().PerformDownLoadImports();

    // Three records give two rows: ACME is staged twice for the same day and is stored once. The
    // refresh below is likewise logged once per symbol.
    EXPECT_EQ(Stored(sphf::kRecType, "SPH_Symbol", "SPH_Symbol"), (Texts{"ACME", "IBM"}));
    EXPECT_EQ(Logged("Updating Sec. Statistic records for ACME"), 1);
    EXPECT_EQ(Logged("Updating Sec. Statistic records for IBM"), 1);
    EXPECT_EQ(TWrkRec(Store(), sphf::kRecType).RecordCount(), 0);
}

TEST_P(InterpretedFeedDb, AReadingThatBreaksOffDropsWhatItStagedAndTheOtherFilesAreWritten) {
    masks_.Clear();
    masks_.Add("RECONCILE_SOURCE_FILES=pos*.csv<ON>");
    files_.Add(Data("pos_bad.csv", 3));
    // Its accounts start with G and those of the bad file with A, so the stored rows show which
    // file they came from.
    test::PutFile(feed_ + "pos_good.csv", "G1,IBM\r\nG2,IBM\r\n");
    files_.Add(feed_ + "pos_good.csv");
    TBDimp& engine = StagingEngine({"RENAME_FILE_TO=*.CSV>DONE#.CSV"});
    // The bad file's reading breaks off after all its records were staged.
    bool inBadFile = false;
    // Listens to the log as a way to break a reading at a chosen moment. It refers to locals of
    // this test, so the engine must be given its usual callback again before they go out of scope.
    TIOCallBackType breaking(
        nullptr,
        [&](TObject*, const std::string& line) {
            log.push_back(line);
            // Every importing line sets the flag anew, so the good file's reading switches it off
            // and its own "Records Read=" line does not throw.
            if (line.find(" Importing ") != std::string::npos) inBadFile = line.find("pos_bad.csv") != std::string::npos;
            if (inBadFile && line.rfind("Records Read=", 0) == 0) throw Exception("the disk went away");
        },
        nullptr, &db);
    engine.FsvOps->SetCallback(&breaking);

    engine.PerformDownLoadImports();

    // A0 to A2 were staged in the same work table that G1 and G2 use. They must be taken out when
    // the reading fails, or the end of the type would write them along with the good rows.
    EXPECT_EQ(Stored(arcf::kRecType, "ARC_ClientAccountNumber", "ARC_ClientAccountNumber"), (Texts{"G1", "G2"}));
    ASSERT_EQ(files_.Count(), 2);
    EXPECT_EQ(files_[0], feed_ + "pos_bad.csv=the disk went away");
    // As the first file to be renamed, the good one gets the letter A, although it is second in
    // the list.
    EXPECT_EQ(files_[1], feed_ + "DONEA.CSV=TRUE");
    EXPECT_EQ(Logged("Exception: ReadAndImportData"), 1);
    EXPECT_EQ(Logged("Import Error - Failed import of " + feed_ + "pos_bad.csv with Error : the disk went away"), 1);
    EXPECT_TRUE(std::filesystem::exists(feed_ + "pos_bad.csv"));
    engine.FsvOps->SetCallback(callback_.get());
}

TEST_P(InterpretedFeedDb, AFileWhoseRecordsCouldNotBeWrittenIsNotReportedAsImported) {
    masks_.Clear();
    masks_.Add("RECONCILE_SOURCE_FILES=pos*.csv<ON>");
    files_.Add(Data("pos.csv", 2));
    files_.Add(Data("other.txt", 1));
    // The switch makes the run reach the consolidation step, the one that the table below lets
    // fail.
    TBDimp& engine = StagingEngine({"CONSOL_RECONRECS=ON"});
    static const TPostImportSteps breaking{
        .ConsolidateReconRecords = [](TBDimp&) { throw Exception("the database went away"); },
    };
    engine.PostSteps = &breaking;

    // A failure at the end of a type concerns all its files, so it goes on to the caller instead
    // of being kept as the trouble of one file. The statuses must be filled in before it leaves.
    EXPECT_THROW(engine.PerformDownLoadImports(), Exception);

    // pos.csv had been read without error, but its rows were not stored, so it gets the error in
    // place of TRUE. The file that no type took still ends as N/A.
    EXPECT_EQ(LinesOf(files_), (Texts{feed_ + "pos.csv=the database went away", feed_ + "other.txt=N/A"}));
    // The consolidation step runs before the rows are written, so its failure leaves the table
    // empty.
    EXPECT_EQ(Rows(arcf::kRecType), 0);
}

TEST_P(InterpretedFeedDb, AFileWhoseStagedPricesCouldNotBeWrittenAtTheTypesEndIsNotReportedAsImported) {
    masks_.Clear();
    masks_.Add("SECURITY_SOURCE_FILES=sec*.csv<ON>");
    test::PutFile(feed_ + "sec.csv", "ACME\r\n");
    files_.Add(feed_ + "sec.csv");
    TBDimp& engine = StagingEngine();
    TIOCallBackType breaking(
        nullptr,
        [&](TObject*, const std::string& line) {
            log.push_back(line);
            // Throws on the first refreshed symbol, which happens at the end of the securities
            // type, after the file itself was read to its end.
            if (line.rfind("Updating Sec. Statistic records for ", 0) == 0) throw Exception("the database went away");
        },
        nullptr, &db);
    engine.FsvOps->SetCallback(&breaking);

    EXPECT_THROW(engine.PerformDownLoadImports(), Exception);

    // The failure arose while handling price rows, yet it has to reach the securities file that
    // staged them.
    EXPECT_EQ(LinesOf(files_), Texts{feed_ + "sec.csv=the database went away"});
    // The replacement callback is a local of this test, and the engine lives on until TearDown.
    engine.FsvOps->SetCallback(callback_.get());
}

QV_BOTH_BACKENDS(InterpretedFeedDb);



}  // namespace
}  // namespace qv::importpass_test
