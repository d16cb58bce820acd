// The custodian-import task: collecting the data files of each definition and rep, the import runs
// and the end of each imported file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/io_Decl.h"
#include "service/BDImportIntf.h"
#include "service/TaskThrds.h"
#include "service/fsv_ServerDB.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Runs each definition named in the task's settings once for the administrator and once per rep
// subfolder. DoCustodianImports gathers candidate files into an ImpCollection, points a
// TBDIParamRec at its lists and calls DoCustodianImportsForOneUser. There the import pass turns
// file entries into path=result, and those results then decide what is logged, what is archived
// and what goes to the status file. Status files and ARCHIVED folders carry state between runs,
// because collection skips both. The lists are shared by pointer and come back emptied, so they
// must outlive the call.
constexpr std::string_view kImpTaskName = "CustodianImports";
// Marks a source-file setting as switched on. It stands inside the setting's value and is cut out
// before the masks are read.
constexpr std::string_view kImpOnMarker = "<ON>";
// Serves both as the name of the folder that finished files move to and as an exclusion when
// subfolders are listed, so archived files are not collected again.
constexpr std::string_view kImpArchived = "ARCHIVED";
// Appended to the full file name, extension included: the status file of "a.csv" is "a.csv.$BD".
constexpr std::string_view kImpStatusExt = ".$BD";
constexpr std::string_view kImpAdminPart = " and for Server Data Path and Common Path using the Data Admin Rep : ";

// Holds the service's ImportingActive for the task's whole run, however it ends.
class ImpActiveScope {
public:
    // The flag is a plain on/off value, not a counter: with two overlapping scopes on one flag,
    // the first to end would clear it for both.
    explicit ImpActiveScope(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~ImpActiveScope() { flag_ = false; }
    ImpActiveScope(const ImpActiveScope&) = delete;
    ImpActiveScope& operator=(const ImpActiveScope&) = delete;

private:
    std::atomic<bool>& flag_;
};

// A path without a slash comes back whole, and one that ends in a slash gives an empty name.
std::string ImpFileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// How the log lines name the rep of a run.
std::string ImpRepPart(bool admin, const std::string& rep) {
    return admin ? std::string(kImpAdminPart) + rep : " and User : " + rep;
}

// An empty folder stays empty, since adding a slash would turn a relative name into one at the
// file system root.
std::string ImpWithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone; a name held by
// such a link is therefore not treated as free. Any lstat error reads as "does not exist".
bool ImpPathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// path=result of an import entry. A path may itself hold "=": the split is at the first "=" whose
// left part names an existing file, else at the first one.
void ImpSplitEntry(const std::string& entry, std::string& path, std::string& result) {
    // For "/in/a=b.csv=True" the first split gives "/in/a"; if no such file exists, the next gives
    // "/in/a=b.csv", which does, so the result is "True". The file must still be at its old path
    // when this runs, or the split falls back to the first "=".
    std::size_t at = entry.find('=');
    for (std::size_t p = at; p != std::string::npos; p = entry.find('=', p + 1))
        if (ImpPathExists(entry.substr(0, p))) {
            at = p;
            break;
        }
    // Without any "=" the position is npos, so the whole entry becomes the path and the result is
    // empty.
    path = entry.substr(0, at);
    result = at == std::string::npos ? std::string() : entry.substr(at + 1);
}

// The file's creation time as a local date-time: the birth time where the file system records it,
// else the time of its last change of content.
bool ImpCreationTime(const std::string& path, TDateTime& created) {
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &stx) != 0) return false;
    // statx can succeed without filling in the birth time, so the returned mask has to be tested
    // before that field is used.
    const struct statx_timestamp& ts = (stx.stx_mask & STATX_BTIME) != 0 ? stx.stx_btime : stx.stx_mtime;
    const auto sys = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(ts.tv_sec) +
                                                                     std::chrono::nanoseconds(ts.tv_nsec));
    created = FileTimeToLocalDateTime(std::chrono::file_clock::from_sys(sys));
    return true;
}

// The data file's last lines reach the disk before it takes its archived name.
void ImpSyncFile(const std::string& path) {
    // Best effort: a file that can't be opened or flushed is passed over silently and the move
    // goes ahead.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Valid()) ::fsync(fd.Get());
}

// Frees the per-file object of an entry whoever owns the list's objects.
void ImpFreeEntryObject(StringList& list, int index) {
    TObject* obj = list.Objects(index);
    if (!obj) return;
    // An owning list is relied on to free the object when its slot is set to null, so no second
    // owner is created here.
    if (list.OwnsObjects()) {
        list.PutObject(index, nullptr);
        return;
    }
    // The pointer is held before the slot is cleared and deleted on return, so the list never
    // keeps a pointer to a deleted object.
    std::unique_ptr<TObject> owned(obj);
    list.PutObject(index, nullptr);
}

