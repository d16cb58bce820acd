#include "schema/fs_Types.h"

#include "foundation/QVTypes.h"

namespace qv {

namespace {

constexpr std::size_t kAcctNumChars = 22;

}  // namespace

tTableFldInfo::tTableFldInfo() : AllowedCharSet(ByteSet::Range(0, 255)) {}

tTableInfoObj::tTableInfoObj() : BaseGridColor(RGB(191, 191, 191)), FrozenGridColor(RGB(199, 199, 199)) {
    BaseGridFont.Name = "MS Sans Serif";
    BaseGridFont.Size = 9;
    BaseGridFont.Color = clBlack;
}

TThreadInfoRec::TThreadInfoRec(std::string_view acctNum) : AcctNum(Utf8Truncate(acctNum, kAcctNumChars)) {}

TQVStrObjList::TQVStrObjList() : StringList(true) {}

void TQVStrObjList::DeleteItemAndObj(int J) {
    // Extract takes the item out without the list freeing anything, so the object is freed exactly
    // once here whatever the list's ownership setting.
    std::unique_ptr<TObject> owned(Extract(J));
}

}  // namespace qv
