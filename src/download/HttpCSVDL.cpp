// The CSV-over-HTTP loader.
#include "download/HttpCSVDL.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "download/DSrvClBk.h"
#include "download/DSrvDecl.h"
#include "foundation/QVUtils_text.h"
#include "platform/db/Connection.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"

namespace qv {

namespace httpcsv_detail {

constexpr int kDefaultBatchSize = 100;
constexpr double kDistributionLookBackDays = 395;
// A TDateTime counts in days, so half an hour is 1/48 and four in the afternoon is 16/24; both can
// be added to or compared with a time of day directly.
constexpr TDateTime kHalfHour = 1.0 / 48.0;
constexpr TDateTime kFourPm = 16.0 / 24.0;

bool IsDoctypeLine(std::string_view line) { return ContainsText(line, "<!doctype"); }

// A fund's download symbol: five characters ending in "X".
bool IsFundSymbol(std::string_view symbol) { return symbol.size() == 5 && UpCaseChar(symbol.back()) == 'X'; }

// The position of FieldMap's date entry; only an entry written as name=... counts.
int RequireDateEntry(const StringList& fieldMap, std::string_view name) {
    // The index serves twice: it is the entry's place in the map and also the cell ReadRowDate
    // reads. In Symbol,SPH_Close,SPH_Date=2 it is 2, so the date comes from cells[2]; the number
    // after the equals sign plays no part in this.
    const int index = fieldMap.IndexOfName(name);
    if (index < 0)
        throw Exception("FieldMap1 has no " + std::string(name) + "= entry, so no row can be dated. " +
                        "Please check service file.");
    return index;
}

int BatchSize(const StringList& secValues) {
    // An absent or unreadable value gives the default, and so does zero or less, as a size of 0
    // would turn each entry into a batch of its own.
    const int n = StrToIntDef(Trim(secValues.Values("MaxSymbolsAtOnce")), kDefaultBatchSize);
    return n > 0 ? n : kDefaultBatchSize;
}

char CsvDelimiter(const StringList& secValues) {
    const std::string delim = secValues.Values("CSVdelimiter");
    return delim.empty() ? ',' : delim[0];
}

std::string JoinSymbols(const StringList& batch) {
    std::string out;
    for (int i = 0; i < batch.Count(); ++i) {
        if (i > 0) out += ',';
        out += batch[i];
    }
    return out;
}

// The batch entry whose download symbol is the cell (case ignored); -1 when none.
int FindBatchSymbol(const StringList& batch, std::string_view cell) {
    for (int i = 0; i < batch.Count(); ++i)
        if (SameText(batch[i], cell)) return i;
    return -1;
}

void AddTextDatum(TDataItem& item, std::uint8_t recType, std::string_view fieldName, std::string value) {
    int id = FieldIdByName(recType, fieldName);
    if (id > 0) item.AddDatum(id, std::move(value), FieldTypeById(recType, id));
}

// The row's date is the item's key, read by the service's DateFormat; the same cell as a value would
// be read again by the installation's date format and refuse the row where the two differ.
void DropDateValue(TDataItem& item, std::uint8_t recType, std::string_view dateField) {
    const int id = FieldIdByName(recType, dateField);
    std::erase_if(item.DataList, [id](const std::unique_ptr<TDatum>& d) { return d->ItemType == id; });
}

}  // namespace httpcsv_detail

// The point is only the starting value: a service file with DecimalChar=, has 171,50 read as
// 171.5.
THTTPCSVDL::THTTPCSVDL() { DcmlChar = '.'; }

std::uint8_t THTTPCSVDL::ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                        DownloadDataType& ErrDownloadType) {
    return TCSVDataDL::ValidateScript(ErrorNumber, ErrorLine, ErrMessage, ErrDownloadType);
}

// FetchTemplate must be set first, as it goes along with each fetch. ALines is filled even when
// the result is not 0, so callers clear it then. An exception becomes result 1 with a progress
// line, which lets a run go on to its next request.
std::uint8_t THTTPCSVDL::FetchCSVLines(const std::string& AURL, const std::string& Symbol, StringList& ALines) {
    try {
        std::string body;
        std::uint8_t result = FCallBack->GetURLbody(Trim(AURL), Symbol, body, "getcsv", FetchTemplate);
        SplitBodyLines(body, ALines);
        return result;
    } catch (const std::exception& e) {
        ALines.Clear();
        FCallBack->Progress(std::string("Invalid url specified in Service file. Error - ") + e.what());
        return 1;
    }
}

