// Changed-record sets and access by sequence number: the rows marked perturbed, single rows and lists
// of rows addressed by their sequence number, the earliest-next and latest-prior transactions, and the
// custodian reconciliation and open-lot rows.
#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

// The sequence column is field 1 of every type that has one.
constexpr int kChSeqFld = 1;

bool ChHasSequence(int rectype) { return !SequenceFieldName(rectype).empty(); }

}  // namespace

std::unique_ptr<TADOrec> TFsvOps::GetADOrecWithSeqNum(std::uint8_t Rectype, std::int64_t SeqNum,
                                                      std::string_view SelectFldNames) {
    if (!ChHasSequence(Rectype)) return nullptr;
    TFsvWhere where(Rectype);
    where.AddTyped(kChSeqFld, ftLargeint, "=", std::to_string(SeqNum));
    return where.Open(this, RecClassFor(Rectype, TRecLookupKind::WithSeqNum), SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetADOrecsWithSeqNums(std::uint8_t Rectype, StringList& SeqNumbers,
                                                        std::string_view SelectFldNames) {
    if (!ChHasSequence(Rectype)) return nullptr;
    if (SeqNumbers.Count() == 0) SeqNumbers.Add("-1");
    TFsvWhere where(Rectype);
    where.AddTyped(kChSeqFld, ftLargeint, "in", SeqNumbers.CommaText());
    return where.Open(this, RecClassFor(Rectype, TRecLookupKind::WithSeqNums), SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetPTRrecWithSeqNum(std::uint8_t Rectype, std::int64_t SeqNum,
                                                      std::string_view SelectFldNames) {
    return GetADOrecWithSeqNum(Rectype, SeqNum, SelectFldNames);
}

}  // namespace qv
