/*
 * Builds and reads zip archives on top of ZipWriter and ZipReader, translating the service's
 * option sets, overwrite modes and "\" names into what those two take. The extracting methods hand
 * the reader a Select callback that decides entry by entry, and the lookups share one rule for
 * matching a stored name. The writing methods catch Exception, trace it and answer false, while an
 * exception raised in a reading method reaches the caller. ZipFiles and ZipFilesFromStream reopen
 * what they wrote and succeed only when its file count equals the number of lines or pairs given.
 */
#include "service/Abrevia.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/zip/ZipArchive.h"
#include "service/ServiceSettings.h"

namespace qv {
namespace {

namespace fs = std::filesystem;


// "*.*" when empty; several masks may be given separated by ";".
bool AbrevMatchesMasks(const std::string& name, const std::string& masks) {
    // Masks made of blanks alone count as no mask, so every name passes before a list is built.
    if (Trim(masks).empty()) return true;
    StringList list;
    list.SetDelimiter(';');
    // Strict splitting breaks at ";" only, so a mask with a blank inside, such as "my file*.txt",
    // stays in one piece.
    list.SetStrictDelimiter(true);
    list.SetDelimitedText(masks);
    // One match is enough. With "*.txt; *.csv" the name "b.csv" fails the first piece and matches
    // the second once its leading blank is trimmed.
    for (int i = 0; i < list.Count(); ++i)
        if (MatchesFileMask(name, Trim(list[i]))) return true;
    return false;
}

// Archives the service writes are encrypted the classic way, which every reader opens, unless the
// installation asks for AES.
std::unique_ptr<ZipWriter> AbrevNewArchive(const std::string& path, const std::string& password) {
    // The setting is asked for at each new archive, so a change applies to the next one written.
    // Without a password the entries come out unencrypted although Classic is passed here, as the
    // tests check.
    const ZipEncryption encryption =
        ReadSrvConfigBool("ZipAESEncryption", false) ? ZipEncryption::Aes256 : ZipEncryption::Classic;
    return std::make_unique<ZipWriter>(path, password, encryption);
}

// Stored names in the desktop program's form: the folder with a trailing "\", then the file name.
std::string AbrevListedName(const ZipEntry& e) {
    // A root entry has an empty folder, so its name starts with the separator: "a.txt" becomes
    // "\a.txt", while "sub/b.txt" becomes "sub\b.txt".
    return StringReplace(e.Folder(), "/", "\\") + "\\" + e.FileName();
}

// The entry a caller names by its stored path ("\" or "/", any case), or by its file name alone.
const ZipEntry* AbrevFindEntry(const ZipReader& reader, const std::string& name) {
    // Wrapping the caller's name in a ZipEntry splits it into folder and file name by the same
    // code that splits the stored names, so both sides compare alike.
    const ZipEntry probe{.Name = name};
    const bool byPath = !probe.Folder().empty();
    for (const ZipEntry& e : reader.Entries()) {
        if (e.IsFolder || !SameText(e.FileName(), probe.FileName())) continue;
        // A bare file name takes the first entry of that name in archive order, whatever its
        // folder. The pointer refers to an entry of the reader, so it must not be used after the
        // reader is gone.
        if (!byPath || SameText(e.Folder(), probe.Folder())) return &e;
    }
    return nullptr;
}

// Nothing can prompt on a daemon: an unanswered prompt keeps the file that is there.
ZipOverwrite AbrevOverwrite(TZFOverwriteMode mode) {
    switch (mode) {
        case TZFOverwriteMode::omAlways: return ZipOverwrite::Always;
        case TZFOverwriteMode::omIfNewer: return ZipOverwrite::IfNewer;
        case TZFOverwriteMode::omIfOlder: return ZipOverwrite::IfOlder;
        case TZFOverwriteMode::omPrompt:
        case TZFOverwriteMode::omNever: break;
    }
    return ZipOverwrite::Never;
}

// An option missing from the set is switched off: without eoRestorePath, "sub/b.txt" lands
// directly in the destination as "b.txt". Select stays unset here, and the callers assign it
// before extracting.
ZipExtractOptions AbrevExtractOptions(const TAbExtractOptions& options, TZFOverwriteMode mode) {
    ZipExtractOptions o;
    o.CreateFolders = options.contains(TAbExtractOption::eoCreateDirs);
    o.RestorePaths = options.contains(TAbExtractOption::eoRestorePath);
    o.Overwrite = AbrevOverwrite(mode);
    return o;
}

// Both lists are appended to and not cleared, so a list used for several extractions holds the
// paths of all of them. The names are the paths written on disk, not the stored names.
void AbrevCollect(const std::vector<std::string>& written, StringList& into, StringList* also) {
    for (const std::string& name : written) {
        DebugTrace("    TAbrevUnZipper.ZFOnExtractFile : " + name);
        into.Add(name);
        if (also) also->Add(name);
    }
}

// Reopens a new archive and compares its file count with the count asked for.
bool AbrevCountMatches(const std::string& method, const std::string& archive, const std::string& password,
                       int expected) {
    // This pause runs on the service's clock; a fake clock counts it instead of waiting.
    PauseMs(500);
    // Stays 0 when the archive cannot be reopened, which then fails against any expected count
    // above 0.
    std::size_t count = 0;
    try {
        count = ZipReader(archive, password).FileCount();
    } catch (const Exception& e) {
        DebugTrace("  TAbreviaWrapper." + method + " " + e.Message());
    }
    DebugTrace("  End TAbreviaWrapper." + method + " ZipUnZipper.FileCount, SrcFileNames.Count = " +
               std::to_string(count) + ", " + std::to_string(expected));
    // The counts must be equal, so too many files fail as well as too few: two mask lines that
    // store five files compare 5 with 2.
    return count == static_cast<std::size_t>(expected);
}

// In the clock's zone, the one the archive's own entry times were written in.
TDateTime AbrevLocalDateTime(std::time_t t) {
    // A time_t counts seconds in UTC. The way through system_clock to file_clock applies no zone;
    // that is left to the one conversion that knows the clock's zone.
    return FileTimeToLocalDateTime(std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
}

}  // namespace

// ---- TAbrevUnZipper

TAbrevUnZipper::TAbrevUnZipper() = default;
TAbrevUnZipper::~TAbrevUnZipper() = default;

// Masks are held against the file name without its folder, so "b.*" picks "sub/b.txt". The method
// has no false answer: a wrong password leaves by exception, and a file kept because of the
// overwrite mode still gives true.
bool TAbrevUnZipper::UnzipFile(const std::string& SrcFspec, const std::string& DestDir, const std::string& Password,
                               const std::string& Masks, StringList* FileList,
                               const TAbExtractOptions& AExtractOptions, TZFOverwriteMode AOverwriteMode) {
    DebugTrace("  In TAbrevUnZipper.UnzipFile : " + SrcFspec + " To " + DestDir);
    const ZipReader reader(SrcFspec, Password);
    ZipExtractOptions options = AbrevExtractOptions(AExtractOptions, AOverwriteMode);
    options.Select = [&](const ZipEntry& e) { return AbrevMatchesMasks(e.FileName(), Masks); };
    AbrevCollect(reader.Extract(DestDir, options), AFilesList, FileList);
    return true;
}

// An entry is extracted when the include list names it or the exclude list, if given, does not;
// with both lists null nothing is selected. The masks argument is not used.
bool TAbrevUnZipper::UnzipSelFilesWExclusion(const StringList* IncludeFileNames, const StringList* ExcludeFileNames,
                                             const std::string& SrcFileName, const std::string& DestDir,
                                             const std::string& APassword, const std::string&,
                                             const TAbExtractOptions& AExtractOptions,
                                             TZFOverwriteMode AOverwriteMode) {
    DebugTrace("  In TAbrevUnZipper.UnzipSelFilesWExclusion : " + SrcFileName + ", To " + DestDir);
    const ZipReader reader(SrcFileName, APassword);
    ZipExtractOptions options = AbrevExtractOptions(AExtractOptions, AOverwriteMode);
    options.Select = [&](const ZipEntry& e) {
        // The lists are searched with the lower-cased file name and without its folder, so
        // "two.txt" in a list also stands for "dir/Two.TXT".
        const std::string name = LowerCase(e.FileName());
        return (IncludeFileNames && IncludeFileNames->IndexOf(name) >= 0) ||
               (ExcludeFileNames && ExcludeFileNames->IndexOf(name) < 0);
    };
    AbrevCollect(reader.Extract(DestDir, options), AFilesList, nullptr);
    return true;
}

// Extracts nothing and only appends names, so a caller that reuses a list has to clear it first.
// Folder entries are left out.
bool TAbrevUnZipper::GetZipFilesList(StringList& UnzipFileNames, const std::string& SrcFileName, const std::string&,
                                     const std::string& APassword, const std::string&, const TAbExtractOptions&) {
    const ZipReader reader(SrcFileName, APassword);
    for (const ZipEntry& e : reader.Entries())
        if (!e.IsFolder) UnzipFileNames.Add(AbrevListedName(e));
    return true;
}

// Covers every path extracted through this object so far. Comma text puts quotes around an item
// that holds a blank or a comma.
std::string TAbrevUnZipper::GetFileNames() const { return AFilesList.CommaText(); }

// ---- TAbreviaWrapper

TAbreviaWrapper::TAbreviaWrapper() = default;
TAbreviaWrapper::~TAbreviaWrapper() = default;

// The overwrite and path behaviour are the defaults of ZipExtractOptions, and AFilesList is not
// filled. An empty list selects nothing, unlike UnzipFile, where empty masks select everything.
bool TAbreviaWrapper::UnzipFiles(const StringList& SrcFileNames, const std::string& SrcFileName,
                                 const std::string& DestDir, const std::string& APassword, const std::string&) {
    const ZipReader reader(SrcFileName, APassword);
    ZipExtractOptions options;
    options.Select = [&](const ZipEntry& e) {
        for (int i = 0; i < SrcFileNames.Count(); ++i) {
            // The line "dir\*.txt" splits into folder "dir" and mask "*.txt": it takes
            // "dir/two.txt" but not "one.txt" from the root, which a bare "*.txt" would take too.
            const ZipEntry mask{.Name = SrcFileNames[i]};
            // A line with a folder matches the stored folder as well.
            if (MatchesFileMask(e.FileName(), mask.FileName()) &&
                (mask.Folder().empty() || MatchesFileMask(e.Folder(), mask.Folder())))
                return true;
        }
        return false;
    };
    reader.Extract(DestDir, options);
    return true;
}

// Succeeds when the archive was closed without an Exception and a regular file stands under its
// name. The number of stored files is not compared, as the masks decide how many there are.
bool TAbreviaWrapper::ZipFolder(const std::string& SourceFolderPath, const std::string& DestFileName,
                                const std::string& APassword, const std::string& Masks) {
    DebugTrace("  In TAbreviaWrapper.ZipFolder SourceFolderPath, DestFileName = " + SourceFolderPath + ", " +
               DestFileName);
    // A failed write leaves an older archive of that name in place: it is no success.
    bool written = false;
    try {
        auto archive = AbrevNewArchive(DestFileName, APassword);
        archive->AddFolder(SourceFolderPath, [&](const std::string& n) { return AbrevMatchesMasks(n, Masks); }, true);
        // The three pauses add up to 1000 ms of the clock, a total the tests check.
        PauseMs(200);
        archive->Close();
        PauseMs(700);
        archive.reset();
        PauseMs(100);
        written = true;
    } catch (const Exception& e) {
        DebugTrace("  TAbreviaWrapper.ZipFolder " + e.Message());
    }
    std::error_code ec;
    // With the error code argument a failing look at the disk gives false instead of throwing.
    const bool ok = written && fs::is_regular_file(DestFileName, ec);
    DebugTrace(ok ? "TAbreviaWrapper.ZipFolder success" : "TAbreviaWrapper.ZipFolder Failed");
    return ok;
}

// Each line is a folder part and a file mask. As the result compares the stored files with the
// number of lines, it is true for lines that stand for one file each; a mask that stores several
// gives false although the archive was written.
bool TAbreviaWrapper::ZipFiles(const StringList& SrcFileNames, const std::string& DestFileName,
                               const std::string& DestDir, const std::string& APassword, const std::string&,
                               bool ARecurse) {
    DebugTrace("  In TAbreviaWrapper.ZipFiles DestFileName, DestDir = " + DestFileName + ", " + DestDir);
    try {
        auto archive = AbrevNewArchive(DestFileName, APassword);
        // DestDir is the folder that relative lines start from, not the place of the archive.
        // Normalising works on the text alone and follows no symbolic link.
        const fs::path base = fs::path(DestDir).lexically_normal();
        for (int i = 0; i < SrcFileNames.Count(); ++i) {
            const fs::path line(StringReplace(SrcFileNames[i], "\\", "/"));
            // With base "/d/src" the line "sub\b.txt" becomes "/d/src/sub/b.txt", giving folder
            // "/d/src/sub", prefix "sub/" and mask "b.txt". An absolute line is taken as it is.
            const fs::path full = (line.is_absolute() ? line : base / line).lexically_normal();
            const fs::path folder = full.parent_path();
            std::error_code ec;
            // A line whose folder does not exist adds no entry and raises no error; it lowers the
            // count compared at the end.
            if (!fs::is_directory(folder, ec)) continue;
            // Stored below the base folder when the line's folder lies inside it.
            const fs::path rel = folder.lexically_relative(base);
            // A relative path that starts with ".." leads out of the base, and an empty one means
            // no relation was found; both get no prefix. "." is the base folder itself and gets
            // none either.
            const bool inside = !rel.empty() && *rel.begin() != "..";
            const std::string prefix = inside && rel != "." ? rel.generic_string() + "/" : "";
            const std::string mask = full.filename().string();
            archive->AddFolder(folder.string(), [&](const std::string& n) { return MatchesFileMask(n, mask); },
                               ARecurse, prefix);
        }
        archive->Close();
    } catch (const Exception& e) {
        DebugTrace("  TAbreviaWrapper.ZipFiles " + e.Message());
        return false;
    }
    return AbrevCountMatches("ZipFiles", DestFileName, APassword, SrcFileNames.Count());
}

bool TAbreviaWrapper::ZipFilesFromStream(const std::vector<std::pair<std::string, Stream*>>& SrcFileNames,
                                         const std::string& DestFileName, const std::string& DestDir,
                                         const std::string& APassword, const std::string&) {
    DebugTrace("  In TAbreviaWrapper.ZipFilesFromStream DestFileName, DestDir = " + DestFileName + ", " + DestDir);
    try {
        auto archive = AbrevNewArchive(DestFileName, APassword);
        for (const auto& [name, stream] : SrcFileNames) {
            // A null stream is passed over but still counted in the number of pairs, so the call
            // ends in false.
            if (!stream) continue;
            // Reading starts at the beginning wherever the caller left the position, for example
            // at the end after writing.
            stream->SetPosition(0);
            archive->AddBytes(StringReplace(name, "\\", "/"), stream->ReadAll());
        }
        archive->Close();
    } catch (const Exception& e) {
        DebugTrace("  TAbreviaWrapper.ZipFilesFromStream " + e.Message());
        return false;
    }
    return AbrevCountMatches("ZipFilesFromStream", DestFileName, APassword, static_cast<int>(SrcFileNames.size()));
}

// One line found is enough for true, and an empty list gives false. Only file names are compared,
// so the folder or drive in a line plays no part.
bool TAbreviaWrapper::AreFilesInZipFile(const StringList& SrcFileNames, const std::string& DestFileName,
                                        const std::string&, const std::string& APassword, const std::string&) {
    const ZipReader reader(DestFileName, APassword);
    for (int i = 0; i < SrcFileNames.Count(); ++i) {
        const std::string wanted = ZipEntry{.Name = SrcFileNames[i]}.FileName();
        for (const ZipEntry& e : reader.Entries())
            if (!e.IsFolder && SameText(e.FileName(), wanted)) return true;
    }
    return false;
}

bool TAbreviaWrapper::PrintAllZipFiles(const StringList& SrcFileNames, const std::string& DestFileName,
                                       const std::string& DestDir, const std::string&, const std::string& Masks) {
    DebugTrace("  In TAbreviaWrapper.PrintAllZipFiles SrcFileNames, DestFileName, DestDir, Masks = " +
               SrcFileNames.CommaText() + ", " + DestFileName + ", " + DestDir + ", " + Masks);
    return false;
}

// The archive is opened without a password. A missing entry is an exception rather than a null
// pointer, so a returned stream is there to be used; it belongs to the caller and outlives the
// reader.
std::unique_ptr<StringStream> TAbreviaWrapper::GetTextStream(const std::string& SrcZipFspec,
                                                             const std::string& TextFileName) {
    const ZipReader reader(SrcZipFspec);
    const ZipEntry* entry = AbrevFindEntry(reader, TextFileName);
    if (!entry) throw Exception("The zip archive " + SrcZipFspec + " holds no file " + TextFileName);
    return std::make_unique<StringStream>(reader.Read(*entry));
}

// False means that the entry was not found, and ArchRec is then left as it was. An archive that
// cannot be opened throws instead.
bool TAbreviaWrapper::GetObjFileSpecs(const std::string& SrcZipFspec, const std::string& ObjFileName,
                                      TArchiveItem& ArchRec) {
    const ZipReader reader(SrcZipFspec);
    const ZipEntry* entry = AbrevFindEntry(reader, ObjFileName);
    if (!entry) return false;
    ArchRec.FileName = entry->FileName();
    ArchRec.StoredPath = StringReplace(entry->Folder(), "/", "\\");
    ArchRec.UncompressedSize = entry->Size;
    ArchRec.CompressedSize = entry->CompressedSize;
    ArchRec.FileModificationDateTime = AbrevLocalDateTime(entry->ModTime);
    ArchRec.Encrypted = entry->Encrypted;
    return true;
}

}  // namespace qv
