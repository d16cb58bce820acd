/*
 * Turns the field lines of an import definition into parse specs: where in a source record a value
 * stands, what kind of value it is and which extra rules apply. A line's name is looked up in the
 * name list of its record type and its index there becomes the field id; the rest is split into
 * numbers, a kind letter and rule text. Once the specs are in the list, a second pass loads the
 * translation tables they name and notes which spec holds each key transaction field, so it has to
 * run after the adding. The list borrows the import engine, the engine's data access and the name
 * list, and these must outlive it.
 */
#include "import/io_ParseSpecs.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <string>

#include "finops/TFsvOps.h"
#include "import/io_BDimp.h"
#include "import/io_Idi.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace parsespecs_detail {

// The security fields every look-up of the import loads.
constexpr ByteSet kImportSLFfields{slff::Symbol,       slff::Cusip,
                                   slff::SecType,      slff::Currency,
                                   slff::PriceFactor,  slff::Description,
                                   slff::Optiontype,   slff::OptionExpireDate,
                                   slff::OptionContractPrice, slff::MutFundNumber,
                                   slff::Special,      slff::ApprovalStatus,
                                   slff::ProgCtrlBits, slff::LongSymbol,
                                   slff::Parent_Cusip};

// Record-section field names; a name's field id is its index.
const TFldStrAry kAccountFields{
    "##ACCOUNT_RECORDS##", "ACCOUNT_NUMBER", "SHORTNAME", "FIRST_NAME", "LAST_NAME", "ACCOUNT_TITLE", "SALUTATION",
    "PRIMEADDRESS_1", "PRIMEADDRESS_2", "PRIMEADDRESS_3", "PRIMEADDRESS_4", "PRIMECITY", "PRIMESTATE", "PRIMEPOSTAL",
    "WORKADDRESS_1", "WORKADDRESS_2", "WORKADDRESS_3", "WORKADDRESS_4", "WORKCITY", "WORKSTATE", "WORKPOSTAL",
    "OTHERADDRESS_1", "OTHERADDRESS_2", "OTHERADDRESS_3", "OTHERADDRESS_4", "OTHERCITY", "OTHERSTATE",
    "OTHERPOSTAL", "HOME_PHONE", "WORK_PHONE", "OTHER_PHONE", "HOME_FAX", "WORK_FAX", "OTHER_FAX", "E_MAIL_A",
    "E_MAIL_B", "DOB", "CLIENTID", "TAX_ID", "CITIZENSHIP", "RESIDENCY", "REP_ID", "ACCOUNT_TYPE", "CASH_MARGIN",
    "DISCRETIONARY", "SALES_PROCEEDS", "DIV_PROCEEDS", "SEC_DELIVERY", "TAX_WITHHOLD", "JOINT_TENANT",
    "BENEFICIARY1", "BENEFICIARY2", "BENEFICIARY3", "BENEFICIARY4", "BENEFICIARY5", "BENEFICIARY6", "OPEN_DATE",
    "CLOSEDATE", "AUX1", "AUX2", "AUX3", "ACCT_SYMBOL", "NEW_ACCOUNT", "SUBACCOUNT", "SUBACCTDESCR", "BASECURRENCY",
    "PF_FILENAME", "PRIMECOUNTRY", "WORKCOUNTRY", "OTHERCOUNTRY"};

// The kFld constants below are positions in this list (TAC is 6, NET_AMOUNT 19, BDMEMO 39). A name
// inserted anywhere but at the end shifts the ids after it, and those constants would then point
// at other fields.
const TFldStrAry kBlotterFields{
    "##TRANS_BLOTTER##", "ACCOUNT", "ACCT_ID", "CASHMARGIN", "DATE", "TIME", "TAC", "MKTAC", "CTRYCODE", "SYMBOL",
    "CUSIP", "QUANTITY", "TR_PRICE", "COMMISSION", "OTHER_FEES", "ACCR_INTR", "TAX_WHELD", "LOCAL_AMT", "EXCH_RATE",
    "NET_AMOUNT", "DESCRIPTION", "SOURCE", "DESTINATION", "QTYSIGN", "AMTSIGN", "SECTYPE", "SETTLE_DATE",
    "SALES_REP_ID", "ORDER_DATE", "ORDER_TIME", "LIMIT_PRICE", "EXPIRES", "PRC_FACTOR", "HOLD_PERIOD", "REVERSAL",
    "NUM_J", "NUM_K", "AUXDATE", "AUXAMOUNT", "BDMEMO", "POOLFACTOR", "DESCRIPTION2", "TRNSCURRENCY", "BASECURRENCY",
    "LOTTYPE", "ImportSource", "ClientID", "CliLastName", "CliFirstName", "SlfDescription", "CommisLocal",
    "TradeFeeLocal", "AccruedLocal", "TaxWHLocal", "TradeId"};

