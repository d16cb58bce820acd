#pragma once
// The service's zip helpers: archives of folders, file lists and streams, and extraction of all or
// selected entries. Each call opens its archive, does its work and closes it again. Extraction
// checks every entry first: an entry that would land outside the destination refuses the archive.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

namespace qv {

class Stream;
class StringStream;

enum class TAbExtractOption : std::uint8_t { eoCreateDirs, eoRestorePath };
using TAbExtractOptions = std::set<TAbExtractOption>;
enum class TZFOverwriteMode : std::uint8_t { omPrompt, omAlways, omNever, omIfNewer, omIfOlder };

// One entry of an archive as GetObjFileSpecs describes it.
struct TArchiveItem {
    std::string FileName;    // the name without its stored path
    std::string StoredPath;  // the stored folder, "\" separated, "" for the root
    std::uint64_t UncompressedSize = 0;
    std::uint64_t CompressedSize = 0;
    TDateTime FileModificationDateTime = 0;
    bool Encrypted = false;
};

class TAbrevUnZipper {
public:
    TAbrevUnZipper();
    ~TAbrevUnZipper();
    TAbrevUnZipper(const TAbrevUnZipper&) = delete;
    TAbrevUnZipper& operator=(const TAbrevUnZipper&) = delete;

    bool UnzipFile(const std::string& SrcFspec, const std::string& DestDir, const std::string& Password,
                   const std::string& Masks, StringList* FileList, const TAbExtractOptions& AExtractOptions,
                   TZFOverwriteMode AOverwriteMode);
    bool UnzipSelFilesWExclusion(const StringList* IncludeFileNames, const StringList* ExcludeFileNames,
                                 const std::string& SrcFileName, const std::string& DestDir,
                                 const std::string& APassword, const std::string& Masks,
                                 const TAbExtractOptions& AExtractOptions, TZFOverwriteMode AOverwriteMode);
    bool GetZipFilesList(StringList& UnzipFileNames, const std::string& SrcFileName, const std::string& DestDir,
                         const std::string& APassword, const std::string& Masks,
                         const TAbExtractOptions& AExtractOptions);
    std::string GetFileNames() const;

    StringList AFilesList;
};

class TAbreviaWrapper {
public:
    TAbreviaWrapper();
    ~TAbreviaWrapper();
    TAbreviaWrapper(const TAbreviaWrapper&) = delete;
    TAbreviaWrapper& operator=(const TAbreviaWrapper&) = delete;

    bool UnzipFiles(const StringList& SrcFileNames, const std::string& SrcFileName, const std::string& DestDir,
                    const std::string& APassword, const std::string& Masks);
    bool ZipFolder(const std::string& SourceFolderPath, const std::string& DestFileName, const std::string& APassword,
                   const std::string& Masks);
    bool ZipFiles(const StringList& SrcFileNames, const std::string& DestFileName, const std::string& DestDir,
                  const std::string& APassword, const std::string& Masks, bool ARecurse);
    // Each pair is an entry name and the stream (not owned) that holds its content.
    bool ZipFilesFromStream(const std::vector<std::pair<std::string, Stream*>>& SrcFileNames,
                            const std::string& DestFileName, const std::string& DestDir, const std::string& APassword,
                            const std::string& Masks);
    bool AreFilesInZipFile(const StringList& SrcFileNames, const std::string& DestFileName,
                           const std::string& DestDir, const std::string& APassword, const std::string& Masks);
    bool PrintAllZipFiles(const StringList& SrcFileNames, const std::string& DestFileName, const std::string& DestDir,
                          const std::string& APassword, const std::string& Masks);
    std::unique_ptr<StringStream> GetTextStream(const std::string& SrcZipFspec, const std::string& TextFileName);
    bool GetObjFileSpecs(const std::string& SrcZipFspec, const std::string& ObjFileName, TArchiveItem& ArchRec);

    StringList AFilesList;
};

}  // namespace qv
