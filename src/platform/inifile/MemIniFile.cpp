#include "platform/inifile/MemIniFile.h"

#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniStore.h"

namespace qv {

MemIniFile::MemIniFile(std::string fileName) : CustomIniFile(std::move(fileName)) {
    ini_store::Handle handle(FileName());
    doc_ = std::make_unique<IniDocument>(*handle.Read());
}

MemIniFile::~MemIniFile() = default;

std::string MemIniFile::ReadString(std::string_view section, std::string_view ident,
                                   std::string_view defaultValue) const {
    std::string v;
    return doc_->Find(section, ident, v) ? v : std::string(defaultValue);
}

void MemIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
    doc_->Set(section, ident, value);
}

void MemIniFile::EraseSection(std::string_view section) { doc_->EraseSection(section); }

void MemIniFile::DeleteKey(std::string_view section, std::string_view ident) { doc_->DeleteKey(section, ident); }

std::vector<std::string> MemIniFile::ReadSections() const { return doc_->Sections(); }

std::vector<std::string> MemIniFile::ReadSection(std::string_view section) const { return doc_->Keys(section); }

std::vector<std::string> MemIniFile::ReadSectionValues(std::string_view section) const {
    return doc_->Lines(section);
}

bool MemIniFile::SectionExists(std::string_view section) const { return doc_->HasSection(section); }

bool MemIniFile::ValueExists(std::string_view section, std::string_view ident) const {
    return doc_->HasKey(section, ident);
}

void MemIniFile::UpdateFile() {
    ini_store::Handle handle(FileName());
    handle.Replace(*doc_, -1);
}

}  // namespace qv
