#include "import/io_Files.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "import/io_BDimp.h"
#include "import/io_ReadData.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "service/Abrevia.h"

namespace qv::files_detail {

namespace fs = std::filesystem;

constexpr std::string_view kExpandFolder = "Expand/";

// The folder part of a path with its trailing "/" ("" for a bare name), and the name after it.
std::string FolderPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}
std::string NamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The plain files a mask names, by name and sorted; hidden ones are left out. A mask naming an
// existing file gives that file; otherwise the folder is searched with the file system's mask rules
// (case ignored, as the feeds' names come in either case).
std::vector<std::string> FindFiles(const std::string& mask) {
    std::vector<std::string> names;
    const std::string name = NamePart(mask);
    if (name.empty()) return names;
    std::error_code ec;
    if (fs::is_regular_file(mask, ec)) {
        if (name.front() != '.') names.push_back(name);
        return names;
    }
    const std::string folder = FolderPart(mask);
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string found = it->path().filename().string();
        std::error_code fileEc;
        if (found.front() != '.' && it->is_regular_file(fileEc) && MatchesFileMask(found, name))
            names.push_back(found);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Renames without replacing a file that is already there.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Network shares refuse the flag: check first, then rename.
    if (errno != EINVAL && errno != ENOSYS) return false;
    std::error_code ec;
    if (fs::exists(to, ec) || ec) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The length of the file's first line, read no further than limit bytes (then limit).
std::int64_t FirstLineLength(const std::string& path, std::int64_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::int64_t length = 0;
    char c = 0;
    while (length < limit && in.get(c) && c != '\r' && c != '\n') ++length;
    return length;
}

// True at the end of the records: nothing, or only line ends and end-of-file marks, follow. Otherwise
// the stream stays where it was.
bool AtEndOfRecords(std::istream& in) {
    const auto isEnd = [](int c) { return c == '\r' || c == '\n' || c == '\x1a'; };
    const int next = in.peek();
    if (next == std::char_traits<char>::eof()) return true;
    if (!isEnd(next)) return false;
    const std::istream::pos_type at = in.tellg();
    char c = 0;
    while (in.get(c))
        if (!isEnd(c)) {
            in.clear();
            in.seekg(at);
            return false;
        }
    return true;
}

// The length of the record a type byte opens: the first entry whose name begins with it; 0 when none.
int RecordLengthFor(const TLineLengths& lengths, char recType) {
    for (int i = 0; i < lengths.Count(); ++i) {
        const std::string name = lengths.Names(i);
        if (!name.empty() && name.front() == recType) return StrToIntDef(lengths.ValueFromIndex(i), 0);
    }
    return 0;
}

// Writes the converted records in place of the file; the original stays until all of them are written.
class RecordLineWriter {
public:
    explicit RecordLineWriter(const std::string& path) : out_(path) {}
    void Line(std::string_view bytes) {
        buffer_.append(bytes);
        buffer_.append("\r\n");
        if (buffer_.size() >= 1 << 16) Flush();
    }
    void Commit() {
        Flush();
        out_.Commit();
    }

private:
    void Flush() {
        out_.Write(buffer_);
        buffer_.clear();
    }
    FileReplacement out_;
    std::string buffer_;
};

}  // namespace qv::files_detail

