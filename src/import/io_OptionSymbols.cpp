// Imported option symbols: the long forms a custodian file writes are turned into the compact symbol
// the product keeps options under, a security stored earlier under the long form is renamed to it,
// and type, expiry and strike are read back out of a compact (or exchange-form) symbol.
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "finops/TFsvOps.h"
#include "finops/TFsvOps_rename_util.h"
#include "finops/TFsvOps_rows_util.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SLFfields.h"

namespace qv::optsyms_detail {

// Symbols of this length or shorter are never long option forms.
constexpr std::size_t kCompactChars = 15;
constexpr std::size_t kSymbolChars = 17;  // SLF_Symbol
// A stored CUSIP longer than this is the long option symbol itself, renamed with the symbol.
constexpr std::size_t kCusipChars = 13;
// Control bits of the security row: stored under a long option symbol, and renamed from it.
constexpr int kLongSymbolBit = 23;
constexpr int kRenamedBit = 28;
// What the rename reads of a security stored under a long symbol.
constexpr const char* kLongSymbolFields = "SLF_Symbol,SLF_Cusip,SLF_LongSymbol,SLF_ProgCtrlBits";

// Whether a symbol can only be a long option form: a stock symbol, or an already compact one, is
// left as it is without a look-up.
bool MayBeLongOption(const std::string& Symbol, bool TDAmeritrade) {
    if (Utf8Length(Symbol) <= kCompactChars) return false;
    if (TDAmeritrade) return Symbol.find('_') == std::string::npos;
    // Outside TD Ameritrade an option form ends in strike digits or holds the month-name "@".
    return static_cast<unsigned char>(Symbol.back()) < 'A' || Symbol.find('@') != std::string::npos;
}

// TD Ameritrade writes some options as descriptions ("ROOT Mmm DD YYYY strike PUT").
bool IsDescriptiveForm(const std::string& Symbol, bool TDAmeritrade) {
    if (!TDAmeritrade) return false;
    const std::string upper = UpperCase(Symbol);
    return upper.find(" PUT") != std::string::npos || upper.find(" CALL") != std::string::npos;
}

[[noreturn]] void RaiseNoDate(const std::string& Symbol, const std::string& Why) {
    throw Exception("The option symbol \"" + Symbol + "\" has no valid expiry date: " + Why + ".");
}

// The decimal number of Text, which must be all digits.
int DateNumber(const std::string& Symbol, std::string_view What, const std::string& Text) {
    bool digits = !Text.empty();
    for (const char c : Text) digits = digits && c >= '0' && c <= '9';
    if (!digits) RaiseNoDate(Symbol, std::string(What) + " \"" + Text + "\" is not a number");
    return StrToInt(Text);
}

// SeTFld reports a refused value and goes on; the rename must stop there instead.
void SetOrRaise(TADOrec& Rows, int FldId, const std::string& Value) {
    if (!Rows.SeTFld(FldId, Variant(Value)))
        throw Exception("the security row did not take the value " + Value + " in field " + std::to_string(FldId));
}

// A month or day of the compact form: "1"-"9", then "A" for 10 up to "V" for 31.
int CompactDigit(char c) { return c >= '1' && c <= '9' ? c - '0' : static_cast<unsigned char>(c) - 55; }

}  // namespace qv::optsyms_detail

