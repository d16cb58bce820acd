#pragma once
// The job's work-record store of the import library: the lists of the record types that imports
// stage, written into their tables through the job's database callback, stored rows loaded into
// them, and the deletions, security additions and freezes the imports ask of it.
#include <cstdint>
#include <string>
#include <string_view>

#include "finops/TDatOps.h"

namespace qv {

class TIOCallBackType;

class TImportDatOps : public TDatOps {
public:
    // Lists of record types 1-17, 19-28, 100 and 102, empty.
    explicit TImportDatOps(TFsvOps* iFsvOps);

    // The values arrive as the database holds them, so a text with a comma or a quote loads whole.
    bool LoadWrkRecsWithFld(std::uint8_t RecType, std::uint8_t FldId, std::string_view FldValue,
                            TObjectList* FldValueList) override;
    // Through the callback's conflict rule, one transaction per row. Before the write a record of a
    // type without a sequence number and with a blank identifying field is dropped; of the fields
    // after the last identifying one only those set since the record was made or loaded are written.
    // The list is empty afterwards, whatever the write did; the answer is the callback's (false for
    // an empty list). Participant transactions (17) then bring their fund up to date from their
    // earliest date.
    bool MoveWrkRecsToDB(std::uint8_t Rtype, TDataConflictActionType DataConflictAction, bool ShowProgress,
                         int ProgressModCt) override;
    void ClearDBRecsForFldValue(std::uint8_t Rectype, std::uint8_t FieldId, std::string_view FieldValue,
                                std::string_view Filter) override;
    void ClearAllDBPfRecsForAccount(std::string_view Account) override;
    void ClearDBPFRecsForAcct(std::string_view AcctNum) override;
    // A blank rep deletes nothing: the callback would take it for every client.
    void ClearAllDBRecsOfSet(const ByteSet& RecSet, std::string_view UserRepId) override;
    void ClearEntireDatabase() override;
    void AddDBSymbolsForWrkRecs(std::uint8_t Rectype) override;

    // Database operations on one client's or account's rows after an import (io_PortfolioPost.cpp).
    // Moves the client's own tax-rate rows to an equal class of the rep, or names them by their rates.
    void ConsolidateATXrecords(std::string_view ObjTaxId, std::string_view UserRepId, std::string_view DefTaxRateClass);
    // Turns the account's composite fee class (base class "+" method and layering words) into plain
    // fee-rate rows of the base class.
    void ExpandAFRrecsForAcct(std::string_view AcctNum);
    // Tidies a newly loaded portfolio and has its valuations generated at GenPVLfreq.
    void PostProcessPortfolio(std::string_view ADTAcctNum, TDLPeriodType GenPVLfreq, bool Converted);

private:
    TIOCallBackType* Callback() const;
};

// The rates of the current tax-rate row (record type 11) as one text: "F" federal "S" state "ST"
// short-term "LT" long-term "@" long-term holding months, the rates rounded to whole numbers; "None"
// without a current row.
std::string TaxRateSignature(TADOrec& ATXrecs);

// The fee method and layering that the words of a composite fee-class name ask for.
struct TFeeClassWords {
    std::int16_t FeeMethod = 0;
    std::int16_t FeeLayering = 0;
};
// Looked for in the lower-cased name, the first found winning: "begvaladj" 5, "endvaladj" 6, "nofee"
// 0, "avgval" 1, "begval" 2, "endval" 3, "advfee" 4, "advadj" 7 (none: 0); "flat" 0, "layrd" 1.
TFeeClassWords ParseFeeClassName(std::string_view FeeClass);

}  // namespace qv
