#pragma once
// An ini file read once into memory: reads are lookups, writes change only the memory until UpdateFile
// writes the whole content back (atomically, in the encoding and line ends it was read with).
#include <memory>
#include <string>

#include "platform/inifile/IniFile.h"

namespace qv {

class MemIniFile final : public CustomIniFile {
public:
    // Reads the file now; a missing file gives an empty content.
    explicit MemIniFile(std::string fileName);
    ~MemIniFile() override;

    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) const override;
    void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view ident) override;
    std::vector<std::string> ReadSections() const override;
    std::vector<std::string> ReadSection(std::string_view section) const override;
    std::vector<std::string> ReadSectionValues(std::string_view section) const override;
    bool SectionExists(std::string_view section) const override;
    bool ValueExists(std::string_view section, std::string_view ident) const override;
    // Writes the whole content to the file.
    void UpdateFile() override;

private:
    std::unique_ptr<IniDocument> doc_;
};

using TMemIniFile = MemIniFile;

}  // namespace qv