namespace qv {

void TparseList::NormalizeOptionSymbolAndRename(const std::string& Symbol, std::string& NewSymbol) {
    using namespace optsyms_detail;
    const std::string symbol = Trim(Symbol);
    NewSymbol = symbol;
    if (!MayBeLongOption(symbol, IsTDAmeritrade)) return;
    NewSymbol = NormalizeImportOptionSymbol(symbol, IsDescriptiveForm(symbol, IsTDAmeritrade), "");

    std::unique_ptr<TADOrec> stored = OpenSecurityByLongSymbol(symbol);
    if (!stored || !stored->IsOnRecord() || stored->RecordCount() != 1) return;
    const std::string oldSymbol = stored->TFldValue(slff::Symbol).AsString().substr(0, kSymbolChars);
    // The row stores its symbol upper-cased, so a long form in other case names the same security.
    if (SameText(oldSymbol, NewSymbol) || !stored->GetCtrlBit(kLongSymbolBit)) return;

    // The row and the rows that depend on its symbol change together: a row renamed alone would
    // leave its transactions, positions and prices under a symbol no security has.
    const bool owned = rowset::OwnsTransaction(*FsvOps);
    try {
        FsvOps->Atomically([&] {
            SetOrRaise(*stored, slff::Symbol, NewSymbol);
            // The dependants take the text the row stores (upper-cased), or they would name no security.
            const std::string renamed = stored->TFldValue(slff::Symbol).AsString();
            if (Utf8Length(stored->TFldValue(slff::Cusip).AsString()) > kCusipChars)
                SetOrRaise(*stored, slff::Cusip, renamed);
            stored->SetCtrlBit(kRenamedBit, true);
            stored->FsPost();
            stored->UpdateBatch(arCurrent);
            FsvOps->ReassignDependentSymbol(oldSymbol, renamed, false);
        });
    } catch (const std::exception& e) {
        FsvOps->Progress("The security " + oldSymbol + " was not renamed to the option symbol " + NewSymbol +
                         "; it and its dependent rows keep their symbol: " + e.what());
        return;
    }
    if (owned) rename::PauseAfterRenames(rename::DependentSymbolRenames(false));

    // A cached row of the old symbol no longer matches the table: its key is gone. The next look-up
    // of the new symbol reads the renamed row.
    int cached = -1;
    if (ImpSLFdataList.Find(oldSymbol, cached)) {
        const auto* entry = ImpSLFdataList.ObjectAs<TImpSLFobj>(cached);
        if (entry != nullptr && RelevImpSLFrec == entry->Rec.get()) RelevImpSLFrec = nullptr;
        ImpSLFdataList.DeleteItemAndObj(cached);
    }
}

std::unique_ptr<TADOrec> TparseList::OpenSecurityByLongSymbol(const std::string& LongSymbol) {
    if (FsvOps == nullptr || Trim(LongSymbol).empty()) return nullptr;
    // The exact text: a long symbol that looks like a list of quoted texts selects only its own rows.
    return FsvOps->GetADORecForValue(rt::SLF, slff::LongSymbol, rename::ExactText(*FsvOps, LongSymbol),
                                     optsyms_detail::kLongSymbolFields);
}

int TparseList::ParseCompactOptionSymbol(const std::string& Symbol, std::string& Root, double& Strike,
                                         TDateTime& Expiry) {
    using namespace optsyms_detail;
    Root.clear();
    Strike = 0;
    Expiry = 0;
    const std::string symbol = Trim(Symbol);
    std::size_t sep = symbol.find('_');
    const bool compact = sep != std::string::npos;
    if (!compact) sep = symbol.find(' ');
    if (sep == std::string::npos) return 0;
    Root = symbol.substr(0, sep);

    const std::string rest = Trim(std::string_view(symbol).substr(sep + 1, 30));
    // The type letter follows the date: YY M D in the compact form, YYMMDD in the exchange form.
    const std::size_t typeAt = compact ? 4 : 6;
    if (rest.size() <= typeAt) return 0;
    const char type = rest[typeAt];
    if (type != 'C' && type != 'P') return 0;

    int year = DateNumber(symbol, "the year", rest.substr(0, 2));
    year += year < 70 ? 2000 : 1900;
    int month = 0;
    int day = 0;
    if (compact) {
        month = CompactDigit(rest[2]);
        day = CompactDigit(rest[3]);
    } else {
        month = DateNumber(symbol, "the month", rest.substr(2, 2));
        day = DateNumber(symbol, "the day", rest.substr(4, 2));
    }
    if (!TryEncodeDate(year, month, day, Expiry)) {
        Expiry = 0;
        RaiseNoDate(symbol, "year " + std::to_string(year) + ", month " + std::to_string(month) + ", day " +
                                std::to_string(day) + " is no date");
    }
    Strike = StrToFloatDef(rest.substr(typeAt + 1, 20), 0, FixedFormatSettings()) / 1000;
    return type == 'P' ? 1 : 2;
}

}  // namespace qv
