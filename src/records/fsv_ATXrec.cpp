// The tax rates in force for a date and security type, and what they give for a transaction code
// and holding period.
#include "records/fsv_ATXrec.h"

#include <string>

#include "finops/TFsvOps.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ATXfields.h"
#include "records/fsv_RecClasses.h"

namespace qv {

namespace {

// AtxSecType cuts both the wanted type and the row's type to this length, so longer types that
// share their first four characters match the same rows.
constexpr std::size_t kAtxSecTypeChars = 4;

// The tax classes of a code, in the order the code is classified.
enum class AtxClass { Gains, Ordinary, Interest, QualDiv, NonQualDiv, NotTaxed };

// The cash withdrawals a tax-deferred account pays tax on.
const TacSet& AtxDeferredWithdrawals() {
    static const TacSet set = TacSetFromCommaText("WDF,DLV,SLW,INW,DVW,CGW,SGW,RCW,DSW,TXW,NQW");
    return set;
}

// The order of the tests matters when a code is in more than one set. Gains win over everything,
// and a non-qualified dividend that is also in the ordinary set stays NonQualDiv, so its dividend
// rate can apply. The sets are built on the first call and kept for later ones.
AtxClass AtxClassOf(TacNum tac) {
    static const TacSet gains = GetRealizedGainTacSet();
    static const TacSet ordinary = GetTaxableTacSet();
    static const TacSet interest = GetInterestTacSet();
    static const TacSet qualified = GetQualifiedDividendTacSet();
    if (gains.Has(tac)) return AtxClass::Gains;
    if (IsTacNonQualDividend(tac)) return AtxClass::NonQualDiv;
    if (ordinary.Has(tac)) return AtxClass::Ordinary;
    if (interest.Has(tac)) return AtxClass::Interest;
    if (qualified.Has(tac)) return AtxClass::QualDiv;
    return AtxClass::NotTaxed;
}

// The security's income type decides over the code's own class; a gain stays a gain.
AtxClass AtxOverriddenClass(AtxClass cls, TIncomeTypes DistribType) {
    // This return comes before the switch, so even inctype_NoTax leaves a gain taxed. The other
    // classes can change either way: a NotTaxed code becomes taxable under inctype_Ordinary, for
    // example.
    if (cls == AtxClass::Gains) return cls;
    switch (DistribType) {
        case TIncomeTypes::inctype_Ordinary: return AtxClass::Ordinary;
        case TIncomeTypes::inctype_Interest: return AtxClass::Interest;
        case TIncomeTypes::inctype_NonQualDiv: return AtxClass::NonQualDiv;
        case TIncomeTypes::inctype_QualDiv:
            // A qualified income type does not upgrade a code that is itself a non-qualified
            // dividend.
            return cls == AtxClass::NonQualDiv ? AtxClass::NonQualDiv : AtxClass::QualDiv;
        case TIncomeTypes::inctype_NoTax: return AtxClass::NotTaxed;
        default: return cls;
    }
}

// The cut comes before the trim, so leading blanks use up places: " STOCK" becomes "STO".
std::string AtxSecType(std::string_view text) { return Trim(Utf8Truncate(text, kAtxSecTypeChars)); }

double AtxRate(TADOrec& rec, int fld) { return rec.TFldValue(fld).AsDouble(); }
int AtxMonths(TADOrec& rec, int fld) { return rec.TFldValue(fld).AsInteger(); }

// A rate column that holds a rate of its own (neither empty nor 0).
bool AtxRateSet(TADOrec& rec, int fld) { return !rec.TFldIsNullorBlank(fld) && AtxRate(rec, fld) != 0; }

// How far the federal, state and local taxes deduct from one another, for the current row.
double AtxCrossDeductionFactor(TADOrec& rec, double FedFactor, double LocFactor) {
    const double fedRate = AtxRate(rec, atxf::OrdFedRate);
    const double stateRate = AtxRate(rec, atxf::OrdStateRate);
    const double localRate = AtxRate(rec, atxf::OrdLocalRate);
    // Percentages become fractions scaled by the caller's factors. With rates 30, 10 and 5 and
    // both factors 1, f, s and l are 0.3, 0.1 and 0.05. Mode 0 then gives 1 - 2 * 0.05 = 0.90,
    // mode 1 gives 1 - 0.08 = 0.92 because only the federal-state pair counts twice, and mode 2
    // gives 1 - 0.01 = 0.99. Any other mode leaves 1.
    const double f = fedRate / 100 * FedFactor;
    const double s = stateRate / 100 * LocFactor;
    const double l = localRate / 100 * LocFactor;
    double factor = 1;
    switch (rec.TFldValue(atxf::CrossDeductions).AsInteger()) {
        case 0: factor = 1 - 2 * (f * s + f * l + s * l); break;
        case 1: factor = 1 - (2 * f * s + f * l + s * l); break;
        case 2: factor = 1 - 2 * (stateRate / 100) * (localRate / 100) * LocFactor; break;
        default: break;
    }
    // A factor of 0 or less would wipe out the tax or turn it negative, so it is dropped and the
    // rate stays unreduced.
    return factor > 0 ? factor : 1;
}

// The share of the factored rate in the full one, for withdrawals of a tax-deferred account.
double AtxBlendedFactor(TADOrec& rec, double FedFactor, double LocFactor) {
    if (FedFactor == 1 && LocFactor == 1) return 1;
    const double fedRate = AtxRate(rec, atxf::OrdFedRate);
    const double stateLocal = AtxRate(rec, atxf::OrdStateRate) + AtxRate(rec, atxf::OrdLocalRate);
    const double total = fedRate + stateLocal;
    // Rates that add up to nothing cannot serve as weights, and dividing by them must be avoided.
    if (!(total > 0)) return LocFactor;
    // The factors are averaged with the rates as weights: federal 30 at factor 1 and state plus
    // local 10 at factor 0.5 give (30 + 5) / 40 = 0.875.
    return (fedRate * FedFactor + stateLocal * LocFactor) / total;
}

// The rate after the keyword in the row's keyword text, when the keyword is there with a number.
bool AtxKeywordRate(TADOrec& rec, std::string_view keyword, double& rate) {
    const std::string text = rec.TFldValue(atxf::NotesKeywords).AsString();
    int error = 0;
    const double value = ParseNumberAfterKeyword(keyword, text, error);
    // On failure the caller's rate is left untouched. A parsed 0 counts as a rate, unlike in
    // AtxRateSet.
    if (error != 0) return false;
    rate = value;
    return true;
}

// The index's stored price on a date (no download); 0 when there is none.
double AtxIndexPrice(TFsvOps& ops, std::string_view symbol, TDateTime date) {
    std::string source;
    TDateTime when = 0;
    TDnloadType dnload = TDnloadType::DontDnload;
    bool intraday = false;
    return ops.GetPHMktPrice(date, symbol, Variant(0.0), true, source, when, dnload, intraday, 0, false, "");
}

}  // namespace

// Moves the cursor to the last matching row dated on or before ObjDate, ignoring the time of day.
// An empty Sectype matches only the general rows, those with a blank or "*" type. Callers read the
// rates from the current row afterwards, so a further call changes what they read.
bool TATXrec::GoToATXrec(TDateTime ObjDate, std::string_view Sectype) {
    if (!IsOnRecord()) return false;
    const std::string wanted = AtxSecType(Sectype);
    const TDateTime day = DateOf(ObjDate);
    Bookmark found;
    for (FsFirst(); !Eof(); Next()) {
        // Stopping at the first later date relies on the rows being in ascending date order.
        if (DateOf(TFldValue(atxf::Date).AsDate()) > day) break;
        const std::string type = AtxSecType(TFldValue(atxf::SecType).AsString());
        // Each match replaces the one before, so the latest row wins even if it is less specific:
        // a "*" row placed after a row for the wanted type takes precedence.
        if (type.empty() || type == "*" || type == wanted) found = GetBookmark();
    }
    if (found.Empty()) {
        // A miss leaves the cursor past the last row, not on a row whose rates do not apply.
        FsLast();
        Next();
        return false;
    }
    GotoBookmark(found);
    return true;
}

// Returns the tax as a fraction, not a percentage, and 0 when nothing is taxed or no row applies.
// HoldPrd is in months. The call moves the record's cursor.
double TATXrec::GetEffectiveTaxRate(TDateTime ObjDate, std::string_view Sectype, TacNum Tac, int HoldPrd,
                                    double FedFactor, double LocFactor, TIncomeTypes DistribType,
                                    bool IsTaxDeferred) {
    if (!IsOnRecord()) return 0;
    if (HoldPrd < 0) HoldPrd = 0;

    // Tax-deferred accounts use the general row alone; security type, holding period and income
    // type play no part.
    if (IsTaxDeferred) {
        if (!AtxDeferredWithdrawals().Has(Tac) || !GoToATXrec(ObjDate, "")) return 0;
        const double rate = (AtxRate(*this, atxf::OrdFedRate) * FedFactor +
                             (AtxRate(*this, atxf::OrdStateRate) + AtxRate(*this, atxf::OrdLocalRate)) * LocFactor) /
                            100;
        return rate * AtxBlendedFactor(*this, FedFactor, LocFactor) *
               AtxCrossDeductionFactor(*this, FedFactor, LocFactor);
    }

    // A general row must be in force before any class is taxed.
    if (!GoToATXrec(ObjDate, "")) return 0;
    const AtxClass cls = AtxOverriddenClass(AtxClassOf(Tac), DistribType);
    if (cls == AtxClass::NotTaxed) return 0;

    bool found = GoToATXrec(ObjDate, Sectype);
    if (!found && (cls == AtxClass::Ordinary || cls == AtxClass::Interest)) found = GoToATXrec(ObjDate, "INC");
    if (!found && (cls == AtxClass::QualDiv || cls == AtxClass::NonQualDiv)) found = GoToATXrec(ObjDate, "DIV");
    if (!found) found = GoToATXrec(ObjDate, "");
    if (!found) return 0;

    const double fedRate = AtxRate(*this, atxf::OrdFedRate);
    const double stateRate = AtxRate(*this, atxf::OrdStateRate);
    const double localRate = AtxRate(*this, atxf::OrdLocalRate);
    const double baseRate = fedRate + stateRate + localRate;
    // The federal part passed in varies by class, while state and local always come from the row's
    // ordinary rates. Federal 20, state 5 and local 1 with factors 1 and 0.5 give 20 + 3 = 23.
    const auto factored = [&](double federal) { return federal * FedFactor + (stateRate + localRate) * LocFactor; };

    double rate = 0;
    switch (cls) {
        case AtxClass::Gains: {
            static const TacNum byc = TacFromCode("BYC");
            static const TacNum rpy = TacFromCode("RPY");
            static const TacSet longTermDists = TacSetFromCommaText("CGD,CGR,CGW");
            const int ltMons = AtxMonths(*this, atxf::LTGainsHoldMons);
            const int vltMons = AtxMonths(*this, atxf::VLTGainsHoldMons);
            const int ultMons = AtxMonths(*this, atxf::ULTGainsHoldMons);
            double federal = AtxRate(*this, atxf::STGainsRate);
            bool longTerm = false;
            // A threshold of 0 switches the long-term rate off; without that test every holding
            // would reach it. The listed distributions count as long-term whatever the holding
            // period.
            if (Tac != byc && Tac != rpy && (HoldPrd >= ltMons || longTermDists.Has(Tac)) && ltMons > 0) {
                federal = AtxRate(*this, atxf::LTGainsRate);
                longTerm = true;
            }
            // The longer tiers are tested in rising order, so the last one reached sets the
            // federal rate. They leave longTerm as it is, and that flag alone admits the keyword
            // rates below.
            if (vltMons > 0 && HoldPrd >= vltMons) federal = AtxRate(*this, atxf::VLTGainsRate);
            if (ultMons > 0 && HoldPrd >= ultMons) federal = AtxRate(*this, atxf::ULTGainsRate);
            if (TFldValue(atxf::UseCPIndex).AsBoolean()) {
                const std::string index = Trim(TFldValue(atxf::CPIndexSymbol).AsString());
                TFsvOps& ops = FsvOpsOf(*this);
                const double now = AtxIndexPrice(ops, index, ObjDate);
                const double then = AtxIndexPrice(ops, index, IncMonth(ObjDate, -HoldPrd));
                // AtxIndexPrice gives 0 when no price is stored, so this test prevents a division
                // by 0 and leaves the rate unindexed.
                if (now > 0.01 && then > 0.01) federal *= now / then;
            }
            double state = stateRate;
            double local = localRate;
            double keyword = 0;
            if (longTerm && AtxKeywordRate(*this, "StateCG%=", keyword)) state = keyword;
            if (longTerm && AtxKeywordRate(*this, "LocalCG%=", keyword)) local = keyword;
            // Gains are taxed in full whatever the security's factors; nothing deducts.
            return (federal + state + local) / 100;
        }
        case AtxClass::Ordinary: rate = baseRate; break;
        case AtxClass::Interest:
            // An empty or 0 interest rate falls back to the sum of the three ordinary rates, which
            // the two factors do not scale.
            rate = AtxRateSet(*this, atxf::IntTaxRate) ? factored(AtxRate(*this, atxf::IntTaxRate)) : baseRate;
            break;
        case AtxClass::QualDiv:
            rate = AtxRateSet(*this, atxf::QualifDivTaxRate) ? factored(AtxRate(*this, atxf::QualifDivTaxRate))
                                                             : baseRate;
            break;
        case AtxClass::NonQualDiv: {
            // Without a dividend rate of its own the federal part is the ordinary one: the state and
            // local parts are added once.
            double federal = fedRate;
            if (AtxRateSet(*this, atxf::DivTaxRate))
                federal = AtxRate(*this, atxf::DivTaxRate);
            else if (AtxRateSet(*this, atxf::QualifDivTaxRate))
                federal = AtxRate(*this, atxf::QualifDivTaxRate);
            rate = factored(federal);
            break;
        }
        case AtxClass::NotTaxed: return 0;
    }
    // The deduction factor is worked out from the ordinary rates even when the class has a rate of
    // its own. A rate of 40 with a factor of 0.9 gives 0.36.
    return rate * AtxCrossDeductionFactor(*this, FedFactor, LocFactor) / 100;
}

// Returns the threshold reached, in months, not a category number; 0 means that none was reached
// or no row was found.
double TATXrec::GetHoldCategory(TDateTime CloseDate, std::string_view SecType, int HoldMonths) {
    if (!GoToATXrec(CloseDate, SecType)) return 0;
    // The longest tier must come first because the first hit returns. With thresholds 60, 18 and
    // 12, a holding of 20 months gives 18.
    for (const int fld : {atxf::ULTGainsHoldMons, atxf::VLTGainsHoldMons, atxf::LTGainsHoldMons}) {
        const int threshold = AtxMonths(*this, fld);
        if (threshold > 0 && HoldMonths >= threshold) return threshold;
    }
    return 0;
}

}  // namespace qv
