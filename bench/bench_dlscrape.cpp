// A scraping script over one page of 500 symbols fetched from a loopback server: per symbol a find,
// two extracts and a returnsymbol building the price record (the blocks are summed, not stored),
// beside a plain loop that fetches the same page and cuts the same values with string searches.
// Both must read the same closes and dates.
//
// The loader pauses after each record it builds; the figure is taken with a clock whose pauses
// return at once.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchCountingClock.h"
#include "BenchRatio.h"
#include "download/DSrvClBk.h"
#include "download/DSrvDecl.h"
#include "download/HTMLScrapeDL.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/testsupport/TestHttpServer.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace {

constexpr int kSymbols = 500;
// This is the date as the page spells it; the baseline recognises this exact text and no other.
constexpr const char* kDay = "Mar 5, 2024";

// Symbols run from SY000 to SY499, all of one length.
std::string Symbol(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "SY%03d", i);
    return buf;
}

// Closes run from 10 to 134.75 in steps of 0.25, so two decimals show them exactly, and the 500 of
// them add up to 36,187.50.
double CloseOf(int i) { return 10 + i * 0.25; }

// Rows appear in the same order as the symbols in the plan. The baseline depends on that, since it
// searches forward only. SY004, for example, gets a row with the close 11.00.
std::string Page() {
    std::string page = "<html><body><table>";
    char buf[160];
    for (int i = 0; i < kSymbols; ++i) {
        std::snprintf(buf, sizeof buf, "<tr><td>%s</td><td class=\"c\">%.2f</td><td class=\"d\">%s</td></tr>\n",
                      Symbol(i).c_str(), CloseOf(i), kDay);
        page += buf;
    }
    return page + "</table></body></html>";
}

// What a side read: how many records, the sum of their closes, their distinct dates.
struct Tally {
    int records = 0;
    double closes = 0;
    std::string dates;
    void Add(double close, const std::string& date) {
        ++records;
        closes += close;
        // A date is appended only if the text does not yet contain it. With fixed yyyy-mm-dd dates
        // a substring search is enough, and 500 records of one day leave a single entry.
        if (dates.find(date) == std::string::npos) dates += (dates.empty() ? "" : ",") + date;
    }
    // The two sides are compared by this text, so closes count as equal when they agree to two
    // decimals. A full run reads "500 records, closes 36187.50, dated 2024-03-05".
    std::string Text() const {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%d records, closes %.2f, dated %s", records, closes, dates.c_str());
        return buf;
    }
};

// Sums the blocks instead of handing them to the callback's store.
class SummingScraper : public qv::THTMLScraperDL {
public:
    // Only a reference is kept, so the tally has to outlive the scraper.
    explicit SummingScraper(Tally& tally) : tally_(tally) {}
    // The base method is not called, so nothing reaches the store, and true reports the block as
    // accepted. Each entry in an item's DataList counts as one record, dated by the item itself.
    // The count equals the number of symbols only if each symbol yields a single value, the close.
    bool PostDataItems(const qv::TDataItemList& Items, std::uint8_t) override {
        for (const auto& item : Items)
            for (const auto& d : item->DataList)
                tally_.Add(std::strtod(d->ItemValue.c_str(), nullptr),
                           qv::FormatDateTime("yyyy-mm-dd", item->DataDate, qv::FixedFormatSettings()));
        return true;
    }

private:
    Tally& tally_;
};

}  // namespace

