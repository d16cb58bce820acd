#include "import/io_ParseSpecs.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

void TparseList::NormalizeOptionSymbolAndRename(const std::string& Symbol, std::string& NewSymbol) { NewSymbol = Symbol; }
std::unique_ptr<TADOrec> TparseList::OpenSecurityByLongSymbol(const std::string&) { return nullptr; }
int TparseList::ParseCompactOptionSymbol(const std::string&, std::string& Root, double& Strike, TDateTime& Expiry) {
    Root.clear();
    Strike = 0;
    Expiry = 0;
    return 0;
}

}  // namespace qv
