// Changed-record sets and access by sequence number: the rows marked perturbed, single rows and lists
// of rows addressed by their sequence number, and the reads that go with them.
#include <cstdint>
#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_calcs.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

using dated::Fld;

// The sequence column is field 1 of every type that has one.
constexpr int kChSeqFld = 1;

// A perturbed position has bit 30 of its control bits set and bit 31 clear. The column is 32 bits on
// one engine (bit 31 reads as a negative number) and 64 bits on the other (bit 31 reads as 2^31 and
// more), so both bounds are needed.
constexpr const char* kChPerturbedBitLow = "1073741824";   // 2^30
// This bound is exclusive, used with "<": 2147483647, the highest value with bit 31 clear, still
// passes. Both bounds are kept as text because the where builder takes its values that way.
constexpr const char* kChPerturbedBitHigh = "2147483648";  // 2^31

// Guards every lookup that uses kChSeqFld. For a type without a sequence column, field 1 is some
// other column, and comparing it with a sequence number would give meaningless matches.
bool ChHasSequence(int rectype) { return !SequenceFieldName(rectype).empty(); }

// Field ids looked up by column name, so the queries below don't depend on column positions. An id
// is valid only for the record type it was looked up under: a Ptr id belongs in a where built for
// rt::PTR, and so on.
struct ChFields {
    int PtrSequence = Fld(rt::PTR, "PTR_Sequence");
    int PtrAcct = Fld(rt::PTR, "PTR_ClientAccountNumber");
    int PtrPerturbed = Fld(rt::PTR, "PTR_Perturbed");
    int PtrTac = Fld(rt::PTR, "PTR_TAC");
    int PtrLot = Fld(rt::PTR, "PTR_Lot");
    int PvlAcct = Fld(rt::PVL, "PVL_ClientAccountNumber");
    int PvlPerturbed = Fld(rt::PVL, "PVL_Perturbed");
    int PvlDate = Fld(rt::PVL, "PVL_Date");
    int PpoSequence = Fld(rt::PPO, "PPO_Sequence");
    int PpoAcct = Fld(rt::PPO, "PPO_ClientAccountNumber");
    int PpoDate = Fld(rt::PPO, "PPO_Date");
    int PpoCtrlBits = Fld(rt::PPO, "PPO_ProgCtrlBits");
    int PftPortfolio = Fld(rt::PFT, "PFT_PortfolioId");
    int PftPerturbed = Fld(rt::PFT, "PFT_Perturbed");
    int PftDate = Fld(rt::PFT, "PFT_Date");
};
// The ids are resolved on the first call, not at program load, and then kept for the life of the
// process. The table definitions must therefore be usable by the time the first query is built.
const ChFields& Ch() {
    static const ChFields f;
    return f;
}

// The perturbed transactions of one account, except one row.
void ChAddPerturbedPtr(TFsvWhere& where, std::string_view AcctNum, std::int64_t ExceptSeqNum) {
    const ChFields& f = Ch();
    where.AddTyped(f.PtrAcct, ftString, "=", dated::Cut(AcctNum, dated::kAcctNumChars));
    where.Add(f.PtrPerturbed, "=", "1");
    dated::AddExceptSeq(where, f.PtrSequence, ExceptSeqNum);
}

}  // namespace

// ---- changed-record sets

std::unique_ptr<TADOrec> TFsvOps::GetPerturbedPTRrecs(std::string_view AcctNum, std::string_view SelectFldNames,
                                                      std::int64_t ExceptSeqNum) {
    // The type given to the where and the record class given to Open must stay a pair, since the
    // conditions carry field ids of that one type.
    TFsvWhere where(rt::PTR);
    ChAddPerturbedPtr(where, AcctNum, ExceptSeqNum);
    return where.Open(this, TRecClass::PTRrec, SelectFldNames);
}

// Starts from the same conditions as GetPerturbedPTRrecs and narrows them by transaction code, so
// tltAll returns exactly what that method would. Suppose CalcTax held A, B and C, and ClosesLot
// held B, C and D: tltCalcTaxTacs asks for A, B, C; tltNonCloseTacs for A alone; tltCloseTacs for
// B, C, D. The closing choice is not limited to CalcTax, so D is included.
std::unique_ptr<TADOrec> TFsvOps::GetTaxPerturbedPTRrecs(std::string_view AcctNum, std::string_view SelectFldNames,
                                                         std::int64_t ExceptSeqNum, TTacLotType TacLotType) {
    const ChFields& f = Ch();
    const TTacClassSets& sets = TacClassSets();
    TFsvWhere where(rt::PTR);
    ChAddPerturbedPtr(where, AcctNum, ExceptSeqNum);
    switch (TacLotType) {
        case tltAll: break;
        case tltCalcTaxTacs: where.AddTacs(f.PtrTac, sets.CalcTax); break;
        case tltNonCloseTacs: where.AddTacs(f.PtrTac, sets.CalcTax - sets.ClosesLot); break;
        case tltCloseTacs: where.AddTacs(f.PtrTac, sets.ClosesLot); break;
        // The same closing codes as tltCloseTacs, kept only where the lot column holds -1.
        case tltSpecLotCloseTac:
            where.AddTacs(f.PtrTac, sets.ClosesLot);
            where.AddTyped(f.PtrLot, ftInteger, "=", "-1");
            break;
        // A single code compared as text, independent of the class sets.
        case tltRCVtac: where.AddTyped(f.PtrTac, ftString, "=", "RCV"); break;
    }
    return where.Open(this, TRecClass::PTRrec, SelectFldNames);
}

