// Exchange-rate series per currency pair, the forecast income of a holding and the fee macros of
// user texts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/QVUtils_text.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ADTrec.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_Procs.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv {

namespace rbfx {

// Closes at or below this are never divided by.
constexpr double kMinClose = 0.00001;
constexpr const char* kRateSelect = "SPH_Symbol,SPH_Date,SPH_Close";
constexpr const char* kCloseSelect = "SPH_Date,SPH_Close";

// Whole days and closes of a price-history record set, in date order; the set ends where it began.
std::vector<std::pair<TDateTime, double>> ReadDays(TADOrec* rows) {
    std::vector<std::pair<TDateTime, double>> out;
    if (!rows || !rows->IsOnRecord()) return out;
    const Bookmark at = rows->GetBookmark();
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
        out.emplace_back(DateOf(rows->TFldValue(sphf::Date).AsDate()), rows->TFldValue(sphf::Close).AsDouble());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (rows->BookmarkValid(at)) rows->GotoBookmark(at);
    return out;
}

// The close of the latest row on or before Day (whole days), false when none is.
bool CloseOnOrBefore(const std::vector<std::pair<TDateTime, double>>& days, TDateTime Day, double& Close) {
    auto it = std::upper_bound(days.begin(), days.end(), Day,
                               [](TDateTime d, const std::pair<TDateTime, double>& row) { return d < row.first; });
    if (it == days.begin()) return false;
    Close = std::prev(it)->second;
    return true;
}

// The stored close of Symbol dated on or before ADate's day. With nothing before, the facade's read
// answers the following day's rows, so the date is checked.
bool StoredCloseOnOrBefore(TFsvOps& ops, const std::string& Symbol, TDateTime ADate, double& Close) {
    const TDateTime day = DateOf(ADate);
    auto row = ops.GetLatestSecHistRecToDate(sphf::kRecType, Symbol, day, kCloseSelect, TacSet{});
    if (!row || !row->IsOnRecord()) return false;
    if (DateOf(row->TFldValue(sphf::Date).AsDate()) > day) return false;
    Close = row->TFldValue(sphf::Close).AsDouble();
    return true;
}

// ADTrecs may be a plain record set rather than account records: the same fallback as theirs.
std::string BaseCurrencyOf(TADOrec& adt, TFsvOps* ops) {
    if (auto* rec = dynamic_cast<TADTrec*>(&adt)) return Trim(rec->GetBaseCurrency());
    std::string base = adt.TFindField(adtf::BaseCurrency) ? Trim(adt.TFldValue(adtf::BaseCurrency).AsString()) : "";
    if (base.empty() && ops) base = Trim(ops->FSUserPrefs().BaseCurrency);
    return base;
}

// Payment dates of the grid through First (every Interval months) after PrdStart and not after
// PrdEnd nor after Maturity (0: none). The grid is walked back first: the facade's applicable date is
// the latest one on or before the period's end, which may lie inside the period.
int CountPayments(TDateTime First, int Interval, TDateTime PrdStart, TDateTime PrdEnd, TDateTime Maturity) {
    if (First <= 0 || Interval < 1) return 0;
    // Every grid date from the anchor itself: stepping one date from the last would carry a clipped
    // day (30 Mar back to 29 Feb) on as a month end.
    const auto at = [&](int k) {
        return k < 0 ? DecMonthsKeepMonthEnd(-k * Interval, First) : IncMonthsKeepMonthEnd(k * Interval, First);
    };
    int k = 0;
    while (at(k - 1) > PrdStart) --k;
    int count = 0;
    for (TDateTime d = at(k); d <= PrdEnd; d = at(++k))
        if (d > PrdStart && (Maturity <= 0 || d <= Maturity)) ++count;
    return count;
}

// The cost of Wanted units of the account's holding at ADate: the latest valuation's positions on or
// before the day, else the latest purchase or receipt; scaled to Wanted.
double CostOfQuantityAt(TFsvOps& ops, const std::string& AcctNum, const std::string& Symbol, double Wanted,
                        TDateTime ADate) {
    const TDateTime nextDay = DateOf(ADate) + 1;
    double cost = 0, qty = 0;
    if (auto ppo = ops.GetLatestPPOrecsPriorToDate(AcctNum, nextDay, Symbol, "PPO_Date,PPO_Cost,PPO_Position")) {
        for (ppo->FsFirst(); !ppo->EoforEmpty(); ppo->Next()) {
            if (DateOf(ppo->TFldValue(ppof::Date).AsDate()) >= nextDay) continue;
            cost += ppo->TFldValue(ppof::Cost).AsDouble();
            qty += ppo->TFldValue(ppof::Position).AsDouble();
        }
    }
    if (qty == 0) {
        cost = 0;
        auto ptr = ops.GetLatestPriorPTRrec(AcctNum, nextDay, Symbol, TacSetOf({"BUY", "RCV", "BYD"}), false,
                                            "PTR_Date,PTR_AuxBase,PTR_Amount,PTR_Quantity");
        if (ptr && ptr->IsOnRecord() && DateOf(ptr->TFldValue(ptrf::Date).AsDate()) < nextDay) {
            cost = ptr->TFldValue(ptrf::AuxBase).AsDouble();
            if (cost == 0) cost = -ptr->TFldValue(ptrf::Amount).AsDouble();
            qty = ptr->TFldValue(ptrf::Quantity).AsDouble();
        }
    }
    if (qty != Wanted && qty != 0) cost = Currency::FromDouble(cost * Wanted / qty).ToDouble();
    return cost;
}

struct FeeSums {
    Currency FeeBasis, ServiceCharges, MgmtFee, TotalFees;
    int BillingDays = 0;
    std::string BillingPeriod;
};

}  // namespace rbfx

