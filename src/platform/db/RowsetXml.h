#pragma once
// Data sets in the XML persistence format of ADO recordsets: an <xml> root with the s, dt, rs
// and z namespaces, the rowset schema (one s:AttributeType per column with its s:datatype),
// then rs:data with one z:row per row, a NULL value being an absent attribute.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {
class RowStore;
}

namespace qv::rowsetxml {

std::string Write(const RowStore& store, const std::vector<std::uint32_t>& rows);
std::shared_ptr<RowStore> Read(std::string_view xml);

// Replaces the file atomically (FileSystem.h).
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

}  // namespace qv::rowsetxml