// The files of one rep entry and the settings that name them.
class ImpCollection {
public:
    // The age limit counts whole days back from today: with today the 10th and ignoreDays 1, the
    // first accepted day is the 9th. Zero switches the limit off, and a negative value moves the
    // first day into the future.
    ImpCollection(int ignoreDays, TDateTime today) : ignore_days_(ignoreDays), first_day_(today - ignoreDays) {
        // Paths differ by letter case on this file system; settings items are compared as given.
        Files.SetCaseSensitive(true);
        // Objects attached to the entries during a run belong to this list, which is the case
        // ImpFreeEntryObject tests for.
        Files.SetOwnsObjects(true);
        Settings.SetCaseSensitive(true);
    }

    // Adds the plain files of the folder that the mask matches and that are still to be imported;
    // returns how many were added.
    int AddMatchingFiles(const std::string& folder, const std::string& mask) {
        // In name order, so a run imports the files of a folder in the same order every time.
        std::vector<std::string> names;
        // The error_code forms keep a missing or unreadable folder from throwing: the scan just
        // ends, with whatever names it has so far. Each entry has its own code, so one unreadable
        // file doesn't stop the scan.
        std::error_code ec;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code fec;
            std::string name = it->path().filename().string();
            if (it->is_regular_file(fec) && MatchesFileMask(name, mask)) names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end());
        int added = 0;
        for (const std::string& name : names) {
            // Folder and name are joined as they are, so callers must pass the folder with its
            // trailing slash.
            const std::string path = folder + name;
            if (IsToBeCollected(path, name)) {
                // Remembering the path keeps a file that matches several masks, or is reached
                // through several settings, from being listed twice; only the first match counts
                // it as added.
                seen_.insert(path);
                Files.Add(path);
                ++added;
            }
        }
        return added;
    }

    StringList Files;
    StringList Settings;

private:
    // The cheap name and set tests come first, and the creation time is read only when an age
    // limit applies.
    bool IsToBeCollected(const std::string& path, const std::string& name) const {
        const auto dot = name.find_last_of('.');
        // Looks only at the part from the last dot, so "a.csv.$BD" is dropped as a status file
        // while "a.$BD.csv" remains a data file.
        if (dot != std::string::npos && ContainsText(name.substr(dot), kImpStatusExt)) return false;
        if (seen_.count(path) != 0) return false;
        // A status file beside the data file means an earlier run already dealt with it. Removing
        // that file makes the data file eligible again.
        if (ImpPathExists(path + std::string(kImpStatusExt))) return false;
        if (ignore_days_ == 0) return true;
        TDateTime created = 0.0;
        // A file whose time can't be read is left out. The comparison is by date, so the hour of
        // creation doesn't matter.
        return ImpCreationTime(path, created) && DateOf(created) >= first_day_;
    }

    int ignore_days_;
    TDateTime first_day_;
    std::unordered_set<std::string> seen_;
};

// Moves an imported file into the ARCHIVED folder beside it and makes its entry target=result;
// returns where the file is now.
std::string ImpArchiveDataFile(StringList& files, int index, const std::string& path, const std::string& result,
                               const TCallBackFuncType& log, TObject* AContext) {
    const auto say = [&](const std::string& text) {
        if (log) log(AContext, text);
    };
    const std::string name = ImpFileName(path);
    // Cutting the name off the path keeps the slash: "/in/R1/a.csv" gives "/in/R1/ARCHIVED".
    const std::string archive = path.substr(0, path.size() - name.size()) + std::string(kImpArchived);

    std::error_code ec;
    if (!fs::is_directory(archive, ec)) {
        fs::create_directory(archive, ec);
        // The folder is tested again instead of trusting the create call, so one that another
        // process made in the meantime is accepted.
        if (!fs::is_directory(archive, ec)) {
            say("Unable to create \"ARCHIVED\" directory for Data File : " + name);
            // On failure the old path is returned and the entry is left unchanged, so the caller's
            // status file still goes with the data file where it lies.
            return path;
        }
    }
    const std::string target = archive + "/" + FreeArchiveName(archive, name);
    const std::string moveText = name + " to \"ARCHIVED\" folder. " + path + " " + target;
    try {
        ImpSyncFile(path);
        RenameFile(path, target);
    } catch (const std::exception& e) {
        // Only the folder's flush failed when the file already carries its new name.
        if (ImpPathExists(path) || !ImpPathExists(target)) {
            say("Unable to move Data File File : " + moveText + ". Error : " + e.what());
            return path;
        }
    }
    say("Successfully moved Data File File : " + moveText);
    // The entry has to follow the file, because the old path no longer exists after the move.
    files.Put(index, target + "=" + result);
    return target;
}

}  // namespace