struct TBaseReport::TFXStoredCloses {
    std::map<std::pair<std::string, TDateTime>, std::optional<double>> Closes;
};

TBaseReport::TFXSeries::TFXSeries(std::unique_ptr<TADOrec> ARows) : Rows(std::move(ARows)) {}
TBaseReport::TFXSeries::~TFXSeries() = default;

void TBaseReport::BuildFXList(TDateTime StartDate, TDateTime EndDate) {
    WriteToReportLog("BuildFXList " + FormatUserDate(StartDate) + "-" + FormatUserDate(EndDate));
    std::string currencies = GetSpecialOptionValue("ces_RptCurrencies").AsString();
    if (const auto comma = currencies.find(','); comma != std::string::npos) currencies.resize(comma);
    RptCurrency = Utf8Truncate(Trim(currencies), CurrencyStr::MaxChars);
    WriteToReportLog("RptCurrency=" + RptCurrency);

    if (!FXList) {
        FXList = std::make_unique<TQVStrObjList>();
        FXList->SetSorted(true);
        FXList->SetDuplicates(dupIgnore);
    }
    FXList->Clear();
    FXStoredCloses.reset();
    if (RptCurrency.empty()) WriteToReportLog("Missing Report Currency!");
    if (!ADTrecs || !FsvOps) {
        WriteToReportLog("BuildFXList done");
        return;
    }
    const Bookmark at = ADTrecs->GetBookmark();
    ADTrecs->FsFirst();
    if (!RptCurrency.empty()) {
        const TDateTime firstDay = DateOf(StartDate);
        const TDateTime lastDay = DateOf(GetRptEndDate());
        for (; !ADTrecs->EoforEmpty(); ADTrecs->Next()) {
            const std::string base = rbfx::BaseCurrencyOf(*ADTrecs, FsvOps.get());
            if (base.empty()) {
                WriteToReportLog("Account=" + Trim(ADTrecs->TFldValue(adtf::ClientAccountNumber).AsString()) +
                                 " Missing Base Currency!");
                continue;
            }
            if (SameText(base, RptCurrency)) continue;
            const std::string pair = base + ">" + RptCurrency;
            if (FXList->IndexOf(pair) >= 0) continue;
            auto rows = FsvOps->GetSPHrecsForDateRange(pair, StartDate, EndDate, rbfx::kRateSelect);
            if (!rows) continue;
            if (rows->IsOnRecord()) {
                FXList->AddObject(pair, new TFXSeries(std::move(rows)));
                continue;
            }
            // No stored rates for the pair: a daily series from each currency's own closes, kept in
            // memory only (a stored pair symbol would join the price downloads).
            const auto bh = rbfx::ReadDays(FsvOps->GetSPHrecsForDateRange(base, StartDate, EndDate, rbfx::kCloseSelect).get());
            const auto rh =
                rbfx::ReadDays(FsvOps->GetSPHrecsForDateRange(RptCurrency, StartDate, EndDate, rbfx::kCloseSelect).get());
            double bclose = bh.empty() ? 1.0 : bh.front().second;
            double rclose = rh.empty() ? 1.0 : rh.front().second;
            std::size_t bi = 0, ri = 0;
            for (TDateTime d = firstDay; d <= lastDay; d += 1) {
                for (; bi < bh.size() && bh[bi].first <= d; ++bi) bclose = bh[bi].second;
                for (; ri < rh.size() && rh[ri].first <= d; ++ri) rclose = rh[ri].second;
                if (bclose <= rbfx::kMinClose || rclose <= rbfx::kMinClose) continue;
                rows->FsAppend();
                rows->SeTFld(sphf::Symbol, pair);
                rows->SeTFld(sphf::Date, Variant::FromDate(d));
                rows->SeTFld(sphf::Close, rclose / bclose);
                rows->Post();
            }
            rows->FsFirst();
            FXList->AddObject(pair, new TFXSeries(std::move(rows)));
        }
    }
    if (ADTrecs->BookmarkValid(at)) ADTrecs->GotoBookmark(at);
    WriteToReportLog("BuildFXList done");
}