// Gathers plan entries until the batch is full, sends one request for them and matches each
// answered line to its entry by the first cell. With a batch size of 100, 250 entries make
// requests of 100, 100 and 50. The dates are those of the whole download, not of the single
// entries.
bool THTTPCSVDL::ForEachBatchRow(const StringList& ASecValues, bool skipDoctype, int pauseMs,
                                 const RowHandler& onRow) {
    using namespace httpcsv_detail;
    const int batchSize = BatchSize(ASecValues);
    const char delimiter = CsvDelimiter(ASecValues);
    StringList batch;  // download symbols
    // Runs in step with batch: products[i] is the product symbol of batch[i], so both are added to
    // and cleared together.
    std::vector<std::string> products;
    StringList lines, cells;
    auto runBatch = [&] {
        const std::string symbols = JoinSymbols(batch);
        std::string url;
        BuildServiceURL(ASecValues, symbols, FStartDate, FEndDate, true, url);
        if (FetchCSVLines(url, symbols, lines) != 0) lines.Clear();
        for (int i = 0; i < lines.Count(); ++i) {
            if (skipDoctype && IsDoctypeLine(lines[i])) continue;
            SplitCSVLine(lines[i], delimiter, cells);
            if (cells.Count() == 0) continue;
            const int at = FindBatchSymbol(batch, cells[0]);
            if (at >= 0) onRow(cells, products[static_cast<std::size_t>(at)]);
        }
        lines.Clear();
        batch.Clear();
        products.clear();
        PauseMs(pauseMs);
    };
    for (TDLspecRec* spec : OwnSpecs()) {
        batch.Add(spec->DLSymbol);
        products.push_back(spec->Symbol);
        if (batch.Count() >= batchSize) {
            runBatch();
            if (FCallBack->Terminated()) return false;
        }
    }
    // The last, partly filled batch. When the entry count is a multiple of the batch size nothing
    // is left and no empty request goes out.
    if (batch.Count() > 0 && !FCallBack->Terminated()) runBatch();
    return !FCallBack->Terminated();
}

bool THTTPCSVDL::ForEachEntry(const std::function<void(const TDLspecRec*)>& onEntry) {
    for (TDLspecRec* spec : OwnSpecs()) {
        onEntry(spec);
        PauseMs(2);
        // The check follows the entry, so an entry once begun is finished, and a cancel during the
        // last one still answers false, which keeps the caller from handing on its items.
        if (FCallBack->Terminated()) return false;
    }
    return true;
}

bool THTTPCSVDL::ReadRowDate(const StringList& cells, int dateAt, const std::string& dateFormat,
                             const std::string& symbol, TDateTime& date) {
    // A row too short to hold the date cell is read as an empty text instead of past its end.
    const std::string dateText = dateAt < cells.Count() ? cells[dateAt] : std::string();
    try {
        date = ParseServiceDate(dateText, dateFormat, kDefaultMonthAbbrevs);
        return true;
    } catch (const std::exception&) {
        FCallBack->Progress("Invalid Main DataFields. Ignoring record. Values = " + symbol + " and " + dateText);
        return false;
    }
}

// Each matched row becomes a type 19 item keyed by the product symbol, not by the download symbol
// in its first cell. No date entry is needed here, and the answer is 0 even when no row matched.
std::uint8_t THTTPCSVDL::DoSymbolLookUp(const StringList& ASecValues) {
    FCallBack->Progress("Processing Security Description using HTTP CSV download.");
    FetchTemplate = ASecValues.Values("BaseURL");
    StringList fieldMap;
    fieldMap.SetCommaText(ASecValues.Values("FieldMap1"));
    TDataItemList results;
    const bool done = ForEachBatchRow(ASecValues, false, 2,
                                      [&](const StringList& cells, const std::string& product) {
                                          auto item = std::make_unique<TDataItem>();
                                          item->Symbol = product;
                                          AddDataItemFromRow(19, cells, results, std::move(item), fieldMap);
                                      });
    // A cancelled run hands on nothing, not even the items already made.
    if (done) FCallBack->DataAvailable(&results, 19);
    return 0;
}

