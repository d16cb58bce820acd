#include "records/fsv_SecSideRecs.h"

#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "platform/db/Dialect.h"
#include "platform/db/FieldType.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace secside_detail {

// Mutual-fund data (no field-id header of its own: these are the only columns recalculated).
constexpr int kSmfSymbol = 1;
constexpr int kSmfDescription = 2;
constexpr int kSmfPriceDate = 4;
constexpr int kSmfLatestPrice = 5;
constexpr int kSmfLastDivDate = 16;
constexpr int kSmfLastDivRate = 17;
constexpr int kSmfLastCalcFld = 116;

constexpr TDateTime kNoRealDate = 2.0;
// The security columns that hold category labels: symbol, CUSIP, type, group, class, style, region,
// currency and tax-lot method.
constexpr int kLastSlfCategFld = slff::TaxLotMethod;

constexpr const char* kSmfSlcColumns = "SLC_Symbol,SLC_LatestPriceDate,SLC_LatestPrice,SLC_LastDivDate,SLC_LastDivRate";

// The price history's close of Day, or OrigPrice when there is none; PriceDate 0 then.
double SecSidePrice(TFsvOps& ops, TDateTime Day, const std::string& Symbol, const Variant& OrigPrice,
                    TDnloadType& DnloadType, TDateTime& PriceDate) {
    std::string source;
    bool intraday = false;
    PriceDate = 0;
    return ops.GetPHMktPrice(Day, Symbol, OrigPrice, true, source, PriceDate, DnloadType, intraday, 0, false, "");
}

// One mutual-fund row's pass; the security's computed row is read once and shared by its steps.
class SmfRowPass {
public:
    SmfRowPass(TSMFrec& rec, TFsvOps& ops, TDnloadType& dnload)
        : rec_(rec), ops_(ops), dnload_(dnload), symbol_(Trim(rec.TFldValue(kSmfSymbol).AsString())) {}

    void Description() {
        auto security = ops_.GetSLFrec(symbol_, "SLF_Symbol,SLF_Description", false);
        if (security && security->IsOnRecord())
            rec_.SeTFld(kSmfDescription, security->TFldValue(slff::Description));
    }

    void Price() {
        TDateTime priceDate = 0;
        const double price = SecSidePrice(ops_, DateOf(TheClock().Now()), symbol_, rec_.TFldValue(kSmfLatestPrice),
                                          dnload_, priceDate);
        if (priceDate > kNoRealDate) {
            rec_.SeTFld(kSmfPriceDate, Variant::FromDate(priceDate));
            rec_.SeTFld(kSmfLatestPrice, Variant(price));
        }
        TADOrec* slc = Computed();
        if (!slc) return;
        if (priceDate > slc->TFldValue(slcf::LatestPriceDate).AsDate() && price > 0) {
            slc->FsEdit();
            slc->SeTFld(slcf::LatestPriceDate, Variant::FromDate(DateOf(priceDate)));
            slc->SeTFld(slcf::LatestPrice, Variant(price));
            slc->FsPost();
            slc->UpdateBatch(arCurrent);
        } else {
            rec_.SeTFld(kSmfPriceDate, slc->TFldValue(slcf::LatestPriceDate));
            rec_.SeTFld(kSmfLatestPrice, slc->TFldValue(slcf::LatestPrice));
        }
    }

    void LastDividend() {
        TADOrec* slc = Computed();
        if (!slc) return;
        rec_.SeTFld(kSmfLastDivDate, slc->TFldValue(slcf::LastDivDate));
        rec_.SeTFld(kSmfLastDivRate, slc->TFldValue(slcf::LastDivRate));
    }

private:
    TADOrec* Computed() {
        if (!slcRead_) {
            slc_ = ops_.GetSLCrec(symbol_, kSmfSlcColumns, false);
            slcRead_ = true;
        }
        return slc_ && slc_->IsOnRecord() ? slc_.get() : nullptr;
    }

    TSMFrec& rec_;
    TFsvOps& ops_;
    TDnloadType& dnload_;
    const std::string symbol_;
    std::unique_ptr<TADOrec> slc_;
    bool slcRead_ = false;
};

// The column a category type's labels are kept in: the first of the security and account columns the
// name can stand for. Both ids 0 when it names none.
struct CategColumn {
    int slf = 0;
    int adt = 0;
};