// Mixed case does no harm here, since AddToList compares names without regard to case; the
// position is what counts.
const TFldStrAry kReconcileFields{
    "##POSITION_RECONCILE##", "DATE", "ACCOUNT", "CTRYCODE", "SYMBOL", "QUANTITY", "PRICE", "ACCR_INTR",
    "LOCAL_VALUE", "EXCH_RATE", "VALUE", "REP_ID", "CASHBAL", "ACCT_ID", "Cusip", "LongSymbol", "ReconLongShort",
    "ReconCostDate", "ReconCost", "ReconLotMethod", "ReconWashed", "MktDate", "MktPrice", "MktCurrency",
    "BaseCurrency", "LongShort"};

const TFldStrAry kSecurityFields{
    "##SECURITY_LIST##", "CTRYCODE", "SYMBOL", "CUSIP", "TYPE", "GROUP", "CLASS", "STYLE", "CURRENCY", "DESCRIPTION",
    "TAXLOTMETHOD", "MARGINFACTOR", "EXDIVDATES", "PAYMENTDATES", "PRICEFACTOR", "TAXWITHHFACTOR", "LATESTPRICEDATE",
    "LATESTPRICE", "DIVINTRATE", "STCGRATE", "LTCGRATE", "ROCRATE", "LASTDIVDATE", "LASTDIVRATE", "ISSUEDATE",
    "MATURITYDATE", "CALLDATE1", "CALLDATE2", "MATURITYPRICE", "CALL1PRICE", "CALL2PRICE", "GNMAFACTOR",
    "ACCRUALMETHOD", "EARNINGSPERSHR", "SALESPERSHR", "DEPRECPERSHR", "BOOKVALPERSHR", "CASHPERSHR", "CURASSTSPS",
    "CURLIABPS", "DEBTASSET", "SHARESOUTSTANDING", "NUMSHAREHOLDERS", "INSIDERPERCENT", "FCEARNINGSPERSHR",
    "FCSALESPERSHR", "MUTFUNDFIRMID", "MUTFUNDNUMBER", "MUTFUNDENTRYLOADP", "MUTFUNDEXITLOADP", "MUTFUNDEXITDAYS",
    "MUTFUNDEXPENSEP", "MUTFUNDMINHOLDING", "MUTFUNDMINHOLDPERIOD", "MUTFUNDREP12B1P", "BONDRATING1", "BONDRATING2",
    "BONDRATING3", "OPTIONTYPE", "ASSETSYMBOL", "EXPIREDATE", "CONTRACTPRICE", "NEWSYMBOL", "NEWCUSIP",
    "PAYMENTFREQ", "LONGSYMBOL", "ISECID", "MKTCURRENCY", "BASECURRENCY", "MKTDATE", "MKTPRICE", "ISIN", "SEDOL"};

const TFldStrAry kPriceFields{
    "##PRICE_HISTORY##", "DATE", "TIME", "CTRYCODE", "SYMBOL", "OPEN", "HIGH", "LOW", "CLOSE", "FACTOR", "VOLUME",
    "EXDATE", "DIVS", "SPLITS", "LT_CGDS", "ST_CGDS", "ROCS", "REINV_PRICE", "EXCH_RATE", "END_DATE", "PRD_SIZE",
    "RPS", "EPS", "DPS", "BVPS", "CPS", "CFPS", "CURRATIO", "DARATIO", "SHARES_OUT", "DATA_SRC", "DESCRIPTION",
    "PRICEMULT", "POOLFACTOR", "MKTCURRENCY", "BASECURRENCY", "CUSIP"};

// The open-lot and realized-gain lists follow the tables' columns, so they are built from the schema.
const TFldStrAry& BuiltFieldList(std::uint8_t RecType) {
    // Built once, on the first call, and kept until the program ends, so the address that
    // FieldNameListFor hands out stays valid for a parse list that holds it.
    static const TFldStrAry openLots = [] {
        TFldStrAry t;
        BuildFieldKeyTable(28, t, "COL_CTRYCODE", "##OPEN_LOTS##", 35);
        return t;
    }();
    static const TFldStrAry realizedGains = [] {
        TFldStrAry t;
        BuildFieldKeyTable(27, t, "CRG_CTRYCODE", "##REALIZED_GAINS##", 39);
        return t;
    }();
    // Anything but 28 gets the realized gains here; the caller passes 27 and 28 only.
    return RecType == 28 ? openLots : realizedGains;
}

