// Intraday prices of the working object's symbols: the download request to the service's own job
// server, the choice of each symbol's price and prior close from the fresh price history, the
// benchmark estimate of a mutual fund, the distribution adjustment of a prior close, and the option
// look-up of a long symbol.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "finops/FsvIntraDay.h"
#include "finops/FsvOpsWhere.h"
#include "finops/JobSubmitter.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SPHfields.h"
#include "service/AuJobSub.h"

namespace qv {

namespace {

// Asked for when no held symbol needs a price, so that the download still runs.
constexpr std::string_view kIdbLastResortSymbol = "VOO";
// Gives each download job time to write its rows before the history is read.
constexpr std::int64_t kIdbPausePerSymbolMs = 50;
constexpr std::size_t kIdbSourceChars = 4;
constexpr std::size_t kIdbLongSymbolChars = 30;
constexpr std::size_t kIdbMinOptionSymbolChars = 10;
constexpr std::int32_t kIdbNoDownloadType = 2;
constexpr double kIdbMinBenchPrev = 0.01;
constexpr double kIdbMinBenchNow = 0.001;
constexpr double kIdbSplitTolerance = 0.00001;
constexpr std::string_view kIdbPriorCloseSource = "Prev";

// Distributions taken off a prior close as their amount per share, and splits taken as a share of it.
constexpr TacNum kIdbAmountTacs[] = {16, 20, 23, 34, 105};  // DV+ CGD SGD DST RCD
constexpr TacNum kIdbSplitTacs[] = {29, 30};                // SP+ SP-

constexpr std::string_view kIdbSphSelect = "SPH_Symbol,SPH_Date,SPH_Time,SPH_DataSource,SPH_Close";

// One price-history row as the price choice reads it.
struct IdbPriceRow {
    TDateTime day = 0;   // whole day
    TDateTime time = 0;  // the day plus the row's time of day
    double close = 0;
    std::string source;
};
// Per upper-cased symbol, in date order.
using IdbRowsBySymbol = std::map<std::string, std::vector<IdbPriceRow>>;

std::string IdbKey(std::string_view symbol) { return UpperCase(Trim(symbol)); }

// One pass over the rows read: the choice then looks each symbol up instead of filtering the set.
IdbRowsBySymbol IdbGroupRows(TADOrec* rows) {
    IdbRowsBySymbol out;
    if (!rows) return out;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
        IdbPriceRow row;
        row.day = DateOf(rows->TFldValue(sphf::Date).AsDate());
        row.time = row.day + std::fabs(TimeOf(rows->TFldValue(sphf::Time).AsDate()));
        row.close = rows->TFldValue(sphf::Close).AsDouble();
        row.source = Trim(rows->TFldValue(sphf::DataSource).AsString());
        out[IdbKey(rows->TFldValue(sphf::Symbol).AsString())].push_back(std::move(row));
    }
    for (auto& [symbol, list] : out)
        std::stable_sort(list.begin(), list.end(),
                         [](const IdbPriceRow& a, const IdbPriceRow& b) { return a.day < b.day; });
    return out;
}

const std::vector<IdbPriceRow>* IdbRowsOf(const IdbRowsBySymbol& rows, std::string_view symbol) {
    const auto it = rows.find(IdbKey(symbol));
    return it == rows.end() || it->second.empty() ? nullptr : &it->second;
}

std::string IdbSource(std::string_view source) { return Utf8Truncate(Trim(source), kIdbSourceChars); }

std::string IdbBenchmarkOf(TFsvOps& ops, std::string_view fund) {
    return Trim(ops.GetSLFData(fund, static_cast<std::uint8_t>(slff::BenchmarkIndex)).AsString());
}

// The benchmark must be downloaded with the fund: its security row is added when missing and a row
// marked "no download" is made downloadable and active.
void IdbMakeDownloadable(TFsvOps& ops, const std::string& benchmark) {
    auto security = ops.GetSLFrec(benchmark, "SLF_Symbol,SLF_DownLoadType,SLF_ApprovalStatus", true, true);
    if (!security || !security->IsOnRecord()) return;
    if (security->TFldValue(slff::DownLoadType).AsInteger() != kIdbNoDownloadType) return;
    security->FsEdit();
    security->SeTFld(slff::DownLoadType, Variant(0));
    security->SeTFld(slff::ApprovalStatus, Variant(true));
    security->FsPost();
    security->UpdateBatch(arAll);
}

// The listed symbols once each: every held symbol that is not cash and a mutual fund's benchmark.
StringList IdbDownloadList(TFsvOps& ops, const TQVStrObjList& prices) {
    StringList list;
    const auto addOnce = [&list](const std::string& symbol) {
        if (list.IndexOf(symbol) >= 0) return false;
        list.Add(symbol);
        return true;
    };
    for (int i = 0; i < prices.Count(); ++i) {
        const std::string symbol = Trim(prices[i]);
        if (IsIntraDayCashSymbol(symbol)) continue;
        addOnce(symbol);
        if (!IsMutualFundSymbol(symbol)) continue;
        const std::string benchmark = IdbBenchmarkOf(ops, symbol);
        if (!benchmark.empty() && addOnce(benchmark)) IdbMakeDownloadable(ops, benchmark);
    }
    if (list.Count() == 0) list.Add(std::string(kIdbLastResortSymbol));
    return list;
}

}  // namespace