// AcctNum is matched against the portfolio column here, not against the fund account number. With
// EarliestOnly false, the perturbed rows of every date come back.
std::unique_ptr<TADOrec> TFsvOps::GetPerturbedPFTrecs(std::string_view AcctNum, std::string_view SelectFldNames,
                                                      bool EarliestOnly) {
    const ChFields& f = Ch();
    TFsvWhere where(rt::PFT);
    dated::AddFundPortfolio(where, f.PftPortfolio, AcctNum);
    where.Add(f.PftPerturbed, "=", "1");
    // Day 2 lies before any real date: the rows of the earliest perturbed date.
    if (EarliestOnly) where.AddDate(f.PftDate, "EarliestNext", 2);
    // The fund-transaction record class needs its fund and account columns.
    const std::string select = dated::SelectWith(SelectFldNames, {"PFT_PortfolioId", "PFT_FAccountNum"});
    return where.Open(this, TRecClass::PFTrec, select);
}

// Positions are chosen by a range on the control bits, not by a flag column as in the other
// perturbed sets. For example, 1073741829 (bit 30 plus 5) passes and 5 fails the lower bound. With
// bits 30 and 31 both set, the value reads as 3221225472 in 64 bits and fails the upper bound, or
// as -1073741824 in 32 bits and fails the lower one.
std::unique_ptr<TADOrec> TFsvOps::GetPerturbedPPOrecs(std::string_view AcctNum, TDateTime Date,
                                                      std::string_view SelectFldNames, std::int64_t ExceptSeqNum) {
    const ChFields& f = Ch();
    TFsvWhere where(rt::PPO);
    where.AddTyped(f.PpoAcct, ftString, "=", dated::Cut(AcctNum, dated::kAcctNumChars));
    // A zero or negative Date adds no condition, so perturbed positions of all dates are returned.
    if (Date > 0) where.AddDate(f.PpoDate, "=", Date);
    where.AddTyped(f.PpoCtrlBits, ftInteger, ">=", kChPerturbedBitLow);
    where.AddTyped(f.PpoCtrlBits, ftInteger, "<", kChPerturbedBitHigh);
    dated::AddExceptSeq(where, f.PpoSequence, ExceptSeqNum);
    return where.Open(this, TRecClass::PPOrec, SelectFldNames);
}

// Works like GetPerturbedPFTrecs but is keyed by client account, and passes SelectFldNames on
// unchanged because no extra columns are added for this record class.
std::unique_ptr<TADOrec> TFsvOps::GetPerturbedPVLrecs(std::string_view AcctNum, std::string_view SelectFldNames,
                                                      bool EarliestOnly) {
    const ChFields& f = Ch();
    TFsvWhere where(rt::PVL);
    where.AddTyped(f.PvlAcct, ftString, "=", dated::Cut(AcctNum, dated::kAcctNumChars));
    where.Add(f.PvlPerturbed, "=", "1");
    // Day 2 serves as a start before any real date, as in the fund query, so the choice falls on
    // the earliest perturbed date.
    if (EarliestOnly) where.AddDate(f.PvlDate, "EarliestNext", 2);
    return where.Open(this, TRecClass::PVLrec, SelectFldNames);
}

// ---- access by sequence number

