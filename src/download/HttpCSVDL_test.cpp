/*
 * Runs the whole loader against a local HTTP server, a settable clock and a database, and checks
 * stored rows, log lines and request targets. A test writes a service file, gives the server its
 * bodies, plans the symbols, sets any clock or cancel it needs and then calls RunCsv. Plans name
 * the product symbol first and the download symbol second: requests go out under the second, rows
 * are stored under the first. The server's list of targets grows through a test, so requests of a
 * single case are counted from a mark.
 */
#include "download/HttpCSVDL.h"

#include <gtest/gtest.h>

#include "download/testsupport/LoaderTestDb.h"
#include "platform/db/Field.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace qv::httpcsvdl_test {

using dltest::LoaderDbTest;

constexpr DownloadDataType kCurrent = DownloadDataType::dl_Current;
constexpr DownloadDataType kHistoric = DownloadDataType::dl_Historic;
constexpr DownloadDataType kDistributions = DownloadDataType::dl_Distributions;
constexpr DownloadDataType kLookUp = DownloadDataType::dl_SymbolLookUp;

// The expected dates hang on this day: five days back is Friday 1 March, thirty back is 5
// February, and 29 February lies between.
const TDateTime kToday = EncodeDate(2024, 3, 6);  // a Wednesday

class HttpCsvLoaderTest : public LoaderDbTest {
protected:
    void SetUp() override {
        LoaderDbTest::SetUp();
        // A skip or a fatal failure in the base set-up only returns from that function, so it must
        // be asked for here before the clock is touched.
        if (IsSkipped() || HasFatalFailure()) return;
        // The server keeps market time, so clock readings below are market times.
        clock->SetUtcOffsetSeconds(-5 * 3600);
    }

    std::uint8_t RunCsv(DownloadDataType type, TDateTime start = kToday - 5, TDateTime end = kToday) {
        THTTPCSVDL loader;
        return Run(loader, type, start, end);
    }

    // column goes into the SQL as written, so it can be an expression such as the CASE that turns
    // a boolean into 1 or 0; symbol and day are bound as parameters.
    std::string Price(const std::string& symbol, const std::string& day, const std::string& column) {
        return Scalar("SELECT " + column + " FROM SecList_PriceHistory WHERE SPH_Symbol = :P0 AND SPH_Date = :P1",
                      {symbol, day});
    }
};

const char* const kHistoricSvc = R"([General]
ServiceId=2
Datasource=TCSV
[GlobalOptions]
DateFormat=YYYY-MM-DD
[Historic]
BaseURL=http://127.0.0.1:PORT/hist/SLF_Symbol.csv?a=frdate.mm&b=frdate.dd&c=frdate.yyyy
FieldMap1=SPH_Date=1,SPH_Open,SPH_High,SPH_Low,SPH_Close,SPH_Volume
)";

// The current-price service up to its field maps.
const std::string kCurrentSvcHead = R"([General]
ServiceId=2
Datasource=TCSV
[Current]
BaseURL=http://127.0.0.1:PORT/cur?s=SLF_Symbol
DateFormat=YYYY-MM-DD
)";

// A header, a row of kToday and one of the day before, so a run stores two rows and only the first
// can get a quote time.
const char* const kHistoricBody =
    "Date,Open,High,Low,Close,Volume\r\n"
    "2024-03-06,10,11,9,10.5,1000\r\n"
    "2024-03-05,9,10,8,9.5,900\r\n";

