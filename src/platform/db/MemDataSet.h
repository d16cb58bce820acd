#pragma once
// A data set over rows made in memory: field definitions given at run time, named indexes
// (fields ascending or descending, primary and unique ones refuse duplicate keys), a copy of
// another data set's rows or a second cursor over them, filters, and a change log that keeps
// each changed row's old values and its update kind until MergeChangeLog.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/DataSet.h"

namespace qv {

struct FieldDef {
    std::string Name;
    TFieldType DataType = ftString;
    int Size = 0;
    bool Required = false;
};

enum TIndexOption : unsigned { ixPrimary = 1, ixUnique = 2, ixDescending = 4 };

struct IndexDef {
    std::string Name;
    std::string Fields;       // "A;B"
    std::string DescFields;   // the fields of Fields sorted descending
    unsigned Options = 0;     // TIndexOption bits
};

class MemDataSet : public DataSet {
public:
    MemDataSet();
    ~MemDataSet() override;

    std::vector<FieldDef>& FieldDefs() { return field_defs_; }
    void AddFieldDef(std::string name, TFieldType type, int size = 0, bool required = false);
    void AddIndex(std::string name, std::string fields, unsigned options = 0, std::string desc_fields = "");
    void DeleteIndex(std::string_view name);
    const std::vector<IndexDef>& IndexDefs() const { return index_defs_; }
    // Opens the data set empty, with the field definitions.
    void CreateDataSet();
    void EmptyDataSet();

    // The current index by name ("" for the order rows were added in).
    void SetIndexName(std::string_view name);
    const std::string& IndexName() const { return index_name_; }
    // An ascending order on "A;B" without a named index.
    void SetIndexFieldNames(std::string_view fields);
    const std::string& IndexFieldNames() const { return index_fields_; }

    // A copy of all of the source's rows (pending changes included) and field definitions;
    // later changes of either do not reach the other.
    void CopyDataFrom(const DataSet& source);
    // A second cursor over the source's rows. With keep_settings the source's filter and (for
    // a MemDataSet) index go along; otherwise the cursor starts unsorted and unfiltered.
    void CloneCursor(const DataSet& source, bool keep_settings = false);

    bool LogChanges() const override { return log_changes_; }
    void SetLogChanges(bool on) { log_changes_ = on; }
    // Accepts every pending change (old values and deleted rows are forgotten).
    void MergeChangeLog();
    // Undoes every pending change.
    void CancelUpdates() { CancelBatch(arAll); }

protected:
    void CheckRow(const std::vector<Cell>& row, std::int64_t replacing_id) override;
    void RowChanged(std::uint32_t id, bool removed) override;

private:
    struct UniqueCache {
        std::uint64_t version = 0;
        std::unordered_map<std::string, std::uint32_t> ids;
        std::unordered_map<std::uint32_t, std::string> keys;
    };
    std::vector<SortKey> KeysOf(const std::string& fields, const std::string& desc, bool all_desc) const;
    std::string KeyOf(const std::vector<int>& cols, const std::vector<Cell>* cells, std::uint32_t id) const;
    std::vector<int> ColumnsOf(const IndexDef& ix) const;
    void ApplyIndex();
    void ChangeIndex(std::string name, std::string fields);

    std::vector<FieldDef> field_defs_;
    std::vector<IndexDef> index_defs_;
    std::string index_name_;
    std::string index_fields_;
    bool log_changes_ = true;
    std::vector<UniqueCache> unique_;  // per index definition
    std::uint64_t version_before_post_ = 0;
};

}  // namespace qv
