// The loader base and the CSV loader core without a database: service-file binding and market
// hours, validation codes, section values laid over [GlobalOptions], request addresses (tokens,
// weekends and holidays, currency pairs, batches), field-map expressions and rows turned into items.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "download/CSVDataDL.h"
#include "download/DSrvClBk.h"
#include "download/DSrvDecl.h"
#include "foundation/QVUtils_period.h"
#include "foundation/TServerSettings.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Variant.h"
#include "platform/net/testsupport/TestHttpServer.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv::csvcore_test {
namespace {

using DT = DownloadDataType;

// Address building steps back over weekends and holidays, so the weekday of these fixed dates
// matters: 2024-05-21 is a Tuesday and 2024-05-19 the Sunday before it. Moving either date changes
// the expected addresses below.
const TDateTime kTue = EncodeDate(2024, 5, 21);
const TDateTime kSun = EncodeDate(2024, 5, 19);

// Holds everything a loader points to for as long as the loader lives. InitializeSvc gets plain
// pointers to the service file, callback and plan, and members are destroyed in reverse order, so
// loader_ must stay declared after them or it would outlive what it refers to.
class LoaderCore : public ::testing::Test {
protected:
    // Writes the service file and binds a fresh loader to it (plan: one entry of the loader's type).
    void Bind(const std::string& svcText, DT type = DT::dl_Historic, TDateTime start = kTue - 10,
              TDateTime end = kTue) {
        const std::string path = folder_.Path("Quotes.Svc");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before IniFile opens the same path.
        std::ofstream(path) << svcText;
        ini_ = std::make_unique<IniFile>(path);
        plan_.clear();
        // TDLspecRec takes the end date before the start date, while InitializeSvc below takes
        // start before end. Both are TDateTime, so the compiler would not notice a swap.
        plan_.push_back(std::make_unique<TDLspecRec>(type, end, start, "ACME", "ACME", "CS"));
        loader_ = std::make_unique<TCSVDataDL>();
        // The type is set before binding, as CreateLoaderForDLType also does, because binding
        // depends on it: a loader for current prices reads its currency map at that moment.
        loader_->FCurDLtype = type;
        loader_->InitializeSvc(nullptr, ini_.get(), &callback_, &plan_, DownloadDataTypeSet{type}, kTue + 0.5,
                               start, end);
    }
    // Follows the order a download uses: first the section's values are loaded, which also sets
    // loader fields such as RepeatType and DcmlChar, then the address is built from those values.
    std::string Address(const std::string& symbol, TDateTime start, TDateTime end, const char* section = "Historic") {
        StringList values;
        EXPECT_TRUE(loader_->LoadCurrSectionValues(section, values));
        // A start value that no address can equal. A test that expects an empty address thereby
        // proves that BuildServiceURL cleared the output and did not just leave it alone.
        std::string url = "unset";
        loader_->BuildServiceURL(values, symbol, start, end, true, url);
        return url;
    }
    // Looks for a part of a line, not a whole line, so a test can name the piece that matters and
    // ignore the wording around it. The log is not cleared by Bind, so lines from an earlier
    // binding in the same test still count.
    bool Logged(const std::string& part) const {
        for (const std::string& l : log_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    test::TempFolder folder_{"qv_csvcore"};
    TServerSettings settings_;
    std::vector<std::string> log_;
    // The second argument receives each progress line and stores it for Logged; the third, null
    // here, is the cancel check that ACancelledRunStartsNoDownload fills in. The lambda writes to
    // log_ and the last argument points to settings_, so both are declared above.
    TDataService callback_{nullptr, [this](TObject*, const std::string& line) { log_.push_back(line); }, nullptr, nullptr,
                           &settings_};
    std::unique_ptr<IniFile> ini_;
    TBaseSvcDLoader::TDLspecList plan_;
    std::unique_ptr<TCSVDataDL> loader_;
};

// ---- binding

TEST_F(LoaderCore, BindingTakesNamesDatesAndTheDataSource) {
    // Start and end are the same day here, which is what makes binding move the start back by one.
    Bind("[General]\nDatasource=QuoteSource\n", DT::dl_Historic, kTue, kTue);
    EXPECT_EQ(loader_->FDLSvcName, "Quotes");
    EXPECT_EQ(loader_->FScriptFName, folder_.Path("Quotes.Svc"));
    EXPECT_EQ(loader_->FStartDate, kTue - 1);  // a one-day run starts the day before
    EXPECT_EQ(loader_->FEndDate, kTue);
    // The data source code keeps four characters, so "QuoteSource" is cut to "Quot".
    EXPECT_EQ(std::string(callback_.FDataSrc), "Quot");
    EXPECT_EQ(loader_->FDLTime, kTue + 0.5);
}

// One MktTimes line with the zone in hours from GMT and the opening and closing times as fractions
// of a day.
struct MarketCase {
    const char* mktTimes;  // nullptr: no key
    double zone;
    TDateTime open, close;
};

TEST_F(LoaderCore, MarketTimesComeFromTheServiceFileOrStayAtTheDefaults) {
    // A value has the zone before the semicolon and opening and closing time after it, joined by a
    // hyphen. "gmt-3.5;10:15-16:45" shows that lower case and half hours are accepted. A missing
    // key and an empty value both give zone -5 and 9:30 to 16:00, while a value that is present
    // but unreadable gives zeros for the bad parts and no defaults.
    const MarketCase cases[] = {
        {nullptr, -5, EncodeTime(9, 30, 0, 0), EncodeTime(16, 0, 0, 0)},
        {"", -5, EncodeTime(9, 30, 0, 0), EncodeTime(16, 0, 0, 0)},
        {"GMT+1;9:00-17:30", 1, EncodeTime(9, 0, 0, 0), EncodeTime(17, 30, 0, 0)},
        {"gmt-3.5;10:15-16:45", -3.5, EncodeTime(10, 15, 0, 0), EncodeTime(16, 45, 0, 0)},
        {"GMT x;9:x-17:00", 0, 0, EncodeTime(17, 0, 0, 0)},  // unreadable parts: 0 and midnight
    };
    for (const MarketCase& c : cases) {
        SCOPED_TRACE(c.mktTimes ? c.mktTimes : "(absent)");
        Bind(std::string("[General]\n") + (c.mktTimes ? std::string("MktTimes=") + c.mktTimes + "\n" : ""));
        EXPECT_DOUBLE_EQ(loader_->MktTimeZone, c.zone);
        EXPECT_NEAR(loader_->MktOpenTime, c.open, 1e-9);
        EXPECT_NEAR(loader_->MktCloseTime, c.close, 1e-9);
        // Mutual funds close two hours after the market, so a 16:00 close gives 18:00 and a 17:30
        // close gives 19:30.
        EXPECT_NEAR(loader_->MutFundCloseTime, c.close + 2.0 / 24, 1e-9);
        EXPECT_DOUBLE_EQ(loader_->QVSrvrTimeZone, LocalUTCOffsetHours());
        // The adjustment is the market's zone less the local one. On a machine at UTC+1 a market
        // at -5 gives -6 hours. The expected value is computed from the local offset so that the
        // test passes in any time zone.
        EXPECT_DOUBLE_EQ(loader_->LocalToMktTimeAdj, c.zone - LocalUTCOffsetHours());
    }
}

TEST_F(LoaderCore, ValidationNamesWhatIsMissing) {
    Bind("[Historic]\nBaseURL=x\n");
    // The outputs start with leftovers, so the checks below show that a successful validation
    // resets the number and the message.
    int number = -1, line = -1;
    std::string message = "old";
    DT type = DT::dl_Historic;
    EXPECT_EQ(loader_->ValidateScript(number, line, message, type), 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(message, "");

    TBaseSvcDLoader::TDLspecList empty;
    struct Case {
        CustomIniFile* ini;
        TDataService* cb;
        TBaseSvcDLoader::TDLspecList* plan;
        int code;
        const char* message;
    };
    // Each case takes away one thing the loader needs and leaves the others in place, so the code
    // from 1 to 4 identifies exactly that one. Messages are compared whole, including the blank at
    // the end of the first.
    const Case cases[] = {{nullptr, &callback_, &plan_, 1, "not Assigned(FScriptFHandle) "},
                          {ini_.get(), nullptr, &plan_, 2, "not Assigned(FCallBack)"},
                          {ini_.get(), &callback_, nullptr, 3, "not Assigned(FDLspecList)"},
                          {ini_.get(), &callback_, &empty, 4, "FDLspecList.Count < 1"}};
    for (const Case& c : cases) {
        TCSVDataDL l;
        l.InitializeSvc(nullptr, c.ini, c.cb, c.plan, {}, kTue, kTue - 5, kTue);
        EXPECT_EQ(l.ValidateScript(number, line, message, type), c.code);
        EXPECT_EQ(message, c.message);
    }
}

// ---- section values

TEST_F(LoaderCore, ATypeSectionIsLaidOverTheGlobalOptions) {
    // Keys are matched without regard to case: "baseurl" in the type section replaces the global
    // "BaseURL" and does not become a second entry. That is why four values remain: BaseURL,
    // DateFormat, FieldMap1 and RepeatType.
    Bind("[GlobalOptions]\nBaseURL=http://global/\nDateFormat=YYYY-MM-DD\n"
         "[Historic]\nbaseurl=http://hist/SLF_Symbol\nFieldMap1=Symbol,SPH_Date=1\nRepeatType=NewLine\n");
    StringList values;
    ASSERT_TRUE(loader_->LoadCurrSectionValues("Historic", values));
    EXPECT_EQ(values.Values("BaseURL"), "http://hist/SLF_Symbol");
    EXPECT_EQ(values.Values("DateFormat"), "YYYY-MM-DD");
    EXPECT_EQ(values.Values("FieldMap1"), "Symbol,SPH_Date=1");
    EXPECT_EQ(values.Count(), 4);
    EXPECT_EQ(loader_->RepeatType, "NewLine");
    // The global options alone are not enough: without a section for the requested type the load
    // reports false.
    EXPECT_FALSE(loader_->LoadCurrSectionValues("Current", values));
}

// Records which download ran with which section values.
class DispatchProbe : public TCSVDataDL {
public:
    std::uint8_t DoSymbolLookUp(const StringList& v) override { return Ran("SymbolLookUp", v); }
    std::uint8_t DoCurrentPrices(const StringList& v) override { return Ran("Current", v); }
    std::uint8_t DoHistoricPrices(const StringList& v) override { return Ran("Historic", v); }
    std::uint8_t DoDistributions(const StringList& v) override { return Ran("Distributions", v); }
    std::string ran;

private:
    std::uint8_t Ran(const char* what, const StringList& v) {
        ran = std::string(what) + ":" + v.Values("BaseURL");
        // Differs from the 0 that ProcessScript gives when nothing ran, so a 7 proves that the
        // download's own result is passed through.
        return 7;
    }
};

TEST_F(LoaderCore, ProcessScriptRunsTheDownloadOfItsTypeWhenItsSectionExists) {
    // [Current] is left empty on purpose. The section's presence is enough to start the download,
    // and its BaseURL then comes from the global options as "g".
    Bind("[GlobalOptions]\nBaseURL=g\n[SymbolLookUp]\nBaseURL=s\n[Current]\n[Historic]\nBaseURL=h\n"
         "[Distributions]\nBaseURL=d\n");
    struct Case {
        DT type;
        const char* ran;
        int result;
    };
    const Case cases[] = {{DT::dl_SymbolLookUp, "SymbolLookUp:s", 7}, {DT::dl_Current, "Current:g", 7},
                          {DT::dl_Historic, "Historic:h", 7},        {DT::dl_Distributions, "Distributions:d", 7},
                          {DT::dl_Fundamentals, "", 0}};
    for (const Case& c : cases) {
        DispatchProbe probe;
        probe.FCurDLtype = c.type;
        probe.InitializeSvc(nullptr, ini_.get(), &callback_, &plan_, {}, kTue, kTue - 5, kTue);
        EXPECT_EQ(probe.ProcessScript(), c.result);
        EXPECT_EQ(probe.ran, c.ran);
    }

    // The file does configure a download, but not the one of the loader's type, so nothing runs
    // and the result is 0.
    Bind("[Current]\nBaseURL=x\n", DT::dl_Historic);
    DispatchProbe probe;
    probe.FCurDLtype = DT::dl_Historic;
    probe.InitializeSvc(nullptr, ini_.get(), &callback_, &plan_, {}, kTue, kTue - 5, kTue);
    EXPECT_EQ(probe.ProcessScript(), 0);
    EXPECT_EQ(probe.ran, "");
}

TEST_F(LoaderCore, ACancelledRunStartsNoDownload) {
    Bind("[Historic]\nBaseURL=h\n");
    bool cancel = true;
    // The cancel check answers true from the start. The section exists and the probe is set up as
    // in the test above, so cancelling is the one reason left for nothing to run.
    TDataService cancelled(nullptr, nullptr, [&] { return cancel; }, nullptr, &settings_);
    DispatchProbe probe;
    probe.FCurDLtype = DT::dl_Historic;
    probe.InitializeSvc(nullptr, ini_.get(), &cancelled, &plan_, {}, kTue, kTue - 5, kTue);
    EXPECT_EQ(probe.ProcessScript(), 0);
    EXPECT_EQ(probe.ran, "");
}

// ---- request addresses

struct AddressCase {
    const char* name;
    const char* svc;  // lines of [Historic]
    TDateTime start, end;
    const char* expected;
};

TEST_F(LoaderCore, RequestAddressesFillTheTokens) {
    const TDateTime mar5 = EncodeDate(2024, 3, 5), apr18 = EncodeDate(2024, 4, 18);
    const std::string epochFrom = std::to_string(DateToEpochSeconds(mar5));
    const std::string epochTo = std::to_string(DateToEpochSeconds(apr18));
    // The cases keep a plain pointer into this string, so it has to live as long as they do. The
    // trailing "frdate.d" stays as written: in an address that uses the epoch tokens the calendar
    // tokens are not filled.
    const std::string unix = "http://q.test/ACME?p1=" + epochFrom + "&p2=" + epochTo + "&d=frdate.d";
    // When start equals end, the request goes back one trading day from the last trading day.
    // Tuesday 21 May asks from Monday 20. Sunday 19 May counts as Friday 17 and asks from Thursday
    // 16. Christmas counts as the 24th and asks from the 23rd. With different dates, as from 5
    // March to 18 April, the start is used as given.
    const AddressCase cases[] = {
        {"Tuesday to Monday", "BaseURL=http://q.test/SLF_Symbol?a=frdate.yyyy-frdate.mm-frdate.dd\n", kTue, kTue,
         "http://q.test/ACME?a=2024-5-20"},
        {"Sunday to Thursday", "BaseURL=http://q.test/?a=frdate.yyyy-frdate.m-frdate.d\n", kSun, kSun,
         "http://q.test/?a=2024-5-16"},
        {"over Christmas", "BaseURL=http://q.test/?a=frdate.m-frdate.d\n", EncodeDate(2024, 12, 25),
         EncodeDate(2024, 12, 25), "http://q.test/?a=12-23"},
        {"month from 1", "BaseURL=http://q.test/?a=frdate.mm&b=todate.mm\n", mar5, apr18,
         "http://q.test/?a=3&b=4"},
        {"month from 0", "BaseURL=http://q.test/?a=frdate.mm&b=todate.m\nZeroMonthIndex=True\n", mar5, apr18,
         "http://q.test/?a=2&b=3"},
        {"month names", "BaseURL=http://q.test/?a=frdate.mmm&b=TODATE.MMM&c=frdate.dd\n", mar5, apr18,
         "http://q.test/?a=mar&b=apr&c=5"},
        {"years", "BaseURL=http://q.test/?a=frdate.yy&b=todate.yyyy&c=todate.y\n", mar5, EncodeDate(2009, 1, 2),
         "http://q.test/?a=24&b=2009&c=2009"},
        {"epoch seconds", "BaseURL=http://q.test/SLF_Symbol?p1=UnixFromDate&p2=UnixToDate&d=frdate.d\n", mar5,
         apr18, unix.c_str()},
        {"tokens once", "BaseURL=http://q.test/SLF_Symbol/SLF_Symbol\n", mar5, apr18,
         "http://q.test/ACME/SLF_Symbol"},
        {"crumb gone", "BaseURL=http://q.test/d?s=SLF_Symbol&crumb=CrumbCode&x=1\n", mar5, apr18,
         "http://q.test/d?s=ACME&x=1"},
        {"padded", "BaseURL=http://q.test/[SLF_Symbol]\nPadSymbolLen=6\n", mar5, apr18, "http://q.test/[ACME  ]"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new loader and service file, so options such as ZeroMonthIndex or
        // PadSymbolLen do not carry over to the next.
        Bind(std::string("[Historic]\n") + c.svc);
        EXPECT_EQ(Address("ACME", c.start, c.end), c.expected);
    }
}

TEST_F(LoaderCore, CurrencyPairsAreMappedWithoutValidation) {
    Bind("[Historic]\nBaseURL=http://fx.test/frcurr/tocurr\n");
    // A pair is split at ">", the left side filling frcurr and the right side tocurr.
    // ValidateScript is not called anywhere in this test.
    EXPECT_EQ(Address("EUR>USD", kTue - 3, kTue), "http://fx.test/EUR/USD");
    // A symbol without ">" is taken as the target and the base currency becomes the source, so
    // "CAD" turns into USD/CAD.
    loader_->BaseCurrency = "USD";
    EXPECT_EQ(Address("CAD", kTue - 3, kTue), "http://fx.test/USD/CAD");

    // Current prices are never validated: the map is read when the loader is bound.
    Bind("[Current]\nBaseURL=http://fx.test/frcurr/tocurr\n[CurrencyMap]\nEUR=EURO\n", DT::dl_Current);
    // EUR has an entry in the map and becomes EURO; USD has none and passes through unchanged.
    EXPECT_EQ(Address("EUR>USD", kTue - 3, kTue, "Current"), "http://fx.test/EURO/USD");
    // One invalid side spoils the whole pair, and an empty address is the answer.
    EXPECT_EQ(Address("EUR>US?", kTue - 3, kTue, "Current"), "");
    // Codes without a map entry come back exactly as given, with their letter case kept.
    std::string from = "usd", to = "GBP";
    loader_->MapCurrencyPair(from, to);
    EXPECT_EQ(from, "usd");
    EXPECT_EQ(to, "GBP");
}

TEST_F(LoaderCore, ABatchAsksForItsValidSymbolsOnly) {
    Bind("[Historic]\nBaseURL=http://q.test/?s=SLF_Symbol\nDecimalChar=,\n");
    // The batch is split at commas and checked symbol by symbol. "BE?A" is dropped and named in
    // the log, and ACME is still requested.
    EXPECT_EQ(Address("ACME,BE?A", kTue - 3, kTue), "http://q.test/?s=ACME");
    EXPECT_TRUE(Logged("\"BE?A\""));
    // The decimal character is taken over while the section is loaded by Address, and it must
    // reach both the loader and the callback.
    EXPECT_EQ(loader_->DcmlChar, ',');
    EXPECT_EQ(callback_.DcmlChar, ',');
    EXPECT_EQ(Address("ACME,IBM", kTue - 3, kTue), "http://q.test/?s=ACME,IBM");
    // When no valid symbol remains, the address is empty and there is nothing to request.
    EXPECT_EQ(Address("BE?A", kTue - 3, kTue), "");
    EXPECT_EQ(Address(" ", kTue - 3, kTue), "");
}

TEST_F(LoaderCore, CrumbCodesAreReadOnceAndCachedPerType) {
    TestHttpServer server;
    server.AddBody("/quote/ACME", "<html>{\"CrumbStore\":{\"crumb\":\"ab12cd34ef56gh\"}}</html>");
    server.AddBody("/quote/IBM", "<html>no code here</html>");
    server.AddBody("/show", "page");
    // The token is in lower case here, yet the page of ACME is the one requested, so tokens are
    // found in any letter case.
    const std::string svc = "[Distributions]\nBaseURL=" + server.Url("/d?s=SLF_Symbol&crumb=CrumbCode") +
                            "\nCrumbCodeURL=" + server.Url("/quote/slf_symbol") +
                            "\nCrumbCodeTag=\"crumb\":\nCrumbCodeEndTag=}\nDisplayURL=" + server.Url("/show") + "\n";
    Bind(svc, DT::dl_Distributions);
    EXPECT_EQ(Address("ACME", kTue - 3, kTue, "Distributions"), server.Url("/d?s=ACME&crumb=12cd34ef56gh"));
    EXPECT_TRUE(Logged("CrumbCode=12cd34ef56gh"));
    EXPECT_EQ(server.RequestCount("/show"), 2);  // before the code is read and again after it
    // The code read for ACME serves IBM as well. IBM's own page holds no code, so this address
    // would lose its crumb parameter if the page were read again.
    EXPECT_EQ(Address("IBM", kTue - 3, kTue, "Distributions"), server.Url("/d?s=IBM&crumb=12cd34ef56gh"));
    EXPECT_EQ(server.RequestCount("/quote/ACME"), 1);
    EXPECT_EQ(server.RequestCount("/quote/IBM"), 0);
    // Two visits for the first address, where the code had to be read, and one more for the
    // second, which used the stored code.
    EXPECT_EQ(server.RequestCount("/show"), 3);

    // A page without the end tag gives no code; the crumb parameter goes.
    Bind("[Historic]\nBaseURL=" + server.Url("/h?s=SLF_Symbol&crumb=CrumbCode") + "\nCrumbCodeURL=" +
         server.Url("/quote/SLF_Symbol") + "\nCrumbCodeTag=\"crumb\":\nCrumbCodeEndTag=#\n");
    // The historic request does not fall back on the code found for distributions above, because
    // codes are kept by download type.
    EXPECT_EQ(Address("ACME", kTue - 3, kTue), server.Url("/h?s=ACME"));
    EXPECT_EQ(server.RequestCount("/show"), 3);
}

TEST_F(LoaderCore, TheWinHttpSwitchOnlyDropsTheCrumbAndFetchesStillGoThroughTheClient) {
    TestHttpServer server;
    server.AddBody("/quote/ACME", "<html>{\"crumb\":\"ab12cd34ef56gh\"}</html>");
    server.AddBody("/h", "2024-03-06,1");
    // Set before binding and before any address is built. The flag belongs to this fixture's own
    // settings, so other tests do not see it.
    settings_.SetWinHttpDownloads(true);
    Bind("[Historic]\nBaseURL=" + server.Url("/h?s=SLF_Symbol&crumb=CrumbCode") + "\nCrumbCodeURL=" +
         server.Url("/quote/SLF_Symbol") + "\nCrumbCodeTag=\"crumb\":\nCrumbCodeEndTag=}\n");
    const std::string url = Address("ACME", kTue - 3, kTue);
    EXPECT_EQ(url, server.Url("/h?s=ACME"));
    // The crumb is dropped without its page being asked for, although the page would have given a
    // code.
    EXPECT_EQ(server.RequestCount("/quote/ACME"), 0);
    std::string body;
    // A result of 0 means the body was fetched. The request reaches the local test server, which
    // shows that the ordinary client still does the work.
    EXPECT_EQ(callback_.GetURLbody(url, "ACME", body, "getcsv"), 0);
    EXPECT_EQ(body, "2024-03-06,1");
}

// ---- field maps and rows

TEST_F(LoaderCore, FieldMapExpressionsRunLeftToRight) {
    Bind("[Current]\n", DT::dl_Current);
    StringList cells;
    cells.SetCommaText("ACME,12.5,4");
    StringList named;
    named.Add("Price=4");
    named.Add("Shares Out=2.5");
    named.Add("A-B=7");
    named.Add("Name=Acme Inc");
    named.Add("Cap=N/A");
    struct Case {
        const char* expr;
        const StringList* row;
        const char* expected;  // nullptr: null
    };
    // There is no operator precedence: 1+2*3 is (1+2)*3 = 9, and 10-2.5/3 is 7.5/3 = 2.5. Dividing
    // by zero leaves the value reached so far, so 10/0 stays 10. Quotes let a column name contain
    // blanks or operators, as in "A-B"+1 = 8. Arithmetic on text or on an unknown column gives
    // null, while a column standing alone may be text.
    const Case cases[] = {{"2.5*4", &cells, "10"},
                          {"1+2*3", &cells, "9"},
                          {"10/0", &cells, "10"},
                          {"10-2.5/3", &cells, "2.5"},
                          {"", &cells, nullptr},
                          {"Price*\"Shares Out\"", &named, "10"},
                          {"\"A-B\"+1", &named, "8"},
                          {"Name", &named, "Acme Inc"},
                          {"Cap*1000", &named, nullptr},
                          {"Price*Nothing", &named, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        Variant v;
        loader_->EvalFieldMapExpr(c.expr, *c.row, v);
        if (!c.expected)
            EXPECT_TRUE(v.IsNull());
        else
            EXPECT_EQ(v.AsString(), c.expected);
    }

    // Sources: a column number within the row, else an expression.
    StringList map, fields;
    // Column numbers count from 1, so 3 picks the third cell, "4". The row has three cells, so 9
    // is no column and is read as an expression, giving the plain number 9. 2*2 is an expression
    // anyway and gives 4.
    map.SetCommaText("SLC_MarketCap=3,SLC_EarningsPerShare=2*2,SLC_YieldPercent=9");
    loader_->EvalFieldMapSources(map, cells, fields);
    EXPECT_EQ(fields.CommaText(), "SLC_MarketCap=4,SLC_EarningsPerShare=4,SLC_YieldPercent=9");
}

TEST_F(LoaderCore, ColumnsAreFoundByNameBeforeByContent) {
    StringList row;
    row.Add("Last Price=3");
    row.Add("Price=4");
    // "Last Price" comes first and contains the word, but the exact name further down wins. The
    // search for a part of the name, shown by "last", is the second choice, and -1 means not
    // found.
    EXPECT_EQ(TCSVDataDL::FindColumnIndex("price", row), 1);
    EXPECT_EQ(TCSVDataDL::FindColumnIndex("last", row), 0);
    EXPECT_EQ(TCSVDataDL::FindColumnIndex("Volume", row), -1);
}

TEST_F(LoaderCore, DownloadTypesMapToRecordTypes) {
    // Both kinds of price share one record type, so their rows are stored alike. These are the
    // numbers that AddDataItemFromRow takes in the last test, and 0 stands for a type without
    // records.
    EXPECT_EQ(TCSVDataDL::DLTypeToRecType(DT::dl_Current), 23);
    EXPECT_EQ(TCSVDataDL::DLTypeToRecType(DT::dl_Historic), 23);
    EXPECT_EQ(TCSVDataDL::DLTypeToRecType(DT::dl_Distributions), 24);
    EXPECT_EQ(TCSVDataDL::DLTypeToRecType(DT::dl_SymbolLookUp), 19);
    EXPECT_EQ(TCSVDataDL::DLTypeToRecType(DT::dl_Fundamentals), 0);
}

TEST_F(LoaderCore, ServiceDatesReadByTheirFormat) {
    Bind("[Historic]\n");
    EXPECT_EQ(loader_->ParseServiceDate("2024-05-20", "YYYY-MM-DD", kDefaultMonthAbbrevs), EncodeDate(2024, 5, 20));
    EXPECT_EQ(loader_->ParseServiceDate("20-May-2024", "DD-MMM-YYYY", kDefaultMonthAbbrevs), EncodeDate(2024, 5, 20));
    try {
        // An unreadable date raises an exception and does not return some default day, so callers
        // have to be ready to catch it.
        loader_->ParseServiceDate("N/A", "YYYY-MM-DD", kDefaultMonthAbbrevs);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), kInvalidServiceDateMsg);
    }
}

TEST_F(LoaderCore, RowsBecomeItemsByTheFieldMap) {
    Bind("[Historic]\n");
    StringList row, map;
    row.SetCommaText("ACME,2024-05-20,10.5,99,extra");
    // Map entries match the cells by position, counted from 0: entry 2, SPH_Close, takes "10.5".
    // Entry 3 is an unknown field, so it is logged and its cell 99 skipped, and the fifth cell has
    // no entry. The symbol is not stored as a value, which leaves two: the date and the close.
    map.SetCommaText("Symbol,SPH_Date=1,SPH_Close,SPH_Bogus");
    TDataItemList results;

    auto item = std::make_unique<TDataItem>();
    item->Symbol = "ACME";
    item->DataDate = kTue - 1;
    // Uses the same item type, 9, as the closing price. If the old list were kept, this value
    // would show up next to the new one.
    item->AddDatum(9, "stale", TFieldType::ftFloat);
    // The item is handed over: the results list owns it afterwards, and the returned pointer is
    // just a view into that list. Null means that the row was refused and nothing was added.
    TDataItem* added = loader_->AddDataItemFromRow(23, row, results, std::move(item), map);
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(added->DataList.size(), 2u);  // the old values are replaced
    EXPECT_EQ(added->DataList[0]->ItemType, 3);
    EXPECT_EQ(added->DataList[0]->ItemValue, "2024-05-20");
    EXPECT_EQ(added->DataList[1]->ItemType, 9);
    EXPECT_EQ(added->DataList[1]->ItemValue, "10.5");
    EXPECT_EQ(added->DataList[1]->DataErrorCode, 0);
    EXPECT_EQ(added->DataList[1]->ItemDataType, TFieldType::ftFloat);
    EXPECT_TRUE(Logged("Invalid field Index specified in Service file. Ignoring field. Str = "
                       "Symbol,SPH_Date=1,SPH_Close,SPH_Bogus. Index = 3"));

    // Without a date only a security-list row is kept; without a symbol nothing.
    auto undated = [] {
        auto i = std::make_unique<TDataItem>();
        i->Symbol = "ACME";
        return i;
    };
    EXPECT_EQ(loader_->AddDataItemFromRow(23, row, results, undated(), map), nullptr);
    StringList slfMap;
    slfMap.SetCommaText("SLF_Symbol,SLF_Description");
    ASSERT_NE(loader_->AddDataItemFromRow(19, row, results, undated(), slfMap), nullptr);
    auto nameless = std::make_unique<TDataItem>();
    // The date is given so that the missing symbol is the one reason for refusing the row.
    nameless->DataDate = kTue;
    EXPECT_EQ(loader_->AddDataItemFromRow(19, row, results, std::move(nameless), slfMap), nullptr);
    // One price row and one security-list row were kept; the two refused rows left no trace in the
    // list.
    EXPECT_EQ(results.size(), 2u);

    // Distribution values are logged as they are taken.
    StringList divRow, divMap;
    divRow.SetCommaText("ACME,2024-05-20,0.25");
    divMap.SetCommaText("Symbol,SDH_Date=1,SDH_AmountPerShare");
    auto dividend = std::make_unique<TDataItem>();
    dividend->Symbol = "ACME";
    dividend->DataDate = kTue;
    ASSERT_NE(loader_->AddDataItemFromRow(24, divRow, results, std::move(dividend), divMap), nullptr);
    EXPECT_EQ(results.back()->DataList.size(), 2u);
    EXPECT_TRUE(Logged("TempStr=0.25"));
}

}  // namespace
}  // namespace qv::csvcore_test