bool IsIntraDayCashSymbol(std::string_view Symbol) {
    return IsCashPlaceholder(Symbol) || IsCashSymbol(Symbol, "", "");
}

bool TFsvOps::RefreshSymbPriceList(TFsvIntraDayObj& IntraDayObj, TDateTime& LatestDT, TDateTime PriorMarketDate,
                                   TDateTime MarketDate) {
    TQVStrObjList& prices = IntraDayObj.SymbPriceList;
    const TDateTime now = Now();
    // The interval is a number of hours (0.25 before the cut-off, 1/6 after), compared with the hours
    // passed: prices are refreshed at most every 15 minutes, every 10 after the cut-off.
    const double refreshHours = PriceRefreshInterval(kMarketCloseTimeText, MarketUTCOffsetHours);
    if ((now - IntraDayObj.PriorDnLoadDT) * 24 < refreshHours) return false;

    Progress("RefreshSymbPriceList, for " + std::to_string(prices.Count()) + " symbols at " +
             FormatDateTime("hh:mm:ss", now));
    for (int i = 0; i < prices.Count(); ++i)
        if (!prices.Objects(i)) prices.PutObject(i, std::make_unique<TIntraDayPriceObj>().release());

    const StringList download = IdbDownloadList(*this, prices);
    const std::string listText = download.CommaText();
    SubmitIntraDayDLJob(download, PriorMarketDate - 2, MarketDate);
    auto rows = GetSPHrecsForList(listText, PriorMarketDate - 1, MarketDate, kIdbSphSelect);
    if (!rows || !rows->IsOnRecord()) return false;

    // Kept as it stands: the rows of the other days nearly always outnumber those of the day before
    // the prior market day, so the window is nearly always widened.
    {
        const TDateTime firstDay = DateOf(PriorMarketDate - 1);
        int onFirstDay = 0, total = 0;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
            ++total;
            if (DateOf(rows->TFldValue(sphf::Date).AsDate()) == firstDay && rows->TFldValue(sphf::Close).AsDouble() > 0)
                ++onFirstDay;
        }
        if (onFirstDay == 0 || onFirstDay < total) {
            PriorMarketDate -= 2;
            rows.reset();
            SubmitIntraDayDLJob(download, PriorMarketDate - 2, MarketDate);
            rows = GetSPHrecsForList(listText, PriorMarketDate - 1, MarketDate, kIdbSphSelect);
        }
    }
    const IdbRowsBySymbol history = IdbGroupRows(rows.get());
    rows.reset();

    const TDateTime marketDay = DateOf(MarketDate);
    bool newer = false;
    for (int i = 0; i < prices.Count(); ++i) {
        const std::string symbol = Trim(prices[i]);
        TIntraDayPriceObj& e = *prices.ObjectAs<TIntraDayPriceObj>(i);
        Progress(symbol);
        e.DataSrc.clear();
        double price = 0;
        TDateTime time = 0;
        std::string source;
        TDateTime priorCloseDay = 0;
        const bool cash = IsIntraDayCashSymbol(symbol);
        const std::vector<IdbPriceRow>* own = cash ? nullptr : IdbRowsOf(history, symbol);
        if (cash) {
            e.IntraDayPrice = 1.0;
            e.PriorClose = 1.0;
        } else if (!own) {
            e.IntraDayPrice = e.PriorClose;
            e.IsStale = true;
        } else if (own->back().day == marketDay) {
            const IdbPriceRow& latest = own->back();
            price = latest.close;
            time = latest.time;
            source = latest.source;
            if (own->size() > 1) {
                const IdbPriceRow& before = (*own)[own->size() - 2];
                e.PriorClose = before.close - GetPriceDividendAdjustment(symbol, MarketDate, before.close);
                e.IntraDayPrice = e.PriorClose;
                e.DataSrc = IdbSource(before.source);
                priorCloseDay = before.day;
            }
        } else {
            price = own->back().close;
            e.PriorClose = price;
            e.IntraDayPrice = price;
        }

        if (price > 0 && time >= marketDay) {
            // The day's price stays in use when it is not newer than the one already taken; only the
            // news depends on its time.
            e.IntraDayPrice = price;
            e.IsStale = false;
            e.DataSrc = IdbSource(source);
            e.IsDLdata = !source.empty();
            if (time > e.PriceDT) {
                e.PriceDT = time;
                newer = true;
            }
        }
        e.IsMissing = e.IntraDayPrice == 0 && e.DataSrc != "#";

        if (!cash && price == 0 && IsMutualFundSymbol(symbol)) {
            if (priorCloseDay > 0 && e.PriorClose > 0) {
                e.IntraDayPrice = e.PriorClose;
                e.DataSrc = std::string(kIdbPriorCloseSource);
                e.PriceDT = priorCloseDay;
                e.IsDLdata = true;
            }
            std::string benchmark;
            TDateTime benchTime = 0;
            const double ratio = SelectIntraDayPrice(symbol, MarketDate, priorCloseDay, benchmark, benchTime);
            if (ratio > 0) {
                e.IntraDayPrice = e.PriorClose * ratio;
                e.PriceDT = benchTime;
                e.DataSrc = IdbSource(benchmark);
            } else {
                e.IntraDayPrice = e.PriorClose;
            }
            if (e.IntraDayPrice == 0) {
                auto prior = GetLatestSecHistRecPriorToDate(rt::SPH, symbol, marketDay, kIdbSphSelect, TacSet{});
                if (FoundBefore(prior.get(), sphf::Date, marketDay)) {
                    const TDateTime day = DateOf(prior->TFldValue(sphf::Date).AsDate());
                    e.IntraDayPrice = prior->TFldValue(sphf::Close).AsDouble();
                    e.PriorClose = e.IntraDayPrice;
                    e.PriceDT = day + std::fabs(TimeOf(prior->TFldValue(sphf::Time).AsDate()));
                    e.DataSrc = IdbSource(prior->TFldValue(sphf::DataSource).AsString());
                    e.IsStale = true;
                    e.IsMissing = e.IntraDayPrice == 0 && e.DataSrc != "#";
                }
            }
        }

        if (newer && DateOf(e.PriceDT) == marketDay && e.PriceDT >= LatestDT) LatestDT = e.PriceDT;
    }

    IntraDayObj.PriorDnLoadDT = Now();
    return newer;
}