// Turns each dated row of a batch into a type 23 item. Prices are collected and handed on together
// after the last batch, while the fields of FieldMap2 and FieldMap3 go out row by row.
std::uint8_t THTTPCSVDL::DoCurrentPrices(const StringList& ASecValues) {
    using namespace httpcsv_detail;
    FCallBack->Progress("Processing Current Prices downloads using HTTP CSV download.");
    FetchTemplate = ASecValues.Values("BaseURL");
    StringList fieldMap, fieldMap2, fieldMap3;
    fieldMap.SetCommaText(ASecValues.Values("FieldMap1"));
    fieldMap2.SetCommaText(ASecValues.Values("FieldMap2"));
    fieldMap3.SetCommaText(ASecValues.Values("FieldMap3"));
    const int dateAt = RequireDateEntry(fieldMap, "SPH_Date");
    const std::string dateFormat = ASecValues.Values("DateFormat");
    TDataItemList results;
    int rows = 0;

    auto writeExtraFields = [&](const StringList& map, const StringList& cells, const TDataItem& item) {
        if (map.Count() == 0) return;
        StringList fields;
        EvalFieldMapSources(map, cells, fields);
        UpdateSecurityFromFields(item.Symbol, fields, item.DataDate);
    };
    const bool done =
        ForEachBatchRow(ASecValues, true, 5,
                        [&](const StringList& cells, const std::string& product) {
                            auto item = std::make_unique<TDataItem>();
                            item->Symbol = product;
                            // A row without a readable date is dropped here together with its
                            // item; the report names the symbol as the service sent it.
                            if (!ReadRowDate(cells, dateAt, dateFormat, cells[0], item->DataDate)) return;
                            // The item is moved away here, so from this line on it is reached
                            // through added alone; null means the row gave no item.
                            TDataItem* added = AddDataItemFromRow(23, cells, results, std::move(item), fieldMap);
                            if (!added) return;
                            ++rows;
                            DropDateValue(*added, 23, "SPH_Date");
                            writeExtraFields(fieldMap2, cells, *added);
                            writeExtraFields(fieldMap3, cells, *added);
                            // A current price is a temporary price row until the day's final one comes.
                            AddTextDatum(*added, 23, "SPH_TempRecord", "True");
                        });
    if (done) FCallBack->DataAvailable(&results, 23);
    return rows > 0 ? 0 : 1;
}

// Takes the clock in market time and cuts it to half an hour after the close, for a fund to half
// an hour after the fund close. With closes at 16:00 and 18:00, a fetch at 11:00 gives 11:00, one
// at 17:00 gives 16:30, and a fund at 19:00 gives 18:30.
TDateTime THTTPCSVDL::HistoricQuoteTime(TDateTime rowDate, bool isFund) const {
    using namespace httpcsv_detail;
    TDateTime now = Now();
    TDateTime today = DateOf(now);
    if (DateOf(rowDate) != today) return 0;
    TDateTime mktNow = now + LocalToMktTimeAdj / 24.0;
    TDateTime q = TimeOf(mktNow);
    const TDateTime closeCap = MktCloseTime + kHalfHour;
    // Whole date-times are compared, not times of day: a market clock past midnight, at 01:00 of
    // the next day, still gives the cap rather than 01:00.
    if (mktNow > today + closeCap) q = closeCap;
    // Catches a market clock still on the day before: 21:00 there is not later than today's cap,
    // yet as a time of day it is cut to it.
    q = std::min(q, closeCap);
    if (isFund) {
        const TDateTime fundCap = MutFundCloseTime + kHalfHour;
        if (mktNow > today + fundCap) q = fundCap;
        q = std::min(q, fundCap);
    }
    return q;
}

std::uint8_t THTTPCSVDL::DoHistoricPrices(const StringList& ASecValues) {
    using namespace httpcsv_detail;
    FCallBack->Progress("Processing Historic prices downloads using HTTP CSV download.");
    FetchTemplate = ASecValues.Values("BaseURL");
    StringList fieldMap;
    fieldMap.SetCommaText(ASecValues.Values("FieldMap1"));
    const int dateAt = RequireDateEntry(fieldMap, "SPH_Date");
    const char delimiter = CsvDelimiter(ASecValues);
    const std::string dateFormat = ASecValues.Values("DateFormat");
    TDataItemList results;
    int rows = 0;
    StringList lines, cells;

    const bool done = ForEachEntry([&](const TDLspecRec* spec) {
        const bool isFund = IsFundSymbol(spec->DLSymbol);
        std::string url;
        // Asks from the day before the entry's start: a start of 1 March 2024 is sent as 29
        // February.
        BuildServiceURL(ASecValues, spec->DLSymbol, spec->StartDate - 1, spec->EndDate, true, url);
        if (FetchCSVLines(url, spec->DLSymbol, lines) != 0) lines.Clear();
        for (int i = 0; i < lines.Count(); ++i) {
            if (IsDoctypeLine(lines[i])) continue;
            SplitCSVLine(lines[i], delimiter, cells);
            if (cells.Count() == 0) continue;
            const std::string commaText = cells.CommaText();
            // Header lines are known by their words, not by their place, so one is skipped
            // wherever it stands. The match is case-sensitive.
            if (commaText.find("Date") != std::string::npos || commaText.find("Open") != std::string::npos) continue;
            auto item = std::make_unique<TDataItem>();
            item->Symbol = spec->Symbol;
            if (!ReadRowDate(cells, dateAt, dateFormat, spec->Symbol, item->DataDate)) continue;
            const TDateTime q = HistoricQuoteTime(item->DataDate, isFund);
            TDataItem* added = AddDataItemFromRow(23, cells, results, std::move(item), fieldMap);
            if (!added) continue;
            ++rows;
            DropDateValue(*added, 23, "SPH_Date");
            // Today's row is temporary until four o'clock: 11:00 gives True, 16:30 gives False. An
            // earlier day has q 0, which gives False and an empty time.
            AddTextDatum(*added, 23, "SPH_TempRecord", (q > 0 && q < kFourPm) ? "True" : "False");
            AddTextDatum(*added, 23, "SPH_Time",
                         q > 0 ? FormatDateTime(ProcessFormatSettings().ShortTimeFormat, q) : std::string());
        }
    });
    if (done) FCallBack->DataAvailable(&results, 23);
    PauseMs(10);
    return rows > 0 ? 0 : 1;
}