TEST_P(HttpCsvLoaderTest, HistoricRowOfTodayGetsTheQuoteTime) {
    struct Case {
        const char* symbol;
        int hour;  // market time of the fetch
        const char* tempRecord;
        double quoteHours;  // 0: no time
    };
    // Market close at 16:00 and fund close at 18:00 each get half an hour: 17:00 is cut to 16:30,
    // and VFIAX, five characters ending in X, at 19:00 to 18:30. 11:00 and 09:00 lie before 16:00,
    // so they pass unchanged and leave the row temporary.
    const Case cases[] = {
        {"AAA", 11, "1", 11.0},
        {"BBB", 17, "0", 16.5},
        {"VFIAX", 19, "0", 18.5},  // a fund closes later
        {"CCC", 9, "1", 9.0},
    };
    WriteLoaderSvc(kHistoricSvc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        plan.clear();
        server_.AddBody(std::string("/hist/") + c.symbol + ".csv", kHistoricBody);
        Plan(kHistoric, c.symbol, c.symbol, kToday - 5, kToday);
        clock->Set(kToday + c.hour / 24.0);
        EXPECT_EQ(RunCsv(kHistoric), 0);
        EXPECT_EQ(Count("SecList_PriceHistory WHERE SPH_Symbol = :P0", {c.symbol}), 2) << "the header is no row";
        EXPECT_EQ(Price(c.symbol, "2024-03-06", "SPH_Close"), "10.5");
        EXPECT_EQ(Price(c.symbol, "2024-03-06", "CASE WHEN SPH_TempRecord THEN 1 ELSE 0 END"), c.tempRecord);
        Query q(&db);
        q.SetSQL("SELECT SPH_Time FROM SecList_PriceHistory WHERE SPH_Symbol = :S AND SPH_Date = :D");
        q.Parameters().ParamByName("S").SetAsString(c.symbol);
        q.Parameters().ParamByName("D").SetAsString("2024-03-06");
        q.Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_NEAR(TimeOf(q.FieldByName("SPH_Time").AsDateTime()) * 24, c.quoteHours, 1e-6);
        EXPECT_EQ(Price(c.symbol, "2024-03-05", "CASE WHEN SPH_TempRecord THEN 1 ELSE 0 END"), "0");
        EXPECT_EQ(Price(c.symbol, "2024-03-05", "SPH_Time"), "<null>");
    }
    // Asked from the day before the plan's start: the 29th of February (the 1st is a Friday).
    EXPECT_NE(server_.LastTarget("/hist/AAA.csv").find("a=2&b=29&c=2024"), std::string::npos)
        << server_.LastTarget("/hist/AAA.csv");
}

TEST_P(HttpCsvLoaderTest, CurrentPricesBySymbolBatch) {
    WriteLoaderSvc(kCurrentSvcHead + R"(CSVdelimiter=;
DecimalChar=,
FieldMap1=Symbol,SPH_Close,SPH_Date=2
)");
    // One line for each outcome: ACME behind a byte-order mark with a decimal comma, BETA quoted
    // with a thousands point, 1.234,5 being 1234.5, GAMMA with a date that does not fit
    // YYYY-MM-DD, and OTHER, which was not asked for.
    server_.AddBody("/cur",
                   "\xEF\xBB\xBF" "ACME;171,50;2024-03-06\r\n"
                   "\"BETA\";\"1.234,5\";2024-03-06\r\n"
                   "GAMMA;3;06.03.2024\r\n"
                   "OTHER;4;2024-03-06\r\n");
    Plan(kCurrent, "ACME", "ACME", kToday, kToday);
    Plan(kCurrent, "BETA.PRODUCT", "BETA", kToday, kToday);
    Plan(kCurrent, "GAMMA", "GAMMA", kToday, kToday);
    EXPECT_EQ(RunCsv(kCurrent, kToday, kToday), 0);
    // Without MaxSymbolsAtOnce the limit is 100, so all three symbols share one request.
    EXPECT_NE(server_.LastTarget("/cur").find("s=ACME,BETA,GAMMA"), std::string::npos) << server_.LastTarget("/cur");
    EXPECT_EQ(Price("ACME", "2024-03-06", "SPH_Close"), "171.5");
    EXPECT_EQ(Price("ACME", "2024-03-06", "CASE WHEN SPH_TempRecord THEN 1 ELSE 0 END"), "1");
    EXPECT_EQ(Price("BETA.PRODUCT", "2024-03-06", "SPH_Close"), "1234.5") << "stored under the product symbol";
    EXPECT_EQ(Count("SecList_PriceHistory WHERE SPH_Symbol IN ('BETA', 'OTHER')"), 0);
    EXPECT_EQ(Count("SecList_PriceHistory WHERE SPH_Symbol = 'GAMMA'"), 0);
    EXPECT_EQ(LogLines("Invalid Main DataFields. Ignoring record. Values = GAMMA and 06.03.2024").size(), 1u);
}

