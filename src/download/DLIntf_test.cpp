/*
 * Drives the download planner with scripted loaders, local HTTP servers and a test database, and
 * checks what is planned, run, stored and logged. The fixture's helpers insert rows, write a
 * service file and call DoRelevantDownloads; the loader factory then supplies a RecordingLoader
 * for service id 7, which copies the planned specs into the fixture's script_. Tests read that
 * record back through Entries and Symbols, next to the logged lines, the stored rows and the jobs
 * received. The record only grows, so a test that starts another run assigns a fresh LoaderScript
 * first when it wants to look at that run alone. The later tests enter through DoAutoDownloads,
 * DoManualDL and DoOverrideServiceDownloads instead.
 */
#include "download/DLIntf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "download/HTMLScrapeDL.h"
#include "download/testsupport/DownloadTestDb.h"
#include "finops/RecClassIntf.h"
#include "foundation/QVPaths.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/RecordsStart.h"
#include "service/DataServiceIntf.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::dlintf_test {
namespace {

using enum DownloadDataType;
using Texts = std::vector<std::string>;

// The fixture's clock stands on this Monday and Relevant uses it as default end and start. The
// Thursday and Friday before it serve as older price days and as the two sides of the Friday rule
// for distributions.
const TDateTime kMonday = EncodeDate(2024, 5, 20);
const TDateTime kThursday = EncodeDate(2024, 5, 16);
const TDateTime kFriday = EncodeDate(2024, 5, 17);

// One planned download as a loader saw it.
struct Seen {
    DownloadDataType Type;
    // The two differ when a security is downloaded under another identifier: for the security
    // CUSIPED, Symbol stays "CUSIPED" while DLSymbol is "123456789".
    std::string Symbol, DLSymbol;
    TDateTime Start, End;
};

// What the recording loaders answer and what they were given.
struct LoaderScript {
    // The three arrays are indexed by the numeric value of DownloadDataType, so a type used with
    // RecordingLoader must have a value below 8. Zero means success, and a default-constructed
    // script therefore lets every type validate and process.
    std::uint8_t Validate[8] = {};
    std::uint8_t Process[8] = {};
    bool ValidateThrows[8] = {};
    std::vector<DownloadDataType> Validated, Processed;
    std::vector<Seen> Entries;
    // These hold the dates of the latest ProcessScript call only; a later type overwrites them,
    // unlike the vectors above, which accumulate.
    TDateTime Start = 0, End = 0;
};

// Stands in for a real loader: it answers from the LoaderScript and fetches nothing. It keeps a
// reference, so the script must outlive it, and resetting script_ by assignment works because the
// object itself stays in place.
class RecordingLoader : public TBaseSvcDLoader {
public:
    explicit RecordingLoader(LoaderScript& s) : s_(s) {}
    std::uint8_t ValidateScript(int&, int&, std::string& msg, DownloadDataType&) override {
        const auto t = static_cast<int>(FCurDLtype);
        s_.Validated.push_back(FCurDLtype);
        // The throw comes before the scripted code is looked at, so a type marked in
        // ValidateThrows raises the exception even if Validate also holds an error for it.
        if (s_.ValidateThrows[t]) throw std::runtime_error("unreadable section");
        if (s_.Validate[t]) msg = "bad line 3";
        return s_.Validate[t];
    }
    std::uint8_t ProcessScript() override {
        s_.Processed.push_back(FCurDLtype);
        // The planned specs are copied by value here, so tests can inspect them after the loader
        // and its specs are gone.
        for (const TDLspecRec* spec : OwnSpecs())
            s_.Entries.push_back({spec->DLtype, spec->Symbol, spec->DLSymbol, spec->StartDate, spec->EndDate});
        s_.Start = FStartDate;
        s_.End = FEndDate;
        return s_.Process[static_cast<int>(FCurDLtype)];
    }

private:
    LoaderScript& s_;
};

// Only [General] names a service id; the four type sections are empty and fall back to 7, which
// the fixture's factory maps to RecordingLoader. There is no section for mutual funds, which one
// test relies on.
const char* const kAllTypesSvc =
    "[General]\nServiceId=7\n[Current]\n[Historic]\n[Distributions]\n[SymbolLookUp]\n";

// Common ground for the tests: a database from DownloadDb, a fixed clock, a local job server and a
// loader factory. Global settings made in SetUp affect the code under test directly, so they have
// to be in place before a test calls a download function.
class DriverDb : public test::DownloadDb {
protected:
    void SetUp() override {
        DownloadDb::SetUp();
        // The base SetUp can skip or fail, and returning from it does not end this function.
        // Without the check the setup would go on without a usable database.
        if (IsSkipped() || HasFatalFailure()) return;
        saved_makers_ = GetRecClassMakers();
        InstallRecordClasses();
        // A TDateTime counts days, so adding 0.5 puts the clock at noon on Monday.
        clock_ = std::make_shared<FakeClock>(kMonday + 0.5);
        SetClock(clock_);
        // Id 7 gives the recorder and id 1 the real scraper, for the test that counts page
        // requests. Other ids give no loader, which the driver has to cope with.
        SetDLServiceLoaderFactory([this](int id) -> std::unique_ptr<TBaseSvcDLoader> {
            if (id == 7) return std::make_unique<RecordingLoader>(script_);
            if (id == 1) return std::make_unique<THTMLScraperDL>();
            return nullptr;
        });
        jobs_.SetScript({RecordingJobServer::Ack()});
        SetJobServerPort(jobs_.Port());
        SetUserPref("AuxSuperRepName", "tester", "");
        SetAutoTask("AutoDownload", "EnabledDownloads", "Current,Historic,Distributions");
    }
    void TearDown() override {
        // The factory lambda captures this, so it must be removed before the fixture is destroyed;
        // otherwise a later call would reach a dead object.
        SetDLServiceLoaderFactory({});
        SetRecClassMakers(saved_makers_);
        DownloadDb::TearDown();
    }