double TFsvOps::SelectIntraDayPrice(std::string_view FundSymbol, TDateTime MarketDate, TDateTime PriorDate,
                                    std::string& BenchSymbol, TDateTime& BenchPriceDT) {
    BenchSymbol = IdbBenchmarkOf(*this, FundSymbol);
    BenchPriceDT = 0;
    if (BenchSymbol.empty()) return 0;
    const TDateTime marketDay = DateOf(MarketDate);
    TDateTime priorDay = DateOf(PriorDate);
    if (priorDay <= 0 || priorDay >= marketDay) priorDay = PrevBusinessDay(marketDay - 1);

    auto rows = GetSPHrecsForDateRange(BenchSymbol, priorDay, marketDay, kIdbSphSelect);
    const IdbRowsBySymbol history = IdbGroupRows(rows.get());
    rows.reset();
    const std::vector<IdbPriceRow>* bench = IdbRowsOf(history, BenchSymbol);
    if (!bench || bench->back().day != marketDay) return 0;
    const double now = bench->back().close;
    BenchPriceDT = bench->back().time;
    const double prev = bench->size() > 1 ? (*bench)[bench->size() - 2].close : 0;
    return prev > kIdbMinBenchPrev && now > kIdbMinBenchNow && BenchPriceDT > 0 ? now / prev : 0;
}