TEST_P(HttpCsvLoaderTest, CurrentPriceRowUpdatesTheProductsSecurityFields) {
    // In FieldMap2 and FieldMap3 a plain number picks a cell counted from one: 4 is 1.5B, stored
    // as 1500000000, and 5 is Acme Corp. 2.5*4 is worked out as a product and gives 10.
    WriteLoaderSvc(kCurrentSvcHead + R"(FieldMap1=Symbol,SPH_Close,SPH_Date=2
FieldMap2=SLC_MarketCap=4,SLC_EarningsPerShare=2.5*4
FieldMap3=SLF_Description=5
)");
    test::TaggedRecClassesScope classes;  // plain record sets: the record-class library is not linked here
    // The rows to update are stored under the product symbol ACME.P while the service answers for
    // ACME, so the update shows which of the two is used.
    Insert(20, {{"SLC_Symbol", "ACME.P"}, {"SLC_MarketCap", 1.0}});
    Insert(19, {{"SLF_Symbol", "ACME.P"}, {"SLF_SecType", "CS"}});
    server_.AddBody("/cur", "ACME,50,2024-03-06,1.5B,Acme Corp\n");
    Plan(kCurrent, "ACME.P", "ACME", kToday, kToday);
    EXPECT_EQ(RunCsv(kCurrent, kToday, kToday), 0);
    EXPECT_EQ(Stored(20, "SLC_MarketCap", "SLC_Symbol"), std::vector<std::string>{"1500000000"});
    EXPECT_EQ(Stored(20, "SLC_EarningsPerShare", "SLC_Symbol"), std::vector<std::string>{"10"});
    EXPECT_EQ(Stored(19, "SLF_Description", "SLF_Symbol"), std::vector<std::string>{"Acme Corp"});
    EXPECT_EQ(Price("ACME.P", "2024-03-06", "SPH_Close"), "50");
}

TEST_P(HttpCsvLoaderTest, ASecurityRowThatCannotBeReadCostsItsFieldsButNotThePrices) {
    WriteLoaderSvc(kCurrentSvcHead + R"(FieldMap1=Symbol,SPH_Close,SPH_Date=2
FieldMap2=SLC_MarketCap=4
)");
    test::TaggedRecClassesScope classes;
    // Without its table the FieldMap2 write fails for both rows. The prices are handed on only
    // after the last row, so a failure that left the row handler would cost both of them.
    db.Execute("DROP TABLE SecList_ComputedData");
    server_.AddBody("/cur", "ACME,50,2024-03-06,1.5B\nBETA,60,2024-03-06,2B\n");
    Plan(kCurrent, "ACME", "ACME", kToday, kToday);
    Plan(kCurrent, "BETA", "BETA", kToday, kToday);
    EXPECT_EQ(RunCsv(kCurrent, kToday, kToday), 0);
    EXPECT_EQ(Price("ACME", "2024-03-06", "SPH_Close"), "50");
    EXPECT_EQ(Price("BETA", "2024-03-06", "SPH_Close"), "60");
    EXPECT_EQ(LogLines("ACME: the SecList_ComputedData row could not be written: ").size(), 1u);
}

