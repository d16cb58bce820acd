#include "records/fsv_SLFrec.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "finops/JobSubmitter.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"
#include "records/fsv_SLFrec_util.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"

namespace qv {

namespace {

constexpr std::uint8_t kScSecTypes = 21;
constexpr std::uint8_t kScPrices = 23;
constexpr std::uint8_t kScFinancials = 25;
constexpr int kScLastSlfField = 88;

// A job line the job server still reads (the submitter's own maximum).
constexpr std::size_t kScMaxJobLine = TAutoServiceSubmit::kMaxLineLength;

// The security-type code columns in the order they are tried, with the category each is filed under.
// A currency's type rows are category 7, as everywhere else the currency's type is looked up.
struct ScTypeCode {
    int slfFld;
    std::uint8_t category;
};
constexpr ScTypeCode kScTypeCodes[] = {{slff::SecType, 0},   {slff::Group, 1},     {slff::SecClass, 2},
                                       {slff::SecStyle, 3},  {slff::SecRegion, 4}, {slff::Currency, 7}};

// The columns a security takes from its security-type row.
struct ScTypeDefault {
    int slfFld;
    const char* sltColumn;
};
constexpr ScTypeDefault kScTypeDefaults[] = {
    {slff::TaxLotMethod, "SLT_TaxLotMethod"},     {slff::MarginFactor, "SLT_MarginFactor"},
    {slff::MgmtFeeFactor, "SLT_FeeFactor"},       {slff::PriceFactor, "SLT_PriceFactor"},
    {slff::VolumeDivisor, "SLT_VolumeDivisor"},   {slff::FedTaxFactor, "SLT_FedTaxFactor"},
    {slff::LocalTaxFactor, "SLT_LocalTaxFactor"}, {slff::TaxWithHFactor, "SLT_TaxWithHFactor"},
    {slff::BenchmarkIndex, "SLT_BenchmarkIndex"}, {slff::AccrualMethod, "SLT_AccrualMethod"}};

const char* ScTypeColumnOf(int slfFld) {
    for (const ScTypeDefault& d : kScTypeDefaults)
        if (d.slfFld == slfFld) return d.sltColumn;
    return nullptr;
}

constexpr ByteSet kScScheduleFlds{slff::ExDivDates, slff::PaymentDates, slff::PaymentRate};
constexpr ByteSet kScOptionFlds{slff::Optiontype, slff::OptionExpireDate, slff::OptionContractPrice};

// Without TFld, which turns a null Boolean into False.
bool ScIsNull(TADOrec& rec, int fld) {
    const Field* f = rec.FindField(FieldNameById(rec.Rectype, fld));
    return !f || f->IsNull();
}

double ScDouble(TADOrec& rec, int fld) { return rec.TFindField(fld) ? rec.TFldValue(fld).AsDouble() : 0.0; }

TDateTime ScDate(TADOrec& rec, int fld) { return rec.TFindField(fld) ? slfrec::Day(rec, fld) : 0.0; }

// The columns of a history table that the source marking and the price repair read and write.
struct ScHistTable {
    std::uint8_t rectype;
    const char* date;
    const char* source;
    const char* symbol;
};
constexpr ScHistTable kScHistTables[] = {{kScPrices, "SPH_Date", "SPH_DataSource", "SPH_Symbol"},
                                         {kScFinancials, "SFH_Date", "SFH_DataSource", "SFH_Symbol"},
                                         {sdhf::kRecType, "SDH_Date", "SDH_DataSource", "SDH_Symbol"}};

// The symbols of a pass in job lines: as few lines as the longest line the job server reads allows.
std::vector<StringList> ScLookupBatches(const std::vector<std::string>& symbols, std::size_t maxLine) {
    std::vector<StringList> batches;
    std::size_t lineLength = 0;
    for (const std::string& symbol : symbols) {
        StringList one;
        one.Add(symbol);
        const std::size_t itemLength = one.CommaText().size();
        if (batches.empty() || (batches.back().Count() > 0 && lineLength + 1 + itemLength > maxLine)) {
            batches.emplace_back();
            lineLength = 0;
        }
        StringList& line = batches.back();
        lineLength += (line.Count() > 0 ? 1 : 0) + itemLength;
        line.Add(symbol);
    }
    return batches;
}

// One row's computed columns; the symbols to look up are gathered over the whole pass.
class ScRowCalc {
public:
    ScRowCalc(TSLFrec& rec, std::vector<std::string>& lookups, std::unordered_set<std::string>& seen)
        : rec_(rec), ops_(FsvOpsOf(rec)), lookups_(lookups), seen_(seen) {}