// Transaction fields whose specs the translation rules address directly.
constexpr int kFldTac = 6, kFldMkTac = 7, kFldSymbol = 9, kFldQuantity = 11, kFldLocalAmt = 17, kFldNetAmount = 19,
              kFldDescription = 20, kFldSource = 21, kFldDestination = 22, kFldQtySign = 23, kFldAmtSign = 24,
              kFldSecType = 25, kFldBdMemo = 39;

// A minus counts only as the first character, so "1-9" reads as 1 and then 9, with the minus as
// separator. A plus or point inside does not end the run: "1+9" is a single run, and it counts as
// 0.
bool IsNumberRunChar(char c, bool first) {
    return IsDigitChar(c) || c == '+' || c == '.' || (c == '-' && first);
}

// Reads the number at Pos (1-based, blanks skipped) and moves Pos one past the character that ended
// it. False when the run is no number (a lone sign or point, or nothing).
bool ReadSpecNumber(std::string_view Text, int& Pos, std::int32_t& Value) {
    // Pos may be at most one past the end on entry, or the substr below would throw; AddToList
    // checks this before each call.
    const int len = static_cast<int>(Text.size());
    while (Pos <= len && Text[static_cast<std::size_t>(Pos - 1)] == ' ') ++Pos;
    const int start = Pos;
    while (Pos <= len && IsNumberRunChar(Text[static_cast<std::size_t>(Pos - 1)], Pos == start)) ++Pos;
    const std::string_view run = Text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(Pos - start));
    // Steps over the ending character even when the read fails, so the caller finds that character
    // at Pos - 1. A run that reaches the end of the text leaves Pos two past the last character,
    // which is how the caller knows that nothing ended it.
    ++Pos;
    // Value is left untouched on failure, so a number missing from the definition keeps the
    // default of its spec field.
    if (run.empty() || (run.size() == 1 && !IsDigitChar(run[0]))) return false;
    // A run that is no whole 32-bit number (a point, a sign inside, too many digits) counts as 0.
    const std::string_view digits = run[0] == '+' ? run.substr(1) : run;
    std::int32_t n = 0;
    // from_chars takes a leading minus but no plus, which is why the plus was cut off above. The
    // end pointer must also reach the end of the run, or "2.5" would pass as 2 instead of counting
    // as 0.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    Value = ec == std::errc{} && end == digits.data() + digits.size() ? n : 0;
    return true;
}

// Letters are matched in upper case only: "d" is plain text like any other character that is not
// listed, a comma included.
std::int32_t TypeLetterKind(char c) {
    switch (c) {
        case 'D': return kSpecDate;
        case 'U': return kSpecUpper;
        case 'L': return kSpecNameCase;
        case 'J': return kSpecJulian;
        case 'P': return kSpecP;
        case 'X': return kSpecLetters;
        default: return kSpecText;
    }
}

// A table line after the name line whose key part holds "*".
bool HasWildcardLine(const TParseSpec& Spec) {
    for (int t = 0; t < Spec.XlateTbls.Count(); ++t) {
        const auto* table = Spec.XlateTbls.ObjectAs<TXlateTable>(t);
        if (table == nullptr) continue;
        for (int i = 1; i < table->Lines.Count(); ++i) {
            const std::string& line = table->Lines[i];
            const std::size_t eq = line.find('=');
            // When there is no "*", find returns npos, which is never below eq. "A*=BUY" counts as
            // a wildcard line, "BUY=*" does not.
            if (eq != std::string::npos && line.find('*') < eq) return true;
        }
    }
    return false;
}

}  // namespace parsespecs_detail

// ---- TParseSpec

TParseSpec::TParseSpec() = default;

// Drops the value read before and brings back the rule text that AddToList saved, so a change made
// to MiscSpecs lasts only until the next Reset. Position, length and kind stay as they are.
void TParseSpec::Reset() {
    NumValue = 0;
    StrValue.clear();
    DateValue = 0;
    MiscSpecs = OrigMiscSpec;
}