bool TBaseReport::StoredFXCloseOnOrBefore(const std::string& Symbol, TDateTime Day, double& Close) {
    // Asked per row and date: each symbol and day is read once a run.
    if (!FXStoredCloses) FXStoredCloses = std::make_shared<TFXStoredCloses>();
    auto& closes = FXStoredCloses->Closes;
    const auto key = std::make_pair(Symbol, DateOf(Day));
    auto it = closes.find(key);
    if (it == closes.end()) {
        double close = 0;
        const bool found = rbfx::StoredCloseOnOrBefore(*FsvOps, Symbol, Day, close);
        it = closes.emplace(key, found ? std::optional<double>(close) : std::nullopt).first;
    }
    if (!it->second) return false;
    Close = *it->second;
    return true;
}

double TBaseReport::GetFXforDate(const std::string& FXsymbol, TDateTime ADate) {
    if (!FXList || FXsymbol.empty()) return 1.0;
    const TDateTime day = DateOf(ADate);
    const auto gt = FXsymbol.find('>');
    const std::string base = gt == std::string::npos ? std::string() : Trim(FXsymbol.substr(0, gt));
    const std::string target =
        gt == std::string::npos ? std::string() : Trim(Utf8Truncate(FXsymbol.substr(gt + 1), CurrencyStr::MaxChars));
    // A currency into itself: the fallbacks below could only answer 1 too.
    if (!base.empty() && SameText(base, target)) return 1.0;
    double rate = 0;
    if (const int i = FXList->IndexOf(FXsymbol); i >= 0) {
        if (auto* series = FXList->ObjectAs<TFXSeries>(i); series && series->Rows) {
            const int count = series->Rows->RecordCount();
            if (series->DaysOfCount != count) {
                series->Days = rbfx::ReadDays(series->Rows.get());
                series->DaysOfCount = count;
            }
            if (rbfx::CloseOnOrBefore(series->Days, day, rate)) return rate;
        }
    }
    // Before the series (or without one): the stored closes.
    if (!FsvOps) return 1.0;
    if (StoredFXCloseOnOrBefore(FXsymbol, day, rate)) return rate;
    if (base.empty() || target.empty()) return 1.0;
    double bclose = 0, tclose = 0;
    if (!StoredFXCloseOnOrBefore(base, day, bclose) || !StoredFXCloseOnOrBefore(target, day, tclose) ||
        bclose <= rbfx::kMinClose)
        return 1.0;
    return tclose / bclose;
}

