#include "service/Abrevia.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Streams.h"

namespace qv {
namespace {
[[noreturn]] void NotYet() { throw Exception("Zip archives are not available in this version of the server"); }
}  // namespace

TAbrevUnZipper::TAbrevUnZipper() = default;
TAbrevUnZipper::~TAbrevUnZipper() = default;
bool TAbrevUnZipper::UnzipFile(const std::string&, const std::string&, const std::string&, const std::string&,
                               StringList*, const TAbExtractOptions&, TZFOverwriteMode) {
    NotYet();
}
bool TAbrevUnZipper::UnzipSelFilesWExclusion(const StringList*, const StringList*, const std::string&,
                                             const std::string&, const std::string&, const std::string&,
                                             const TAbExtractOptions&, TZFOverwriteMode) {
    NotYet();
}
bool TAbrevUnZipper::GetZipFilesList(StringList&, const std::string&, const std::string&, const std::string&,
                                     const std::string&, const TAbExtractOptions&) {
    NotYet();
}
std::string TAbrevUnZipper::GetFileNames() const { return AFilesList.CommaText(); }

TAbreviaWrapper::TAbreviaWrapper() = default;
TAbreviaWrapper::~TAbreviaWrapper() = default;
bool TAbreviaWrapper::UnzipFiles(const StringList&, const std::string&, const std::string&, const std::string&,
                                 const std::string&) {
    NotYet();
}
bool TAbreviaWrapper::ZipFolder(const std::string&, const std::string&, const std::string&, const std::string&) {
    return false;
}
bool TAbreviaWrapper::ZipFiles(const StringList&, const std::string&, const std::string&, const std::string&,
                               const std::string&, bool) {
    return false;
}
bool TAbreviaWrapper::ZipFilesFromStream(const std::vector<std::pair<std::string, Stream*>>&, const std::string&,
                                         const std::string&, const std::string&, const std::string&) {
    return false;
}
bool TAbreviaWrapper::AreFilesInZipFile(const StringList&, const std::string&, const std::string&, const std::string&,
                                        const std::string&) {
    NotYet();
}
bool TAbreviaWrapper::PrintAllZipFiles(const StringList&, const std::string&, const std::string&, const std::string&,
                                       const std::string&) {
    return false;
}
std::unique_ptr<StringStream> TAbreviaWrapper::GetTextStream(const std::string&, const std::string&) { NotYet(); }
bool TAbreviaWrapper::GetObjFileSpecs(const std::string&, const std::string&, TArchiveItem&) { NotYet(); }

}  // namespace qv