TEST_P(HttpCsvLoaderTest, CurrentPricesAreAskedForInBatchesOfMaxSymbolsAtOnce) {
    struct Case {
        const char* maxSymbols;  // nullptr: no key
        std::vector<std::string> queries;
    };
    // Three entries with a limit of 2 make a full batch and a rest of one; without the key the
    // default of 100 takes all three at once.
    const Case cases[] = {
        {"2", {"s=AAA,BBB", "s=CCC"}},
        {nullptr, {"s=AAA,BBB,CCC"}},
    };
    // Each request gets all three rows, so with a limit of 2 the first answer also holds CCC and
    // the second AAA and BBB; rows outside the asking batch must be dropped.
    server_.AddBody("/cur", "AAA,1,2024-03-06\nBBB,2,2024-03-06\nCCC,3,2024-03-06\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxSymbols ? c.maxSymbols : "(absent)");
        db.Execute("DELETE FROM SecList_PriceHistory");
        plan.clear();
        WriteLoaderSvc(std::string("[General]\nServiceId=2\n[Current]\nBaseURL=http://127.0.0.1:PORT/cur?s=SLF_Symbol\n"
                                   "DateFormat=YYYY-MM-DD\nFieldMap1=Symbol,SPH_Close,SPH_Date=2\n") +
                       (c.maxSymbols ? std::string("MaxSymbolsAtOnce=") + c.maxSymbols + "\n" : ""));
        for (const char* s : {"AAA", "BBB", "CCC"}) Plan(kCurrent, std::string(s) + ".P", s, kToday, kToday);
        const std::size_t before = server_.Targets().size();
        EXPECT_EQ(RunCsv(kCurrent, kToday, kToday), 0);
        const std::vector<std::string> targets = server_.Targets();
        ASSERT_EQ(targets.size() - before, c.queries.size());
        for (std::size_t i = 0; i < c.queries.size(); ++i)
            EXPECT_EQ(targets[before + i], "/cur?" + c.queries[i]);
        // Each row goes to its own product, whichever request brought it.
        EXPECT_EQ(Price("AAA.P", "2024-03-06", "SPH_Close"), "1");
        EXPECT_EQ(Price("BBB.P", "2024-03-06", "SPH_Close"), "2");
        EXPECT_EQ(Price("CCC.P", "2024-03-06", "SPH_Close"), "3");
        EXPECT_EQ(Count("SecList_PriceHistory"), 3);
    }
}

// A cancel stops the next request, and the rows already read are not stored.
TEST_P(HttpCsvLoaderTest, ACancelStopsTheNextRequestAndStoresNothing) {
    struct Case {
        const char* name;
        DownloadDataType type;
        const char* section;
        bool atStart;  // cancelled as soon as the download starts, else after the first request
        std::size_t requests;
    };
    // Each case meets another check: the one after a full batch, the one before the partly filled
    // last batch, and the one after each entry in ForEachEntry. With atStart the loader's own
    // opening Processing line triggers the cancel, so no request goes out.
    const Case cases[] = {
        {"after the first batch", kCurrent, "[Current]\nBaseURL=http://127.0.0.1:PORT/cur?s=SLF_Symbol\n"
                                            "MaxSymbolsAtOnce=1\nFieldMap1=Symbol,SPH_Close,SPH_Date=2\n", false, 1},
        {"before the last, partial batch", kCurrent, "[Current]\nBaseURL=http://127.0.0.1:PORT/cur?s=SLF_Symbol\n"
                                                     "FieldMap1=Symbol,SPH_Close,SPH_Date=2\n", true, 0},
        {"after the first entry", kHistoric, "[Historic]\nBaseURL=http://127.0.0.1:PORT/cur?s=SLF_Symbol\n"
                                             "FieldMap1=Symbol,SPH_Close,SPH_Date=2\n", false, 1},
    };
    server_.AddBody("/cur", "AAA,1,2024-03-06\nBBB,2,2024-03-06\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plan.clear();
        // A Processing line left from the case before would cancel an atStart case too early.
        ClearLines();
        WriteLoaderSvc(std::string("[General]\nServiceId=2\n[GlobalOptions]\nDateFormat=YYYY-MM-DD\n") + c.section);
        for (const char* s : {"AAA", "BBB"}) Plan(c.type, s, s, kToday - 5, kToday);
        const std::size_t before = server_.Targets().size();
        terminated = [&] {
            return c.atStart ? !LogLines("Processing").empty() : server_.Targets().size() > before;
        };
        RunCsv(c.type, kToday - 5, kToday);
        // The function holds references to this turn's c and before, so it must not outlive the
        // turn.
        terminated = nullptr;
        EXPECT_EQ(server_.Targets().size() - before, c.requests);
        EXPECT_EQ(Count("SecList_PriceHistory"), 0);
        EXPECT_TRUE(LogLines("Updating Database").empty());
    }
}

