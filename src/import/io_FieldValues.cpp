#include "import/io_BDimp.h"

namespace qv {

void TBDimp::ImportData1(TRecSpecs&, const std::string&) {}
void TBDimp::ExtractDelimitedData(const std::string&, const StringList*, double& Number, int, std::string& Text,
                                  const std::string&, std::int16_t, int, int, int) {
    Number = 0;
    Text.clear();
}
void TBDimp::ExtractFixedData(const std::string&, int, double& Number, std::string& Text, const std::string&, bool,
                              int, int) {
    Number = 0;
    Text.clear();
}
std::string TBDimp::ApplySubFieldSpec(const std::string& Value, const std::string&) const { return Value; }
std::string TBDimp::GetPershingNumStr(const std::string& Text) const { return Text; }
void TBDimp::GetCLAcctNumForBDAcctNum(const std::string&, std::string& AcctId, std::string& CLAcctNum,
                                      std::string& AcctSymbol) {
    AcctId.clear();
    CLAcctNum.clear();
    AcctSymbol.clear();
}
void TBDimp::GetRepIdForCLAcctNum(const std::string&, std::string& RepId) { RepId.clear(); }

}  // namespace qv
