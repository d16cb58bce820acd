#pragma once
// The duplicate test of a batch of new rows of one table, for a copy that appends many rows before it
// writes them: each row gets RecIsDuplicate's answer for a new row (ukInsert), but the stored rows are
// read once per group of rows, not once per row, and each row is looked up among them in memory.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "schema/fs_TabDefs.h"

namespace qv {

class DataSet;
class TFsvOps;

class TNewRowDuplicates {
public:
    // GroupFlds: identifying fields most rows of the batch share (their account, representative and
    // the like; the leading columns of the table's index serve best). The stored rows holding a row's
    // values of them are read the first time a row has those values. The identifying fields are the
    // table's as they stand when the test is made.
    TNewRowDuplicates(TFsvOps& Ops, std::uint8_t RecType, std::vector<int> GroupFlds);
    ~TNewRowDuplicates();
    TNewRowDuplicates(const TNewRowDuplicates&) = delete;
    TNewRowDuplicates& operator=(const TNewRowDuplicates&) = delete;

    // Whether a stored row agrees with the current row of Row on every identifying field. Rows
    // written after their group was read are not seen: the batch is written after it is tested.
    bool IsDuplicate(DataSet& Row);

private:
    TFsvOps& ops_;
    std::uint8_t rectype_;
    std::vector<int> groupFlds_;
    TFieldIdList keys_;
    std::map<std::string, std::unordered_set<std::string>> stored_;  // the stored rows' keys by group
};

}  // namespace qv