int main(int, char**) try {
    using namespace qv;
    auto clock = std::make_shared<bench::CountingClock>();
    SetClock(clock);
    SetDebugTraceSink([](const std::string&) {});
    test::TempFolder folder("qv_bench_dlscrape");

    TestHttpServer server;
    server.AddBody("/page", Page());
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/page";
    const std::string svcPath = folder.Path("Scrape.Svc");
    // Each symbol passes once through the loop at "top": its row is found, close and date are cut
    // from it and the record is returned. \S stands where the baseline puts the symbol. A miss
    // jumps back to "top" for the next symbol, as the baseline's continue does. The markers sit in
    // single quotes because they contain double quotes themselves.
    std::ofstream(svcPath) << "[General]\nServiceId=1\n[Current]\n"
                              "1=geturl \"" << url << "\"\n"
                              "2=top: getsymbols end=done\n"
                              "3=processsymbol end=top\n"
                              "4=find \"<tr><td>\\S</td>\" notfound=top\n"
                              "5=extract sph_close from='<td class=\"c\">' to=\"</td>\" notfound=top\n"
                              "6=extract sph_date from='<td class=\"d\">' to=\"</td>\" notfound=top\n"
                              "7=returnsymbol\n"
                              "8=goto top\n"
                              "9=done: goto *\n";
    IniFile ini(svcPath);
    TServerSettings settings;
    TDataService service(nullptr, [](TObject*, const std::string&) {}, nullptr, nullptr, &settings);

    // The run takes place one day after the date on the page, so a record dated 2024-03-05 shows
    // that the date was read from the page and not taken from the request.
    const TDateTime today = EncodeDate(2024, 3, 6);
    TBaseSvcDLoader::TDLspecList plan;
    // One plan in page order serves both sides and all runs: the loader gets a pointer to it and
    // the baseline walks through it.
    for (int i = 0; i < kSymbols; ++i)
        plan.push_back(std::make_unique<TDLspecRec>(DownloadDataType::dl_Current, today, today, Symbol(i),
                                                    Symbol(i), "CS"));
    Tally oursTally, baseTally;
    const auto ours = [&] {
        // The tally starts from zero on each call; the timed runs repeat this function and would
        // otherwise keep adding to it.
        oursTally = Tally();
        SummingScraper loader(oursTally);
        loader.InitializeSvc(nullptr, &ini, &service, &plan, DownloadDataTypeSet{DownloadDataType::dl_Current},
                             Now(), today, today);
        loader.FCurDLtype = DownloadDataType::dl_Current;
        if (loader.ProcessScript() != 0) throw Exception("the script run failed");
    };
    // These are the markers the script uses, built outside the lambda so that their construction
    // is not part of the measured work.
    const std::string closeFrom = "<td class=\"c\">", dateFrom = "<td class=\"d\">", cellEnd = "</td>";
    const auto baseline = [&] {
        baseTally = Tally();
        std::string page;
        // The page is fetched through the same service object and again on each call, so both
        // sides bear the cost of the request.
        if (service.GetURLbody(url, "", page, "") != 0) throw Exception("the page was not fetched");
        std::size_t at = 0;
        for (const auto& spec : plan) {
            const std::string key = "<tr><td>" + spec->DLSymbol + cellEnd;
            const std::size_t row = page.find(key, at);
            // A symbol that is not on the page leaves the position where it was, so the next one
            // is still searched from there.
            if (row == std::string::npos) continue;
            at = row + key.size();
            const auto cut = [&](const std::string& from, std::string& value) {
                const std::size_t start = page.find(from, at);
                // A missing start marker is passed on as npos, so the one test below covers both a
                // missing start and a missing end.
                const std::size_t end = start == std::string::npos ? start : page.find(cellEnd, start + from.size());
                if (end == std::string::npos) return false;
                value = page.substr(start + from.size(), end - start - from.size());
                // The position moves only after a successful cut, to just behind the closing tag.
                // For SY004 the first cut yields "11.00" and leaves the search in front of the
                // date cell.
                at = end + cellEnd.size();
                return true;
            };
            std::string close, date;
            // The close must be cut before the date, because the search never goes back. If either
            // is missing, the symbol adds no record.
            if (!cut(closeFrom, close) || !cut(dateFrom, date)) continue;
            // Any other date text becomes day 0, which prints as a different date and makes the
            // comparison below fail.
            const TDateTime day = date == kDay ? EncodeDate(2024, 3, 5) : 0;
            baseTally.Add(std::strtod(close.c_str(), nullptr),
                          FormatDateTime("yyyy-mm-dd", day, FixedFormatSettings()));
        }
    };

    ours();
    baseline();
    std::printf("bench_dlscrape: ours %s; baseline %s\n", oursTally.Text().c_str(), baseTally.Text().c_str());
    // The record count is checked too, since two sides that both read nothing would have equal
    // texts.
    if (oursTally.Text() != baseTally.Text() || oursTally.records != kSymbols) {
        std::fprintf(stderr, "bench_dlscrape: the two sides read different values\n");
        SetClock(nullptr);
        return 1;
    }
    // This is taken after the two checking runs, so their pauses stay out of the total printed at
    // the end.
    const std::int64_t sleptBefore = clock->SleptMs();
    bench::PrintRunsFigure("bench_dlscrape: a scraping script (find, extract, returnsymbol) over a 500-symbol page",
                           ours, "string searches cutting the same values from the same fetched page", baseline,
                           kSymbols, "symbols");
    std::printf("bench_dlscrape: pauses left out of the script runs: %lld ms\n",
                static_cast<long long>(clock->SleptMs() - sleptBefore));
    SetClock(nullptr);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_dlscrape: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
