// The custodian import pass: the record types in their fixed order, the files each reads, the
// writing of what they staged, the answer in the caller's selected-files list, and the preview.
#include <array>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "import/io_BDimp.h"
#include "import/io_ReadData.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_COLfields.h"
#include "schema/fsv_CRGfields.h"
#include "schema/fsv_SPHfields.h"
#include "service/BDImportIntf.h"

namespace qv {

namespace importpass_detail {

// The record types of a run, in the order they are imported.
constexpr std::array<std::uint8_t, 7> kPassOrder = {1, 19, 23, 28, 27, 5, 4};
// The trades whose split executions are merged into one.
constexpr ByteSet kSplitTradeTacs{1, 2, 8, 10};
// Matched against a lower-cased folder, so this text has to stay in lower case itself.
constexpr std::string_view kArchivedFolder = "/archived";
// Also read back by ImportRecordType: a line with any other non-empty status counts as failed
// earlier and keeps that status.
constexpr std::string_view kImported = "TRUE";
constexpr std::string_view kNotImported = "N/A";

// Types 1 and 3 share one key, although 3 is not part of kPassOrder. A type without a key yields
// an empty view, which GetFileMaskForRecType turns into an empty mask, and ImportRecordType then
// leaves the type out.
std::string_view SourceFileKeyFor(std::uint8_t RecType) {
    switch (RecType) {
        case 1:
        case 3: return kIdiSourceFileKeys[0];
        case 4: return kIdiSourceFileKeys[1];
        case 5: return kIdiSourceFileKeys[2];
        case 19: return kIdiSourceFileKeys[3];
        case 23: return kIdiSourceFileKeys[4];
        case 28: return kIdiSourceFileKeys[5];
        case 27: return kIdiSourceFileKeys[6];
        default: return {};
    }
}

// A type that has no list counts as zero, so callers need not tell a missing list from an empty
// one.
int StagedCount(TDatOps& Store, std::uint8_t RecType) {
    const TRecList* list = Store.FindRecList(RecType);
    return list ? list->Count() : 0;
}

// The staged records of every type as they stand before a file is read, so that a reading that
// breaks off leaves nothing of its file behind.
class StagedSnapshot {
public:
    // Counts are taken for all 256 values a record type can have, because reading one file can
    // stage records of other types too, such as prices.
    explicit StagedSnapshot(TDatOps& Store) : store_(Store) {
        for (int type = 0; type < 256; ++type) counts_[type] = StagedCount(store_, static_cast<std::uint8_t>(type));
    }
    // Works from the end of each list and so relies on new records being appended. With 40 records
    // counted and 55 present now, indexes 54 down to 40 are deleted. A list that has become
    // shorter since the count is left as it is.
    void CutBack() {
        for (int type = 0; type < 256; ++type)
            if (TRecList* list = store_.FindRecList(static_cast<std::uint8_t>(type)))
                while (list->Count() > counts_[type]) list->Delete(list->Count() - 1);
    }

private:
    // Held by reference, so the store has to outlive the snapshot.
    TDatOps& store_;
    std::array<int, 256> counts_{};
};

// The path part of a selected-files line.
std::string LinePath(const std::string& Line) { return Line.substr(0, Line.find('=')); }

std::string FileNameOf(const std::string& Path) {
    const std::size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Keeps the closing slash so that a file name can be appended directly: "/in/a/x.csv" gives
// "/in/a/". A bare name gives an empty string, and the appended name is then relative to the
// working directory.
std::string FolderOf(const std::string& Path) {
    const std::size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

// The error_code overload makes a missing or inaccessible path answer false instead of throwing.
bool IsFile(const std::string& Path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(Path, ec);
}

// Opening alone is not proof enough, since some platforms let a stream open a directory; the path
// must be a regular file as well.
bool IsReadable(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return in.is_open() && IsFile(Path);
}

// The line of the selected files that names the entry: by its name, its archive, or its new name.
int SelectedLineOf(const StringList& Files, const TFileNameObj& Entry) {
    // The first non-empty name that has a line wins. The new name is needed because
    // ImportRecordType rewrites a line's path after a rename, and a later record type would not
    // find that line by the old name.
    for (const std::string* name : {&Entry.Filename, &Entry.ParentFilename, &Entry.RenamedFilename}) {
        if (name->empty()) continue;
        const int at = Files.IndexOfName(*name);
        if (at >= 0) return at;
    }
    return -1;
}

// Creates the counts object on first use and hands its ownership to the list. The reference is
// taken before release() and stays valid until the line's object is replaced or the list goes
// away.
TImportFileCounts& CountsOf(StringList& Files, int Line) {
    if (auto* counts = Files.ObjectAs<TImportFileCounts>(Line)) return *counts;
    auto counts = std::make_unique<TImportFileCounts>();
    TImportFileCounts& added = *counts;
    Files.PutObject(Line, counts.release());
    return added;
}

// Lines without a status were not completely imported by any record type.
void MarkUnimportedLines(StringList* Files) {
    if (!Files) return;
    // A line ending in "=" has an empty status: "a.csv=" becomes "a.csv=N/A". A second call
    // changes nothing more, which matters because the error path of PerformDownLoadImports can run
    // this again.
    for (int i = 0; i < Files->Count(); ++i)
        if (!(*Files)[i].empty() && (*Files)[i].back() == '=') Files->Put(i, (*Files)[i] + std::string(kNotImported));
}

// Joins neighbouring entries with the same label into one message: "A=x", "A=y", "B=x" are
// reported as "A: x,y," and "B: x,". A label that comes back later in the list gets a further
// message.
void LogSkippedFiles(TBDimp& Engine, const StringList& Skipped) {
    if (Skipped.Count() == 0) return;
    Engine.Progress("File / Table combinations skipped due to file masks:");
    std::string names;
    for (int i = 0; i < Skipped.Count(); ++i) {
        const std::string label = Skipped.Names(i);
        names += Skipped.ValueFromIndex(i) + ",";
        // The count is tested first, so the entry after the last one is never looked up.
        if (i + 1 == Skipped.Count() || Skipped.Names(i + 1) != label) {
            Engine.Progress(label + ": " + names);
            names.clear();
        }
    }
    Engine.Progress("");
}

void AssignTradeIds(TBDimp& Engine) {
    TWrkRec trades(Engine.StagedRecords(), atbf::kRecType);
    // Numbers are handed out in walking order, so the sort has to come before the loop.
    trades.SortRecs();
    std::uint8_t counter = 0;
    for (trades.First(); !trades.Eof(); trades.Next()) {
        if (!TradeTacSet().Has(TacFromCode(trades.TFldValue(atbf::TAC).AsString()))) continue;
        // Zero means that no id is set. A trade that already has one keeps it and uses up no
        // number.
        if (trades.TFldValue(atbf::TradeId).AsDouble() != 0) continue;
        counter = static_cast<std::uint8_t>(counter + 1);  // 255 is followed by 0
        trades.SetFld(atbf::TradeId, Variant(static_cast<int>(counter)), false);
    }
}

}  // namespace importpass_detail

// Runs the record types in kPassOrder in one of two ways. With DECOMPONEATATIME each selected file
// is collected once and goes through every type before the next file; otherwise each type collects
// its own files by mask. The caller reads the outcome from the selected-files lines, which hold
// "path=status" afterwards.
void TBDimp::PerformDownLoadImports() {
    using namespace importpass_detail;
    ExpandSubDir.clear();
    Progress("Imports starting..");
    StringList skipped;
    StringList* files = BDIparams.UserSelectedFiles;
    const auto clearExpanded = [&] {
        ClearExpandFolders();
    };
    // Declared outside the try so that the handler knows whether the specs were loaded. Without
    // them the lines are left as the caller passed them.
    bool specsLoaded = false;
    try {
        specsLoaded = SetImportSpecs();
        if (specsLoaded) {
            if (files)
                for (int i = 0; i < files->Count(); ++i) {
                    // The "=" gives every line a name part and a status part, which the lookups by
                    // name, the status checks and MarkUnimportedLines depend on.
                    if ((*files)[i].find('=') == std::string::npos) files->Put(i, (*files)[i] + "=");
                    // Drops any counts object the line already carried, so that CountsOf starts a
                    // new one and the figures belong to this run alone.
                    files->PutObject(i, nullptr);
                }
            Progress("# Selected Files=" + std::to_string(files ? files->Count() : 0));
            if (DECOMPONEATATIME) {
                for (int i = 0; files && i < files->Count(); ++i) {
                    CollectImportFiles(LinePath((*files)[i]), true);
                    // The expanded entries are kept from type to type here, because one collection
                    // serves the whole order; the Clear below ends their use before the next
                    // selected file.
                    for (const std::uint8_t type : kPassOrder) ImportRecordType(type, &skipped, true);
                    ImpFiles.Clear();
                    if (!ExpandSubDir.empty() || !ExpandFolders.empty()) {
                        ClearExpandFolders();
                        PauseMs(10);
                    }
                }
            } else {
                for (const std::uint8_t type : kPassOrder) ImportRecordType(type, &skipped, false);
            }
            // Marked before the cleanup, so the statuses are complete even if clearing the folders
            // fails.
            MarkUnimportedLines(files);
        }
        clearExpanded();
    } catch (...) {
        // The pass ends here; the caller still gets every line's status and no expanded copies.
        if (specsLoaded) MarkUnimportedLines(files);
        // A failing cleanup is reported and swallowed here, so that the throw below passes on the
        // exception that ended the pass and not the one from the cleanup.
        try {
            clearExpanded();
        } catch (const std::exception& e) {
            Progress("Could not clear the expansion folder: " + std::string(e.what()));
        }
        ImpFiles.Clear();
        throw;
    }
    LogSkippedFiles(*this, skipped);
    Progress("Imports done..");
    ImpFiles.Clear();
}

// Returns the mask from the first line that starts with the type's key. An empty result stands for
// no key, no mask list, no such line or a mask containing "<OFF>", and makes ImportRecordType skip
// the type.
std::string TBDimp::GetFileMaskForRecType(std::uint8_t RecType) const {
    using namespace importpass_detail;
    const std::string_view key = SourceFileKeyFor(RecType);
    const StringList* masks = BDIparams.ImportFileMasksList;
    // An empty key has to be refused here, because the prefix test below would accept any line for
    // it.
    if (key.empty() || !masks) return {};
    for (int i = 0; i < masks->Count(); ++i) {
        const std::string& line = (*masks)[i];
        // rfind with position 0 tries just the start of the line, which makes it a starts-with
        // test.
        if (line.rfind(key, 0) != 0) continue;
        const std::string mask = ValueAfterEquals(line, 1);
        return ContainsText(mask, "<OFF>") ? std::string() : mask;
    }
    return {};
}

// Reads every collected file that fits one of the type's specs, stages its records, renames the
// file and notes the result in its selected line. A failed reading is recorded and the loop goes
// on; a failed write under the writing lambda ends the pass. Returns true once at least one file
// has been read, even if others failed.
bool TBDimp::ImportRecordType(std::uint8_t RecType, StringList* SkippedList, bool KeepExpanded) {
    using namespace importpass_detail;
    const std::string mask = GetFileMaskForRecType(RecType);
    const std::string table = TableTypeName(RecType);
    if (mask.empty()) {
        Progress("File Specs needed for " + table);
        return false;
    }
    Progress(table + "=" + mask);
    const TDateTime typeStart = TheClock().Now();
    TDatOps& store = StagedRecords();
    const TWrkRec prices(store, sphf::kRecType);
    // Remembered so that the end of the method can tell whether this type left extra price records
    // in the store.
    const int pricesBefore = prices.RecordCount();
    bool imported = false;
    std::string label;
    StringList* files = BDIparams.UserSelectedFiles;
    // The lines of the files taken whose records are not yet written. When a write ends the pass,
    // they carry its error: their records did not reach the database, so they must not be archived.
    std::vector<int> unwritten;
    // Runs a write step for the lines in unwritten. On failure each of them gets the error text in
    // place of its status and the exception goes on; on success the list is emptied, so a later
    // failure does not touch lines already written. Lines are put there only when files exists, so
    // the loop has nothing to do when it is null.
    const auto writing = [&](const auto& Write) {
        try {
            Write();
        } catch (const std::exception& e) {
            for (const int at : unwritten) files->Put(at, LinePath((*files)[at]) + "=" + e.what());
            throw;
        }
        unwritten.clear();
    };

    if (SetImportVariables(RecType, true, label)) {
        // With DECOMPONEATATIME the caller has already collected the current file, so it must not
        // be collected here again.
        if (!DECOMPONEATATIME) CollectImportFiles(mask, false);
        PauseMs(25);
        if (ImpFiles.Count() == 0) {
            Progress("No Files to Import for " + table + " " + mask);
        } else if (SetImportVariables(RecType, false, label) && RecSpecsList.Count() > 0) {
            // Tried only while the list is empty, so exclusions loaded for one record type serve
            // the later ones too.
            if (!EXCLUSIONSFILE.empty() && AcctExclusionsList.Count() == 0) {
                // For an unpacked file the exclusion file is looked for beside its archive, not in
                // the folder it was unpacked to.
                const TFileNameObj& first = ImpFiles.File(0);
                LoadAccountExclusions(first.Expanded ? first.ParentFilename : first.Filename);
            }
            for (int s = 0; s < RecSpecsList.Count(); ++s) RecSpecsList.Spec(s).ParseList->Interpreters = RecordInterpreters;
            const int entries = ImpFiles.Count();
            for (int i = 0; i < entries; ++i) {
                TFileNameObj& entry = ImpFiles.File(i);
                std::int32_t fileCount = 0;
                PauseMs(1);
                // Taken from the entry each time because an earlier record type may have renamed
                // the file. The spec masks and the messages below use this name.
                SourceFilename = entry.Filename;
                if (!entry.DontImport && !entry.Compressed) {
                    bool taken = false;
                    std::string error;
                    // More than one spec can match a file, and the last match decides: if the
                    // first fails and the second succeeds, taken is true and the error is cleared.
                    for (int s = 0; s < RecSpecsList.Count(); ++s) {
                        TRecSpecs& spec = RecSpecsList.Spec(s);
                        if (!MatchFileMaskList(spec.FILE_SPECS, SourceFilename)) continue;
                        // A new snapshot for each spec, so that cutting back removes what this
                        // reading staged and leaves the records of earlier files and specs.
                        StagedSnapshot staged(store);
                        try {
                            const TDateTime readStart = TheClock().Now();
                            std::int32_t count = 0;
                            const std::string path = CollectedFilePath(*this, entry);
                            const bool readable = IsReadable(path);
                            ReadAndImportData(entry, spec, count);
                            // The reader passes over a file it cannot open; that is no import.
                            if (!readable)
                                throw Exception("The data file " + path +
                                                " could not be opened for reading: check that it is there and "
                                                "that the service may read it.");
                            fileCount += count;
                            imported = true;
                            // Prices are written straight after each file, together with record
                            // sets 24 and 25, and not at the end. A failure here is caught below
                            // as an error of this file, so the pass continues.
                            if (RecType == sphf::kRecType) {
                                PostImportProcessing(RecType);
                                store.MoveWrkRecsToDB(RecType, TDataConflictActionType::dcOverWrite, true, 0);
                                store.MoveWrkRecsetsToDB(ByteSet{24, 25}, TDataConflictActionType::dcOverWrite);
                            }
                            Progress("Elapsed Record Import Time: " + ElapsedTimeText(TheClock().Now() - readStart));
                            taken = true;
                            error.clear();
                        } catch (const std::exception& e) {
                            Progress("Import Error - Failed import of " + SourceFilename + " with Error : " + e.what());
                            // The file is read whole again next time: what it staged now would double.
                            staged.CutBack();
                            taken = false;
                            error = e.what();
                        }
                    }
                    const int line = files ? SelectedLineOf(*files, entry) : -1;
                    if (taken) {
                        // An unpacked file is only a copy, so it is the archive it came from that
                        // gets renamed.
                        std::string source = entry.Expanded ? entry.ParentFilename : entry.Filename;
                        std::string newName;
                        ImpFiles.RenameFileTo(source, RENAME_FILE_TO, newName, entry.DataDate);
                        entry.RenamedFilename = newName;
                        // Looked up after RenamedFilename is set, so that a line already rewritten
                        // to the new name is found as well.
                        const int found = files ? SelectedLineOf(*files, entry) : -1;
                        if (found >= 0) {
                            // An empty status or "TRUE" becomes "TRUE"; any other text stays. The
                            // path part is updated in either case, so the line keeps pointing to
                            // where the file now lies.
                            const std::string status = files->ValueFromIndex(found);
                            const std::string path =
                                entry.RenamedFilename.empty() ? LinePath((*files)[found]) : entry.RenamedFilename;
                            // A file that another record type failed on keeps that error: it is not
                            // completely imported.
                            const bool failedBefore = !status.empty() && status != kImported;
                            files->Put(found, path + "=" + (failedBefore ? status : std::string(kImported)));
                            // The counts object is created even when no record was read, but a
                            // "prefix=count" entry is added only for a count above zero. The count
                            // is the sum over all specs that read the file.
                            TImportFileCounts& counts = CountsOf(*files, found);
                            if (fileCount > 0)
                                counts.Counts.Add(std::string(RecTypeFieldPrefix(RecType)) + "=" +
                                                  std::to_string(fileCount));
                            unwritten.push_back(found);
                        }
                        // The record types after this one read the file where it now lies.
                        if (!entry.Expanded && !newName.empty()) entry.Filename = newName;
                        // These three types are written after each file taken, so a failing write
                        // marks that file's line. Type 4 waits for the call after the loop, and
                        // its write covers all files at once.
                        if (RecType == 5 || RecType == 27 || RecType == 28)
                            writing([&] { FinishRecordType(RecType); });
                    } else {
                        // A file that matched no spec has an empty error and keeps its status,
                        // since another record type may still import it. It goes into the skipped
                        // list below, as a failed file does.
                        if (!error.empty() && line >= 0) files->Put(line, LinePath((*files)[line]) + "=" + error);
                        if (SkippedList) {
                            const std::string item = label + "=" + FileNameOf(SourceFilename);
                            // The same file can come round again under the same label, for
                            // instance when it is collected more than once; it is listed a single
                            // time.
                            if (SkippedList->IndexOf(item) < 0) SkippedList->Add(item);
                        }
                    }
                }
                PauseMs(20);
            }
        }
        // Deletes from the end so that the indexes still to be visited stay right. Entries that
        // were not unpacked remain in the list.
        if (!KeepExpanded)
            for (int i = ImpFiles.Count() - 1; i >= 0; --i)
                if (ImpFiles.File(i).Expanded) ImpFiles.Delete(i);
    }

    // Runs even when no file was read; both steps check for themselves whether there is work.
    // Types written per file above come through here again, and FinishRecordType returns at once
    // if nothing is staged for them.
    writing([&] {
        if (imported) FinishRecordType(RecType);
        // With 3 price records before and 15 now, this type brought in prices of its own, and they
        // are written here. With no increase there is nothing to do.
        if (prices.RecordCount() <= pricesBefore) return;
        StringList symbols;
        symbols.SetSorted(true);
        symbols.SetDuplicates(dupIgnore);
        TWrkRec staged(store, sphf::kRecType);
        // The symbols come from the staged records, so they are gathered before those are moved.
        // The sorted list with dupIgnore holds each symbol once for the update that follows.
        for (staged.First(); !staged.Eof(); staged.Next()) symbols.Add(staged.TFldValue(sphf::Symbol).AsString());
        // Prices gained on the side go in with dcSkip, whereas those from price files above use
        // dcOverWrite.
        store.MoveWrkRecsToDB(sphf::kRecType, TDataConflictActionType::dcSkip, true, 0);
        FsvOps->UpdateSLCrecsForSymbols(symbols);
    });
    Progress("Elapsed Time: " + ElapsedTimeText(TheClock().Now() - typeStart));
    return imported;
}

// Writes the staged records of types 4, 5, 27 and 28 in a fixed order: post-processing, clearing
// of the stored records they replace, then the move. Other types return at once.
void TBDimp::FinishRecordType(std::uint8_t RecType) {
    using namespace importpass_detail;
    if (RecType != 4 && RecType != 5 && RecType != 27 && RecType != 28) return;
    TDatOps& store = StagedRecords();
    // Without staged records there are no accounts or dates to clear by, so the database is left
    // untouched.
    if (StagedCount(store, RecType) == 0) return;
    // Comes before the account list is built, because the steps work on the staged records and the
    // list must describe what will be written.
    PostImportProcessing(RecType);
    TDateTime earliest = 0;
    TDateTime latest = 0;
    if (RecType == arcf::kRecType) {
        const auto list = BuildAcctDateList(RecType, arcf::ClientAccountNumber, arcf::ReconDate, earliest, latest);
        if (list->Count() > 0) FsvOps->ClearARCrecsForCLAcctNumList(*list, earliest, latest, SOURCE_ID);
    } else if (RecType == colf::kRecType || RecType == crgf::kRecType) {
        // Realised gains are replaced per account and date like open lots, so a delivery sent again
        // does not double them.
        static_assert(colf::CustodAcctNum == crgf::CustodAcctNum && colf::AsOfDate == crgf::AsOfDate);
        // The colf field numbers serve both types, which the assertion above guarantees.
        const auto list = BuildAcctDateList(RecType, colf::CustodAcctNum, colf::AsOfDate, earliest, latest);
        FsvOps->ClearRecsForAcctNums(RecType, colf::CustodAcctNum, colf::AsOfDate, *list, earliest, latest);
    }
    store.MoveWrkRecsToDB(RecType, TDataConflictActionType::dcIgnore, true, 0);
    if (RecType == atbf::kRecType) Progress("Done " + std::to_string(StagedCount(store, RecType)));
}

// Returns the distinct "account=serial date" pairs of the staged records, sorted, and sets the
// date range they span. Days 45010, 0 and 45007 give Earliest 45007 and Latest 45010. If no record
// has a date, both stay 0.
std::unique_ptr<StringList> TBDimp::BuildAcctDateList(std::uint8_t RecType, int AcctFld, int DateFld,
                                                      TDateTime& Earliest, TDateTime& Latest) {
    using namespace importpass_detail;
    Earliest = 0;
    Latest = 0;
    auto list = std::make_unique<StringList>();
    list->SetSorted(true);
    list->SetDuplicates(dupIgnore);
    TWrkRec recs(StagedRecords(), RecType);
    for (recs.First(); !recs.Eof(); recs.Next()) {
        const TDateTime day = recs.TFldValue(DateFld).AsDouble();
        // Zero in Earliest means not set yet, so undated records must not take part, or they would
        // reset the search. They still get a line in the list below.
        if (day > 0 && (Earliest == 0 || day < Earliest)) Earliest = day;
        if (day > Latest) Latest = day;
    }
    for (recs.First(); !recs.Eof(); recs.Next())
        list->Add(Utf8Truncate(recs.TFldValue(AcctFld).AsString(), 22) + "=" +
                  DateToSerialStr(recs.TFldValue(DateFld).AsDouble()));
    return list;
}

void TBDimp::LoadAccountExclusions(const std::string& FileName) {
    using namespace importpass_detail;
    // The name comes from the definition: it names a file of the data folder, never a path.
    if (!IsPlainFileName(EXCLUSIONSFILE)) {
        Progress("The exclusion file \"" + EXCLUSIONSFILE +
                 "\" was not read: EXCLUSIONSFILE must be a file name without a folder part.");
        return;
    }
    std::string folder = FolderOf(FileName);
    if (!IsFile(folder + EXCLUSIONSFILE)) return;
    // Cuts the folder back to the one that holds the archive folder: in "/data/Archived/2/" the
    // match is at 5, and keeping 6 characters leaves "/data/". The position comes from the
    // lower-cased copy, so lower-casing must not change the length of the text.
    if (const std::size_t at = LowerCase(folder).find(kArchivedFolder); at != std::string::npos)
        folder = folder.substr(0, at + 1);
    if (!IsFile(folder + EXCLUSIONSFILE)) return;
    std::ifstream in(folder + EXCLUSIONSFILE, std::ios::binary);
    std::string line;
    while (ReadTextLine(in, line)) AcctExclusionsList.Add(line);
}

// Changes the staged records in place and must therefore run before they are moved to the
// database. Each step needs its switch, where it has one, and an entry in the step table; an empty
// entry is passed over.
void TBDimp::PostImportProcessing(std::uint8_t RecType) {
    using namespace importpass_detail;
    Progress("Post Import Processing");
    // PostSteps itself has to be set by now, since it is dereferenced for every record type.
    const TPostImportSteps& steps = *PostSteps;
    if (RecType == atbf::kRecType) {
        if (USE_TRADEIDS) AssignTradeIds(*this);
        // Either switch is enough to run this step, which handles both cases in one call.
        if ((CONSOL_TAXWHCOMMISFEES || CONSOL_ACCRUEDINT) && steps.ConsolidateTaxWHCommisAndFees)
            steps.ConsolidateTaxWHCommisAndFees(*this);
        if (CONSOL_TRADES && steps.ConsolidateSplitTransactions)
            steps.ConsolidateSplitTransactions(*this, RecType, kSplitTradeTacs, ConsolPrecisPct);
        if (CONSOL_REINVESTMENTS && steps.ConsolidateReinvestments) steps.ConsolidateReinvestments(*this);
        if (GEN_SWEEPS) {
            if (steps.SweepMoneyFunds) steps.SweepMoneyFunds(*this, SWEEP_SYMBOL);
            // Run a second time so that the consolidation also covers the records as the sweep
            // step left them.
            if (CONSOL_REINVESTMENTS && steps.ConsolidateReinvestments) steps.ConsolidateReinvestments(*this);
        }
        // Comes after the merging and sweep steps, so duplicates are judged on their results. The
        // step is told whether sweeps were generated.
        if (DEDUPLICATE && steps.RemoveDuplicates) steps.RemoveDuplicates(*this, GEN_SWEEPS);
        if (steps.FillBlankDescriptionsAndAssignShortAcctNames) steps.FillBlankDescriptionsAndAssignShortAcctNames(*this);
        if (PURGE_JOURNALS && steps.PurgeJournalTransactions) steps.PurgeJournalTransactions(*this);
        if (steps.MassageInteractiveBrokerCurrencyTrades) steps.MassageInteractiveBrokerCurrencyTrades(*this);
    } else if (RecType == arcf::kRecType) {
        if (StartsText("SCHW", SOURCE_ID) && steps.FixCash07ReconSymbols) steps.FixCash07ReconSymbols(*this);
        if (CONSOL_RECONRECS && steps.ConsolidateReconRecords) steps.ConsolidateReconRecords(*this);
    }
}

void TBDimp::PreviewData() {
    using namespace importpass_detail;
    const StringList* files = BDIparams.UserSelectedFiles;
    if (!files || files->Count() == 0) {
        Progress("No files selected");
        return;
    }
    for (int i = 0; i < files->Count(); ++i) {
        // ImpFiles is not emptied between lines, so the loop starts at the first entry this line
        // added and does not preview earlier ones again.
        const int from = ImpFiles.Count();
        CollectImportFiles((*files)[i], true);
        for (int e = from; e < ImpFiles.Count(); ++e) {
            const TFileNameObj& entry = ImpFiles.File(e);
            if (!entry.Compressed) PreviewFile(CollectedFilePath(*this, entry));
        }
        // No unpacked copy (of a password archive too) outlives its preview.
        ClearExpandFolders();
    }
}

void TBDimp::PreviewFile(const std::string& Path) {
    const TDateTime now = TheClock().Now();
    Progress(DateToStr(now) + " " + TimeToStr(now) + " Previewing " + Path);
    std::ifstream in(Path, std::ios::binary);
    if (!in) {
        Progress("Cannot read file: " + Path);
        return;
    }
    std::string line;
    while (ReadTextLine(in, line)) {
        PauseMs(1);
        // The member is set before the filter is asked, so it holds the current line during that
        // call.
        ReadLine = line;
        // Without filters every line is shown.
        if (!BDIparams.DataFilters || BDIparams.DataFilters->PassFilter(line, TIODataFilters::io_otherfilters))
            Progress(line + "<br>");
    }
    // The loop also ends at the normal end of the file, which does not set bad(); only a real read
    // error does.
    if (in.bad()) Progress("Cannot read file: " + Path);
}

}  // namespace qv
