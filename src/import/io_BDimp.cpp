// The import engine of one run and the loading of its definition: the retrieval settings once per
// run, then per record type the switches, the record specs with their header and field specs.
#include "import/io_BDimp.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "import/io_Idi.h"
#include "platform/inifile/MemIniFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/io_ClBk.h"
#include "service/BDImportIntf.h"

namespace qv {

namespace bdimp_detail {

// Read once per run by SetImportSpecs. SetImportVariables comes back to it only for the
// source-file key of the record type at hand.
constexpr std::string_view kRetrievalSection = "##FILE_RETRIEVAL##";
// SetGlobalSwitches compares its section argument with this name to decide whether the lists that
// only the global section holds are read.
constexpr std::string_view kGlobalSection = "##GLOBAL_SWITCHES##";

// DELIMIT_METHOD by value; a name outside the table reads as COMMA.
constexpr std::array<std::string_view, 8> kDelimitNames = {"COMMA", "TAB",   "SEMICOLON", "TILDE",
                                                           "PIPE",  "SPACE", "FIXED",     "NONE"};

// What a record type reads: its label, its source-file key in the retrieval section.
struct RecTypeEntry {
    // Both views point at string literals, so an entry can be returned by value and kept without
    // owning any text.
    std::string_view Label;
    std::string_view SourceKey;
};

// Types 1 and 3 share one entry, as do 19 and 20. An unlisted type gets empty views, and outside
// an initializing run SetImportVariables then leaves it unselected.
RecTypeEntry RecTypeEntryFor(std::uint8_t RecType) {
    switch (RecType) {
        case 1:
        case 3: return {"Accounts", "ACCOUNT_SOURCE_FILES"};
        case 4: return {"Trans. Blotter", "TRANSBLOT_SOURCE_FILES"};
        case 5: return {"Recon. Records", "RECONCILE_SOURCE_FILES"};
        case 19:
        case 20: return {"Securities", "SECURITY_SOURCE_FILES"};
        case 23: return {"Price Recs.", "PRICES_SOURCE_FILES"};
        case 27: return {"Custodian RGains", "REAL_GAINS_SOURCE_FILES"};
        case 28: return {"Custodian Open Lots", "OPEN_LOT_SOURCE_FILES"};
        default: return {};
    }
}

std::string Flag(bool On) { return On ? "-1" : "0"; }

std::string Cut(std::string_view Text, std::size_t Chars) { return Utf8Truncate(Text, Chars); }

// The text after the first Marker, empty without one.
std::string After(std::string_view Text, std::string_view Marker) {
    const std::size_t at = Text.find(Marker);
    return at == std::string_view::npos ? std::string() : std::string(Text.substr(at + Marker.size()));
}

// The integer right after the first Marker; 0 without one or without a number there.
int IntAfter(std::string_view Text, std::string_view Marker) {
    const std::size_t at = Text.find(Marker);
    if (at == std::string_view::npos) return 0;
    // ParseIntAt counts from 1, find from 0, hence the extra 1. For "VOID@12" and "@" the marker
    // is at 4, so reading starts at position 6, the "1" of 12.
    int position = static_cast<int>(at + Marker.size()) + 1;
    int error = 0;
    return ParseIntAt(Text, position, error);
}

// The integer at the start of the text (blanks skipped), 0 when there is none.
int LeadingInt(std::string_view Text) {
    int position = 1;
    int error = 0;
    return ParseIntAt(Text, position, error);
}

// Up to Count comma-separated integers from 1-based Position on; reading stops at the first part
// that is no number or that another character than "," ends, so later parts stay 0.
template <std::size_t Count>
std::array<int, Count> CommaInts(std::string_view Text, int Position) {
    std::array<int, Count> values{};
    for (std::size_t i = 0; i < Count; ++i) {
        int error = 0;
        values[i] = ParseIntAt(Text, Position, error);
        if (error != 0) {
            values[i] = 0;
            break;
        }
        const int ender = Position - 2;  // ParseIntAt passes over the character that ended the number
        // In "5,10" reading 5 leaves Position at 3, so ender is 1, the comma, and the loop goes on
        // to 10. In "5;10" the same index holds ";" and the 10 is left unread.
        if (ender < 0 || ender >= static_cast<int>(Text.size()) || Text[static_cast<std::size_t>(ender)] != ',')
            break;
    }
    return values;
}

// The definition may only be loaded from the scripts folder, where the import task and job keep
// them; a path leading elsewhere is refused with a line saying so.
bool DefinitionAllowed(TBDimp& Engine) {
    const std::string folder = GetQVScriptsPath(0);
    if (IdiDefinitionInsideFolder(Engine.BDIparams.BDIfspec, folder)) return true;
    Engine.Progress("Import Failure: the definition " + Engine.BDIparams.BDIfspec +
                    " was refused: it must be a .idi file inside the scripts folder " + folder);
    return false;
}

bool DefinitionExists(const std::string& Path) {
    // The error_code overload turns a path that cannot be queried into false instead of an
    // exception, so the caller reports it as not found.
    std::error_code ec;
    return std::filesystem::is_regular_file(Path, ec);
}

// Keeps the engine's view of the open definition for the nested loading steps, and drops it
// however loading ends.
class OpenDefinition {
public:
    // Create at most one per engine at a time: the destructor sets the engine's Ini to null rather
    // than to an earlier value, so an inner instance would take the definition away from an outer
    // one.
    explicit OpenDefinition(TBDimp& Engine)
        : engine_(Engine), ini_(std::make_unique<TMemIniFile>(Engine.BDIparams.BDIfspec)) {
        engine_.Ini = ini_.get();
    }
    // The pointer is cleared in the body, before the member that owns the file object is
    // destroyed, so the engine never holds a dangling Ini.
    ~OpenDefinition() { engine_.Ini = nullptr; }
    OpenDefinition(const OpenDefinition&) = delete;
    OpenDefinition& operator=(const OpenDefinition&) = delete;
    TMemIniFile& Ini() { return *ini_; }

private:
    TBDimp& engine_;
    std::unique_ptr<TMemIniFile> ini_;
};

}  // namespace bdimp_detail

// ---------------------------------------------------------------------------------------------
// Record specs

TRecSpecs::TRecSpecs(TBDimp* Engine, const TIdiKeyTable* KeyTable)
    : ParseList(std::make_unique<TparseList>(Engine, KeyTable)) {}

TRecSpecs::~TRecSpecs() = default;

TRecSpecs& TRecSpecsList::AddToList(TBDimp* Engine, const TIdiKeyTable* KeyTable) {
    auto spec = std::make_unique<TRecSpecs>(Engine, KeyTable);
    // Taken before the move, which empties the local pointer. The list owns the spec from then on,
    // and the reference holds only until the list drops it, for example in ClearSpecs.
    TRecSpecs& added = *spec;
    Add(std::move(spec));
    return added;
}

// ---------------------------------------------------------------------------------------------
// Engine

TBDimp::TBDimp(const TBDIParamRec& params, TIOCallBackType* callback) : BDIparams(params) {
    // The callback may be null, so the direct trace lines test for it. They bypass Progress
    // because FsvOps, which Progress needs, does not exist yet at the first of them.
    const bool trace = cDebugLevel > 0;
    if (trace && callback) callback->Progress("  In TBDimp.Create");
    // Comes before the rest of the setup since Progress sends its lines through this object and
    // drops them silently while there is none.
    FsvOps = std::make_unique<TFsvOps>(BDIparams.RepIDStr);
    FsvOps->SetCallback(callback);
    FsvOps->Progress("Fsvops Log messages from here...");
    // A relative name is one of the scripts folder, where definitions are kept.
    if (!Trim(BDIparams.BDIfspec).empty()) BDIparams.BDIfspec = IdiClientPath(BDIparams.BDIfspec, GetQVScriptsPath(0));

    // DateOf drops the time of day, so the dates compared and stored by the run are whole days.
    TodayDate = DateOf(TheClock().Now());
    HeaderDate = ReconcileDate = PriceBlotterDate = 0;
    FundIDClass.clear();
    ImpFiles.ImpDate = TodayDate;
    LINE_LENGTHS.reset();

    // The full reset gives each switch its default before the definition is read; the loading
    // steps use the value in force as the default for a missing key, so it must be set by then.
    ResetSwitches(true);
    ClearSpecs();
    ExpandSubDir.clear();
    LogActive = true;

    NonNamesList.SetQuoteChar('"');
    AcronymsList.SetQuoteChar('"');
    CLAcctNumList.SetSorted(true);
    RepIdList.SetSorted(true);

    // Assigned after ResetSwitches and as a whole, which wipes the separators set there; that is
    // why they are set again here.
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
    // Has to come before FsvOps is released, or the line would be lost.
    Progress("  TBDimp Freed");
    CLAcctNumList.Clear();
    RepIdList.Clear();
    FsvOps.reset();
    AcctExclusionsList.Clear();
}

void TBDimp::Progress(const std::string& Msg) {
    if (FsvOps) FsvOps->Progress(Msg);
}

// Gives a reference that is never null: without a facade, or with one that has no store, it throws
// instead. Callers need no check of their own but must expect the exception.
TDatOps& TBDimp::StagedRecords() const {
    TDatOps* store = FsvOps ? FsvOps->DatOps() : nullptr;
    if (!store)
        throw Exception("The import has no work-record store: its facade was not bound to a database callback.");
    return *store;
}

bool TBDimp::PassesDataFilter(std::string_view Text, TIODataFilters Kind) const {
    // Without a filter object every text passes.
    return BDIparams.DataFilters == nullptr || BDIparams.DataFilters->PassFilter(Text, Kind);
}

// Works on two levels. With All, as in the constructor, the settings read once per run are cleared
// as well. Without it only the switches below the first block return to their defaults, which
// SetImportVariables does at the start of each global pass so that one record type's settings do
// not leak into the next.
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
        // Read with the retrieval settings, before the per-record-type reset: resetting the pause
        // there would drop the definition's value before any file is collected.
        SELFX_PAUSE = 200;
        RunUSECOUNTRYCODE = false;
        LogActive = true;
        EXCLUSIONSFILE.clear();
    }
    // From here on the values belong to one record type. If a section for one type set
    // DELIMIT_METHOD to PIPE, the next type's global pass starts again from 0, COMMA. A new
    // per-type switch needs its default here.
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
    RCV_DLV_PRICING = FORCE_OTHER_FEES = false;
    EOL_CHAR = '\n';
    IGNOR_NOT_HELD = PACKED_DECIMAL = PURGE_JOURNALS = FORCE_PRICE = NET_TAXWHELD = UNZIPEXE = false;
    MATCH_TAXWH_SYMB = TAC_WILDCARDS = true;
    UNZIPMASK.clear();
    LOOKUP_DESCRIP = CONSOL_RECONRECS = IMPORT_DISTRIBHIST = IMPORT_FINANCIALHIST = MULTIPLE_TRAILERS =
        TRANSLATEB4COMBINE = CALC_ACCRUED = USE_TRADEIDS = false;
    // DECIMAL_CHAR's default.
    FmtSettings.DecimalSeparator = '.';
    FmtSettings.ThousandSeparator = ',';
    // The retrieval settings' value, which the global and record sections may override per type.
    USECOUNTRYCODE = RunUSECOUNTRYCODE;
    // FIXUP_EMBEDDED_LF and MMO_BLANK_TACS carry over to the later record types of the run.
}