namespace qv {

// ---------------------------------------------------------------------------------------------
// The file list

bool TFileList::AddFileToList(TBDimp&, const std::string& FileName, const std::string& ParentName) {
    for (int i = 0; i < Count(); ++i)
        if (File(i).Filename == FileName && File(i).ParentFilename == ParentName) return false;
    auto entry = std::make_unique<TFileNameObj>();
    entry->Filename = FileName;
    entry->ParentFilename = ParentName;
    entry->Expanded = !ParentName.empty();
    Add(std::move(entry));
    return true;
}

void TFileList::RenameFileTo(std::string& FileName, const std::string& RenamePattern, std::string& NewName,
                             TDateTime DataDate) {
    using namespace files_detail;
    NewName.clear();
    std::string pattern = Trim(RenamePattern);
    if (pattern.empty() || FileName.empty()) return;
    const std::string path = FolderPart(FileName);
    const std::string name = NamePart(FileName);
    if (const std::size_t gt = pattern.find('>'); gt != std::string::npos) {
        // The mask is a file-name mask, so it is held against the name, not the folder.
        if (gt != 0 && !WildcardMatch(UpperCase(pattern.substr(0, gt)), UpperCase(name), false)) return;
        pattern = Trim(Copy(pattern, static_cast<int>(gt) + 2, 20));
    }
    // The new name stays a file of the same folder.
    if (pattern.empty() || !IsPlainFileName(pattern)) return;
    if (SameText(pattern, name)) return;

    TDateTime date = DataDate;
    if (date == 0) date = GetFileDateTime(path + name, 2);
    if (date == 0) date = Date();
    if (date >= 365000) return;

    YYMMDDStr = DateToDigitsStr(false, false, date).str();
    if (ContainsText(pattern, "MMDDY")) {
        MMDDYYstr = DateToDigitsStr(true, false, date).str();
        if (ContainsText(pattern, "MMDDYY"))
            pattern = ReplaceShortText("MMDDYY", MMDDYYstr, pattern);
        else
            pattern = ReplaceShortText("MMDDY", MMDDYYstr.substr(0, 4) + MMDDYYstr.substr(5, 1), pattern);
    } else if (ContainsText(pattern, "YMMDD")) {
        if (ContainsText(pattern, "YYYYMMDD"))
            pattern = ReplaceShortText("YYYYMMDD", DateToDigitsStr(false, true, date).str(), pattern);
        pattern = ReplaceShortText("YYMMDD", YYMMDDStr, pattern);
        pattern = ReplaceShortText("YMMDD", YYMMDDStr.substr(1), pattern);
    } else if (ContainsText(pattern, "MMDD")) {
        pattern = ReplaceShortText("MMDD", YYMMDDStr.substr(2, 4), pattern);
    }

    if (const std::size_t hash = pattern.find('#'); hash != std::string::npos) {
        pattern[hash] = 'A';
        for (int tries = 0; tries < 25 && FileExists(path + pattern) && !SameText(pattern, name); ++tries)
            ++pattern[hash];
    }
    if (const std::size_t wild = pattern.find(".*"); wild != std::string::npos) {
        const std::size_t dot = name.find('.');
        Fext = dot == std::string::npos ? std::string() : name.substr(dot, 10);
        pattern = pattern.substr(0, wild) + Fext;
    }
    if (FileExists(path + pattern)) return;
    if (FixFileNameCase(path + name, path + pattern)) {
        FileName = path + pattern;
        NewName = FileName;
    }
}

// ---------------------------------------------------------------------------------------------
// Masks

bool MatchFileMask(std::string_view Mask, std::string_view FileName) {
    using namespace files_detail;
    if (WildcardMatch(Mask, FileName, false)) return true;
    // Only a mask that can hold a date reads one: without "MM" or "DDD" the reader answers today's
    // date, which would let any mask with a D, M or Y match a name it does not fit.
    const std::string upperMask = UpperCase(Mask);
    if (upperMask.find("MM") == std::string::npos && upperMask.find("DDD") == std::string::npos) return false;
    if (!IsValidDateValue(ParseDateWithFormat(FileName, Mask, kImportMonthNames, 0))) return false;
    std::string dated(Mask);
    std::replace_if(dated.begin(), dated.end(), [](char c) { return c == 'D' || c == 'M' || c == 'Y'; }, '?');
    return WildcardMatch(dated, FileName, false);
}

bool MatchFileMaskList(std::string_view MaskList, std::string_view FileSpec) {
    using namespace files_detail;
    const std::string masks = UpperCase(MaskList);
    const std::string name = NamePart(UpperCase(FileSpec));
    std::size_t start = 0;
    while (start <= masks.size()) {
        std::size_t comma = masks.find(',', start);
        if (comma == std::string::npos) comma = masks.size();
        const std::string mask = RemoveWhiteSpace(std::string_view(masks).substr(start, comma - start));
        if (!mask.empty() && MatchFileMask(mask, name)) return true;
        start = comma + 1;
    }
    return false;
}

std::string CollectedFilePath(const TBDimp& Engine, const TFileNameObj& Entry) {
    if (!Entry.Expanded) return Entry.Filename;
    if (!Entry.ExpandedPath.empty()) return Entry.ExpandedPath;
    std::string folder = Engine.ExpandSubDir;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + ArchiveEntryFileName(Entry.Filename);
}

std::string ArchiveEntryFileName(std::string_view EntryName) {
    const std::size_t slash = EntryName.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? EntryName : EntryName.substr(slash + 1));
}

