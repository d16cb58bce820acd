#pragma once
// Filter and sort texts of a data set, compiled against its columns.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/db/DataSet.h"

namespace qv {

class RowRef;
class RowStore;

class FilterExpr {
public:
    virtual ~FilterExpr() = default;
    // Raises qv::Exception naming the problem and the text.
    static std::unique_ptr<FilterExpr> Compile(std::string_view text, const RowStore& store);
    virtual bool Match(const RowRef& row) const = 0;
};

// "A ASC, B DESC" (ASC is the default; names may be in brackets or double quotes).
std::vector<SortKey> ParseSortText(std::string_view text, const RowStore& store);

// '*' and '%' stand for any text; letters are compared without regard to (ASCII) case.
bool LikeMatch(std::string_view text, std::string_view pattern);

}  // namespace qv
