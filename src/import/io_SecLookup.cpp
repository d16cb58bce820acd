#include "import/io_ParseSpecs.h"

namespace qv {

TADOrec* TparseList::GetImpSLFrec(const std::string&, const ByteSet&, bool) { return nullptr; }
void TparseList::GetorSetUpSymbolInDB(std::string Symbol, std::string, std::string, std::string, std::string,
                                      std::uint8_t, const std::string&, bool, std::string& Result) {
    Result = Symbol;
}
void TparseList::GetAcctBaseCurrency(const std::string&, std::string& Currency) { Currency.clear(); }

void TranslateCurrencySymbol(const std::string& Symbol, const std::string&, std::string& Result) { Result = Symbol; }
std::string CompressBlanks(const std::string& Text) { return Text; }
void RemoveNonNameWords(const std::string& Name, const StringList&, std::string& Result) { Result = Name; }
void ExtractBetween(const std::string& Value, const std::string&, std::string& Result) { Result = Value; }

}  // namespace qv