// Returns a name not yet used in the folder, without creating it. If "a.csv" is taken it tries "a
// (1).csv", then "a (2).csv", until one is free; "a.b.csv" becomes "a.b (1).csv".
std::string FreeArchiveName(const std::string& archiveFolder, const std::string& fileName) {
    const std::string folder = ImpWithSlash(archiveFolder);
    if (!ImpPathExists(folder + fileName)) return fileName;
    // ".profile" has no extension, "a.b.csv" has ".csv".
    const fs::path name(fileName);
    const std::string base = name.stem().string();
    const std::string ext = name.extension().string();
    for (int n = 1;; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")" + ext;
        if (!ImpPathExists(folder + candidate)) return candidate;
    }
}

// Returns 1 when stopped between definitions and 0 otherwise. Failed imports don't change the
// result; they appear only in the log.
std::uint8_t TThreadTimer::DoCustodianImports(TDateTime ATaskTime, bool ADontRunTaskAgainToday, bool AOkToWriteStatus,
                                              const std::string& ARunningUserName, std::int32_t AOffsetDays) {
    UpdateStat(nullptr, "Starting Custodian Imports job...");
    StringList specs;
    std::string adminRep;
    // These defaults also hold when there is no settings object: the definition list is then
    // empty, no import runs, and the task is still recorded as done.
    std::int32_t ignoreDays = 1;
    if (const IniFile* ini = AutoTaskIni()) {
        specs.SetCommaText(ini->ReadString(kImpTaskName, "SelInterfaces", ""));
        adminRep = Trim(ini->ReadString(kImpTaskName, "AdminRepIdName", ""));
        ignoreDays = ini->ReadInteger(kImpTaskName, "IgnoreDays", 1);
    }
    UpdateStat(nullptr, "Custodian Imports IDI Spec Count : " + std::to_string(specs.Count()));

    const ImpActiveScope active(ImportingActive());
    // Read once, so all definitions and reps share the same cut-off day even if the job runs past
    // midnight.
    const TDateTime today = DateOf(TheClock().Now());
    const std::string scriptsFolder = GetQVScriptsPath(0);
    for (int i = 0; i < specs.Count(); ++i) {
        // Termination is tested here only between definitions. Inside a run it is up to the import
        // object, which receives the terminate callback.
        if (GetTerminated()) return 1;
        const std::string specName = Trim(specs[i]);
        // The name comes from a settings file that jobs write: it must stay a file of the scripts folder.
        if (specName.empty() || !IsPlainFileName(specName)) {
            UpdateStat(nullptr, "Skipped Custodian Imports definition : \"" + specName +
                                    "\". Its name must be a file name of the scripts folder " + scriptsFolder +
                                    ", without a folder part.");
            continue;
        }
        const std::string idiPath = scriptsFolder + specName + ".idi";
        const std::string dataFolder = IdiDataFolder(idiPath);

        // The administrator's run (the empty entry) sorts first.
        StringList reps;
        // Sorting puts the empty entry added below ahead of the folder names.
        reps.SetSorted(true);
        reps.SetDuplicates(dupIgnore);
        StringList repExclusions;
        // Without this exclusion the archive folder would be taken for a rep and its files offered
        // for import.
        repExclusions.Add(std::string(kImpArchived));
        GetSubFolderList(dataFolder, reps, &repExclusions, false, false);
        // Added unconditionally, so the administrator's run takes place even when the data folder
        // has no subfolders.
        reps.Add("");

        for (int r = 0; r < reps.Count(); ++r) {
            const std::string rep = reps[r];
            const bool admin = rep.empty();
            // The folder comes from rep, while settings and parameters use repId; for the
            // administrator's run rep is empty and repId is the configured name.
            const std::string repId = admin ? adminRep : rep;
            auto readSetting = [&](std::string_view key) {
                std::string value;
                ReadIdiSetting(repId, idiPath, std::string(kIdiFileRetrievalSection), value, &Settings(),
                               std::string(key));
                return value;
            };

            std::vector<std::string> folders;
            if (!admin) {
                folders.push_back(dataFolder + rep + "/");
            } else {
                // Only files lying directly in the data folder belong to this run, since its
                // subfolders are handled as reps of their own.
                folders.push_back(dataFolder);
                if (const std::string downloadFolder = IdiDownloadFolder(repId, idiPath, &Settings());
                    !downloadFolder.empty()) {
                    folders.push_back(downloadFolder);
                    StringList subFolders;
                    StringList exclusions;
                    exclusions.Add(std::string(kImpArchived));
                    exclusions.Add("Expand");
                    GetSubFolderList(downloadFolder, subFolders, &exclusions, false, false);
                    for (int s = 0; s < subFolders.Count(); ++s) folders.push_back(downloadFolder + subFolders[s] + "/");
                }
            }

            // A new collection per rep, so duplicates are tracked within one run only. It is
            // declared outside the key loop because the parameters below point into it.
            ImpCollection collection(ignoreDays, today);
            for (std::string_view key : kIdiSourceFileKeys) {
                const std::string value = readSetting(key);
                if (!value.empty()) {
                    // Settings are passed on as key=value even when not switched on; only the file
                    // search below depends on the marker.
                    std::string item = std::string(key) + "=" + value;
                    if (collection.Settings.IndexOf(item) < 0) collection.Settings.Add(std::move(item));
                }
                // The marker alone has four characters, so anything shorter than five can't hold a
                // mask as well.
                if (value.size() < 5 || !ContainsText(value, kImpOnMarker)) continue;
                StringList masks;
                // "<ON>*.csv,*.txt" becomes "*.csv,*.txt" and so two masks. The marker is removed
                // in any letter case and at any position.
                masks.SetCommaText(StringReplace(value, kImpOnMarker, "", rfReplaceAll | rfIgnoreCase));
                for (const std::string& folder : folders)
                    for (int m = 0; m < masks.Count(); ++m) {
                        const std::string mask = Trim(masks[m]);
                        if (mask.empty()) continue;
                        const int added = collection.AddMatchingFiles(folder, mask);
                        UpdateStat(nullptr, "Searched for Data Files with IgnoreDays = " + std::to_string(ignoreDays) +
                                                " in path with filter : " + folder + mask + " and added " +
                                                std::to_string(added) + " files to list.");
                    }
            }

            const std::string count = std::to_string(collection.Files.Count());
            UpdateStat(nullptr, "Initializing Custodian Imports Task for IDI Spec : " + idiPath +
                                    ImpRepPart(admin, repId) + " with " + count + " Data Files.");

            // The filter, like the collection, is passed by address and must live until the call
            // returns.
            TDataFilter filter("", "", "", "");
            TBDIParamRec params;
            params.BDIfspec = idiPath;
            params.PreviewMode = false;
            params.ReImporting = false;
            params.fInitialize = false;
            params.fDLBeforeImport = false;
            // Together with PreviewMode and ReImporting being false, this lets the run move
            // successfully imported files to the archive.
            params.ArchiveAfterImport = true;
            params.UserSelectedFiles = &collection.Files;
            params.ImportFileMasksList = &collection.Settings;
            // The holder is read-only once the service runs; the record's field is not const.
            params.ServerSettings = const_cast<TServerSettings*>(&Settings());
            params.IsGlobAdminRepId = admin;
            params.RunningUserName = ARunningUserName;
            params.RepIDStr = repId;
            // The effective date follows the task's scheduled time, whereas the age limit above
            // follows the clock.
            params.EffectiveDate = DateOf(ATaskTime);
            params.OffsetDays = AOffsetDays;
            params.DataFilters = &filter;
            // The return value is dropped on purpose of flow: a failed rep doesn't keep the next
            // ones from running. Both lists in the collection are empty afterwards.
            DoCustodianImportsForOneUser(params, nullptr, UpdateStatCallback(), TerminatedCallback());
        }
    }

    // Reached only when the definition loop has ended; the early return on termination skips both
    // the count and the status update.
    IncTaskAttemptDoneCount(std::string(kImpTaskName));
    UpdateAutoTaskStatus(std::string(kImpTaskName), true, kCustodianImportsOrder, AOkToWriteStatus,
                         ADontRunTaskAgainToday, ATaskTime);
    UpdateStat(nullptr, "Finished Custodian Imports job.");
    return 0;
}