    void Run(const ByteSet& FldSet) {
        rec_.FsEdit();
        const std::string stored = rec_.TFldValue(slff::Symbol).AsString();
        symbol_ = UpperCase(Trim(stored));
        bool scheduleDone = false;
        bool optionDone = false;
        for (int id = 1; id <= kScLastSlfField; ++id) {
            if (!FldSet.Has(id)) continue;
            if (id == slff::Symbol) {
                if (UpperCase(stored) != stored) rec_.SeTFld(slff::Symbol, Variant(UpperCase(stored)));
            } else if (ScTypeColumnOf(id)) {
                TakeTypeDefault(id);
            } else if (kScScheduleFlds.Has(id)) {
                if (!scheduleDone) RefreshSchedule();
                scheduleDone = true;
            } else if (id == slff::Description) {
                Describe();
            } else if (kScOptionFlds.Has(id)) {
                if (!optionDone) SetOptionType();
                optionDone = true;
            } else if (id == slff::MaturityPrice) {
                if (ScDouble(rec_, slff::MaturityPrice) > 0) RepairBondPriceScale();
            } else if (id == slff::DownLoadType) {
                for (const ScHistTable& t : kScHistTables)
                    rec_.MarkSecHistSourceChanged(symbol_, t.rectype, FieldIdByName(t.rectype, t.date),
                                                  FieldIdByName(t.rectype, t.source),
                                                  FieldIdByName(t.rectype, t.symbol));
            } else if (id == slff::DistribGeneration) {
                if (ScIsNull(rec_, slff::DistribGeneration))
                    rec_.SeTFld(slff::DistribGeneration, Variant(slfrec::kDefaultGeneration));
            }
            // The helpers above post the row they change; the next column edits it again.
            rec_.FsEdit();
        }
        rec_.FsPost();
    }

private:
    // The first code the security has, looked up under its category; once per row.
    TADOrec* TypeRow() {
        if (typeLooked_) return typeRow_ && typeRow_->IsOnRecord() ? typeRow_.get() : nullptr;
        typeLooked_ = true;
        for (const ScTypeCode& c : kScTypeCodes) {
            if (!rec_.TFindField(c.slfFld)) continue;
            const std::string code = Trim(rec_.TFldValue(c.slfFld).AsString());
            if (code.empty()) continue;
            typeRow_ = ops_.GetSLTrec(symbol_, code, c.category, "*");
            break;
        }
        return typeRow_ && typeRow_->IsOnRecord() ? typeRow_.get() : nullptr;
    }

    void TakeTypeDefault(int id) {
        if (!rec_.TFindField(id)) return;
        TADOrec* type = TypeRow();
        const int sltFld = type ? FieldIdByName(kScSecTypes, ScTypeColumnOf(id)) : 0;
        // A value the type leaves empty is no value to copy: the security keeps to the defaults.
        if (!type || sltFld <= 0 || ScIsNull(*type, sltFld)) {
            rec_.SetSLFFieldDefaults(id, true);
            return;
        }
        rec_.SeTFld(id, type->TFldValue(sltFld));
    }

    void RefreshSchedule() {
        const int gen = slfrec::DistribGeneration(rec_);
        if (gen != 1 && gen != 4 && gen != 5) return;
        rec_.SetCtrlBit(slfrec::kBitScheduleKept, false);
        const TTacClassSets& classes = TacClassSets();
        double ttm = 0, forecast = 0;
        std::uint16_t freq = 0;
        TDateTime priorEx = 0, nextPmt = 0;
        rec_.Set12MonSDHstats(Date(), classes.Dividend | classes.Interest, ttm, forecast, freq, priorEx, nextPmt,
                              false);
    }