// Sends one request per entry, as the historic download does, but the kind of each row comes from
// the last header line above it.
std::uint8_t THTTPCSVDL::DoDistributions(const StringList& ASecValues) {
    using namespace httpcsv_detail;
    FCallBack->Progress("Processing distributions downloads using HTTP CSV download.");
    FetchTemplate = ASecValues.Values("BaseURL");
    StringList fieldMap;
    fieldMap.SetCommaText(ASecValues.Values("FieldMap1"));
    const int dateAt = RequireDateEntry(fieldMap, "SDH_Date");
    const std::string dateFormat = ASecValues.Values("DateFormat");
    TDataItemList results;
    int rows = 0;
    std::string currentCode;  // set by each header line, kept for the whole run
    StringList lines, cells;

    const bool done = ForEachEntry([&](const TDLspecRec* spec) {
        if (HasInvalidSymbolChars(spec->Symbol)) return;
        TDateTime start = spec->StartDate;
        TDateTime latest = 0;
        // Moves the start back, never forward. With nothing stored it goes to at least 395 days
        // before the end. With the last one stored on 1 January and a start of 5 February it goes
        // to 1 January. With the last one inside the range the entry's own start stays.
        if (!LatestDistributionBefore(spec->Symbol, spec->EndDate, latest))
            start = std::min(start, spec->EndDate - kDistributionLookBackDays);
        else if (latest < start)
            start = latest;
        std::string url;
        BuildServiceURL(ASecValues, spec->DLSymbol, start, spec->EndDate, true, url);
        if (FetchCSVLines(url, spec->DLSymbol, lines) != 0) lines.Clear();
        for (int i = 0; i < lines.Count(); ++i) {
            if (IsDoctypeLine(lines[i])) continue;
            // The cells are split at commas here, whatever CSVdelimiter says.
            SplitCSVLine(lines[i], ',', cells);
            if (cells.Count() == 0) continue;
            const std::string commaText = cells.CommaText();
            if (commaText.find("Date") != std::string::npos || commaText.find("Dividends") != std::string::npos) {
                // Date,Stock Splits sets SP+ and Date,Dividends sets DV+; a header without the
                // word Split counts as dividends.
                currentCode = lines[i].find("Split") != std::string::npos ? "SP+" : "DV+";
                continue;
            }
            if (currentCode.empty()) {
                // Without a Dividends or Splits header nothing says what the row is.
                FCallBack->Progress("No Dividends or Splits header before the row. Ignoring record. Values = " +
                                    spec->Symbol + " and " + cells.CommaText());
                continue;
            }
            auto item = std::make_unique<TDataItem>();
            item->Symbol = spec->Symbol;
            item->DividendCode = currentCode;
            if (!ReadRowDate(cells, dateAt, dateFormat, spec->Symbol, item->DataDate)) continue;
            if (TDataItem* added = AddDataItemFromRow(24, cells, results, std::move(item), fieldMap)) {
                DropDateValue(*added, 24, "SDH_Date");
                ++rows;
            }
        }
    });
    if (done) FCallBack->DataAvailable(&results, 24);
    return rows > 0 ? 0 : 1;
}

bool THTTPCSVDL::LatestDistributionBefore(const std::string& Symbol, TDateTime EndDate, TDateTime& Latest) {
    Latest = 0;
    Query q(&FCallBack->QVDBHandle());
    // Newest first, so the first row is the answer and the rest is not read. The comparison is
    // strict: a distribution on the end date itself does not count.
    q.SetSQL("select SDH_Date from SecList_DividendHistory where SDH_Symbol = :SY and SDH_Date < :SD "
             "order by SDH_Date desc");
    q.Parameters().ParamByName("SY").SetAsString(Symbol);
    q.Parameters().ParamByName("SD").SetAsDate(DateOf(EndDate));
    q.Open();
    if (q.Eof()) return false;
    Latest = DateOf(q.FieldByName("SDH_Date").AsDateTime());
    return true;
}

}  // namespace qv