// Takes the text named by a REMOVE= rule out of the input, wherever it occurs and in any case.
// Specs whose Decimal is above kSpecText get their input back as it came.
std::string TParseSpec::ChkForAndRemoveText(const std::string& InputText) const {
    if (Decimal > kSpecText) return InputText;
    const int at = PosText("REMOVE=", MiscSpecs);
    if (at == 0) return InputText;
    std::string removal = Copy(MiscSpecs, at + 6, 200);
    // Only what stands between the first two quotes is removed, blanks included: REMOVE=" INC"
    // turns "ACME INC" into "ACME". Without a closing quote the text runs on to the end of the
    // copied part.
    if (const std::size_t q = removal.find('"'); q != std::string::npos) {
        removal.erase(0, q + 1);
        if (const std::size_t end = removal.find('"'); end != std::string::npos) removal.resize(end);
    }
    if (removal.empty()) return InputText;
    return StringReplace(InputText, removal, "", rfReplaceAll | rfIgnoreCase);
}

// ---- TparseList

TparseList::TparseList(TBDimp* pBdiImp, const TFldStrAry* iFldStrAry)
    : TObjectList(true), pBdi(pBdiImp), pFldStrAry(iFldStrAry) {
    BDIini = std::make_unique<TMemIniFile>(pBdi->BDIparams.BDIfspec);
    // Borrowed from the engine and set before InitializeParseListVariables, which uses it to load
    // the symbols.
    FsvOps = pBdi->FsvOps.get();
    ImpSLFdataList.SetSorted(true);
    ImpSLFdataList.SetDuplicates(dupIgnore);
    CLAcctEqBaseCurrencyList.SetSorted(true);
    InitializeParseListVariables();
}

// Reports through the engine, so the parse list has to be destroyed before the engine it was built
// on.
TparseList::~TparseList() {
    if (pBdi != nullptr) pBdi->Progress("Parselist Destroy ");
    Clear();
}

// Sets the source flags from SOURCE_ID in upper case. Some ids match by prefix, some anywhere in
// the text and some only as a whole, so an id with a suffix still sets IsFidelity but no longer
// IsScottrd.
void TparseList::InitializeParseListVariables() {
    using namespace parsespecs_detail;
    const std::string& sourceId = pBdi->SOURCE_ID;
    const std::string s = UpperCase(sourceId);
    IsOldAmeritrade = StartsText("AMTRD", s);
    IsDST = StartsText("DST", s);
    IsFidelity = StartsText("FID", s);
    // This flag and the next do not overlap on a similar id: "CRSCHWAB" holds "CRSCHW" but not
    // "CSCHWAB", so it sets the first alone.
    IsCRSchwabCore = s.find("CRSCHW") != std::string::npos;
    IsCSchwab = s.find("CSCHWAB") != std::string::npos;
    // Decides which long option forms NormalizeOptionSymbolAndRename accepts, and whether
    // descriptions ending in a put or call word are read.
    IsTDAmeritrade = StartsText("WIS", s) || StartsText("TDAM", s);
    IsGoldSachs = s.find("GOLDSACH") != std::string::npos;
    IsInteractiveBrokers = s == "INTBROK";
    IsScottrd = s == "SCOT";
    const std::string& idiName = pBdi->BDIparams.BDIfspec;
    IsAcctNumChg = sourceId == "###" && ContainsText(idiName, "AcctNumChg");
    IsSymbolChg = sourceId == "###" && ContainsText(idiName, "SymbChg");
    IsDelimited = pBdi->DELIMIT_METHOD < 6;
    ImportSLFfields = kImportSLFfields;
    pBdi->Progress("Script=" + sourceId);

    // The full symbol list is fetched only for the sources and switches that need it. AllSymbolsDS
    // may therefore be null, and the step below checks for that.
    if ((IsDST || pBdi->IGNOR_NOT_HELD || IsSymbolChg) && FsvOps != nullptr)
        AllSymbolsDS = FsvOps->GetSLFrecs("*", "SLF_Symbol,SLF_Cusip,SLF_Parent_Cusip");
    if (IsSymbolChg && AllSymbolsDS != nullptr) {
        AllSymbsList.Clear();
        for (AllSymbolsDS->First(); !AllSymbolsDS->Eof(); AllSymbolsDS->Next())
            AllSymbsList.Add(AllSymbolsDS->FieldByName("SLF_Symbol").AsString());
        pBdi->Progress(std::to_string(AllSymbolsDS->RecordCount()) +
                       " symbols will be checked vs source file for consistency and converted as needed");
    }
}

