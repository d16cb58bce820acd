#pragma once
// The CSV-over-HTTP download service: security descriptions, current prices, historic prices and
// distributions read from comma (or CSVdelimiter) separated lines.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "download/CSVDataDL.h"

namespace qv {

// The cells of one CSV line: a carriage return and a leading byte-order mark go; RFC 4180 quotes are
// honoured ("" stands for a quote, enclosing quotes go, a quoted cell keeps delimiters and line
// breaks are not expected inside one); every cell is trimmed. An empty line gives no cells.
void SplitCSVLine(std::string_view line, char delimiter, StringList& cells);
// The lines of a fetched body (LF or CR LF); a final line break opens no empty line.
void SplitBodyLines(std::string_view body, StringList& lines);

class THTTPCSVDL : public TCSVDataDL {
public:
    THTTPCSVDL();

    std::uint8_t ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                DownloadDataType& ErrDownloadType) override;
    // Fetches AURL (trimmed) through the callback and fills ALines with its lines; the fetch's result.
    std::uint8_t FetchCSVLines(const std::string& AURL, const std::string& Symbol, StringList& ALines) override;
    // Each answers 0 when at least one row became an item (security descriptions always), else 1.
    // The price and CSV distribution downloads raise when FieldMap1 lacks their date entry.
    std::uint8_t DoSymbolLookUp(const StringList& ASecValues) override;
    std::uint8_t DoCurrentPrices(const StringList& ASecValues) override;
    std::uint8_t DoDistributions(const StringList& ASecValues) override;
    std::uint8_t DoHistoricPrices(const StringList& ASecValues) override;

    // The quote time of a historic row dated today (0 for any other day), at market time.
    TDateTime HistoricQuoteTime(TDateTime rowDate, bool isFund) const;

private:
    using RowHandler = std::function<void(const StringList& cells, const std::string& productSymbol)>;
    // Fetches the loader's plan entries in batches of MaxSymbolsAtOnce and hands on each line whose
    // first cell is a download symbol of its batch; false when the run was cancelled.
    bool ForEachBatchRow(const StringList& ASecValues, bool skipDoctype, int pauseMs, const RowHandler& onRow);
    // Runs onEntry for each of the loader's plan entries, with a pause after each; false when the run
    // was cancelled.
    bool ForEachEntry(const std::function<void(const TDLspecRec*)>& onEntry);
    // The row's date from the cell of the date entry; false, the row reported, when it does not read.
    bool ReadRowDate(const StringList& cells, int dateAt, const std::string& dateFormat, const std::string& symbol,
                     TDateTime& date);

    // The address template of the running download: a fetched address must keep its host.
    std::string FetchTemplate;
    // The date of the symbol's latest distribution row before EndDate; false when it has none.
    bool LatestDistributionBefore(const std::string& Symbol, TDateTime EndDate, TDateTime& Latest);
};

}  // namespace qv