    void Describe() {
        std::string text = CapitalizeWords(rec_.TFldValue(slff::Description).AsString(), true, false);
        if (!ContainsText(text, "exp:")) {
            const double rate = ScDouble(rec_, slff::PaymentRate);
            const TDateTime maturity = ScDate(rec_, slff::MaturityDate);
            const double strike = ScDouble(rec_, slff::OptionContractPrice);
            const TDateTime expiry = ScDate(rec_, slff::OptionExpireDate);
            const bool bond = maturity > 0 && ScDouble(rec_, slff::MaturityPrice) > 0;
            const bool option = rec_.TFldValue(slff::Optiontype).AsInteger() > 0 && expiry > 0 && strike > 0;
            if (bond && !ContainsText(text, FloatToStr(rate))) {
                text += " @" + FloatToStr(rate) + " Exp:" + FormatUserDate(maturity);
            } else if (option && !ContainsText(text, FloatToStr(strike))) {
                text += " @" + FloatToStr(strike) + " Exp:" + FormatUserDate(expiry);
            } else if (!symbol_.empty() && seen_.insert(symbol_).second) {
                lookups_.push_back(symbol_);
            }
        }
        if (text.empty() && !symbol_.empty()) text = LatestTradeDescription();
        if (text != rec_.TFldValue(slff::Description).AsString()) rec_.SeTFld(slff::Description, Variant(text));
    }

    // The description of the latest trade in the security before today, of any account.
    std::string LatestTradeDescription() {
        TacSet trades = TacClassSets().BuyOrSell;
        trades.Exclude(TacFromCode("ROP")).Exclude(TacFromCode("XOP"));
        const TDateTime today = Date();
        auto trade = ops_.GetLatestPriorPTRrec("*", today, symbol_, trades, false, "PTR_Symbol,PTR_Description");
        // Without an earlier trade the record set holds the trades of today: those do not count.
        if (!trade || !trade->IsOnRecord() || std::floor(trade->TFldValue(ptrf::Date).AsDate()) >= today) return {};
        if (!SameText(Trim(trade->TFldValue(ptrf::Symbol).AsString()), symbol_)) return {};
        return trade->TFldValue(ptrf::Description).AsString();
    }

    // The kind the symbol's text names; a kind its text cannot show (a contract for difference, a
    // future ...) stays as entered.
    void SetOptionType() {
        int kind = rec_.TFldValue(slff::Optiontype).AsInteger();
        if (kind > 6 || kind < 0) kind = 0;
        if (const TOptionsType fromSymbol = GetOptionSymbolType(symbol_); fromSymbol != opt_NotOption)
            kind = static_cast<int>(fromSymbol);
        if (ScIsNull(rec_, slff::Optiontype) || kind != rec_.TFldValue(slff::Optiontype).AsInteger())
            rec_.SeTFld(slff::Optiontype, Variant(kind));
    }

    // Old prices quoted per unit beside newer ones per 100 of face (or the reverse) are brought onto
    // the scale of the newest price, walking back from it.
    void RepairBondPriceScale() {
        static const int dateFld = FieldIdByName(kScPrices, "SPH_Date");
        static const int closeFld = FieldIdByName(kScPrices, "SPH_Close");
        const std::string select = std::string(SequenceFieldName(kScPrices)) + ",SPH_Date,SPH_Close";
        auto prices = ops_.GetSPHrecsForDateRange(symbol_, 0, Date(), select);
        if (!prices || !prices->IsOnRecord()) return;
        struct Row {
            Bookmark bm;
            TDateTime date;
        };
        std::vector<Row> rows;
        for (prices->FsFirst(); !prices->Eof(); prices->Next())
            rows.push_back({prices->GetBookmark(), prices->TFldValue(dateFld).AsDate()});
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date > b.date; });
        constexpr double kTiny = 0.0001;
        double prev = 0;
        bool changed = false;
        for (const Row& row : rows) {
            prices->GotoBookmark(row.bm);
            const double close = prices->TFldValue(closeFld).AsDouble();
            // A day without a price says nothing of the scale.
            if (!(close > kTiny)) continue;
            if (prev <= 0) {
                prev = close;
                continue;
            }
            double mult = 1;
            if (prev / close > 80) mult = 100;
            else if (close / prev > 80) mult = 0.01;
            const double repaired = close * mult;
            if (mult != 1) {
                prices->SeTFld(closeFld, Variant(repaired));
                changed = true;
            }
            prev = repaired;
        }
        if (changed) prices->UpdateBatch(arAll);
    }

