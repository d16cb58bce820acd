// The interpretation of transaction records: one blotter row per imported record, its account and
// security resolved (a missing client, account or security set up), and its amounts settled by the
// steps of io_TransAmounts.cpp.
#include "import/io_TransRecs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/io_Decl.h"

namespace qv {

namespace transrecs_detail {

// Field ids of the transaction section.
enum TransFld : int {
    // Both passes compare these numbers with a parse specification's FldId, so existing values
    // must not be renumbered to close the gaps. An id without a case in a pass is ignored there.
    tfAccount = 1, tfAcctId = 2, tfDate = 4, tfTime = 5, tfTac = 6, tfMkTac = 7, tfCtryCode = 8, tfSymbol = 9,
    tfCusip = 10, tfQuantity = 11, tfTrPrice = 12, tfCommission = 13, tfOtherFees = 14, tfAccrIntr = 15,
    tfTaxWheld = 16, tfLocalAmt = 17, tfExchRate = 18, tfNetAmount = 19, tfDescription = 20, tfSource = 21,
    tfSecType = 25, tfSettleDate = 26, tfSalesRepId = 27, tfOrderDate = 28, tfLimitPrice = 30, tfPrcFactor = 32,
    tfHoldPeriod = 33, tfReversal = 34, tfAuxDate = 37, tfAuxAmount = 38, tfBdMemo = 39, tfPoolFactor = 40,
    tfDescription2 = 41, tfTrnsCurrency = 42, tfBaseCurrency = 43, tfLotType = 44, tfImportSource = 45,
    tfClientId = 46, tfCliLastName = 47, tfCliFirstName = 48, tfSlfDescription = 49, tfCommisLocal = 50,
    tfTradeFeeLocal = 51, tfAccruedLocal = 52, tfTaxWHLocal = 53, tfTradeId = 54,
};

// Also limits the client and sales representative ids, as the symbol width below also limits the
// CUSIP and security type.
constexpr std::size_t kAcctChars = 22;
constexpr std::size_t kSymbolChars = 17;
constexpr std::size_t kCurrencyChars = 4;
constexpr std::size_t kNameChars = 22;
constexpr std::size_t kFirstNameAfterComma = 20;
constexpr std::size_t kImportSourceChars = 8;
constexpr TacNum kTacMMO = 59;

// Options are written as given: "-A" must not be read out of a condition such as IF="-adj".
bool HasOption(const TParseSpec& s, std::string_view option) { return Pos(option, s.MiscSpecs) > 0; }
std::string Cut(std::string_view s, std::size_t n) { return Utf8Truncate(s, n); }
Currency Money(double v) { return Currency::FromDouble(v); }
// The whole part of a number, held to the 32-bit range; 0 for no number.
std::int64_t WholePart(double v) {
    if (!std::isfinite(v)) return 0;
    // Clamping comes before the cast because converting a double outside the integer's range is
    // undefined. -2.7 gives -2, and 30000000000 gives 2147483647.
    return static_cast<std::int64_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// The last Count characters of Text.
std::string LastChars(std::string_view text, std::size_t count) {
    const std::size_t len = Utf8Length(text);
    if (len <= count) return std::string(text);
    std::string_view rest = text;
    // Drops whole characters from the front. Bytes of the form 10xxxxxx continue a UTF-8
    // character, so the cut falls between characters. "ACCT12345" with a count of 4 gives "2345".
    for (std::size_t skip = len - count; skip > 0; --skip) {
        std::size_t step = 1;
        while (step < rest.size() && (static_cast<unsigned char>(rest[step]) & 0xC0) == 0x80) ++step;
        rest.remove_prefix(step);
    }
    return std::string(rest);
}

// A value signed by the class of the code unless the spec keeps its signs: negative for Lowers,
// positive for Raises, as it came for other codes.
template <class V>
V Signed(V value, const TParseSpec& s, bool lowers, bool raises) {
    // Zero is returned untouched, which also avoids a negative zero. For a lowering code 1000 and
    // -1000 both give -1000.
    if (HasOption(s, "RETAINSIGNS") || value == V{}) return value;
    const bool negative = value < V{};
    if (lowers && !negative) return -value;
    if (raises && negative) return -value;
    return value;
}

// Shared by both passes, so the account number tested against exclusions and filters is the one
// the row receives.
std::string AccountNumberOf(const TParseSpec& s) {
    const std::string value = HasOption(s, "DEBLANK") ? RemoveWhiteSpace(s.StrValue) : s.StrValue;
    return Cut(MakeSafeName(value), kAcctChars);
}

// The ">" of a currency pair at its second position or one before its end marks no currency trade.
bool PairMarkAllows(const std::string& symbol) {
    // Positions count from 1 and 0 means no mark. "USD>CAD" has it at 4 and is allowed; "A>BCDE"
    // has it at 2 and "ABCD>E" at 5, one before the end, and both are refused.
    const int at = Pos(">", symbol);
    return at == 0 || (at != 2 && at != static_cast<int>(symbol.size()) - 1);
}

bool IsSchwabEmptyCashCode(TacNum tac) {
    // Built once, on the first call. For these codes SymbolField reads an empty symbol as cash.
    static const TacSet codes = TacSetFromCommaText("DPF,WDF,IN-,IOB,EXP,FEE,TXW,OFE,FED,TXD,MFE,MFD,XPS,AFE,AFD");
    return codes.Has(tac);
}

// Keeps the width in the list so that later records need no look-up. It is two less than the
// column's size, so 102 gives 100; 0 means unknown, and the callers then cut nothing.
int DescriptionWidth(TparseList& list) {
    if (list.ATBDescrFldSize == 0 && list.FsvOps != nullptr)
        if (const DBFieldDef* def = list.FsvOps->GetFldDef("ATB_Description"); def != nullptr && def->Size > 2)
            list.ATBDescrFldSize = def->Size - 2;
    return list.ATBDescrFldSize;
}

}  // namespace transrecs_detail

// Holds references to the list and to the definition behind pBdi, so pBdi must be set and both
// must outlive the record.
TTransRecord::TTransRecord(TparseList& iList) : List(iList), Bdi(*iList.pBdi) {}

// ---- first pass: what decides whether the record is imported

bool TTransRecord::FirstPass() {
    using namespace transrecs_detail;
    // Gathers the code, names, CUSIP and memo before a row exists. A refused record thus leaves
    // nothing to undo, and the second pass knows the transaction code when it signs amounts,
    // whatever the order of the columns.
    SweepSymbol = Cut(MakeSafeName(Bdi.SWEEP_SYMBOL), kSymbolChars);
    if (SweepSymbol.empty()) SweepSymbol = List.IsCRSchwabCore ? "$WEEP" : "(MMF$)";
    DescriptionWidth(List);

    bool dropped = false;
    for (int i = 0; i < List.Count() && !dropped; ++i) {
        TParseSpec& s = List.Spec(i);
        if (!s.IsContinuation()) FirstPassField(s, dropped);
    }
    if (dropped) return false;
    // A code that begins with "!" marks the record for exclusion. Records without a recognised
    // code are refused under SUPPRESS_NUL_TACS alone.
    if ((Bdi.SUPPRESS_NUL_TACS && Tac == kTacNone) || Code.starts_with("!")) {
        Bdi.Progress(Code + " script excluded Raw Tac Lookup = " + RawCode);
        return false;
    }
    return true;
}

// Sets dropped when a filter or the exclusion list refuses the record and does not clear it, so
// the loop in FirstPass can stop at once.
void TTransRecord::FirstPassField(TParseSpec& s, bool& dropped) {
    using namespace transrecs_detail;
    switch (s.FldId) {
        case tfAccount:
            BDAcct = AccountNumberOf(s);
            if (Bdi.AcctExclusionsList.Count() > 0 && Bdi.AcctExclusionsList.IndexOf(BDAcct) >= 0) {
                Bdi.Progress(BDAcct + " excluded by script Acct Exclusion List");
                dropped = true;
            } else if (!Bdi.PassesDataFilter(BDAcct, TIODataFilters::io_acctfilters)) {
                Bdi.Progress(BDAcct + " excluded by filter");
                dropped = true;
            }
            break;
        case tfTac:
        case tfMkTac: {
            Code = s.StrValue;
            RawCode = s.RawStrValue;
            // Only counts and labels the suppressed sweeps. The "!" in Code makes FirstPass refuse
            // them afterwards.
            if (List.IsCRSchwabCore && (RawCode.starts_with("BKSWP") || RawCode.starts_with("BRSWP")) &&
                Code.starts_with("!")) {
                RawCode += " sweep suppressed";
                ++List.SuppressedCt;
            }
            // The minus sign must go before the look-up: "-BUY" sets Reversal and leaves "BUY" for
            // TacFromCode.
            if (Code.starts_with("-")) {
                Reversal = true;
                Code.erase(0, 1);
            }
            // The memo has an effect here when its field comes before the code in the list, since
            // both are read in this pass.
            NegQty = HasOption(s, "-Q") || Memo == 4;
            NegAmts = HasOption(s, "-A");
            MoneyFund = HasOption(s, "$MMF");
            Tac = TacFromCode(Code);
            // A number beyond the last known code becomes "no code", or kTacMMO under
            // IsCRSchwabCore. The second pass takes a quantity for either.
            if (Tac > kTacLastCode) Tac = List.IsCRSchwabCore ? kTacMMO : kTacNone;
            const std::string tacCode = TacToCode(Tac);
            if (!Bdi.PassesDataFilter(tacCode, TIODataFilters::io_tacfilters)) {
                Bdi.Progress(Code + " filter excluded TAC: " + tacCode);
                dropped = true;
            }
            break;
        }
        case tfCtryCode:
            if (Bdi.USECOUNTRYCODE) {
                CtryCode = RecordCountryCode(List, s.StrValue);
            }
            break;
        case tfSymbol:
            // The filter sees the symbol as it was parsed, before SymbolField normalises or
            // renames it.
            if (!Bdi.PassesDataFilter(s.StrValue, TIODataFilters::io_symbolfilters)) {
                Bdi.Progress(s.StrValue + " excluded by symbol filter");
                dropped = true;
            }
            break;
        // Read in this pass because SymbolField needs it to find or set up the security, and the
        // CUSIP column may come after the symbol.
        case tfCusip: Cusip = Cut(MakeSafeName(Trim(s.StrValue)), kSymbolChars); break;
        case tfSource: List.TacSourceStr = Trim(s.StrValue); break;
        case tfBdMemo:
            // The numbers are 1 credit, 2 debit, 3 long and 4 short, with 0 for other text. Later,
            // 2 and 4 turn sweep quantities and amounts negative, and 4 also sets NegQty.
            if (List.IsCRSchwabCore) {
                const std::string memo = Trim(s.StrValue);
                Memo = SameText(memo, "CREDIT") ? 1 : SameText(memo, "DEBIT") ? 2 : SameText(memo, "LONG") ? 3
                       : SameText(memo, "SHORT")                                                   ? 4
                                                                                                    : 0;
            }
            break;
        case tfClientId: ClientId = Cut(RemoveWhiteSpace(s.StrValue), kAcctChars); break;
        case tfCliLastName: {
            std::string name;
            RemoveNonNameWords(s.StrValue, Bdi.NonNamesList, name);
            name = Cut(name, kNameChars);
            const int comma = Pos(",", name);
            // Both "LAST, FIRST" and "FIRST LAST" give LAST. A comma in the first position has no
            // name before it, so the last word is used.
            LastName = Trim(comma >= 2 ? name.substr(0, static_cast<std::size_t>(comma - 1)) : LastWord(name));
            break;
        }
        case tfCliFirstName: {
            std::string name;
            RemoveNonNameWords(s.StrValue, Bdi.NonNamesList, name);
            name = Cut(name, kNameChars);
            const int comma = Pos(",", name);
            // After a comma the rest is the first name. Without one, the text before the last name
            // is taken, so "FIRST LAST" gives FIRST, provided the last name was read earlier in
            // the list; otherwise the whole name stays.
            if (comma > 1) {
                name = Cut(std::string_view(name).substr(static_cast<std::size_t>(comma)), kFirstNameAfterComma);
            } else if (const int at = LastName.empty() ? 0 : Pos(LastName, name); at > 0) {
                name = name.substr(0, static_cast<std::size_t>(at - 1));
            }
            FirstName = Trim(name);
            break;
        }
        case tfSlfDescription: SecDescription = s.StrValue; break;
        default: break;
    }
}

// ---- the row

void TTransRecord::CreateRow(TWrkRec& Cursor) {
    using namespace transrecs_detail;
    // The record keeps a pointer to the caller's cursor, which must live until Complete is done.
    // The rate of 1 doubles as the sign that none was supplied, which ConvertToAccountCurrency
    // relies on.
    Atb = &Cursor;
    Atb->Append();
    Atb->SetFld(atbf::RepID, Variant(Bdi.BDIparams.RepIDStr), false);
    Atb->SetFld(atbf::PriceFactor, Variant(1.0), false);
    Atb->SetFld(atbf::XRate, Variant(1.0), false);
    // Takes the end of the file name without its extension: "branch07trades" gives "07trades". A
    // non-empty import source field replaces it.
    Atb->SetFld(atbf::ImportSource, Variant(LastChars(StripExtension(List.SourceFilename), kImportSourceChars)),
                false);
}

// Fields are handled in list order, and several cases use what earlier ones left: the symbol uses
// the account's currency, the base currency uses the symbol and transaction currency, the pool
// factor uses the description, and the local flags use the local amount. A definition that orders
// them otherwise gets the values of an empty predecessor.
void TTransRecord::SecondPass() {
    using namespace transrecs_detail;
    for (int i = 0; i < List.Count(); ++i) {
        TParseSpec& s = List.Spec(i);
        if (!s.IsContinuation()) SecondPassField(s);
    }
}

void TTransRecord::SecondPassField(TParseSpec& s) {
    using namespace transrecs_detail;
    TWrkRec& atb = *Atb;
    const auto set = [&atb](int fld, const Variant& v) { atb.SetFld(fld, v, false); };
    const double n = s.NumValue;
    switch (s.FldId) {
        case tfAccount: AccountField(s); break;
        case tfAcctId:
            if (const std::string id = Trim(s.StrValue); !id.empty()) set(atbf::AcctID, Variant(id));
            break;
        case tfDate: set(atbf::ExecDate, Variant::FromDate(DateOf(s.DateValue))); break;
        case tfTac:
        case tfMkTac: set(atbf::TAC, Variant(TacToCode(Tac))); break;
        case tfSymbol: SymbolField(s); break;
        case tfCusip: set(atbf::CUSIP, Variant(Cut(MakeSafeName(Trim(s.StrValue)), kSymbolChars))); break;
        case tfQuantity:
            // Codes outside these classes take no quantity from the file, even when the column
            // holds one.
            if (IsTacSharesIn(Tac) || IsTacSharesOut(Tac) || IsTacSignedQty(Tac) || Tac == kTacNone || Tac == kTacMMO) {
                QuantityField(s);
                set(atbf::Quantity, Variant(Quantity));
            }
            break;
        case tfTrPrice:
            Price = n;
            set(atbf::Price, Variant(n));
            if (n == 0 && HasOption(s, "#0")) {
                atb.SetCtrlBit(2, true);
                atb.SetCtrlBit(7, true);
            }
            break;
        case tfCommission:
            // The settling steps subtract charges, so a cost is held as a positive number
            // whichever sign the file gives it, unless the specification keeps its signs.
            Commission = Money(HasOption(s, "RETAINSIGNS") ? n : std::fabs(n));
            set(atbf::Commis, Variant(Commission));
            if (n != 0) set(atbf::NoCommisCalc, Variant(true));
            break;
        case tfOtherFees:
            OtherFees = Money(HasOption(s, "RETAINSIGNS") ? n : std::fabs(n));
            set(atbf::TradeFees, Variant(OtherFees));
            if (n != 0) set(atbf::NoTrFeeCalc, Variant(true));
            break;
        case tfAccrIntr:
            set(atbf::AccruedInt, Variant(Money(n)));
            if (n != 0) set(atbf::NoAcrIntCalc, Variant(true));
            break;
        case tfTaxWheld: set(atbf::TaxWithheld, Variant(Money(n))); break;
        case tfLocalAmt:
            // The flip comes before the code's class sets the sign, so it shows just for codes
            // that neither raise nor lower cash, or with RETAINSIGNS. A flipped 500 is negative
            // for a cash-out code and positive for a cash-in code, as it would be without the
            // flip.
            if (Bdi.REVERSE_AMOUNTS) s.NumValue = -s.NumValue;
            Local = Money(s.NumValue);
            // A sweep row takes its sign from the debit or short memo and not from the code.
            // Symbol must have been read already for the comparison to hold.
            if (List.IsCRSchwabCore && Symbol == SweepSymbol) {
                Local = Local.Abs();
                if (Memo == 2 || Memo == 4) Local = -Local;
                Quantity = Local.ToDouble();
            } else {
                Local = Signed(Local, s, IsTacCashOut(Tac), IsTacCashIn(Tac));
            }
            set(atbf::LocalAmt, Variant(Local));
            break;
        case tfExchRate:
            // The settling steps divide by the rate, so zero or a negative number becomes 1, which
            // also counts as "no rate supplied".
            if (s.NumValue <= 0) s.NumValue = 1;
            XRate = s.NumValue;
            set(atbf::XRate, Variant(XRate));
            break;
        case tfNetAmount:
            if (Bdi.REVERSE_AMOUNTS) s.NumValue = -s.NumValue;
            Net = Signed(Money(s.NumValue), s, IsTacCashOut(Tac), IsTacCashIn(Tac));
            set(atbf::Amount, Variant(Net));
            break;
        case tfDescription: {
            std::string text = HasOption(s, "DEBLANK") ? CompressBlanks(s.StrValue) : s.StrValue;
            ExtractBetween(text, s.MiscSpecs, Description);
            if (List.IsTDAmeritrade) {
                // Keeps the text between a leading bar and the next one: "|A|B" and "A|B" both
                // give "A".
                if (Description.starts_with("|")) Description.erase(0, 1);
                if (const std::size_t bar = Description.find('|'); bar != std::string::npos) Description.resize(bar);
            }
            const std::size_t width = static_cast<std::size_t>(std::max(0, List.ATBDescrFldSize));
            set(atbf::Description, Variant(width > 0 ? Cut(Description, width) : Description));
            // With a width of 100, a text of 130 characters puts its last 30 in the extended
            // description. The member Description keeps the whole text, which the later price
            // search and the security's description use.
            if (width > 0 && Utf8Length(Description) > width)
                set(atbf::ExtendedDescription, Variant(LastChars(Description, Utf8Length(Description) - width)));
            break;
        }
        case tfSecType: SecType = Cut(s.StrValue, kSymbolChars); break;
        case tfSettleDate: set(atbf::SettleDays, Variant::FromDate(s.DateValue)); break;
        case tfSalesRepId:
            SalesRepId = Cut(s.StrValue, kAcctChars);
            set(atbf::RepID, Variant(SalesRepId));
            break;
        case tfOrderDate: set(atbf::OrderDate, Variant::FromDate(s.DateValue)); break;
        case tfLimitPrice: set(atbf::LimitPrice, Variant(n)); break;
        // The factor multiplies quantity and price, so 0 is read as 1. The symbol's case resets
        // the factor, so this value lasts when its field comes after the symbol.
        case tfPrcFactor: PriceFactor = n == 0 ? 1.0 : n; break;
        case tfHoldPeriod: set(atbf::HoldPeriod, Variant(static_cast<int>(WholePart(n)))); break;
        case tfReversal:
            // The value must stand in quotes in the condition, as C does in IF="C". Position 4 is
            // the earliest a quote can follow "IF=", hence the test for more than 3. A value that
            // does not match leaves a reversal set by the code in place.
            if (const std::string v = Trim(s.StrValue);
                !v.empty() && HasOption(s, "IF=") && Pos("\"" + v + "\"", s.MiscSpecs) > 3)
                Reversal = true;
            break;
        case tfAuxDate: set(atbf::AuxDate, Variant::FromDate(DateOf(s.DateValue))); break;
        case tfAuxAmount: set(atbf::AuxAmount, Variant(Money(n))); break;
        case tfPoolFactor:
            if (n > 0) {
                const std::string text = Trim(s.StrValue);
                // A column of unknown width cuts nothing.
                const int keep = List.ATBDescrFldSize - static_cast<int>(Utf8Length(text)) - 4;
                const std::string kept =
                    List.ATBDescrFldSize > 0 ? Cut(Description, static_cast<std::size_t>(std::max(0, keep))) : Description;
                set(atbf::Description, Variant(kept + "\\PF=" + text));
                set(atbf::PoolFactor, Variant(n));
            }
            break;
        case tfDescription2: {
            std::string text = HasOption(s, "DEBLANK") ? CompressBlanks(s.StrValue) : s.StrValue;
            // The opening parenthesis is also a signal: ResolveRowSecurity appends an extended
            // description that begins with one to the text of a security that has none.
            if (List.IsCRSchwabCore) text = "(" + text + ")";
            set(atbf::ExtendedDescription, Variant(text));
            break;
        }
        case tfTrnsCurrency:
            TransCurrency = Cut(s.StrValue, kCurrencyChars);
            set(atbf::TransCurrency, Variant(TransCurrency));
            break;
        case tfBaseCurrency:
            BaseCurrency = Cut(s.StrValue, kCurrencyChars);
            if (!Trim(BaseCurrency).empty() && !TransCurrency.empty()) {
                // Currency2 means that the two currencies differ. Currency1 is the narrower case
                // where the transaction currency is itself what is traded, and it takes precedence
                // when the control bit is chosen.
                Currency2 = BaseCurrency != TransCurrency;
                Currency1 = Currency2 && Symbol == TransCurrency && PairMarkAllows(Symbol);
                if (Currency1)
                    atb.SetCtrlBit(15, true);
                else if (Currency2)
                    atb.SetCtrlBit(16, true);
            }
            break;
        case tfLotType: set(atbf::Lot, Variant(LotMethodFromText(s.StrValue))); break;
        case tfImportSource:
            if (const std::string v = Trim(s.StrValue); !v.empty())
                set(atbf::ImportSource, Variant(LastChars(v, kImportSourceChars)));
            break;
        // A charge can be flagged as local just when a local amount was read before it, so a later
        // column for that amount comes too late for these four flags.
        case tfCommisLocal: set(atbf::CommisLocal, Variant(!Local.IsZero() && n != 0)); break;
        case tfTradeFeeLocal: set(atbf::OtherFeesLocal, Variant(!Local.IsZero() && n != 0)); break;
        case tfAccruedLocal: set(atbf::AccruedIntLocal, Variant(!Local.IsZero() && n != 0)); break;
        case tfTaxWHLocal: set(atbf::TaxWithheldLocal, Variant(!Local.IsZero() && n != 0)); break;
        // Keeps the low eight bits, so the stored id runs from 0 to 255 and 300 becomes 44.
        case tfTradeId: set(atbf::TradeId, Variant(static_cast<int>(WholePart(n) & 0xFF))); break;
        default: break;
    }
}

// Links the custodian's account number to the client's account and takes over its base currency
// and representative. SymbolField depends on AcctCurrency for the option type and the currency
// flags, so the account should come before the symbol.
void TTransRecord::AccountField(TParseSpec& s) {
    using namespace transrecs_detail;
    TWrkRec& atb = *Atb;
    BDAcct = AccountNumberOf(s);
    SweepSymbol = Cut(MakeSafeName(Bdi.SWEEP_SYMBOL), kSymbolChars);
    if (SweepSymbol.empty() && List.IsCRSchwabCore) SweepSymbol = "$WEEP";
    Bdi.GetCLAcctNumForBDAcctNum(BDAcct, AcctId, CLAcct, AcctSymbol);
    if (!CLAcct.empty()) {
        atb.SetFld(atbf::ClientAccountNumber, Variant(CLAcct), false);
        atb.SetFld(atbf::AcctID, Variant(AcctId), false);
        List.GetAcctBaseCurrency(CLAcct, AcctCurrency);
        AcctCurrency = Cut(AcctCurrency, kCurrencyChars);
    }
    atb.SetFld(atbf::BrokerDealerAcctNo, Variant(BDAcct), false);
    Bdi.GetRepIdForCLAcctNum(CLAcct, AcctRepId);
    // Replaces the default representative from CreateRow, and must precede AddClientAndAccount,
    // which copies the row's value into a new client.
    if (!AcctRepId.empty()) atb.SetFld(atbf::RepID, Variant(AcctRepId), false);
    if (!ClientId.empty() && !CLAcct.empty()) AddClientAndAccount();
}

// Sets up an account that has no record yet, and its client if that is absent too. Existing
// records are left as they are, and a null result from the account look-up ends the work without
// adding anything.
void TTransRecord::AddClientAndAccount() {
    using namespace transrecs_detail;
    TFsvOps& ops = *List.FsvOps;
    std::unique_ptr<TADOrec> acct =
        ops.GetADTrec(CLAcct, "ADT_ClientAccountNumber,ADT_TaxIdentifier,ADT_ShortAccountName,ADT_AccountTitle");
    if (!acct || acct->IsOnRecord()) return;
    std::unique_ptr<TADOrec> client =
        ops.GetCDTrec(ClientId, "CDT_TaxIdentifier,CDT_LastName,CDT_FirstNameMI,CDT_RepId");
    // The client is posted before the account, which refers to it by the same ClientId in its tax
    // identifier.
    if (client && !client->IsOnRecord()) {
        client->FsAppend();
        client->SeTFld(cdtf::RepId, Variant(Atb->TFldValue(atbf::RepID).AsString()));
        client->SeTFld(cdtf::TaxIdentifier, Variant(ClientId));
        client->SeTFld(cdtf::LastName, Variant(LastName.empty() ? std::string("X") : LastName));
        client->SeTFld(cdtf::FirstNameMI, Variant(FirstName.empty() ? std::string("X") : FirstName));
        client->FsPost();
        client->UpdateBatch(arAll);
    }
    // For account 12345678 the title becomes "LAST, FIRST (..5678)" and the short name
    // "LASTFIR5678". Numbers of six characters or fewer do not get the suffix in the title.
    const std::string last4 = LastChars(CLAcct, 4);
    std::string title = LastName + ", " + FirstName;
    if (Utf8Length(CLAcct) > 6) title += " (.." + last4 + ")";
    acct->FsAppend();
    acct->SeTFld(adtf::ClientAccountNumber, Variant(CLAcct));
    acct->SeTFld(adtf::TaxIdentifier, Variant(ClientId));
    acct->SeTFld(adtf::ShortAccountName, Variant(LastName + Cut(FirstName, 3) + last4));
    acct->SeTFld(adtf::AccountTitle, Variant(title));
    acct->FsPost();
    acct->UpdateBatch(arAll);
}

void TTransRecord::SymbolField(TParseSpec& s) {
    using namespace transrecs_detail;
    TWrkRec& atb = *Atb;
    List.NormalizeOptionSymbolAndRename(s.StrValue, Symbol);
    Symbol = Cut(UpperCase(Symbol), kSymbolChars);
    // A first answer without currencies, which are not settled yet. Complete asks again with the
    // security's and the account's currency and keeps a true result from here.
    Cash = IsCashSymbol(Symbol, "", "");
    if (List.IsInteractiveBrokers) {
        std::string translated;
        // A symbol that translates to the account's own currency, or to nothing, is that account's
        // cash and not a foreign currency.
        TranslateCurrencySymbol(Symbol, List.CurrencySymbsXlates, translated);
        Symbol = Cut(translated, kSymbolChars);
        if (AcctCurrency == Symbol || Trim(Symbol).empty()) Symbol = "(CASH)";
    }
    if (ContainsText(s.MiscSpecs, "SUBACCTLOOKUP"))
        Symbol = Symbol.empty() ? AcctSymbol
                                : Cut(MakeSafeName(List.GetSubAcctSymbolForDescr(CLAcct, Trim(s.StrValue))),
                                      kSymbolChars);
    if (List.IsCRSchwabCore) {
        if (Symbol == "$WEEP" && !SweepSymbol.empty()) Symbol = SweepSymbol;
        if (Symbol.empty() && IsSchwabEmptyCashCode(Tac)) Symbol = "(CASH)";
    }
    SecFound = false;
    Special = false;
    // Clears what an earlier symbol field may have set, so a security that is not found leaves a
    // factor of 1.
    PriceFactor = 1.0;
    if (!Symbol.empty()) {
        std::string resolved;
        // May add the security to the database and can return another symbol than the one passed,
        // so the code from here on uses the resolved one.
        List.GetorSetUpSymbolInDB(Symbol, SweepSymbol, Cusip, "", CtryCode, atbf::kRecType, AcctCurrency,
                                  Bdi.ISECID_TO_SYMBOL, resolved);
        Symbol = Cut(resolved, kSymbolChars);
    }
    std::string secCurrencyRead;
    if (TADOrec* slf = List.GetImpSLFrec(Symbol, List.ImportSLFfields, false); slf != nullptr) {
        SecFound = true;
        // Kept apart from PriceFactor because a factor field can replace the latter, while
        // QuantityField tests the security's own.
        SecPriceFactor = slf->TFldValue(slff::PriceFactor).AsDouble();
        PriceFactor = SecPriceFactor;
        Special = slf->TFldValue(slff::Special).AsInteger() == 11;
        secCurrencyRead = Cut(Trim(slf->TFldText(slff::Currency)), kCurrencyChars);
        if (!Trim(AcctCurrency).empty()) OptionType = slf->TFldValue(slff::Optiontype).AsInteger();
    }
    // Comes after the look-up, so the factor and option type still belong to the security named in
    // the file. TXW keeps its security if it has one.
    if (IsTacCashOnly(Tac) && (Symbol.empty() || Tac != TacFromCode("TXW"))) Symbol = "(CASH)";
    atb.SetFld(atbf::Symbol, Variant(Symbol), false);
    if (SecFound && !Trim(AcctCurrency).empty()) {
        SecCurrency = Symbol == "(CASH)" ? AcctCurrency : secCurrencyRead;
        // An empty security currency is not counted as foreign. Currency1 may already be set by
        // the base currency field and is not cleared here.
        Currency2 = SecCurrency != AcctCurrency && !SecCurrency.empty();
        Currency1 = Currency1 || (Currency2 && Symbol == SecCurrency && PairMarkAllows(Symbol));
        if (Currency1)
            atb.SetCtrlBit(15, true);
        else if (Currency2)
            atb.SetCtrlBit(16, true);
    }
}

void TTransRecord::QuantityField(TParseSpec& s) {
    using namespace transrecs_detail;
    // Gives the quantity its sign and, for sweep and cash rows of this custodian, may also change
    // the transaction code. Complete and the settling steps then see the new code.
    if (List.IsCRSchwabCore) {
        Quantity = s.NumValue;
        if (Quantity == 0 || HasOption(s, "RETAINSIGNS")) return;
        if (Symbol == SweepSymbol || Cash) {
            Quantity = std::fabs(Quantity);
            // A quantity of 500 with a debit or short memo becomes -500; with other memos it stays
            // 500.
            if (Memo == 2 || Memo == 4) Quantity = -Quantity;
            if (Special) return;
            TacNum changed = Tac;
            const std::string code = TacToCode(Tac);
            // Income paid into the sweep or cash symbol is recorded under another code: IN+ and
            // IN- become IRI, DV+ and DV- become DRI, and NQD becomes NQR. The row is rewritten
            // because its code may already have been stored.
            if (code == "IN+" || code == "IN-") changed = TacFromCode("IRI");
            else if (code == "DV+" || code == "DV-") changed = TacFromCode("DRI");
            else if (code == "NQD") changed = TacFromCode("NQR");
            if (changed != Tac) {
                Tac = changed;
                Atb->SetFld(atbf::TAC, Variant(TacToCode(Tac)), false);
            }
            return;
        }
        Quantity = Signed(Quantity, s, IsTacSharesOut(Tac), IsTacSharesIn(Tac));
        return;
    }
    // The factor is compared in single precision, since 0.01 held that way and widened again does
    // not equal the double 0.01. A match turns a quantity of 5 into 5000.
    if (List.IsOldAmeritrade && SecFound && RoundToSingle(SecPriceFactor) == RoundToSingle(0.01))
        s.NumValue *= 1000;
    Quantity = Signed(s.NumValue, s, IsTacSharesOut(Tac), IsTacSharesIn(Tac));
}

// ---- after the field loop

void TTransRecord::Complete() {
    using namespace transrecs_detail;
    TWrkRec& atb = *Atb;
    // A converted currency trade is already written, and the steps below would derive its amounts
    // a second time.
    if (List.IsInteractiveBrokers && ConvertCurrencyTrade()) return;
    // Records the representative from the file when the account belongs to another or to none that
    // is known.
    if (!SalesRepId.empty() && SalesRepId != AcctRepId)
        atb.SetFld(atbf::Description, Variant(atb.TFldValue(atbf::Description).AsString() + " [" + SalesRepId + "]"),
                   false);
    // Must come before ResolveRowSecurity, so that a symbol found by description has its security
    // resolved like one that was read.
    if (Bdi.DESCRIP_TO_SYMBOL && Symbol.empty() && IsTacNeedsSymbol(Tac) && List.FsvOps != nullptr) {
        const std::unique_ptr<TADOrec> slf =
            List.FsvOps->GetSLFrecFromDescrip(atb.TFldValue(atbf::Description).AsString(), "SLF_Symbol");
        if (slf && slf->IsOnRecord()) {
            Symbol = Cut(slf->TFldText(slff::Symbol), kSymbolChars);
            atb.SetFld(atbf::Symbol, Variant(Symbol), false);
        }
    }
    Quantity = atb.TFldValue(atbf::Quantity).AsDouble();
    if (!Symbol.empty()) ResolveRowSecurity();
    // Needs the security currency that ResolveRowSecurity has just settled. A trade in a foreign
    // currency is left out, or its quantity and price would be treated as plain cash.
    const bool cashSymbol = Cash || IsCashSymbol(Symbol, SecCurrency, AcctCurrency);
    Cash = cashSymbol && !Currency1;
    // The order matters: cash rows and receipts get the price that amounts are derived from,
    // commission is measured against the settled Net, signs turn once everything is derived, and
    // the custodian cases need the written row.
    SettleCashRow();
    SettleAmounts();
    CalcCommissionOrAccrued();
    ApplySignsAndReversal();
    WriteAmounts();
    ApplyCustodianFixes();
}

void TTransRecord::ResolveRowSecurity() {
    using namespace transrecs_detail;
    TWrkRec& atb = *Atb;
    TADOrec* slf = List.GetImpSLFrec(Symbol, List.ImportSLFfields, false);
    if (slf == nullptr) return;
    SecCurrency = Cut(slf->TFldText(slff::Currency), kCurrencyChars);
    ConvertToAccountCurrency();
    // ConvertToAccountCurrency may have posted this security and fetched it anew, so the earlier
    // pointer is not used again.
    slf = List.GetImpSLFrec(Symbol, List.ImportSLFfields, false);
    if (slf == nullptr) return;

    // Descriptions are filled in both directions: a security without one takes the text of the
    // import, and a record without one takes the security's. The separate security description is
    // preferred over the transaction's text.
    if (slf->TFldText(slff::Description).empty() && !Description.empty()) {
        const int size = slf->TFld(slff::Description).Size();
        std::string text = SecDescription.empty() ? Description : SecDescription;
        if (SecDescription.empty()) {
            const std::string extended = atb.TFldValue(atbf::ExtendedDescription).AsString();
            if (extended.starts_with("(")) text += extended;
        }
        slf->SeTFld(slff::Description, Variant(size > 1 ? Cut(text, static_cast<std::size_t>(size - 1)) : text));
        // The type from the file is stored just where the security has none and its control bit 1
        // is clear.
        if (!slf->GetCtrlBit(1) && slf->TFldText(slff::SecType).empty() && !SecType.empty())
            slf->SeTFld(slff::SecType, Variant(SecType));
        slf->FsPost();
        slf->UpdateBatch(arAll);
        slf = List.GetImpSLFrec(Symbol, List.ImportSLFfields, true);
        if (slf == nullptr) return;
    } else if (Description.empty() && Symbol != "(CASH)") {
        Description = slf->TFldText(slff::Description);
        atb.SetFld(atbf::Description, Variant(Description), false);
    }
    if (OptionType != 0) {
        const int type = slf->TFldValue(slff::Optiontype).AsInteger();
        // These are the bits that RowOptionGroup reads back in SettleAmounts, where a non-zero
        // type keeps accrued interest from being signed.
        atb.SetProgCtrlNibble(25, type);
        atb.SetFld(atbf::AuxDate, Variant::FromDate(slf->TFldValue(slff::OptionExpireDate).AsDouble()), false);
        // An amount from the file wins over the contract price, which is supplied for these four
        // types alone.
        if (atb.TFldValue(atbf::AuxAmount).AsCurrency().IsZero() &&
            (type == 1 || type == 2 || type == 3 || type == 6))
            atb.SetFld(atbf::AuxAmount, Variant(slf->TFldValue(slff::OptionContractPrice).AsDouble()), false);
    }
}

// Imports one record: the first pass may refuse it, and only then is a row created, filled by the
// second pass and settled by Complete. An exception removes the row and goes on to the caller.
void TparseList::ImportTransactionRecord() {
    using namespace transrecs_detail;
    TTransRecord rec(*this);
    if (!rec.FirstPass()) return;
    TWrkRec atb(*FsvOps->DatOps(), atbf::kRecType);
    rec.CreateRow(atb);
    const int row = atb.GetBM();
    try {
        rec.SecondPass();
        rec.Complete();
    } catch (...) {
        // The record goes no further: its half-filled row must not reach the database.
        if (atb.BMValid(row)) {
            // A step may have moved the cursor, as the walk back to a memo row does, and Delete
            // acts on the current row.
            atb.GoToBM(row);
            atb.Delete();
        }
        throw;
    }
}

}  // namespace qv