// Works in three steps: the import pass, the handling of each entry's result, and the release of
// the lists. Returns 1 if the pass threw or an entry failed, else 0. Callers must copy anything
// they need from the lists beforehand, as they are emptied in every mode.
std::int32_t TThreadTimer::DoCustodianImportsForOneUser(TBDIParamRec& iBDIParams, TObject* AContext,
                                                        const TCallBackFuncType& CallBackFuncPtr,
                                                        const TCallBackTerminateFuncType& CallBackTerminatePtr) {
    const auto say = [&](const std::string& text) {
        if (CallBackFuncPtr) CallBackFuncPtr(AContext, text);
    };
    StringList* files = iBDIParams.UserSelectedFiles;
    // Evaluated at each log line, so a message shows the list's size at that moment; a null list
    // counts as zero.
    const auto fileCount = [&] { return std::to_string(files ? files->Count() : 0); };
    const std::string repPart = ImpRepPart(iBDIParams.IsGlobAdminRepId, iBDIParams.RepIDStr);
    const std::string specFile = ImpFileName(iBDIParams.BDIfspec);
    // The job answers by it; the task only logs.
    bool failed = false;

    try {
        const std::unique_ptr<TBDImport> import = CreateBDImport(AContext, CallBackTerminatePtr, CallBackFuncPtr);
        import->InitializeBDIImports(iBDIParams);
        say((iBDIParams.IsGlobAdminRepId ? "Initializing Custodian Imports Task object for IDI Spec : "
                                         : "Initializing Custodian Imports Task object IDI Spec : ") +
            iBDIParams.BDIfspec + repPart + " with " + fileCount() + " Data Files.");
        if (iBDIParams.PreviewMode)
            import->PreviewData();
        else
            import->PerformImports();
        say("Completed Custodian Imports Task for IDI Spec : " + specFile + repPart + " with " + fileCount() +
            " Data Files.");
    } catch (const std::exception& e) {
        // The exception ends the pass but not the method, so files that already have a result are
        // still archived and given a status.
        failed = true;
        say("Error performing Custodian Imports Task for IDI Spec : " + specFile + repPart + " with " + fileCount() +
            " Data Files." + " Error : " + e.what());
    }
    say(iBDIParams.PreviewMode ? "****Data Preview Completed. Ending Status log now...****"
                               : "****Imports Completed. Ending Status log now...****");

    // A preview leaves data files where they are and writes no status, but the release below still
    // applies to it.
    if (files && !iBDIParams.PreviewMode) {
        for (int i = 0; i < files->Count(); ++i) {
            // An entry the pass never reached keeps no result: it gets no status file, so the next
            // collection offers it again.
            if ((*files)[i].find('=') == std::string::npos) continue;
            std::string path;
            std::string result;
            ImpSplitEntry((*files)[i], path, result);
            const std::string name = ImpFileName(path);
            bool imported = false;
            // Tested before the true/false reading, because "N/A" is neither: it is logged with
            // advice, isn't archived and doesn't count as a failure.
            if (SameText(Trim(result), "N/A")) {
                say("The Data File : " + name + " was not completely imported. This may be due to the following reasons.");
                say("  1.) The selection file did not contain data for the record types to be imported.");
                say("  2.) The file filter masks may need to be fine tuned in the advanced settings for this service type.");
                say("  3.) Try selecting a different file from the files list.");
                say("  4.) If you determine that the import went through fine, then you may manually archive the file.");
            } else if (TryStrToBool(Trim(result), imported) && imported) {
                say(iBDIParams.ArchiveAfterImport
                        ? "Successfully imported Data File : " + name + ". Will attempt to Archive if not Re-Importing."
                        : "Successfully imported Data File : " + name + ".");
                // The returned path replaces the old one, so the status call below refers to the
                // file's final place. Archiving has to come first for that reason.
                if (iBDIParams.ArchiveAfterImport && !iBDIParams.ReImporting)
                    path = ImpArchiveDataFile(*files, i, path, result, CallBackFuncPtr, AContext);
            } else {
                // Reached by a result that reads as false or isn't a truth value at all, such as
                // an error text, which is then logged as the message.
                failed = true;
                say("Unable to import Data File File : " + name + ". Error Message : " + result + ". You may try again.");
            }

            // Caught per entry, so one status that can't be written neither stops the remaining
            // files nor skips the release of the lists. It is logged but doesn't alter the return
            // value.
            try {
                if (!UpdateImportStatusFile(nullptr, path, result, iBDIParams.RunningUserName))
                    say("Unable to write BDI Status message for File : " + path + ". Directory not found. ResultStr = " +
                        result + ".");
            } catch (const std::exception& e) {
                say("Unable to write Status message for Data File : " + path + " ResultStr = " + result +
                    ". Error : " + e.what());
            }
        }
    }
    if (files) {
        // Every entry's per-file object, reached by the pass or not.
        for (int i = 0; i < files->Count(); ++i) ImpFreeEntryObject(*files, i);
        // Comes after the loop because clearing first would lose the pointers that a non-owning
        // list leaves to this method to free.
        files->Clear();
    }
    if (iBDIParams.ImportFileMasksList) iBDIParams.ImportFileMasksList->Clear();
    return failed ? 1 : 0;
}

}  // namespace qv