char TBDimp::GetDelimiter() const { return DelimiterOfMethod(DELIMIT_METHOD); }

char DelimiterOfMethod(std::int16_t DelimitMethod) {
    // The case numbers are indexes into kDelimitNames, so the two must change together: PIPE is
    // entry 4 and gives "|". Entries 6 and 7, FIXED and NONE, have no delimiter and give the null
    // character.
    switch (DelimitMethod) {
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

// Runs at the start of both passes of SetImportVariables, so references to specs or their parse
// lists do not outlive a call to it.
void TBDimp::ClearSpecs() {
    RecSpecsList.Clear();
    ImportLines.Clear();
}

// ---------------------------------------------------------------------------------------------
// Loading the definition

bool TBDimp::SetImportSpecs() {
    using namespace bdimp_detail;
    const std::string& file = BDIparams.BDIfspec;
    if (!DefinitionExists(file)) {
        Progress("Import Failure: " + file + " not found");
        return false;
    }
    if (!DefinitionAllowed(*this)) return false;
    // From here to the return the engine's Ini is set; the direct reads of the global section
    // below depend on it.
    OpenDefinition definition(*this);
    const std::string user = FsvOps->UserId();
    const std::string section(kRetrievalSection);
    // Retrieval settings are looked up with the user and the run's ServerSettings, not straight
    // from the open file, so they go through ReadIdiSetting rather than ReadIdiValue.
    const auto setting = [&](std::string_view key) {
        std::string value;
        ReadIdiSetting(user, file, section, value, BDIparams.ServerSettings, std::string(key));
        return value;
    };

    DECRYPTION_PW = Cut(StripOnOffMarker(setting("DECRYPT_PASSWORD")), 30);
    // A source key carries both a file mask and an on/off marker, as in pos*.csv<ON>. The mask is
    // kept here without the marker; SetImportVariables reads the marker from the same key to
    // decide whether the type is selected.
    ACCOUNT_SOURCE_FILES = StripOnOffMarker(setting("ACCOUNT_SOURCE_FILES"));
    TRANSBLOT_SOURCE_FILES = StripOnOffMarker(setting("TRANSBLOT_SOURCE_FILES"));
    RECONCILE_SOURCE_FILES = StripOnOffMarker(setting("RECONCILE_SOURCE_FILES"));
    SECURITY_SOURCE_FILES = StripOnOffMarker(setting("SECURITY_SOURCE_FILES"));
    PRICES_SOURCE_FILES = StripOnOffMarker(setting("PRICES_SOURCE_FILES"));
    OPEN_LOT_SOURCE_FILES = StripOnOffMarker(setting("OPEN_LOT_SOURCE_FILES"));
    // The member and the key differ in name; RecTypeEntryFor uses the key's spelling for type 27.
    RGAINS_SOURCE_FILES = StripOnOffMarker(setting("REAL_GAINS_SOURCE_FILES"));

    GEN_SWEEPS = ReadIdiOnOffSetting(GEN_SWEEPS, file, section, "GEN_SWEEPS");
    USESWEEPSYMB = ReadIdiOnOffSetting(USESWEEPSYMB, file, section, "USESWEEPSYMB");
    SWEEP_SYMBOL = Cut(setting("SWEEP_SYMBOL"), 40);
    // Kept twice: ResetSwitches(false) copies RunUSECOUNTRYCODE back into USECOUNTRYCODE, so an
    // override in one record type's section ends with that type.
    USECOUNTRYCODE = RunUSECOUNTRYCODE = ReadIdiOnOffSetting(USECOUNTRYCODE, file, section, "USECOUNTRYCODE");

    const std::string global(kGlobalSection);
    // These global-section keys are read here, once per run. SetGlobalSwitches does not read them
    // and the per-type reset leaves them alone.
    DECOMPONEATATIME = IdiOnOffValue(ReadIdiValue(Ini, global, "DECOMPONEATATIME", ""), DECOMPONEATATIME);
    RUN_EXE_FILES = IdiOnOffValue(ReadIdiValue(Ini, global, "RUN_EXE_FILES", ""), RUN_EXE_FILES);
    // A pause that is no number (or negative) waits not at all.
    const int pause = StrToIntDef(ReadIdiValue(Ini, global, "SELFX_PAUSE", "200"), 0);
    // A missing key gives 200, "abc" gives 0 and "-5" is raised to 0. Without the max, the cast to
    // unsigned would turn -5 into a pause of 4294967291.
    SELFX_PAUSE = static_cast<std::uint32_t>(std::max(0, pause));

    // Older definitions carry the sweep settings in the custom field.
    const std::string title = setting("CUSTOM_FLD_TITLE");
    if (ContainsText(StripOnOffMarker(title), "Sweep")) {
        // The definition's own sweep keys win: the custom field is used only where GEN_SWEEPS is
        // still off or, further down, SWEEP_SYMBOL is still empty. What is taken over is also
        // stored as an override under the newer key.
        if (!GEN_SWEEPS) {
            GEN_SWEEPS = IdiOnOffValue(title, false);
            StoreIdiSettingOverride(user, file, section, BDIparams.ServerSettings, title, "GEN_SWEEPS");
        }
        if (SWEEP_SYMBOL.empty()) {
            SWEEP_SYMBOL = Cut(setting("CUSTOM_FLD_DATA"), 40);
            StoreIdiSettingOverride(user, file, section, BDIparams.ServerSettings, SWEEP_SYMBOL, "SWEEP_SYMBOL");
        }
    }
    Progress("SetImportSpecs=True");
    return true;
}

// Has two modes. With GlobalOnly it resets the per-type switches, reads the global section and
// answers whether the type is selected. Without it the switches stay as they are and one record
// spec is built per section on top of them. The global pass must therefore come first for a type,
// or the switches of the type before stay in force.
bool TBDimp::SetImportVariables(std::uint8_t RecType, bool GlobalOnly, std::string& Label) {
    using namespace bdimp_detail;
    if (GlobalOnly) ResetSwitches(false);
    ClearSpecs();
    // Set before any section is read, because SetFieldsList files each field under this type.
    CurRecType = RecType;
    Label.clear();
    const std::string& file = BDIparams.BDIfspec;
    if (!DefinitionExists(file)) {
        Progress(file + " not found" + "Import Failure");
        return false;
    }
    if (!DefinitionAllowed(*this)) return false;
    Progress("SetImportVariables Rtype=" + std::to_string(RecType));
    // Stays open until the return: the section readers called below all go through the engine's
    // Ini, which is null outside this scope.
    OpenDefinition definition(*this);

    const RecTypeEntry entry = RecTypeEntryFor(RecType);
    Label = std::string(entry.Label);
    const std::string retrieval(kRetrievalSection);
    const std::string sourceKey(entry.SourceKey);
    bool selected = false;
    if (BDIparams.fInitialize) {
        // Initializing takes every position and never trades.
        selected = RecType == 5 ? true : RecType == 4 ? false : ReadIdiOnOffSetting(true, file, retrieval, sourceKey);
    } else if (!sourceKey.empty() && RecType != 0) {
        Progress(sourceKey + "=" + ReadIdiValue(Ini, retrieval, sourceKey, ""));
        selected = ReadIdiOnOffSetting(true, file, retrieval, sourceKey);
    }

    const TIdiKeyTable& keyTable = IdiKeyTableFor(RecType);
    // Entry 0 of a key table is the section name; the field keys start at entry 1. A type whose
    // table has no section name builds no specs, so its record pass fails.
    if (!GlobalOnly && !keyTable[0].empty()) {
        const std::string& base = keyTable[0];
        std::string section = base;
        Progress(section);
        int n = 0;
        // The first section counts even when missing: its spec then reads nothing.
        do {
            // Must come first in the loop, since the next two steps fill the last spec of the
            // list.
            RecSpecsList.AddToList(this, &keyTable);
            SetFileSpecsAndKeyWords(section);
            SetFieldsList(keyTable, section);
            // The switches belong to the engine, not to a spec. What one section sets becomes the
            // default of the following ones, and after the loop the last section's values are in
            // force.
            SetGlobalSwitches(section);
            ++n;
            // For a base name X the sections are X, X1, X2 and so on. The first gap ends the loop:
            // with X, X1 and X3 the last is not read.
            section = base + std::to_string(n);
        } while (definition.Ini().SectionExists(section));
    }
    if (GlobalOnly) {
        SetGlobalSwitches(std::string(kGlobalSection));
        // Type 0 asks for the global switches alone, so neither selection nor specs count and the
        // pass succeeds.
        if (RecType == 0) return true;
    }
    // Waits until all sections are loaded. In a global pass ClearSpecs has left the list empty and
    // nothing happens here.
    for (int i = 0; i < RecSpecsList.Count(); ++i) RecSpecsList.Spec(i).ParseList->SetParseSpecIndexes(RecType);

    // The global pass needs only the selection; a record pass needs specs to read with.
    const bool result = selected && (GlobalOnly || RecSpecsList.Count() > 0);
    ImpFiles.ImpDate = DateOf(TheClock().Now());
    if (!result)
        Progress(TableTypeName(RecType) + " SetImportVariables Failed, SrcFileSelected=" + Flag(selected) +
                 " RecSpecsList.Count=" + std::to_string(RecSpecsList.Count()) + " Globalonly=" + Flag(GlobalOnly));
    return result;
}

// Serves the global section and the record sections alike. Most keys fall back on the value in
// force, so a record section needs to state only what differs from the global one; the order of
// the passes makes that work.
void TBDimp::SetGlobalSwitches(const std::string& Section) {
    using namespace bdimp_detail;
    const bool global = SameText(Section, kGlobalSection);
    Progress("SetGlobalSwitches Global=" + Flag(global));
    const auto value = [&](std::string_view key, std::string_view def = {}) {
        return ReadIdiValue(Ini, Section, key, def);
    };
    // Passes the switch's present value as the default, so a key that is absent leaves the switch
    // unchanged.
    const auto onOff = [&](bool& sw, std::string_view key) { sw = IdiOnOffValue(value(key), sw); };

    if (global) {
        // Replaces the list, while the further keys below append to it; this one has to be read
        // first.
        NonNamesList.SetCommaText(value("NON_NAMES"));
        const auto append = [&](const std::string& commaText) {
            if (commaText.empty()) return;
            StringList more;
            more.SetCommaText(commaText);
            for (int i = 0; i < more.Count(); ++i) NonNamesList.Add(more[i]);
        };
        for (const std::string_view key : {"NON_NAMES1", "NON_NAMES2", "NON_NAMES3", "MORE_NONS", "MORE_NON2"})
            append(value(key));
        ACRONYMS = value("ACRONYMS");
        append(ACRONYMS);
        AcronymsList.SetCommaText(ACRONYMS);
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            const std::string lineLength = Trim(value(std::string("LINE_LENGTH") + letter));
            // The keys run LINE_LENGTHA, LINE_LENGTHB and so on. The first missing or blank one
            // ends the reading, so a gap hides the later letters.
            if (lineLength.empty()) break;
            if (!LINE_LENGTHS) LINE_LENGTHS = std::make_unique<TLineLengths>();
            LINE_LENGTHS->AddToList(lineLength);
        }
    }

    const std::string exclusions = value("EXCLUSIONSFILE", EXCLUSIONSFILE);
    // The accounts held belong to the old file, so they are dropped once a section names another
    // one. With the same name the list is kept.
    if (exclusions != EXCLUSIONSFILE) AcctExclusionsList.Clear();
    EXCLUSIONSFILE = exclusions;

    // Clamped because the value is used as an index into the eight names. The name in force then
    // serves as the default when the section has no key.
    const std::size_t current = static_cast<std::size_t>(std::clamp<int>(DELIMIT_METHOD, 0, 7));
    const std::string method = UpperCase(value("DELIMIT_METHOD", kDelimitNames[current]));
    const auto named = std::find(kDelimitNames.begin(), kDelimitNames.end(), method);
    // An index found in the table is the method number: "pipe" is upper-cased, found at 4, and
    // GetDelimiter then gives "|".
    DELIMIT_METHOD = static_cast<std::int16_t>(named == kDelimitNames.end() ? 0 : named - kDelimitNames.begin());

    DATE_FORMAT = Cut(value("DATE_FORMAT", DATE_FORMAT), 20);
    DATE_IN_FILENAME = value("DATE_IN_FILENAME", DATE_IN_FILENAME);

    onOff(CALC_COMMISSION, "CALC_COMMISSION");
    // The same key holds both the switch and a percentage, so the percentage is read only while
    // the switch is on. CONSOL_TRADES works the same way.
    if (CALC_COMMISSION) CommisPrecisionPct = ReadPercentSetting(Section, "CALC_COMMISSION", CommisPrecisionPct);

    onOff(CALC_ACCRUED, "CALC_ACCRUED");
    onOff(USE_TRADEIDS, "USE_TRADEIDS");
    const std::string trailer = value("TRAILER_NOTE");
    TRAILER_NOTE = IdiOnOffValue(trailer, TRAILER_NOTE);
    if (TRAILER_NOTE && trailer.find('[') != std::string::npos) {
        std::string tag = Cut(After(trailer, "["), 40);
        if (const std::size_t close = tag.find(']'); close != std::string::npos) tag.resize(close);
        if (tag.find('@') != std::string::npos) TR_TAGPOS = IntAfter(tag, "@");
        TRAILER_TAG = Trim(tag);
    }

    onOff(IGNOR_SIGNS, "IGNOR_SIGNS");
    onOff(CUSIP_TO_SYMBOL, "CUSIP_TO_SYMBOL");
    onOff(ISECID_TO_SYMBOL, "ISECID_TO_SYMBOL");
    // The key may start with a number, the minimum CUSIP length. 9 sets the length to 9 and turns
    // the switch on unless ISECID_TO_SYMBOL is on, which is why that one is read before. 300 is
    // held at 255, since the cast to a byte would make it 44.
    if (const int minLength = LeadingInt(value("CUSIP_TO_SYMBOL")); minLength > 0) {
        CUSIPMinLength = static_cast<std::uint8_t>(std::min(minLength, 255));
        CUSIP_TO_SYMBOL = !ISECID_TO_SYMBOL;
    }

    onOff(DESCRIP_TO_SYMBOL, "DESCRIP_TO_SYMBOL");
    // Both keys feed one switch. The one read second, CONSOL_REINVESTMENTS, decides when a section
    // has both.
    onOff(CONSOL_REINVESTMENTS, "CONSOL_TRANSACTIONS");
    onOff(CONSOL_REINVESTMENTS, "CONSOL_REINVESTMENTS");
    CONSOL_TRADES = IdiOnOffValue(Trim(value("CONSOL_TRADES")), CONSOL_TRADES);
    if (CONSOL_TRADES) ConsolPrecisPct = ReadPercentSetting(Section, "CONSOL_TRADES", ConsolPrecisPct);

    onOff(CONSOL_TAXWHCOMMISFEES, "CONSOL_TAXWHCOMMISFEES");
    onOff(CONSOL_ACCRUEDINT, "CONSOL_ACCRUEDINT");
    onOff(REVERSE_AMOUNTS, "REVERSE_AMOUNTS");
    onOff(DEDUPLICATE, "DEDUPLICATE");
    onOff(GROSS_TO_NET, "GROSS_TO_NET");
    onOff(SUPPRESS_NUL_TACS, "SUPPRESS_NUL_TACS");
    onOff(NET_ACCRUED_INT, "NET_ACCRUED_INT");
    onOff(PERSHING_DATA, "PERSHING_DATA");

    RENAME_FILE_TO = value("RENAME_FILE_TO", RENAME_FILE_TO);
    SOURCE_ID = Trim(value("SOURCE_ID", SOURCE_ID));

    onOff(CASE_SENSITIVE, "CASE_SENSITIVE");
    onOff(RCV_DLV_PRICING, "RCV_DLV_PRICING");
    onOff(FORCE_OTHER_FEES, "FORCE_OTHER_FEES");
    // A section without the key keeps the character in force.
    const std::string eol = UpperCase(value("EOL_CHAR", EOL_CHAR == '\r' ? "CR" : "LF"));
    // CR and #13 select the carriage return; anything else, including a misspelt value, means line
    // feed.
    EOL_CHAR = eol == "CR" || eol == "#13" ? '\r' : '\n';

    onOff(IGNOR_NOT_HELD, "IGNOR_NOT_HELD");
    onOff(PACKED_DECIMAL, "PACKED_DECIMAL");
    onOff(PURGE_JOURNALS, "PURGE_JOURNALS");
    onOff(FORCE_PRICE, "FORCE_PRICE");
    onOff(MATCH_TAXWH_SYMB, "MATCH_TAXWH_SYMB");
    onOff(TAC_WILDCARDS, "TAC_WILDCARDS");
    onOff(NET_TAXWHELD, "NET_TAXWHELD");
    onOff(UNZIPEXE, "UNZIPEXE");
    // These two have no carried-over default: each section states its own.
    UNZIPMASK = Cut(value("UNZIPMASK"), 255);
    DONT_CONSOL_TACS = Cut(value("DONT_CONSOL_TACS"), 255);

    onOff(LOOKUP_DESCRIP, "LOOKUP_DESCRIP");
    onOff(CONSOL_RECONRECS, "CONSOL_RECONRECS");
    onOff(IMPORT_DISTRIBHIST, "IMPORT_DISTRIBHIST");
    onOff(IMPORT_FINANCIALHIST, "IMPORT_FINANCIALHIST");
    onOff(MULTIPLE_TRAILERS, "MULTIPLE_TRAILERS");
    onOff(TRANSLATEB4COMBINE, "TRANSLATEB4COMBINE");
    onOff(FIXUP_EMBEDDED_LF, "FIXUP_EMBEDDED_LF");
    onOff(USECOUNTRYCODE, "USECOUNTRYCODE");
    onOff(MMO_BLANK_TACS, "MMO_BLANK_TACS");

    const std::string decimal = Trim(value("DECIMAL_CHAR", std::string(1, FmtSettings.DecimalSeparator)));
    const bool comma = !decimal.empty() && decimal[0] == ',';
    // The two separators are set as a pair so that they can never be equal. A comma selects the
    // form 1.234,56; any other character, or a blank value, selects 1,234.56.
    FmtSettings.DecimalSeparator = comma ? ',' : '.';
    FmtSettings.ThousandSeparator = comma ? '.' : ',';
    Progress("SetGlobalSwitches Done");
}

// Fills the spec added last, so the caller must have added one for this section. It runs before
// SetGlobalSwitches for the same section and therefore still sees the defaults of the global
// section or the section before.
void TBDimp::SetFileSpecsAndKeyWords(const std::string& Section) {
    using namespace bdimp_detail;
    Progress("SetFileSpecsAndKeyWords");
    TRecSpecs& spec = RecSpecsList.Spec(RecSpecsList.Count() - 1);
    const auto value = [&](std::string_view key, std::string_view def = {}) {
        return ReadIdiValue(Ini, Section, key, def);
    };
    spec.FILE_SPECS = Cut(value("FILE_SPECS"), 255);
    // Each key is paired with the field it fills, so a further header keyword needs one entry here
    // and a larger array size. The pointers lead into the list's own spec and are used only in the
    // loop below.
    const std::array<std::pair<HdrRec*, std::string_view>, 14> headers{{{&spec.FILE_HEADER, "FILE_HEADER"},
                                                                        {&spec.GROUP_HEADER, "GROUP_HEADER"},
                                                                        {&spec.IF_HEADER, "IF_HEADER"},
                                                                        {&spec.START_KEYWORD, "START_KEYWORD"},
                                                                        {&spec.END_KEYWORD, "END_KEYWORD"},
                                                                        {&spec.RECORD_ID, "RECORD_ID"},
                                                                        {&spec.SKIP_ID, "SKIP_ID"},
                                                                        {&spec.SKIP_I1, "SKIP_I1"},
                                                                        {&spec.SKIP_I2, "SKIP_I2"},
                                                                        {&spec.SKIP_I3, "SKIP_I3"},
                                                                        {&spec.SKIP_I4, "SKIP_I4"},
                                                                        {&spec.SKIP_I5, "SKIP_I5"},
                                                                        {&spec.EXIT_KEYWORD, "EXIT_KEYWORD"},
                                                                        {&spec.FLD_LABELS, "FLD_LABELS"}}};
    // A header spec keeps its quotes: a keyword written only in quotes is still a keyword.
    for (const auto& [header, key] : headers) ParseHeaderSpec(*header, ReadIdiSpecValue(Ini, Section, key));

    // A record has at least one line, whatever the section says.
    spec.RECORD_LINES = std::max(1, LeadingInt(value("RECORD_LINES", std::to_string(spec.RECORD_LINES))));
    // SOURCE_ID here is still the value from the global section or an earlier record section, as
    // this section's own switches are read later. It serves as the default when the section names
    // none.
    spec.FILESOURCE_ID = Cut(value("SOURCE_ID", SOURCE_ID), 20);
    spec.FORCE_LINES = IdiOnOffValue(value("FORCE_LINES"), spec.FORCE_LINES);
    // Stays 0 when the section gives no length.
    spec.RECORD_LENGTH = LeadingInt(value("RECORD_LENGTH"));

    RENAME_FILE_TO = value("RENAME_FILE_TO", RENAME_FILE_TO);
    DATE_FORMAT = Cut(value("DATE_FORMAT", DATE_FORMAT), 20);
    ISECID_TO_SYMBOL = IdiOnOffValue(value("ISECID_TO_SYMBOL"), ISECID_TO_SYMBOL);
    // The two sources of a symbol exclude each other at this point, and the ISECID one wins.
    if (ISECID_TO_SYMBOL) CUSIP_TO_SYMBOL = false;
}

// Splits one header line into keyword, numbers and options. For "TOTAL"@5,10,3 with its quotes,
// KeyWord is TOTAL, KWlen 5, KWpos 5, HdrIdPos 10 and HdrIdLen 3. Parts that are missing keep the
// defaults of a fresh HdrRec or become empty or 0.
void TBDimp::ParseHeaderSpec(HdrRec& Header, std::string_view Spec) {
    using namespace bdimp_detail;
    Header = HdrRec{};
    std::string text = Cut(Spec, 255);

    if (const std::size_t at = text.find("XCPT="); at != std::string::npos) {
        const std::string except = Cut(std::string_view(text).substr(at + 5), 40);
        // The exception is cut off before the keyword is looked for; otherwise its own quotes or
        // "@" could be taken for the keyword's. Everything after XCPT= belongs to it, so it has to
        // be the last part of the line.
        text.resize(at);
        if (const std::size_t pos = except.find('@'); pos != std::string::npos) {
            Header.ExceptPos = IntAfter(except, "@");
            Header.ExceptStr = Trim(UnquoteText(except.substr(0, pos)));
        } else {
            Header.ExceptStr = except;
        }
    }

    // The keyword: quoted, or up to the first "@", or up to the first ",".
    std::size_t start = 0;
    // npos stands for "no end found yet", and each later test runs only while that holds. A text
    // with no quote, "@" or comma has no keyword at all and goes to the tail whole.
    std::size_t end = std::string::npos;
    if (const std::size_t quote = text.find('"'); quote != std::string::npos) {
        start = quote + 1;
        end = text.find('"', start);
    }
    if (end == std::string::npos) end = text.find('@', start);
    if (end == std::string::npos) end = text.find(',', start);
    // Starts at the character that ended the keyword, so the "@" or comma in front of the numbers
    // is still there to be found below.
    const std::string tail = end == std::string::npos ? text.substr(start) : text.substr(end);
    if (end != std::string::npos) {
        Header.KeyWord = text.substr(start, end - start);
        // Only the part before the first "|" counts for the length: ABC|DE gives 3, though KeyWord
        // keeps the whole text.
        Header.KWlen = static_cast<std::int32_t>(Header.KeyWord.find('|') == std::string::npos
                                                     ? Header.KeyWord.size()
                                                     : Header.KeyWord.find('|'));
    }

    std::size_t numbers = tail.find('@');
    if (numbers == std::string::npos) numbers = tail.find(',');
    if (numbers != std::string::npos) {
        // numbers is a 0-based index and CommaInts takes a 1-based position, so adding 2 lands
        // just behind the marker. In the tail ",5" the comma is at 0 and reading starts at
        // position 2, the 5.
        const auto [kwPos, idPos, idLen] = CommaInts<3>(tail, static_cast<int>(numbers) + 2);
        Header.KWpos = kwPos;
        Header.HdrIdPos = idPos;
        Header.HdrIdLen = idLen;
    }
    // The line number is worked out by the first record spec's parse list, whichever spec the
    // header belongs to. While no spec exists the line is 1.
    Header.KWline = RecSpecsList.Count() > 0 ? RecSpecsList.Spec(0).ParseList->GetSpecLineNumber(tail) : 1;
    // Only the 20-character limit ends this label, so whatever follows X= becomes part of it.
    Header.XlateLbl = Trim(Cut(After(tail, "X="), 20));
    Header.HdrLinePos = IntAfter(tail, "<=");
    if (const std::size_t lt = tail.find('<'); lt != std::string::npos) Header.StrVal = Cut(tail.substr(lt + 1), 20);
    std::string format = After(tail, "FMT=");
    // The format ends at the first blank: "FMT=YYMMDD X=ABC" gives YYMMDD.
    if (const std::size_t blank = format.find(' '); blank != std::string::npos) format.resize(blank);
    Header.HdrDateFormat = Cut(format, 20);
}

// Turns the section's lines into field specs of the record spec added last. Only names in the key
// table count, either as they stand or behind a one-character operator; other lines, such as the
// switches of the same section, are passed over without a message.
void TBDimp::SetFieldsList(const TIdiKeyTable& KeyTable, const std::string& Section) {
    using namespace bdimp_detail;
    Progress("SetFieldsList=" + Section);
    StringList lines;
    lines.SetDuplicates(dupAccept);
    ReadIdiSection(BDIparams.BDIfspec, Section, Ini, lines);

    StringList keys;
    // A definition may write its keys in either case. The name is handed on as the definition
    // spells it.
    keys.SetCaseSensitive(false);
    keys.SetSorted(true);
    keys.SetDuplicates(dupIgnore);
    // Entry 0 is the section name, and the first blank entry marks the end of the keys in use.
    for (std::size_t i = 1; i < KeyTable.size() && !Trim(KeyTable[i]).empty(); ++i) keys.Add(Trim(KeyTable[i]));

    TparseList& parseList = *RecSpecsList.Spec(RecSpecsList.Count() - 1).ParseList;
    int unused = 0;
    // Line 0 is the section's name.
    for (int i = 1; i < lines.Count(); ++i) {
        const std::string name = Trim(Cut(lines.Names(i), 255));
        // Also protects the next step, where substr(1) and name[0] need at least one character.
        if (name.empty()) continue;
        const std::string bare = Cut(std::string_view(name).substr(1), 80);
        const bool isKey = keys.Find(name, unused);
        // "+AMOUNT" is looked up whole and then as AMOUNT, so a key that itself begins with an
        // operator sign would win over the combined reading. A known key behind any other
        // character, such as "XAMOUNT", passes this test but is dropped by the operator check
        // below.
        if (!isKey && !keys.Find(bare, unused)) continue;
        const std::string fieldSpec = Trim(Cut(lines.ValueFromIndex(i), 255));
        if (fieldSpec.empty()) continue;
        if (isKey) {
            parseList.AddToList(CurRecType, name, fieldSpec, "");
        } else if (std::string_view("*+-/|").find(name[0]) != std::string_view::npos) {
            // A combined field: the operator joins this value to the field's.
            parseList.AddToList(CurRecType, bare, fieldSpec, std::string(1, name[0]));
        }
    }
    Progress("SetFieldsList=" + Section + " done");
}

// ---------------------------------------------------------------------------------------------
// Record lengths

void TLineLengths::AddToList(std::string_view EntryText) {
    using namespace bdimp_detail;
    // The record type must stand in quotes; an entry without them is ignored.
    if (EntryText.find('"') == std::string_view::npos) return;
    std::string text;
    for (const char c : EntryText)
        if (c != ' ' && c != '\t' && c != '\0') text += c;
    std::string recId = Cut(After(text, "\""), 40);
    const std::size_t close = recId.find('"');
    if (close == std::string::npos) return;  // no closing quote: no record type, no length
    // Keeps the numbers, which the resize on the next line cuts off from recId.
    const std::string rest = recId;
    recId.resize(close);
    // The numbers start two characters after the closing quote (past its separator).
    int position = static_cast<int>(close) + 3;
    int error = 0;
    // In the text 01",80 the quote is at index 2, so reading starts at position 5, the 8. Without
    // a number there the entry is dropped.
    const int first = ParseIntAt(rest, position, error);
    if (error != 0) return;
    // ParseIntAt has passed the separator, so this starts at the next number. With "01",80 there
    // is none: 80 is the length and the tag is 1. With "01",2,80 the first number, 2, becomes the
    // tag and 80 the length.
    int second = ParseIntAt(rest, position, error);
    if (error != 0)
        AddTag(recId + "=" + std::to_string(first), 1);
    else
        AddTag(recId + "=" + std::to_string(second), first);
}

// An unknown record type, or a value that is no number, counts as length 1, so callers always get
// a number to work with.
int TLineLengths::GetLineLength(std::string_view RecId) const {
    const int at = IndexOfName(RecId);
    if (at < 0) return 1;
    return StrToIntDef(ValueFromIndex(at), 1);
}

std::string_view DelimitMethodName(std::int16_t DelimitMethod) {
    using namespace bdimp_detail;
    // The lower bound matters as much as the upper one: a negative method cast to size_t would
    // index far outside the table. Numbers out of range read as COMMA, in line with the default of
    // DelimiterOfMethod.
    return DelimitMethod >= 0 && DelimitMethod < static_cast<std::int16_t>(kDelimitNames.size())
               ? kDelimitNames[static_cast<std::size_t>(DelimitMethod)]
               : kDelimitNames[0];
}

}  // namespace qv
