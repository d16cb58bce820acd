#include "import/io_PostSteps.h"

namespace qv {

const TPostImportSteps& ImportPostSteps() {
    static const TPostImportSteps steps{};
    return steps;
}

}  // namespace qv