// Adds one spec for a definition line. Nothing is added when the name or value is blank, the name
// list is null or the name is not in it.
void TparseList::AddToList(std::uint8_t RecType, std::string_view ResStr, std::string_view ValStr,
                           std::string_view DupStr) {
    using namespace parsespecs_detail;
    const std::string name = Trim(ResStr);
    std::string value(ValStr);
    if (name.empty() || Trim(value).empty() || pFldStrAry == nullptr) return;
    // A "//" in the very first place is not cut off. The cut comes before the search for "*=", so
    // a "//" inside a constant ends the constant too.
    if (const int comment = Pos("//", value); comment >= 2) value.resize(static_cast<std::size_t>(comment - 1));
    std::string constPart;
    // The constant, up to 40 characters with its "*=", is set aside so that its digits and letters
    // are not read as position, length or kind. It is joined to the rule text again below.
    if (const int c = Pos("*=", value); c > 0) {
        constPart = Copy(value, c, 40);
        value.resize(static_cast<std::size_t>(c - 1));
    }
    value = TrimRight(value);

    std::int16_t fldId = 0;
    // Starts at 1 because index 0 holds the section header, which leaves 0 free to mean not found.
    // An empty name ends the list early.
    for (int i = 1; i < static_cast<int>(pFldStrAry->size()) && !(*pFldStrAry)[static_cast<std::size_t>(i)].empty();
         ++i) {
        if (SameText((*pFldStrAry)[static_cast<std::size_t>(i)], name)) {
            fldId = static_cast<std::int16_t>(i);
            break;
        }
    }
    if (fldId == 0) return;

    auto spec = std::make_unique<TParseSpec>();
    spec->DupOperator = Trim(DupStr).empty() ? '\0' : DupStr.front();
    spec->ParseRecType = RecType;
    spec->FldIdStr = Copy(ResStr, 1, 80);
    spec->FldId = fldId;
    // Read before this spec is added, so the last entry is still the previous line's; the first
    // spec gets 0.
    spec->PrevFldId = Count() > 0 ? Spec(Count() - 1).FldId : std::int16_t{0};

    // "1,9,D" gives StartPos 1 and FldLength 9; the third read stops at "D", so Decimal becomes
    // kSpecDate. "1,9,2#3" gives Decimal 2, and the step back of one keeps the "#" that ended the
    // number, so "#3" goes into the rule text.
    std::int32_t* const numbers[] = {&spec->StartPos, &spec->FldLength, &spec->Decimal};
    const int len = static_cast<int>(value.size());
    int pos = 1;
    bool lastFailed = false;
    for (std::int32_t* number : numbers) {
        if (pos > len) break;
        lastFailed = !ReadSpecNumber(value, pos, *number);
    }
    // A failed number stopped at a letter: that letter is the value kind. A run that reached the end
    // of the value has no stopping character.
    if (lastFailed && pos > 1 && pos - 1 <= len)
        spec->Decimal = TypeLetterKind(value[static_cast<std::size_t>(pos - 2)]);
    else
        --pos;
    spec->MiscSpecs = Trim(Copy(value, pos, len) + " " + constPart);

    // Only the text before the condition is searched, so a "#" inside the condition is not taken
    // for a line number. The position is 1-based, so the cut keeps the "I" of "IF=" and "#IF="
    // still reads as "#I".
    const int ifAt = PosText("IF=", spec->MiscSpecs);
    spec->RecLineNumber = static_cast<std::int16_t>(
        GetSpecLineNumber(ifAt > 0 ? std::string_view(spec->MiscSpecs).substr(0, static_cast<std::size_t>(ifAt))
                                   : std::string_view(spec->MiscSpecs)));
    spec->OrigMiscSpec = spec->MiscSpecs;
    Add(std::move(spec));
}

int TparseList::GetSpecLineNumber(std::string_view SpecStr) const {
    const std::size_t hash = SpecStr.find('#');
    if (hash == std::string_view::npos || hash + 1 >= SpecStr.size()) return 1;
    switch (SpecStr[hash + 1]) {
        case 'G': return kLineGroupHeader;
        case 'H': return kLineFileHeader;
        case 'I': return kLineIfHeader;
        case 'T': return kLineTrailer;
        case 'V': return kLineFirstIfTrue;
        default: break;
    }
    // Line numbers beyond the 16-bit selector read as no number.
    int line = 0;
    // The limit is checked after each digit, so a long run of digits returns 0 before the int can
    // overflow; 32767 is the highest line accepted.
    for (std::size_t i = hash + 1; i < SpecStr.size() && IsDigitChar(SpecStr[i]); ++i) {
        line = line * 10 + (SpecStr[i] - '0');
        if (line > std::numeric_limits<std::int16_t>::max()) return 0;
    }
    return line;
}