    // Table 19 holds the SLF_ security columns. The parameter is taken by value, so putting the
    // symbol in front leaves the caller's vector, and the positions in it, unchanged.
    void Security(const std::string& symbol, std::vector<test::ColValue> more = {}) {
        more.insert(more.begin(), {"SLF_Symbol", Variant(symbol)});
        Insert(19, more);
    }
    // Table 23 holds the SPH_ price columns. A negative time leaves SPH_Time out of the insert,
    // while 0 would be written as midnight; 11.0 / 24 stands for 11:00.
    void Price(const std::string& symbol, TDateTime day, double close, bool temp, TDateTime time = -1) {
        std::vector<test::ColValue> cols{{"SPH_Symbol", Variant(symbol)}, {"SPH_Date", Variant::FromDate(day)},
                                         {"SPH_Close", Variant(close)}, {"SPH_TempRecord", Variant(temp)}};
        if (time >= 0) cols.push_back({"SPH_Time", Variant::FromDate(time)});
        Insert(23, cols);
    }
    void Distribution(const std::string& symbol, TDateTime day) {
        Insert(24, {{"SDH_Symbol", Variant(symbol)}, {"SDH_Date", Variant::FromDate(day)},
                    {"SDH_DividendCode", Variant(std::string("DV+"))}});
    }
    void Activate(const std::string& service) {
        IniFile(GetQVUserScriptsPath() + kDLConfigFileName).WriteString(service, "Activated", "1");
    }

