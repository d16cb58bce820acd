#pragma once
// A view built for a table info of its type with its fields registered, as client datasets build them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv::test {

struct BuiltView {
    explicit BuiltView(int recType) {
        info.TableType = static_cast<std::uint8_t>(recType);
        view = CreateTabBaseForRecType(recType, &info, true);
        if (view != nullptr) result = view->GetFldOrderAndCaption();
        if (view == nullptr || result != 0) ADD_FAILURE() << "no view registered for record type " << recType;
    }
    // The registered field of a column name, with or without the table's prefix.
    const tTableFldInfo& Field(std::string_view name) const {
        int id = FieldIdByName(info.TableType, name);
        if (id <= 0) id = ViewFieldId(info.TableType, name);
        if (id > 0 && static_cast<std::size_t>(id) <= info.TableFldList.size()) {
            const tTableFldInfo& fi = *info.TableFldList[static_cast<std::size_t>(id - 1)];
            if (fi.FldNumber == id) return fi;
        }
        ADD_FAILURE() << name << " is not registered in record type " << int(info.TableType);
        static const tTableFldInfo none;
        return none;
    }

    tTableInfoObj info;
    std::unique_ptr<TTabBase> view;
    int result = -1;
};

inline std::vector<std::string> Items(const StringList& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
    return items;
}
inline std::vector<std::string> Items(const tTableFldInfo& fi) { return Items(fi.ListItems); }

}  // namespace qv::test