// Stores list positions, so specs must not be inserted, removed or reordered afterwards. Tables
// are loaded for each record type, while the field indexes are set only for types 4 and 12.
void TparseList::SetParseSpecIndexes(std::uint8_t RecType) {
    using namespace parsespecs_detail;
    const bool transactions = RecType == 4 || RecType == 12;
    const std::pair<std::int32_t*, int> indexFields[] = {
        {&TacIndex, kFldTac},         {&MKTacIndex, kFldMkTac},        {&SymIndex, kFldSymbol},
        {&Qindex, kFldQuantity},      {&Aindex, kFldNetAmount},        {&SrcIndex, kFldSource},
        {&DestIndex, kFldDestination}, {&DscrIndex, kFldDescription},  {&QsignIndex, kFldQtySign},
        {&AsignIndex, kFldAmtSign},   {&MemoIndex, kFldBdMemo},        {&SecTypeIndex, kFldSecType}};
    // Looks for wildcard lines in the spec's tables, so the tables of a spec have to be loaded
    // before it is assigned; the loop below keeps that order.
    auto assign = [this](std::int32_t& index, int i) {
        index = i;
        if (HasWildcardLine(Spec(i))) Spec(i).WildCardUsed = true;
    };
    std::string lastName;
    const TXlateTable* lastTable = nullptr;
    for (int i = 0; i < Count(); ++i) {
        TParseSpec& spec = Spec(i);
        spec.ParseRecType = RecType;
        std::string word = Trim(spec.MiscSpecs);
        // Only the first blank-delimited word of the rule text is searched for tables. "X=**A,**B"
        // names two, and the stars stay part of their names.
        word = word.substr(0, word.find(' '));
        if (const std::size_t comment = word.find("//"); comment != std::string::npos) word.resize(comment);
        if (const std::size_t x = word.find("X=**"); x != std::string::npos) {
            StringList names;
            names.SetCommaText(std::string_view(word).substr(x + 2));
            for (int n = 0; n < names.Count(); ++n) {
                const std::string& tableName = names[n];
                if (Trim(tableName).empty()) break;
                // A table the spec already holds is not read again, so a repeated name or a second
                // call costs no further read.
                int at = spec.XlateTbls.IndexOf(tableName);
                if (at < 0) {
                    auto table = std::make_unique<TXlateTable>();
                    const int count = ReadIdiSection(pBdi->BDIparams.BDIfspec, tableName, BDIini.get(), table->Lines);
                    pBdi->Progress(tableName + " Xlate Ct=" + std::to_string(count));
                    at = spec.XlateTbls.AddObject(tableName, table.release());
                }
                lastName = tableName;
                lastTable = spec.XlateTbls.ObjectAs<TXlateTable>(at);
            }
        }
        if (lastTable != nullptr && StartsText("**Currency", lastName))
            CurrencySymbsXlates = lastTable->Lines.CommaText();
        if (!transactions || spec.FldId <= 0) continue;
        for (const auto& [index, fldId] : indexFields)
            if (*index == -1 && spec.FldId == fldId) assign(*index, i);
        // A net amount without a position (a constant) gives way to a later positioned one, else to
        // the local amount.
        if (Aindex != -1 && Spec(Aindex).StartPos == 0) Aindex = -1;
    }
    if (!transactions) return;
    if (Aindex == -1) {
        // The first local amount is taken even when it has no position. Without one Aindex stays
        // -1, so users of the index have to allow for that.
        for (int i = 0; i < Count(); ++i)
            if (Spec(i).FldId == kFldLocalAmt) {
                assign(Aindex, i);
                break;
            }
    }
    // Without a memo field both indexes point at the description spec, so a change to that spec
    // shows under either.
    if (MemoIndex == -1 && DscrIndex != -1) MemoIndex = DscrIndex;
}

// Gives null for a type without a list, 12 among them, although SetParseSpecIndexes treats 12 like
// 4. The lists are static, so callers may keep the pointer and must not free it.
const TFldStrAry* FieldNameListFor(std::uint8_t RecType) {
    using namespace parsespecs_detail;
    switch (RecType) {
        case 1:
        case 3: return &kAccountFields;
        case 4: return &kBlotterFields;
        case 5: return &kReconcileFields;
        case 19:
        case 20: return &kSecurityFields;
        case 23: return &kPriceFields;
        case 27:
        case 28: return &BuiltFieldList(RecType);
        default: return nullptr;
    }
}

}  // namespace qv