std::int32_t TFsvOps::SubmitIntraDayDLJob(const StringList& DnLoadSymbList, TDateTime StartDate, TDateTime EndDate) {
    const TAutoSubmitResult answer = CreateJobSubmitter()->SubmitDLJob(
        DnLoadSymbList, DownloadDataTypeSet{DownloadDataType::dl_Historic, DownloadDataType::dl_Distributions},
        StartDate, EndDate, true);
    // The run goes on with whatever history is there; the line tells why prices may be old.
    if (answer != TAutoSubmitResult::Done)
        Progress("Intraday download job was not submitted: " + AutoSubmitResultText(answer) + ".");
    PauseMs(kIdbPausePerSymbolMs * DnLoadSymbList.Count());
    return ResultCode(answer);
}

double TFsvOps::GetPriceDividendAdjustment(std::string_view Symbol, TDateTime ValDate, double PriorPrc) {
    const TDateTime valDay = PrevBusinessDay(ValDate);
    // The prior close is that of the business day before; what happened after its day, up to the
    // valuation day, is in the day's price but not yet in that close.
    const TDateTime priorCloseDay = PrevBusinessDay(valDay - 1);
    TacSet codes;
    for (TacNum tac : kIdbAmountTacs) codes.Include(tac);
    for (TacNum tac : kIdbSplitTacs) codes.Include(tac);
    // Symbol, date and code selected: the rows come in that order and the last match wins.
    auto rows = GetSDHrecsForDateRange(
        dated::Cut(Trim(Symbol), dated::kSymbolChars), codes, priorCloseDay, valDay,
        "SDH_Symbol,SDH_Date,SDH_DividendCode,SDH_AmountPerShare,SDH_QuantityPerShare");
    if (!rows) return 0;
    double adjustment = 0;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
        const TacNum tac = TacFromCode(Trim(rows->TFldValue(sdhf::DividendCode).AsString()));
        if (std::find(std::begin(kIdbAmountTacs), std::end(kIdbAmountTacs), tac) != std::end(kIdbAmountTacs)) {
            adjustment = rows->TFldValue(sdhf::AmountPerShare).AsDouble();
        } else if (std::find(std::begin(kIdbSplitTacs), std::end(kIdbSplitTacs), tac) != std::end(kIdbSplitTacs)) {
            const double ratio = rows->TFldValue(sdhf::QuantityPerShare).AsDouble() + 1;
            // The close after the split is PriorPrc / ratio: the amount to take off is the rest.
            if (std::fabs(ratio) > kIdbSplitTolerance) adjustment = PriorPrc - PriorPrc / ratio;
        }
    }
    return adjustment;
}

std::int32_t TFsvOps::DownloadDistribs(const StringList& DnLoadSymbList, TDateTime StartDate, TDateTime IntraDayDate) {
    const TAutoSubmitResult answer = CreateJobSubmitter()->SubmitDLJob(
        DnLoadSymbList, DownloadDataTypeSet{DownloadDataType::dl_Distributions}, StartDate - 1, IntraDayDate, true);
    PauseMs(kIdbPausePerSymbolMs * DnLoadSymbList.Count());
    return ResultCode(answer);
}

bool TFsvOps::IsOptionSymbol(std::string_view Symbol, std::string& LongSymbol, TOptionsType& Opttype) {
    const std::string symbol = Trim(Symbol);
    if (Utf8Length(symbol) < kIdbMinOptionSymbolChars) return false;
    auto security = GetSLFrec(symbol, "SLF_Symbol,SLF_LongSymbol,SLF_Optiontype");
    if (!security || !security->IsOnRecord()) return false;
    LongSymbol = Utf8Truncate(Trim(security->TFldValue(slff::LongSymbol).AsString()), kIdbLongSymbolChars);
    Opttype = static_cast<TOptionsType>(security->TFldValue(slff::Optiontype).AsInteger());
    return Opttype == opt_PutOption || Opttype == opt_CallOption;
}

}  // namespace qv