// ---------------------------------------------------------------------------------------------
// Collecting and expanding

void TBDimp::CollectImportFiles(const std::string& PathOrMask, bool Single) {
    if (Single) {
        AddMatchingFiles(PathOrMask, {});
    } else {
        if (CurRecType != 0) Progress("Record Type: " + TableTypeName(CurRecType));
        if (BDIparams.UserSelectedFiles) {
            const StringList& selected = *BDIparams.UserSelectedFiles;
            for (int i = 0; i < selected.Count(); ++i) {
                const std::string& line = selected[i];
                AddMatchingFiles(line.substr(0, line.find('=')), {});
            }
        }
    }
    ExpandSubDir.clear();
    ExpandFiles();
}

int TBDimp::AddMatchingFiles(const std::string& Mask, const std::string& ParentName) {
    using namespace files_detail;
    // Found files keep the mask's folder, so a file found by a mask can be opened where it lies.
    const std::string folder = FolderPart(Mask);
    int added = 0;
    for (const std::string& found : FindFiles(Mask))
        if (ImpFiles.AddFileToList(*this, folder + found, ParentName)) ++added;
    return added;
}

void TBDimp::ExpandFiles() {
    using namespace files_detail;
    Progress("  ImpFiles.Count=" + std::to_string(ImpFiles.Count()));
    // Expanded entries join the list as it is walked.
    for (int i = 0; i < ImpFiles.Count(); ++i) {
        TFileNameObj& entry = ImpFiles.File(i);
        const std::string fileName = entry.Filename;
        Progress(fileName);
        if (entry.Expanded) continue;
        PauseMs(1);

        std::string name = fileName;
        const std::string upper = UpperCase(name);
        const bool isExe = upper.find(".EXE") != std::string::npos;
        bool isZip = (UNZIPEXE && isExe) || upper.find(".ZIP") != std::string::npos;
        bool renamed = false;
        const std::string unzipMask = Trim(UNZIPMASK);
        if (!isZip && !unzipMask.empty() && MatchFileMaskList(unzipMask, upper)) {
            const std::string zipName = name + ".zip";
            // A file already holding the zip name is never replaced.
            renamed = RenameNoReplace(name, zipName);
            Progress(name + " temporarily renamed to " + zipName);
            isZip = renamed && FileExists(zipName);
            if (renamed) name = zipName;
        }
        const auto restore = [&] {
            if (!renamed) return;
            if (RenameNoReplace(name, fileName)) Progress(fileName + " restored");
            renamed = false;
        };

        entry.Compressed = isZip || isExe;
        if (!entry.Compressed) continue;
        const std::int64_t size = GetFileSize64(name);
        if (size < 12) {
            Progress(name + " is empty or almost empty and is being skipped..size=" + std::to_string(size));
            restore();
            continue;
        }

        std::error_code ec;
        ExpandSubDir = FolderPart(fs::absolute(fileName, ec).string()) + std::string(kExpandFolder);
        Progress("ExpandSubDir=" + ExpandSubDir);
        fs::create_directories(ExpandSubDir, ec);
        if (std::find(ExpandFolders.begin(), ExpandFolders.end(), ExpandSubDir) == ExpandFolders.end())
            ExpandFolders.push_back(ExpandSubDir);

        if (isZip) {
            // Each archive has a folder of its own there, so that same-named files of two archives
            // neither overwrite each other nor are read for one another.
            const std::string archiveFolder = ExpandSubDir + ArchiveEntryFileName(fileName) + "/";
            fs::remove_all(archiveFolder, ec);
            fs::create_directories(archiveFolder, ec);
            Progress("Unzipping " + name + " to " + archiveFolder);
            PauseMs(10);
            StringList extracted;
            try {
                bool unzipped = false;
                {
                    TAbrevUnZipper unzipper;
                    PauseMs(25);
                    unzipped = unzipper.UnzipFile(name, archiveFolder, DECRYPTION_PW, "*.*", &extracted, {},
                                                  TZFOverwriteMode::omAlways);
                }
                Progress(unzipped ? name + " unzipped to " + archiveFolder : " Unable to unzip file: " + name);
                PauseMs(50);
            } catch (const std::exception&) {
                Progress(" Unable to unzip file: " + name + " file may be corrupt!");
                restore();
                return;
            }
            for (int j = 0; j < extracted.Count(); ++j) {
                const std::string entryName = ArchiveEntryFileName(extracted[j]);
                Progress("   " + entryName);
                if (ImpFiles.AddFileToList(*this, entryName, fileName))
                    ImpFiles.File(ImpFiles.Count() - 1).ExpandedPath = archiveFolder + entryName;
            }
        } else if (isExe && RUN_EXE_FILES) {
            // No delivered program passes the trust check on this platform, so none is run.
            Progress("Could not decompress " + name);
            PauseMs(25);
        } else {
            Progress("Decomped=False");
        }
        restore();
    }
}