    // Runs one pass with a freshly written service file. The end date comes before the start date,
    // as in DoRelevantDownloads, so take care when passing both. The file name matters too: the
    // option tests pass "YahooOptions" and expect prices to be written without a loader run.
    std::uint8_t Relevant(Texts symbols, DownloadDataTypeSet types, bool keepEnd = true, bool useUser = false,
                          TDateTime end = kMonday, TDateTime start = kMonday, const std::string& svc = "Rec") {
        StringList list;
        for (const auto& s : symbols) list.Add(s);
        IniFile file(WriteSvc(svc + ".Svc", kAllTypesSvc));
        return DoRelevantDownloads(list, types, Service(), overrides_, keepEnd, useUser, file, end, start);
    }
    // Entries keep the order in which the loader received them, so an index matches the position
    // of the symbol among those planned for that type.
    std::vector<Seen> Entries(DownloadDataType type) const {
        std::vector<Seen> out;
        for (const auto& e : script_.Entries)
            if (e.Type == type) out.push_back(e);
        return out;
    }
    Texts Symbols(DownloadDataType type) const {
        Texts out;
        for (const auto& e : Entries(type)) out.push_back(e.Symbol);
        return out;
    }
    // Matches a part of a logged line, for messages whose remaining text the test does not want to
    // spell out.
    bool Has(const std::string& part) const {
        for (const auto& l : Lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    std::shared_ptr<FakeClock> clock_;
    LoaderScript script_;
    StringList overrides_{true};
    RecordingJobServer jobs_;
    TRecClassMakers saved_makers_{};
};

TEST_P(DriverDb, ServiceFileKindsTypesAndDefaultStarts) {
    IniFile file(WriteSvc("Kinds.Svc", "[General]\nServiceId=2\n[Current]\nServiceId=4\n[Historic]\n"
                                       "[Distributions]\nServiceId=3\n"));
    // Removes the fixture's factory so that the built-in choice of loader is tested; ids 1, 2 and
    // 4 must then work without it.
    SetDLServiceLoaderFactory({});
    SetAutoTask("AutoDownload", "EnabledDownloads", "current, SymbolLookUp, Distributions");
    // A type must be named in the setting and have a section in the file. Historic has a section
    // but is not named, SymbolLookUp is named but has no section, and "current" matches despite
    // its case. Distributions counts as enabled although its id 3 yields no loader, so being
    // enabled does not promise a loader.
    EXPECT_EQ(GetEnabledDLTypes(file), (DownloadDataTypeSet{dl_Current, dl_Distributions}))
        << "named and with a section";
    EXPECT_TRUE(CreateLoaderForDLType("Current", file, dl_Current));
    auto historic = CreateLoaderForDLType("Historic", file, dl_Historic);
    ASSERT_TRUE(historic) << "falls back to [General]";
    EXPECT_EQ(historic->FCurDLtype, dl_Historic);
    EXPECT_FALSE(CreateLoaderForDLType("Distributions", file, dl_Distributions)) << "the retired kind";
    for (int id : {1, 2, 4}) EXPECT_TRUE(CreateDLServiceLoader(id)) << id;
    for (int id : {0, 3, 5, -1}) EXPECT_FALSE(CreateDLServiceLoader(id)) << id;

    // The default goes back 3 months for historic, 12 for distributions and 1 for the other two,
    // and a day missing in the target month becomes its last day. May 31 less 3 months gives
    // February 29 in 2024, with the 0.7 time of day dropped, and February 29, 2024 less 12 months
    // gives February 28, 2023.
    const struct {
        DownloadDataType type;
        TDateTime date, want;
    } starts[] = {
        {dl_Historic, EncodeDate(2024, 5, 31) + 0.7, EncodeDate(2024, 2, 29)},
        {dl_Distributions, EncodeDate(2024, 2, 29), EncodeDate(2023, 2, 28)},
        {dl_Current, EncodeDate(2024, 3, 15), EncodeDate(2024, 2, 15)},
        {dl_SymbolLookUp, EncodeDate(2024, 3, 31), EncodeDate(2024, 2, 29)},
    };
    for (const auto& s : starts) EXPECT_EQ(DefaultDLStartDate(s.type, s.date), s.want) << s.date;
}

TEST_P(DriverDb, LoaderRunsAnswerTheFirstFailureAndValidationStopsLaterTypes) {
    Security("ACME");
    // Each row scripts the codes of one run as pairs of type and code; types not listed succeed.
    struct Case {
        const char* name;
        std::vector<std::pair<DownloadDataType, int>> validate, process;
        bool validateThrowsHistoric;
        std::uint8_t want;
        std::vector<DownloadDataType> processed;
        bool statistics;   // the statistics update ran
        const char* line;  // logged, or nullptr
    };
    // A processing error lets later types run, whereas a validation error ends the run for the
    // types after it. In the last row Current answers 1 and Historic then fails validation with
    // 11, so the result is 1, the earlier of the two. Statistics need at least one successful
    // type, which is why only that row expects them to be skipped.
    const Case cases[] = {
        {"all succeed", {}, {}, false, 0, {dl_Current, dl_Historic, dl_Distributions}, true, nullptr},
        {"an early failure is not hidden by later successes", {}, {{dl_Current, 3}}, false, 3,
         {dl_Current, dl_Historic, dl_Distributions}, true, "Invalid Script File. Error = "},
        {"the first of two failures", {}, {{dl_Historic, 4}, {dl_Distributions, 5}}, false, 4,
         {dl_Current, dl_Historic, dl_Distributions}, true, nullptr},
        {"a historic validation error stops distributions", {{dl_Historic, 10}}, {}, false, 10, {dl_Current}, true,
         "Invalid Script File. ErrorCode = 10. Message = bad line 3"},
        {"a validation exception is a validation failure", {}, {}, true, 1, {dl_Current}, true,
         "ValidateScript raised exception. Message = unreadable section"},
        {"nothing succeeded: no statistics", {{dl_Historic, 11}}, {{dl_Current, 1}}, false, 1, {dl_Current}, false,
         "DLIntf - DoTheDownLoadNew Failed, skipping UpdateSLCrecsForNewData."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_ = LoaderScript{};
        for (auto [t, v] : c.validate) script_.Validate[static_cast<int>(t)] = static_cast<std::uint8_t>(v);
        for (auto [t, v] : c.process) script_.Process[static_cast<int>(t)] = static_cast<std::uint8_t>(v);
        script_.ValidateThrows[static_cast<int>(dl_Historic)] = c.validateThrowsHistoric;
        ClearLines();
        EXPECT_EQ(Relevant({"ACME"}, {dl_Current, dl_Historic, dl_Distributions}), c.want);
        EXPECT_EQ(script_.Processed, c.processed);
        // The statistics update is judged by its skip message: the line must be present exactly
        // when the row says no update ran.
        EXPECT_EQ(Has("DLIntf - DoTheDownLoadNew Failed, skipping UpdateSLCrecsForNewData."), !c.statistics);
        if (c.line) {
            EXPECT_TRUE(HasLine(c.line));
        }
    }
    // A type with nothing planned is not run (its loader would only report that it found nothing).
    script_ = LoaderScript{};
    // The missing loader for dl_MutFunds is only logged; the result stays 0 and the types with a
    // loader still run.
    EXPECT_EQ(Relevant({"ACME"}, {dl_Current, dl_SymbolLookUp, dl_MutFunds}), 0);
    EXPECT_EQ(script_.Processed, (std::vector<DownloadDataType>{dl_Current, dl_SymbolLookUp}));
    EXPECT_TRUE(HasLine("Invalid Service Id specified in service file.")) << "no loader for mutual funds";
}

TEST_P(DriverDb, FundamentalsRunOncePerServiceFileInTheFirstScrapingLoader) {
    // Each scraping section fetches one page per entry it walks.
    const auto fetchEach = [](const char* path) {
        return std::string("1=top: getsymbols end=done\n2=geturl \"http://127.0.0.1:PORT/") + path +
               "?s=\\S\"\n3=goto top\n4=done: goto *\n";
    };
    server_.AddBody("/c", "page");
    server_.AddBody("/h", "page");
    server_.AddBody("/f", "page");
    Security("FINAL");
    Price("FINAL", kMonday, 10, false);
    Security("TEMP");
    struct Case {
        const char* name;
        const char* symbol;
        bool fundamentals;
        int current, historic, fundamentalsFetched;
    };
    // FINAL already has a final Monday close, so no current entry is planned and /c is not
    // fetched; TEMP has no price at all and gets both kinds. With both sections running, /f must
    // still be fetched once rather than twice.
    const Case cases[] = {
        {"every price final, historic planned", "FINAL", true, 0, 1, 1},
        {"current and historic planned: once per symbol", "TEMP", true, 1, 1, 1},
        {"not requested", "FINAL", false, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLines();
        const std::string text = "[General]\nServiceId=1\n[Current]\n" + fetchEach("c") + "[Historic]\n" +
                                 fetchEach("h") + "[Fundamentals]\n" + fetchEach("f");
        IniFile file(WriteSvc("Scrape.Svc", StringReplace(text, "PORT", std::to_string(server_.Port()))));
        // The server's counters run on across the rows, so the counts before the call are
        // subtracted afterwards.
        const int current = server_.RequestCount("/c"), historic = server_.RequestCount("/h"),
                  fundamentals = server_.RequestCount("/f");
        DownloadDataTypeSet types{dl_Current, dl_Historic};
        if (c.fundamentals) types.Include(dl_Fundamentals);
        StringList symbols;
        symbols.Add(c.symbol);
        EXPECT_EQ(DoRelevantDownloads(symbols, types, Service(), overrides_, true, false, file, kMonday, kMonday), 0);
        EXPECT_EQ(server_.RequestCount("/c") - current, c.current);
        EXPECT_EQ(server_.RequestCount("/h") - historic, c.historic);
        EXPECT_EQ(server_.RequestCount("/f") - fundamentals, c.fundamentalsFetched);
        // With fundamentals requested, the message must stay away even for FINAL, which has no
        // current entry. It is expected only in the last row, where neither prices nor
        // fundamentals give the current type any work.
        EXPECT_EQ(Has("No Current downloads planned."), !c.fundamentals && c.current == 0);
    }
}

TEST_P(DriverDb, AllSymbolsMissingSymbolsAndSkippedSecurities) {
    Security("APPR", {{"SLF_ApprovalStatus", Variant(true)}});
    Security("SPEC", {{"SLF_Special", Variant(2)}});
    Security("IDX");
    Security("OTHER");
    SetUserPref("User_PrimaryMarketIndex", "IDX");
    // "*" selects the approved security, the one with SLF_Special 2 and the primary market index
    // from the user setting. OTHER has none of these marks and is left out.
    EXPECT_EQ(Relevant({"*"}, {dl_SymbolLookUp}), 0);
    EXPECT_EQ(Symbols(dl_SymbolLookUp), (Texts{"APPR", "IDX", "SPEC"}));
    EXPECT_TRUE(HasLine("Downloading for 3 Symbols"));

    script_ = LoaderScript{};
    Security("NODL", {{"SLF_DownLoadType", Variant(2)}});
    Security("CUSIPED", {{"SLF_DownLoadType", Variant(1)}, {"SLF_Cusip", Variant(std::string("123456789"))}});
    // The list mixes the special cases: quotes around a known symbol are stripped, the empty entry
    // is passed over, and NODL is skipped because of its download type 2. NOPE and ZED are not
    // stored, and both end up in one job instead of two.
    EXPECT_EQ(Relevant({"NOPE", "'APPR'", "NODL", "", "CUSIPED", "ZED"}, {dl_SymbolLookUp}), 0);
    EXPECT_EQ(Symbols(dl_SymbolLookUp), (Texts{"APPR", "CUSIPED"})) << "the symbol after a missing one is planned";
    EXPECT_EQ(Entries(dl_SymbolLookUp)[1].DLSymbol, "123456789");
    EXPECT_TRUE(HasLine("  In DoRelDLs - Skipping ALL downloads for symbol \"NODL\" as it is set to NO Download."));
    EXPECT_TRUE(HasLine("Submitting missing symbols job for : NOPE,ZED"));
    const Texts job = jobs_.Received(0);
    ASSERT_GE(job.size(), 3u);
    EXPECT_EQ(job[0], "10");
    EXPECT_EQ(job[1], "NOPE,ZED");
    // The sum covers both runs of this test, because the clock, unlike script_, is not reset
    // between them.
    EXPECT_GE(clock_->TotalSleptMs(), 4 * 50) << "a pause between symbols";
}

TEST_P(DriverDb, BlankUnknownSymbolsArePurgedNotLookedUp) {
    Security(" ");
    Security("ACME");
    // The blank entry has a stored row, which is deleted instead of being looked up, while the
    // entry made of two quote characters has none and joins NOPE in the job. The "*" within a
    // longer list is not reported as a missing symbol, and ACME is planned because it is listed by
    // name.
    EXPECT_EQ(Relevant({" ", "\"\"", "NOPE", "*", "ACME"}, {dl_SymbolLookUp}), 0);
    EXPECT_EQ(Symbols(dl_SymbolLookUp), Texts{"ACME"});
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), Texts{"ACME"}) << "the blank security row is deleted";
    StringList left;
    left.Add("\"\"");
    left.Add("NOPE");
    const Texts job = jobs_.Received(0);
    ASSERT_GE(job.size(), 3u);
    // The expected text is built with CommaText so that it follows the same quoting for an item
    // that itself consists of quotes.
    EXPECT_EQ(job[1], left.CommaText()) << "no rows to delete: still looked up";
    EXPECT_EQ(job[2], "True");
}

TEST_P(DriverDb, CurrentAndHistoricStarts) {
    Security("FINAL");
    Price("FINAL", kMonday, 10, false);
    Security("TEMP");
    // TEMP has temporary closes on Monday and Friday and its last final close on Thursday, so a
    // historic download must reach back to Thursday to replace both.
    Price("TEMP", kMonday, 10, true, 11.0 / 24);
    Price("TEMP", kFriday, 9, true, 12.0 / 24);
    Price("TEMP", kThursday, 8, false);
    Security("NONE");
    EXPECT_EQ(Relevant({"FINAL", "TEMP", "NONE"}, {dl_Current, dl_Historic}), 0);
    EXPECT_EQ(Symbols(dl_Current), (Texts{"TEMP", "NONE"}));
    EXPECT_TRUE(HasLine("  In DoRelDLs - Skipping Current DL for symbol \"FINAL\" as Historic Price found. "
                        "SPHrec.TFldValue(SPH_IsIntradayPrice) = False"));
    for (const auto& e : Entries(dl_Current)) EXPECT_EQ(e.Start, kMonday);
    const auto hist = Entries(dl_Historic);
    ASSERT_EQ(hist.size(), 3u);
    // The entries follow the order of the symbol list: FINAL, TEMP, NONE. For NONE, May 20 less 3
    // months is February 20.
    EXPECT_EQ(hist[0].Start, kMonday) << "from the latest final close";
    EXPECT_EQ(hist[1].Start, kThursday) << "back over the temporary closes";
    EXPECT_EQ(hist[2].Start, EncodeDate(2024, 2, 20)) << "no close: the 3-month default";
    // NONE is last in the list, so the loader's own start date is that symbol's; the start dates
    // for FINAL and TEMP survive only in their specs.
    EXPECT_EQ(script_.Start, EncodeDate(2024, 2, 20)) << "the start left by the last symbol is handed on";

    // A user start after the end plans no historic download.
    script_ = LoaderScript{};
    // Here the end is Thursday and the user's start is Friday. The call after it swaps the two,
    // and the entry then starts on the user's Thursday.
    EXPECT_EQ(Relevant({"NONE"}, {dl_Historic, dl_SymbolLookUp}, true, true, kThursday, kFriday), 0);
    EXPECT_TRUE(Entries(dl_Historic).empty());
    EXPECT_TRUE(HasLine("  In DoRelDLs - Skipping Historic DL for symbol \"NONE\" as Historic ((not "
                        "AUseUserStartDate) or (StartDate <= AEndDate)) could be False."));
    script_ = LoaderScript{};
    EXPECT_EQ(Relevant({"NONE"}, {dl_Historic}, true, true, kFriday, kThursday), 0);
    ASSERT_EQ(Entries(dl_Historic).size(), 1u);
    EXPECT_EQ(Entries(dl_Historic)[0].Start, kThursday);
}

TEST_P(DriverDb, QuarterlyDistributionSpanBothWays) {
    Security("QTR");
    Distribution("QTR", EncodeDate(2024, 2, 1));
    Distribution("QTR", EncodeDate(2024, 5, 1));
    // The user's start of May 13 leaves a span of only 7 days, too short for a security whose
    // distributions lie three months apart, and the last one is from May 1.
    EXPECT_EQ(Relevant({"QTR"}, {dl_Distributions}, true, true, kMonday, kMonday - 7), 0);
    EXPECT_TRUE(Entries(dl_Distributions).empty());
    EXPECT_TRUE(HasLine("  Skipping Distribution Download due to insufficient Date Span for QTR"));

    script_ = LoaderScript{};
    EXPECT_EQ(Relevant({"QTR"}, {dl_Distributions}), 0);
    const auto dist = Entries(dl_Distributions);
    ASSERT_EQ(dist.size(), 1u);
    // Without a user start the 12-month default applies and is moved back by a further 15 days:
    // May 20, 2023 becomes May 5, 2023.
    EXPECT_EQ(dist[0].Start, EncodeDate(2023, 5, 20) - 15);
    EXPECT_EQ(dist[0].End, kMonday);
}

TEST_P(DriverDb, DistributionStartsFromThePaymentSchedule) {
    const TDateTime kLastWeek = kMonday - 7;
    struct Case {
        const char* name;
        const char* symbol;
        const char* schedule;
        std::vector<TDateTime> distributions;
        TDateTime end, userStart;  // userStart 0: the 12-month default
        TDateTime want;            // the entry's start, 0 for none
    };
    // In these schedules x4 goes with quarterly and x12 with monthly payments. For QC the payment
    // of February 15 lies before the user's start of February 18, so the start becomes that
    // payment less 15 days, January 31. QD and QE share the distribution of April 15 and differ
    // only in schedule: monthly gives April 15 less 15 days, March 31, while quarterly plans
    // nothing.
    const Case cases[] = {
        {"quarterly, paid and distributed within the last month, user start last week", "QA", "02/15x4",
         {EncodeDate(2024, 5, 1)}, kMonday, kLastWeek, 0},
        {"the same without the user start", "QB", "02/15x4", {EncodeDate(2024, 5, 1)}, kMonday, 0,
         EncodeDate(2023, 5, 20) - 15},
        {"a prior payment before the user start moves the start", "QC", "02/15x4", {EncodeDate(2024, 2, 16)},
         EncodeDate(2024, 2, 20), EncodeDate(2024, 2, 18), EncodeDate(2024, 2, 15) - 15},
        {"monthly payments: a month since the last distribution is enough", "QD", "01/15x12",
         {EncodeDate(2024, 4, 15)}, kMonday, kLastWeek, EncodeDate(2024, 4, 15) - 15},
        {"quarterly payments: the same month is not", "QE", "02/15x4", {EncodeDate(2024, 4, 15)}, kMonday, kLastWeek,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Security(c.symbol, {{"SLF_PaymentDates", Variant(std::string(c.schedule))}});
        for (TDateTime day : c.distributions) Distribution(c.symbol, day);
        script_ = LoaderScript{};
        ClearLines();
        // A userStart of 0 switches the flag off, and the end date is then passed as a placeholder
        // for the start.
        const bool useUser = c.userStart > 0;
        EXPECT_EQ(Relevant({c.symbol}, {dl_Distributions}, true, useUser, c.end, useUser ? c.userStart : c.end), 0);
        const auto dist = Entries(dl_Distributions);
        if (c.want == 0) {
            EXPECT_TRUE(dist.empty());
            EXPECT_TRUE(HasLine(std::string("  Skipping Distribution Download due to insufficient Date Span for ") +
                                c.symbol));
        } else {
            ASSERT_EQ(dist.size(), 1u);
            EXPECT_EQ(dist[0].Start, c.want);
            EXPECT_EQ(dist[0].End, c.end);
        }
    }
}

TEST_P(DriverDb, StatisticsOfSecuritiesDownloadedUnderAnotherSymbol) {
    // The download symbol is the CUSIP; the statistics row is the product symbol's.
    Security("CUSIPED", {{"SLF_DownLoadType", Variant(1)}, {"SLF_Cusip", Variant(std::string("123456789"))}});
    Insert(20, {{"SLC_Symbol", Variant(std::string("CUSIPED"))}});
    Price("CUSIPED", kFriday, 12.5, false);
    // RecordingLoader stores no prices, so the 12.5 checked below can only come from the close
    // inserted above, picked up by the statistics update after the run.
    EXPECT_EQ(Relevant({"CUSIPED"}, {dl_Historic}), 0);
    ASSERT_EQ(Entries(dl_Historic).size(), 1u);
    EXPECT_EQ(Entries(dl_Historic)[0].DLSymbol, "123456789");
    EXPECT_EQ(Stored(20, "SLC_LatestPrice", "SLC_Symbol"), Texts{"12.5"});
}

TEST_P(DriverDb, DistributionsOnlyOnFridaysAndOverridesOnlyInTheirPass) {
    Security("ACME", {{"SLF_ApprovalStatus", Variant(true)}});
    Security("ELSE", {{"SLF_ApprovalStatus", Variant(true)}, {"SLF_OverrideQuoteService", Variant(std::string("Other"))}});
    // This file has only a [Current] section. ELSE therefore adds no distribution on Friday, which
    // leaves ACME as the one entry expected there.
    WriteSvc("Other.Svc", "[General]\nServiceId=7\n[Current]\n");
    const std::string path = WriteSvc("Rec.Svc", kAllTypesSvc);
    StringList services(true);
    services.AddObject("Rec=" + path, new TDownloadKindsObj({dl_Current}));
    Activate("Other");
    // The clock stays on Monday in both rounds, so the weekday has to be taken from the date
    // passed in. On Friday a distribution is planned even though Rec lists only dl_Current.
    for (TDateTime day : {kThursday, kFriday}) {
        SCOPED_TRACE(day);
        script_ = LoaderScript{};
        ClearLines();
        StringList overrides(true);
        EXPECT_EQ(DoAutoDownloads(services, Service(), nullptr, &overrides, day), 0);
        EXPECT_EQ(Symbols(dl_Distributions).size(), day == kFriday ? 1u : 0u);
        EXPECT_EQ(Symbols(dl_Current), (Texts{"ACME", "ELSE"})) << "ELSE only from its own service";
        EXPECT_TRUE(HasLine("Adding symbol : ELSE into override quote service for : Other"));
        EXPECT_TRUE(overrides.IsEmpty()) << "the pass ran: nothing left to fetch again";
        EXPECT_TRUE(HasLine("Calling DoRelevantDownloads for Script File : " + path + ", and ADLTypes = 1"));
    }
    // The override symbols of an inactive service are not downloaded, and the run still succeeds.
    IniFile(GetQVUserScriptsPath() + kDLConfigFileName).WriteString("Other", "Activated", "0");
    script_ = LoaderScript{};
    ClearLines();
    EXPECT_EQ(DoAutoDownloads(services, Service(), nullptr, nullptr, kThursday), 0);
    EXPECT_EQ(Symbols(dl_Current), (Texts{"ACME"}));
    EXPECT_TRUE(Has("Download service not activated : 'Other'"));
}

TEST_P(DriverDb, EntryPointsAnswerTheFirstFailingServiceFile) {
    Security("ACME");
    const std::string path = WriteSvc("Rec.Svc", kAllTypesSvc);
    StringList services(true);
    // The missing file is put first on purpose of the order: its code 1 must be the answer even
    // though the Rec file after it runs and succeeds.
    services.AddObject("Gone=" + ScriptsDir() + "Gone.Svc", new TDownloadKindsObj({dl_Current}));
    services.AddObject("Rec=" + path, new TDownloadKindsObj({dl_Current}));
    StringList symbols;
    symbols.Add("ACME");
    EXPECT_EQ(DoManualDL(symbols, services, Service(), {dl_Current}, nullptr, false, kMonday, kMonday), 1);
    EXPECT_EQ(script_.Processed, std::vector<DownloadDataType>{dl_Current}) << "the next file still runs";
    EXPECT_TRUE(Has("Could not find the download service file : " + ScriptsDir() + "Gone.Svc"));

    // With the missing file removed, the loader's own code 6 must come through unchanged, and a
    // clean run must give 0.
    services.Delete(0);
    script_ = LoaderScript{};
    script_.Process[static_cast<int>(dl_Current)] = 6;
    EXPECT_EQ(DoManualDL(symbols, services, Service(), {dl_Current}, nullptr, false, kMonday, kMonday), 6);
    script_ = LoaderScript{};
    EXPECT_EQ(DoManualDL(symbols, services, Service(), {dl_Current}, nullptr, false, kMonday, kMonday), 0);
    EXPECT_TRUE(HasLine("**DoManualDL** ACallBackService List.Count = 1"));
}

TEST_P(DriverDb, OverrideNamesThatLeaveTheFolderAreSkipped) {
    Security("ACME");
    // Each name would reach a runnable service file if it were followed.
    const char* const kRecSvc = "[General]\nServiceId=7\n[Current]\n";
    // The folder has to exist before "sub/Rec.Svc" is written into it in the next step.
    std::filesystem::create_directories(ScriptsDir() + "sub");
    for (const char* file : {"../Rec.Svc", "sub/Rec.Svc", "a..b.Svc", "Rec.Svc"}) WriteSvc(file, kRecSvc);
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"../Rec", "Override quote service name is not valid : '../Rec'. Its symbols are not downloaded : ACME"},
        {"sub/Rec", "Override quote service name is not valid : 'sub/Rec'. Its symbols are not downloaded : ACME"},
        {"a..b", "Override quote service name is not valid : 'a..b'. Its symbols are not downloaded : ACME"},
        {"Missing", "Error - Could not find the service file of override quote service : 'Missing'. Its symbols "
                    "are not downloaded : ACME"},
        {"Rec", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each name is activated, so a skipped one was not skipped for being inactive.
        Activate(c.name);
        script_ = LoaderScript{};
        StringList list(true);
        auto symbols = std::make_unique<TSymbolListObj>();
        symbols->Symbols.Add("ACME");
        // After release() the test no longer frees the symbol object; it belongs to the list from
        // here on.
        list.AddObject(c.name, symbols.release());
        ClearLines();
        // A rejected or missing service is logged but does not fail the run, and the list must be
        // empty afterwards in these cases too. The "Rec" row shows that the same file contents do
        // run under an acceptable name.
        EXPECT_EQ(DoOverrideServiceDownloads(&list, Service(), false, kMonday, kMonday, true), 0);
        EXPECT_TRUE(list.IsEmpty());
        if (c.line) {
            EXPECT_TRUE(HasLine(c.line));
            EXPECT_TRUE(script_.Processed.empty());
        } else {
            EXPECT_EQ(script_.Processed, std::vector<DownloadDataType>{dl_Current}) << "a plain name is run";
        }
    }
    // Both an empty list and a null pointer count as nothing to do and give 0.
    StringList empty(true);
    EXPECT_EQ(DoOverrideServiceDownloads(&empty, Service(), false, kMonday, kMonday, true), 0);
    EXPECT_EQ(DoOverrideServiceDownloads(nullptr, Service(), false, kMonday, kMonday, true), 0);
}

TEST_P(DriverDb, InTheMoneyOptionsArePricedFromTheUnderlyingClose) {
    // The put and the orphan are made by position from this vector: index 0 is the option type and
    // index 3 the underlying symbol. Keep that order when adding columns.
    const std::vector<test::ColValue> option = {{"SLF_Optiontype", Variant(2)},
                                                {"SLF_LongSymbol", Variant(std::string("ACME240621C00100000"))},
                                                {"SLF_UseITMpricing", Variant(true)},
                                                {"SLF_AssetSymbol", Variant(std::string("ACME"))},
                                                {"SLF_OptionContractPrice", Variant(100.0)}};
    Security("ACMEC100JUN", option);
    std::vector<test::ColValue> put = option;
    put[0].value = Variant(1);
    Security("ACMEP100JUN", put);
    std::vector<test::ColValue> orphan = option;
    orphan[3].value = Variant(std::string("NOCLOSE"));
    Security("ORPHC100JUN", orphan);
    Price("ACME", kMonday, 105, false);
    EXPECT_EQ(Relevant({"ACMEC100JUN", "ACMEP100JUN", "ORPHC100JUN"}, {dl_Current}, true, false, kMonday, kMonday,
                       "YahooOptions"),
              0);
    EXPECT_EQ(Stored(23, "SPH_Symbol", "SPH_Symbol"), (Texts{"ACME", "ACMEC100JUN", "ACMEP100JUN"}));
    // With the underlying at 105 and a contract price of 100, the call is worth 105 - 100 = 5. The
    // put would be 100 - 105 = -5 and is stored as 0. The third option's underlying has no close,
    // so no row appears for it.
    EXPECT_EQ(Stored(23, "SPH_Close", "SPH_Symbol"), (Texts{"105", "5", "0"}));
    EXPECT_EQ(Stored(23, "SPH_DataSource", "SPH_Symbol"), (Texts{"NULL", "#ITM", "#ITM"}));
    EXPECT_TRUE(HasLine("No close of the underlying NOCLOSE for in-the-money pricing of option ORPHC100JUN. "
                        "No price written."));
    EXPECT_TRUE(script_.Processed.empty()) << "priced directly, nothing planned";
}

TEST_P(DriverDb, QuotePagePriceOnlyWhenReadable) {
    TestHttpServer tls(TestHttpScheme::Https);
    SetSrvConfig(kDownloadCAFileValue, tls.CaFile());
    // The certificate setting is made first and the service is then remade, so that it works with
    // the new value when it connects to the HTTPS server.
    RemakeService();
    const auto quoted = [](const std::string& longSymbol, const std::string& asOf) {
        return "<fin-streamer data-symbol=\"" + longSymbol +
               "\" data-test=\"qsp-price\" data-field=\"regularMarketPrice\" data-pricehint=\"2\" "
               "value=\"3.25\">3.25</fin-streamer><div><span>As of " + asOf;
    };
    const std::string open = "10:45AM EDT. Market open.</span>";
    struct Case {
        const char* name;
        std::string symbol, longSymbol, path, page;
        TDateTime end;
        const char* close;  // stored, or nullptr for nothing
        int requests;
        bool noPriceLine;  // "No price read ..." logged
    };
    // Rows must stay in ascending symbol order, because the closes collected in the loop are
    // compared with rows read back sorted by symbol.
    const Case cases[] = {
        {"the quoted price", "AAAAC100JUN", "AAAA240621C00100000", "/quote/AAAA240621C00100000",
         quoted("AAAA240621C00100000", open), kMonday, "3.25", 1, false},
        {"blanks and a \"#\" inside the long symbol are encoded", "BBBBC100JUN", "BBBB  24#0621C00100000",
         "/quote/BBBB%20%2024%230621C00100000", quoted("BBBB  24#0621C00100000", open), kMonday, "3.25", 1, false},
        {"no quote marker: the 4-digit price hint", "CCCCC100JUN", "CCCC240621C00100000",
         "/quote/CCCC240621C00100000",
         "<b data-pricehint=\"2\" value=\"9\"></b><b data-pricehint=\"4\" value=\"1.2345\"></b><span>As of " +
             open,
         kMonday, "1.2345", 1, false},
        {"then the 2-digit one", "DDDDC100JUN", "DDDD240621C00100000", "/quote/DDDD240621C00100000",
         "<b data-pricehint=\"2\" value=\"0.75\"></b><span>As of " + open, kMonday, "0.75", 1, false},
        {"the page's placeholder date", "EEEEC100JUN", "EEEE240621C00100000", "/quote/EEEE240621C00100000",
         quoted("EEEE240621C00100000", "January 5"), kMonday, nullptr, 1, true},
        {"quoted after the close", "FFFFC100JUN", "FFFF240621C00100000", "/quote/FFFF240621C00100000",
         quoted("FFFF240621C00100000", "4:05PM EDT. Market closed.</span>"), kMonday, nullptr, 1, false},
        {"nothing to read", "GGGGC100JUN", "GGGG240621C00100000", "/quote/GGGG240621C00100000",
         "<html>nothing to read</html>", kMonday, nullptr, 1, true},
        {"the pricing date after the end date", "HHHHC100JUN", "HHHH240621C00100000", "/quote/HHHH240621C00100000",
         quoted("HHHH240621C00100000", open), kThursday, nullptr, 0, false},
    };
    for (const Case& c : cases) {
        Security(c.symbol, {{"SLF_Optiontype", Variant(2)}, {"SLF_LongSymbol", Variant(c.longSymbol)}});
        tls.AddBody(c.path, c.page);
    }

    // Must run before the host is set below, since it checks that pricing without a configured
    // host makes no request and still answers 0.
    EXPECT_EQ(Relevant({cases[0].symbol}, {dl_Current}, true, false, kMonday, kMonday, "YahooOptions"), 0);
    EXPECT_EQ(tls.RequestCount(cases[0].path), 0) << "no host set: no page is read";

    SetSrvConfig(kQuotePageHostValue, "127.0.0.1:" + std::to_string(tls.Port()));
    Texts symbols, closes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLines();
        EXPECT_EQ(Relevant({c.symbol}, {dl_Current}, true, false, c.end, c.end, "YahooOptions"), 0);
        EXPECT_EQ(tls.RequestCount(c.path), c.requests);
        if (c.close) {
            symbols.push_back(c.symbol);
            closes.push_back(c.close);
        }
        EXPECT_EQ(HasLine("No price read from the quote page of option " + c.symbol + ". No price written."),
                  c.noPriceLine);
    }
    EXPECT_EQ(Stored(23, "SPH_Symbol", "SPH_Symbol"), symbols);
    EXPECT_EQ(Stored(23, "SPH_Close", "SPH_Symbol"), closes);
    EXPECT_EQ(Stored(23, "SPH_DataSource", "SPH_Symbol"), Texts(symbols.size(), "Yhoo"));
    // The CASE expression turns the flag into 1 or 0, so the comparison does not depend on how a
    // backend prints a boolean. Prices read from a page are stored as temporary.
    EXPECT_EQ(Stored(23, "CASE WHEN SPH_TempRecord THEN 1 ELSE 0 END", "SPH_Symbol"), Texts(symbols.size(), "1"));
    EXPECT_TRUE(script_.Processed.empty()) << "priced directly, nothing planned";
    tls.Stop();
}

// TEST_P bodies run only for the parameters a suite is instantiated with, so expectations above
// must hold on both backends.
QV_BOTH_BACKENDS(DriverDb);

}  // namespace
}  // namespace qv::dlintf_test