    TSLFrec& rec_;
    TFsvOps& ops_;
    std::vector<std::string>& lookups_;
    std::unordered_set<std::string>& seen_;
    std::string symbol_;
    bool typeLooked_ = false;
    std::unique_ptr<TADOrec> typeRow_;
};

}  // namespace

void TSLFrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!IsOnRecord()) return;
    std::vector<std::string> lookups;
    std::unordered_set<std::string> seen;
    ForEachRecRow(*this, DoAllRecs, [&] { ScRowCalc(*this, lookups, seen).Run(FldSet); });
    UpdateBatch(DoAllRecs ? arAll : arCurrent);

    // One look-up for the pass; a list too long for one job line goes in as few jobs as it needs.
    for (const StringList& batch : ScLookupBatches(lookups, kScMaxJobLine)) {
        const TAutoSubmitResult result = CreateJobSubmitter()->SubmitSymbolLookupJob(batch, false);
        if (result != TAutoSubmitResult::Done)
            FsvOpsOf(*this).Progress(AutoSubmitFailureText(
                "The symbol look-up for " + std::to_string(batch.Count()) + " securities", result));
    }
}

void TSLFrec::SetSLFFieldDefaults(int FldId, bool Force) {
    if (!IsOnRecord()) return;
    FsEdit();
    const bool bond = ScDate(*this, slff::MaturityDate) > 0;
    const auto setDefault = [&](int id) {
        if (!TFindField(id) || (!Force && !ScIsNull(*this, id))) return;
        switch (id) {
            case slff::TaxLotMethod:
            case slff::AccrualMethod: SeTFld(id, Variant(0)); break;
            case slff::MarginFactor:
            case slff::MgmtFeeFactor:
            case slff::VolumeDivisor:
            case slff::FedTaxFactor:
            case slff::LocalTaxFactor: SeTFld(id, Variant(1.0)); break;
            case slff::PriceFactor: SeTFld(id, Variant(bond ? 0.01 : 1.0)); break;
            case slff::TaxWithHFactor: SeTFld(id, Variant(0.0)); break;
            case slff::MaturityPrice:
                if (bond) {
                    SeTFld(id, Variant(100.0));
                    if (TFindField(slff::PriceFactor)) SeTFld(slff::PriceFactor, Variant(0.01));
                }
                break;
            case slff::ApprovalStatus: SeTFld(id, Variant(true)); break;
            case slff::DistribGeneration: SeTFld(id, Variant(slfrec::kDefaultGeneration)); break;
            default: break;
        }
    };
    if (FldId > 0) {
        setDefault(FldId);
    } else {
        for (int id = 1; id <= kScLastSlfField; ++id) setDefault(id);
    }
    FsPost();
}

void TSLFrec::MarkSecHistSourceChanged(std::string_view Symbol, std::uint8_t HistRecType, int DateFldId,
                                       int SourceFldId, int SymbolFldId) {
    const std::string source(FieldNameById(HistRecType, SourceFldId));
    const std::string sequence(SequenceFieldName(HistRecType));
    if (source.empty() || sequence.empty()) return;
    auto rows = FsvOpsOf(*this).GetSecHistRecsForDates(HistRecType, DateFldId, SymbolFldId, Symbol, 2, Date(),
                                                       sequence + "," + source);
    if (!rows || !rows->IsOnRecord()) return;
    bool changed = false;
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        // A manual "#" or an empty source stays; a named source is marked as changed.
        if (Utf8Length(Trim(rows->TFldValue(SourceFldId).AsString())) <= 1) continue;
        rows->SeTFld(SourceFldId, Variant("~"));
        changed = true;
    }
    if (changed) rows->UpdateBatch(arAll);
}

}  // namespace qv