std::unique_ptr<TADOrec> TFsvOps::GetADOrecWithSeqNum(std::uint8_t Rectype, std::int64_t SeqNum,
                                                      std::string_view SelectFldNames) {
    // A null pointer means the type has no sequence column. That differs from a sequence number
    // that isn't found, which goes through Open like any other query, so callers have to test the
    // pointer before using the set.
    if (!ChHasSequence(Rectype)) return nullptr;
    TFsvWhere where(Rectype);
    where.AddTyped(kChSeqFld, ftLargeint, "=", std::to_string(SeqNum));
    return where.Open(this, RecClassFor(Rectype, TRecLookupKind::WithSeqNum), SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetADOrecsWithSeqNums(std::uint8_t Rectype, StringList& SeqNumbers,
                                                        std::string_view SelectFldNames) {
    if (!ChHasSequence(Rectype)) return nullptr;
    // An empty "in" list would not be a valid condition, so -1 stands in as its one item;
    // FindADOrecForSeqNum likewise treats numbers of 0 and below as no row. The item is added to
    // the caller's own list, which holds one entry after the call.
    if (SeqNumbers.Count() == 0) SeqNumbers.Add("-1");
    TFsvWhere where(Rectype);
    where.AddTyped(kChSeqFld, ftLargeint, "in", SeqNumbers.CommaText());
    return where.Open(this, RecClassFor(Rectype, TRecLookupKind::WithSeqNums), SelectFldNames);
}

// Rectype is passed on unchanged, so the argument picks the table, not this method. A type without
// a sequence column gives null here too.
std::unique_ptr<TADOrec> TFsvOps::GetPTRrecWithSeqNum(std::uint8_t Rectype, std::int64_t SeqNum,
                                                      std::string_view SelectFldNames) {
    return GetADOrecWithSeqNum(Rectype, SeqNum, SelectFldNames);
}

// Searches an already open set and moves its cursor. On a match the cursor stays on the found row,
// which is how the caller gets at it; after an unsuccessful search it has been moved to the start
// of the set. The early return leaves it where it was.
bool TFsvOps::FindADOrecForSeqNum(std::uint8_t Rectype, DataSet& ADOrecs, std::int64_t SeqNum) {
    if (SeqNum <= 0 || !ChHasSequence(Rectype) || !ADOrecs.Active() || ADOrecs.IsEmpty()) return false;
    // Sequence numbers are 64-bit: a 32-bit reading would miss every row above 2^31 - 1. A set without
    // the sequence column raises the data-access layer's "Field not found" rather than answer "no row".
    const Field& seq = ADOrecs.FieldByName(SequenceFieldName(Rectype));
    // The walk runs from the last row to the first, so if a number occurred twice the later row
    // would be found. The field is bound once and read again after each move, giving the value of
    // the current row.
    ADOrecs.Last();
    while (true) {
        if (seq.AsLargeInt() == SeqNum) return true;
        ADOrecs.Prior();
        // Tested after the move, not before the comparison: Bof() has to turn true only when
        // Prior() finds no earlier row, so the first row is still compared.
        if (ADOrecs.Bof()) return false;
    }
}

// Reads one column of the row identified by its prime field value. The field id is turned into a
// column name first, so an unknown id throws before any query is run.
std::string TFsvOps::GetValueForPrimeFldValue(std::uint8_t Rectype, const Variant& PrimeFldValue,
                                              std::uint8_t ValueFieldId) {
    const std::string_view column = FieldNameById(Rectype, ValueFieldId);
    if (column.empty())
        throw Exception("Record type " + std::to_string(Rectype) + " has no field " + std::to_string(ValueFieldId) +
                        " to read.");
    auto rec = GetUniqueADOrecForBookMarkValue(Rectype, PrimeFldValue, column);
    // No matching row gives an empty string, the same result as a row whose field reads as empty
    // text. Callers that need to tell the two apart can't do so from this value.
    if (!rec || !rec->IsOnRecord()) return {};
    return rec->TFldValue(ValueFieldId).AsString();
}

// Adds the user's price and amount decimal places to the caller's arguments and leaves the
// calculation to CalcPositionValue. The amounts, market price, price factor and exchange rate are
// passed by reference, so changes made there land directly in the caller's variables.
void TFsvOps::RecalcPositionValues(int RecType, std::string_view Symbol, TOptionsType OptionType, bool PreservePrice,
                                   bool AddAccrued, bool UseInTheMoneyPricing, bool IsManualValue, Currency CostBase,
                                   Currency& Value, Currency& Accrued, Currency& LocalValue, Currency& LocalAccrued,
                                   double ContractPrice, double& MarketPrice, double& PriceFactor,
                                   double& ExchangeRate, TDateTime OptionExpiry, TDateTime PositionDate,
                                   double Position) {
    // Preferences are fetched on each call and not kept here, so the decimal places are those in
    // force at the time of the recalculation.
    const TFSUserPrefs& prefs = FSUserPrefs();
    CalcPositionValue(RecType, Symbol, OptionType, prefs.PriceDecPlaces, prefs.AmountDecPlaces, PreservePrice,
                      AddAccrued, UseInTheMoneyPricing, IsManualValue, CostBase, Value, Accrued, LocalValue,
                      LocalAccrued, ContractPrice, MarketPrice, PriceFactor, ExchangeRate, OptionExpiry, PositionDate,
                      Position);
}

}  // namespace qv
