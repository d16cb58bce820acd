// The import engine of one run and the loading of its definition: the retrieval settings once per
// run, then per record type the switches, the record specs with their header and field specs.
#include "import/io_BDimp.h"

#include <filesystem>
#include <string>

#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "schema/io_ClBk.h"

namespace qv {

// ---------------------------------------------------------------------------------------------
// Record specs

TRecSpecs::TRecSpecs(TBDimp* Engine, const TIdiKeyTable* KeyTable)
    : ParseList(std::make_unique<TparseList>(Engine, KeyTable)) {}

TRecSpecs::~TRecSpecs() = default;

TRecSpecs& TRecSpecsList::AddToList(TBDimp* Engine, const TIdiKeyTable* KeyTable) {
    auto spec = std::make_unique<TRecSpecs>(Engine, KeyTable);
    TRecSpecs& added = *spec;
    Add(std::move(spec));
    return added;
}

// ---------------------------------------------------------------------------------------------
// Engine

TBDimp::TBDimp(const TBDIParamRec& params, TIOCallBackType* callback) : BDIparams(params) {
    const bool trace = cDebugLevel > 0;
    if (trace && callback) callback->Progress("  In TBDimp.Create");
    FsvOps = std::make_unique<TFsvOps>(BDIparams.RepIDStr);
    FsvOps->SetCallback(callback);
    FsvOps->Progress("Fsvops Log messages from here...");
    if (!BDIparams.BDIfspec.empty())
        BDIparams.BDIfspec = std::filesystem::absolute(BDIparams.BDIfspec).lexically_normal().string();

    TodayDate = DateOf(TheClock().Now());
    HeaderDate = ReconcileDate = PriceBlotterDate = 0;
    FundIDClass.clear();
    ImpFiles.ImpDate = TodayDate;
    LINE_LENGTHS.reset();

    ResetSwitches(true);
    ClearSpecs();
    ExpandSubDir.clear();
    LogActive = true;

    NonNamesList.SetQuoteChar('"');
    AcronymsList.SetQuoteChar('"');
    CLAcctNumList.SetSorted(true);
    RepIdList.SetSorted(true);

    FmtSettings = FormatSettings{};
    FmtSettings.DecimalSeparator = '.';
    FmtSettings.ThousandSeparator = ',';

    if (trace && callback) callback->Progress("  Done TBDimp.Create");
    EXCLUSIONSFILE.clear();
}

TBDimp::~TBDimp() {
    RecSpecsList.Clear();
    ImpFiles.Clear();
    LINE_LENGTHS.reset();
    GroupHeader.Clear();
    IfHeader.Clear();
    ImportLines.Clear();
    NonNamesList.Clear();
    AcronymsList.Clear();
    Progress("  TBDimp Freed");
    CLAcctNumList.Clear();
    RepIdList.Clear();
    FsvOps.reset();
    AcctExclusionsList.Clear();
}

void TBDimp::Progress(const std::string& Msg) {
    if (FsvOps) FsvOps->Progress(Msg);
}

void TBDimp::ResetSwitches(bool All) {
    if (All) {
        // The retrieval group: read once per run, kept by the per-record-type reset.
        DECRYPTION_PW.clear();
        ACCOUNT_SOURCE_FILES.clear();
        TRANSBLOT_SOURCE_FILES.clear();
        RECONCILE_SOURCE_FILES.clear();
        SECURITY_SOURCE_FILES.clear();
        PRICES_SOURCE_FILES.clear();
        OPEN_LOT_SOURCE_FILES.clear();
        RGAINS_SOURCE_FILES.clear();
        SWEEP_SYMBOL.clear();
        GEN_SWEEPS = USESWEEPSYMB = DECOMPONEATATIME = RUN_EXE_FILES = false;
        // Read with the retrieval settings (a user may override it): the per-record-type reset
        // would otherwise drop that value before any record is read.
        USECOUNTRYCODE = false;
        LogActive = true;
        EXCLUSIONSFILE.clear();
    }
    DELIMIT_METHOD = 0;
    DATE_FORMAT.clear();
    DATE_IN_FILENAME.clear();
    CALC_COMMISSION = false;
    CommisPrecisionPct = 0.4;
    TRAILER_NOTE = false;
    TRAILER_TAG.clear();
    TR_TAGPOS = 0;
    TR_TAGDELIM = '\0';
    IGNOR_SIGNS = false;
    CUSIP_TO_SYMBOL = true;
    ISECID_TO_SYMBOL = false;
    CUSIPMinLength = 8;
    DESCRIP_TO_SYMBOL = false;
    CONSOL_REINVESTMENTS = CONSOL_TRADES = true;
    ConsolPrecisPct = 0.5;
    CONSOL_TAXWHCOMMISFEES = CONSOL_ACCRUEDINT = false;
    DONT_CONSOL_TACS.clear();
    REVERSE_AMOUNTS = DEDUPLICATE = GROSS_TO_NET = SUPPRESS_NUL_TACS = NET_ACCRUED_INT = PERSHING_DATA = false;
    RENAME_FILE_TO.clear();
    SOURCE_ID.clear();
    CASE_SENSITIVE = false;
    ACRONYMS.clear();
    SELFX_PAUSE = 200;
    RCV_DLV_PRICING = FORCE_OTHER_FEES = false;
    EOL_CHAR = '\n';
    IGNOR_NOT_HELD = PACKED_DECIMAL = PURGE_JOURNALS = FORCE_PRICE = NET_TAXWHELD = UNZIPEXE = false;
    MATCH_TAXWH_SYMB = TAC_WILDCARDS = true;
    UNZIPMASK.clear();
    LOOKUP_DESCRIP = CONSOL_RECONRECS = IMPORT_DISTRIBHIST = IMPORT_FINANCIALHIST = MULTIPLE_TRAILERS =
        TRANSLATEB4COMBINE = CALC_ACCRUED = USE_TRADEIDS = false;
    // FIXUP_EMBEDDED_LF and MMO_BLANK_TACS carry over to the later record types of the run.
}

char TBDimp::GetDelimiter() const {
    switch (DELIMIT_METHOD) {
        case 1: return '\t';
        case 2: return ';';
        case 3: return '~';
        case 4: return '|';
        case 5: return ' ';
        case 6:
        case 7: return '\0';
        default: return ',';
    }
}

void TBDimp::ClearSpecs() {
    RecSpecsList.Clear();
    ImportLines.Clear();
}

}  // namespace qv