TEST_P(HttpCsvLoaderTest, PageInsteadOfCsvStoresNothing) {
    WriteLoaderSvc(R"([General]
ServiceId=2
[Current]
BaseURL=http://127.0.0.1:PORT/cur?s=SLF_Symbol
DateFormat=YYYY-MM-DD
FieldMap1=Symbol,SPH_Close,SPH_Date=2
)");
    // The first line is dropped as a doctype line. The second holds a price, but its first cell
    // has the page's tags in front of ACME and so matches no symbol of the batch.
    server_.AddBody("/cur", "<!DOCTYPE html>\n<html><body>ACME,1,2024-03-06</body></html>\n");
    Plan(kCurrent, "ACME", "ACME", kToday, kToday);
    EXPECT_EQ(RunCsv(kCurrent, kToday, kToday), 1);
    EXPECT_EQ(Count("SecList_PriceHistory"), 0);
}

TEST_P(HttpCsvLoaderTest, FieldMapWithoutTheDateEntryFailsBeforeFetching) {
    struct Case {
        DownloadDataType type;
        const char* section;
        const char* fieldMap;
    };
    // RequireDateEntry looks for the exact name with an equals sign: SPH_Date alone, no date at
    // all, and Date in place of SDH_Date all fail.
    const Case cases[] = {
        {kCurrent, "Current", "Symbol,SPH_Close,SPH_Date"},  // the date entry needs its "=" part
        {kHistoric, "Historic", "SPH_Open,SPH_Close"},
        {kDistributions, "Distributions", "Date,SDH_AmountPerShare"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        plan.clear();
        WriteLoaderSvc(std::string("[General]\nServiceId=2\n[") + c.section +
                 "]\nBaseURL=http://127.0.0.1:PORT/x?s=SLF_Symbol\nFieldMap1=" + c.fieldMap + "\n");
        Plan(c.type, "ACME", "ACME", kToday - 5, kToday);
        EXPECT_THROW(RunCsv(c.type), Exception);
    }
    EXPECT_TRUE(server_.Targets().empty());
}

TEST_P(HttpCsvLoaderTest, DistributionCodesFollowTheHeaders) {
    // CSVdelimiter is a semicolon while the body uses commas: distributions are split at commas
    // regardless.
    WriteLoaderSvc(R"([General]
ServiceId=2
Datasource=TCSV
[Distributions]
BaseURL=http://127.0.0.1:PORT/div/SLF_Symbol?a=frdate.mm&b=frdate.dd&c=frdate.yyyy
DateFormat=YYYY-MM-DD
CSVdelimiter=;
FieldMap1=SDH_Date=1,SDH_AmountPerShare
)");
    server_.AddBody("/div/ACME",
                   "2023-12-10,0.75\n"  // before any header: its kind is unknown
                   "Date,Dividends\n"
                   "2024-01-10,0.25\n"
                   "Date,Stock Splits\n"
                   "2024-02-10,0.5\n");
    Plan(kDistributions, "ACME", "ACME", kToday - 30, kToday);
    EXPECT_EQ(RunCsv(kDistributions, kToday - 30, kToday), 0);
    EXPECT_EQ(Scalar("SELECT SDH_AmountPerShare FROM SecList_DividendHistory WHERE SDH_DividendCode = 'DV+'"),
              "0.25");
    // A split is stored the day after its date.
    EXPECT_EQ(Count("SecList_DividendHistory WHERE SDH_DividendCode = 'SP+' AND SDH_Date = :P0", {"2024-02-11"}),
              1);
    EXPECT_EQ(Count("SecList_DividendHistory"), 2);
    EXPECT_EQ(LogLines("No Dividends or Splits header before the row. Ignoring record. Values = ACME").size(), 1u);
}

TEST_P(HttpCsvLoaderTest, DistributionRequestReachesBackToTheLastStoredOne) {
    WriteLoaderSvc(R"([General]
ServiceId=2
[Distributions]
BaseURL=http://127.0.0.1:PORT/div/SLF_Symbol?a=frdate.mm&b=frdate.dd&c=frdate.yyyy
DateFormat=YYYY-MM-DD
FieldMap1=SDH_Date=1,SDH_AmountPerShare
)");
    db.Execute("INSERT INTO SecList_DividendHistory (SDH_Symbol, SDH_Date, SDH_DividendCode, SDH_AmountPerShare) "
               "VALUES ('KEPT', '2024-01-01', 'DV+', 0.1)");
    server_.AddBody("/div/NEW", "");
    server_.AddBody("/div/KEPT", "");
    // The plan starts on 5 February 2024. NEW has nothing stored, so it asks from 395 days before
    // 6 March; KEPT has a row on 1 January, before the start, so it asks from there.
    Plan(kDistributions, "NEW", "NEW", kToday - 30, kToday);
    Plan(kDistributions, "KEPT", "KEPT", kToday - 30, kToday);
    Plan(kDistributions, "BAD,SYM", "BADSYM", kToday - 30, kToday);  // not a symbol: skipped
    EXPECT_EQ(RunCsv(kDistributions, kToday - 30, kToday), 1);
    // Nothing stored yet: 395 days back, 5 February 2023.
    EXPECT_NE(server_.LastTarget("/div/NEW").find("a=2&b=5&c=2023"), std::string::npos)
        << server_.LastTarget("/div/NEW");
    EXPECT_NE(server_.LastTarget("/div/KEPT").find("a=1&b=1&c=2024"), std::string::npos)
        << server_.LastTarget("/div/KEPT");
    // The comma is in the product symbol alone. BADSYM would make a usable path, so the missing
    // request comes from the check on the product symbol.
    EXPECT_EQ(server_.RequestCount("/div/BADSYM"), 0);
}

TEST_P(HttpCsvLoaderTest, SymbolNeverPicksTheHost) {
    struct Case {
        const char* baseURL;
        bool fetched;
    };
    // With the symbol in the host part the address would take its host from the symbol, and it is
    // not fetched; in the path the symbol may stand. The refused case comes first because the
    // table is not emptied between cases.
    const Case cases[] = {
        {"http://SLF_Symbol.test/hist.csv", false},
        {"http://prices.test/SLF_Symbol/hist.csv", true},  // through the test server as proxy
    };
    // ".test" hosts reach the test server.
    UseServerAsProxy();
    RemakeService();
    server_.AddBody("/AAA/hist.csv", kHistoricBody);
    // This path does answer, so a refused case that went out after all would store rows and be
    // noticed.
    server_.AddBody("/hist.csv", kHistoricBody);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baseURL);
        plan.clear();
        WriteLoaderSvc(std::string("[General]\nServiceId=2\n[Historic]\nDateFormat=YYYY-MM-DD\nBaseURL=") + c.baseURL +
                       "\nFieldMap1=SPH_Date=1,SPH_Open,SPH_High,SPH_Low,SPH_Close,SPH_Volume\n");
        const std::size_t before = server_.Targets().size();
        Plan(kHistoric, "AAA", "AAA", kToday - 5, kToday);
        EXPECT_EQ(RunCsv(kHistoric), c.fetched ? 0 : 1);
        EXPECT_EQ(server_.Targets().size() - before, c.fetched ? 1u : 0u);
        EXPECT_EQ(Count("SecList_PriceHistory"), c.fetched ? 2 : 0);
    }
}

TEST_P(HttpCsvLoaderTest, SecurityDescriptionKeepsAQuotedComma) {
    WriteLoaderSvc(R"([General]
ServiceId=2
[SymbolLookUp]
BaseURL=http://127.0.0.1:PORT/desc?s=SLF_Symbol
FieldMap1=SLF_Symbol,SLF_Description
)");
    // NOPE was not planned, so its line matches nothing in the batch; the comma in Acme, Inc. is
    // inside quotes and opens no new cell.
    server_.AddBody("/desc", "\"ACME\",\"Acme, Inc.\"\n\"NOPE\",\"Not asked\"\n");
    Plan(kLookUp, "ACME", "ACME", kToday, kToday);
    EXPECT_EQ(RunCsv(kLookUp), 0);
    EXPECT_EQ(Scalar("SELECT SLF_Description FROM SecList_FixedData WHERE SLF_Symbol = 'ACME'"), "Acme, Inc.");
    EXPECT_EQ(Count("SecList_FixedData WHERE SLF_Symbol = 'NOPE'"), 0);
}

// TEST_P bodies run only when instantiated; this does it for the whole suite, once per backend.
QV_BOTH_BACKENDS(HttpCsvLoaderTest);

}  // namespace qv::httpcsvdl_test