CategColumn CategColumnOf(const std::string& name) {
    CategColumn c;
    c.slf = FieldIdByName(rt::SLF, "SLF_" + name);
    if (c.slf < 1) c.slf = FieldIdByName(rt::SLF, "SLF_Sec" + name);
    if (c.slf >= 1) return c;
    const auto adt = [&c](const std::string& column) {
        if (c.adt < 1) c.adt = FieldIdByName(rt::ADT, column);
    };
    adt("ADT_" + name);
    adt("ADT_Account" + name);
    if (name.find("Acct_") != std::string::npos) adt("ADT_" + StringReplace(name, "Acct_", "Account", rfReplaceAll));
    if (name.find("AcctUserDef") != std::string::npos)
        adt("ADT_" + StringReplace(name, "AcctUserDef", "UserDefined", rfReplaceAll));
    return c;
}

// Whether any row of the type holds Label in the column, compared as a value of the column's type:
// a number is bound; a text goes to the where-list as one literal with its quotes doubled, so that no
// label can end it or be read as a list.
bool RecordsExistWithValue(TFsvOpsIntf* FsvOps, std::uint8_t RecType, int FldId, const std::string& Label) {
    const TFieldType type = FieldTypeById(RecType, FldId);
    TFsvWhere where(RecType);
    if (IsTextType(type)) {
        if (Label.find('\0') != std::string::npos)
            throw Exception("The category label holds a NUL character; give a label without it.");
        // Bound as an escaped pattern that matches only the label itself, in any case: a label still
        // used in another spelling of its case is in use. Quoted once, since the where-list reads a
        // quoted value as its literal form (a label may itself be in quotes).
        where.AddTyped(FldId, type, " Like ", QuotedStr(Dialect::LikeEscaped(Label)));
    } else {
        where.AddTyped(FldId, type, "=", Label);
    }
    const std::string column(FieldNameById(RecType, FldId));
    auto rows = where.Open(FsvOps, TRecClass::ADOrec, column, true);
    return rows && rows->IsOnRecord();
}

}  // namespace secside_detail

void TSMFrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    using namespace secside_detail;
    if (!IsOnRecord()) return;
    TFsvOps& ops = FsvOpsOf(*this);
    TDnloadType dnload = TDnloadType::DontDnload;
    ForEachRecRow(*this, DoAllRecs, [&] {
        FsEdit();
        SmfRowPass pass(*this, ops, dnload);
        for (int id = 1; id <= kSmfLastCalcFld; ++id) {
            if (!FldSet.Has(id)) continue;
            switch (id) {
                case kSmfDescription: pass.Description(); break;
                case kSmfPriceDate:
                case kSmfLatestPrice: pass.Price(); break;
                case kSmfLastDivDate:
                case kSmfLastDivRate: pass.LastDividend(); break;
                default: break;
            }
        }
        FsPost();
    });
    UpdateBatch(DoAllRecs ? arAll : arCurrent);
}

void TSDHrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    using secside_detail::SecSidePrice;
    if (!IsOnRecord()) return;
    if (FldSet.Has(sdhf::ReinvestPrice)) {
        TFsvOps& ops = FsvOpsOf(*this);
        ForEachRecRow(*this, DoAllRecs, [&] {
            TDnloadType dnload = TDnloadType::DontDnload;
            TDateTime priceDate = 0;
            const double price =
                SecSidePrice(ops, TFldValue(sdhf::Date).AsDate(), Trim(TFldValue(sdhf::Symbol).AsString()),
                             TFldValue(sdhf::ReinvestPrice), dnload, priceDate);
            FsEdit();
            SeTFld(sdhf::ReinvestPrice, Variant(price));
            FsPost();
        });
    }
    UpdateBatch(arAll);
}

bool TSLTrec::IsCategInUse(std::string_view CategTypeName, std::string_view CategLabel) {
    using namespace secside_detail;
    if (CategTypeName.empty() || CategLabel.empty()) return true;
    const CategColumn column = CategColumnOf(std::string(CategTypeName));
    const std::string label(CategLabel);
    if (column.slf >= 1) {
        if (column.slf > kLastSlfCategFld) return true;
        return RecordsExistWithValue(FsvOps, rt::SLF, column.slf, label);
    }
    if (column.adt >= 1) return RecordsExistWithValue(FsvOps, rt::ADT, column.adt, label);
    return true;
}

}  // namespace qv