void TBDimp::DeleteExpandFolderFiles(const std::string& Folder) {
    namespace fs = std::filesystem;
    if (Folder.find(files_detail::kExpandFolder) == std::string::npos) return;
    std::error_code ec;
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        // A link is removed itself, never what it points at; the archives' own folders go whole.
        if (!it->is_directory(fileEc) || it->is_symlink(fileEc))
            fs::remove(it->path(), fileEc);
        else
            fs::remove_all(it->path(), fileEc);
    }
}

void TBDimp::ClearExpandFolders() {
    if (!ExpandSubDir.empty() &&
        std::find(ExpandFolders.begin(), ExpandFolders.end(), ExpandSubDir) == ExpandFolders.end())
        ExpandFolders.push_back(ExpandSubDir);
    for (const std::string& folder : ExpandFolders) DeleteExpandFolderFiles(folder);
    ExpandFolders.clear();
    ExpandSubDir.clear();
}

// ---------------------------------------------------------------------------------------------
// Files of fixed-length records without line breaks

std::string TBDimp::GetMassagedRaymondJamesFileSpec(const std::string& FileSpec) {
    using namespace files_detail;
    if (!LINE_LENGTHS) {
        Progress("LINE_LENGTHS=Nil");
        return FileSpec;
    }
    const TLineLengths& lengths = *LINE_LENGTHS;
    Progress("LINE_LENGTHS.Count=" + std::to_string(lengths.Count()));
    if (lengths.Count() == 0) return FileSpec;

    const int firstLength = StrToIntDef(lengths.ValueFromIndex(0), 0);
    const std::int64_t lineLength = FirstLineLength(FileSpec, std::int64_t{firstLength} + 3);
    if (lineLength <= firstLength + 2) {
        Progress("Already converted, Initial Line Length=" + std::to_string(lineLength));
        return FileSpec;
    }
    Progress("GetMassagedRaymondJamesFileSpec");

    std::ifstream in(FileSpec, std::ios::binary);
    if (!in) throw Exception("Cannot open " + FileSpec + " to convert its records: " + std::strerror(errno));
    // With one entry every record has that entry's length; with more, a type byte opens each record.
    const bool typed = lengths.Count() > 1;
    RecordLineWriter out(FileSpec);
    std::string record;
    std::int64_t records = 0;
    std::int64_t bytes = 0;
    while (!AtEndOfRecords(in)) {
        int length = firstLength;
        std::size_t have = 0;
        if (typed) {
            char recType = 0;
            in.get(recType);
            length = RecordLengthFor(lengths, recType);
            if (length < 1) throw Exception("Record type unrecognized: " + std::string(1, recType));
            record.assign(1, recType);
            have = 1;
        } else if (length < 1) {
            throw Exception("Record length below 1 in LINE_LENGTH entry " + lengths.Names(0) +
                            ": give the entry its record length");
        } else {
            record.clear();
        }
        record.resize(static_cast<std::size_t>(length));
        in.read(record.data() + have, static_cast<std::streamsize>(record.size() - have));
        have += static_cast<std::size_t>(in.gcount());
        record.resize(have);
        bytes += static_cast<std::int64_t>(have);
        out.Line(record);
        ++records;
        if (records % 100 == 0) Progress("RecCt=" + std::to_string(records) + "  bytes " + std::to_string(bytes));
        PauseMs(1);
        if (have < static_cast<std::size_t>(length)) break;
    }
    out.Commit();
    return FileSpec;
}

}  // namespace qv