Currency TBaseReport::GetFCPaymentForPeriod(const std::string& AcctNum, const std::string& Symbol, int PrdNum,
                                            int MonthsPerPrd, TDivIntLookUp DivIntLookup, double EndshrQty,
                                            TADOrec* SLFrec, bool IncludeMaturities, TDateTime& PrdEndDate,
                                            bool UsePayDatePrd) {
    TDateTime prdStart = 0;
    GetPeriodStartEndDates(DateOf(EndOfTheMonth(GetRptEndDate())), PrdNum, MonthsPerPrd, prdStart, PrdEndDate);
    if (!FsvOps) return Currency();
    const bool hasSlf = SLFrec && SLFrec->IsOnRecord();
    // A security without a price factor counts units one for one.
    double priceFactor = hasSlf ? SLFrec->TFldValue(slff::PriceFactor).AsDouble() : 1.0;
    if (priceFactor <= 0) priceFactor = 1.0;
    const TDateTime maturity = hasSlf ? SLFrec->TFldValue(slff::MaturityDate).AsDate() : 0;

    std::uint16_t freq = 0;
    TDateTime latestDate = 0, exDate = 0, pmtDate = 0;
    double ratePerYr = 0, ratePerShr = 0;
    FsvOps->GetDivIntRate(AcctNum, Symbol, PrdEndDate, DivIntLookup, freq, latestDate, exDate, pmtDate, ratePerYr,
                          ratePerShr, true);
    // Without a frequency nothing is forecast.
    const int interval = freq >= 1 ? 12 / freq : 0;
    int count = 0;
    if (UsePayDatePrd && pmtDate > 0) count = rbfx::CountPayments(pmtDate, interval, prdStart, PrdEndDate, maturity);
    else if (exDate > 0) count = rbfx::CountPayments(exDate, interval, prdStart, PrdEndDate, maturity);

    double income = 0;
    if (count > 0) income = RoundVariantTo(count * ratePerShr * EndshrQty * priceFactor, 2);
    if (EndshrQty != 0 && hasSlf && maturity > 0 && maturity > prdStart && maturity <= PrdEndDate) {
        const double maturityPrice = SLFrec->TFldValue(slff::MaturityPrice).AsDouble();
        if (IncludeMaturities) {
            income += EndshrQty * maturityPrice * priceFactor;
        } else if (SLFrec->TFldValue(slff::IncomeType).AsInteger() == 2 &&
                   SLFrec->TFldValue(slff::ValueMethod).AsInteger() == 5) {
            income = maturityPrice * priceFactor * EndshrQty -
                     rbfx::CostOfQuantityAt(*FsvOps, AcctNum, Symbol, EndshrQty, maturity);
        }
        income = RoundVariantTo(income, 2);
    }
    return Currency::FromDouble(income);
}

std::string TBaseReport::ExpandFeeMacros(const std::string& Text) {
    if (!ContainsText(Text, "rf_MgmtFee") && !ContainsText(Text, "rf_DebitAmount") &&
        !ContainsText(Text, "rf_TotalFees"))
        return Text;

    StringList accounts;
    accounts.SetCommaText(GetRptQuotedAcctList());
    for (int i = 0; i < accounts.Count(); ++i) accounts.Put(i, Trim(UnquoteText(accounts[i])));

    rbfx::FeeSums sums;
    if (accounts.Count() > 0) {
        TMgmtFeeListArgs args;
        args.FsvOps = FsvOps.get();
        args.FromDate = GetRptStartDate();
        args.ToDate = GetRptEndDate();
        args.MiscCustomSpecs = MiscCustomSpecs;
        std::unique_ptr<TMgmtFeeList> fees;
        try {
            fees = CreateMgmtFeeList(std::move(args));
            int feeMethod = 0;
            const std::string group = fees->GetRelevFeeAccts(accounts[0], GetRptStartDate(), GetRptEndDate(), feeMethod);
            fees->AddToListForAccounts(group, TGenerateRecords::No_Records, false);
        } catch (const std::exception& e) {
            WriteToReportLog("The fee macros of a user text were left as written: " + std::string(e.what()) +
                             ". Check the fee schedule of account " + accounts[0] + ".");
            return Text;
        }
        int mostDays = -1;
        for (int i = 0; i < fees->Count(); ++i) {
            const TFeeObj& fee = fees->Item(i);
            if (accounts.IndexOf(Trim(fee.AcctNum)) < 0) continue;
            sums.FeeBasis += fee.FeeBasis;
            sums.ServiceCharges += fee.ServiceCharges;
            sums.MgmtFee += fee.MgmtFee;
            sums.TotalFees += fee.TotalFees;
            if (fee.BillingDays > mostDays) {
                mostDays = fee.BillingDays;
                sums.BillingPeriod = fee.BillingPeriod;
            }
        }
        sums.BillingDays = std::max(mostDays, 0);
    }

    // "rf_MgmtFees" goes first and whole: "rf_MgmtFee" inside it would leave a stray "s".
    std::string result = ReplaceTokenText(Text, "rf_MgmtFees", CurrToStr(sums.MgmtFee), "");
    result = ReplaceTokenText(result, "rf_FeeBasis", CurrToStr(sums.FeeBasis), "");
    result = ReplaceTokenText(result, "rf_ServiceCharges", CurrToStr(sums.ServiceCharges), "");
    result = ReplaceTokenText(result, "rf_MgmtFee", CurrToStr(sums.MgmtFee), "");
    result = ReplaceTokenText(result, "rf_TotalFees", CurrToStr(sums.TotalFees), "");
    result = ReplaceTokenText(result, "rf_BillingPeriod", sums.BillingPeriod, "");
    result = ReplaceTokenText(result, "rf_BillingDays", std::to_string(sums.BillingDays), "");
    return result;
}

}  // namespace qv
