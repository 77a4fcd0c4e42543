// The entry point of the workbook's module (xlsx.so).
#include "cards/workbook.h"

namespace furlo {

namespace {

class Workbooks final : public WorkbookModule {
public:
    std::string write(const std::vector<CardResults>& cards, const std::string& path,
                      std::time_t made) const override {
        return writeWorkbook(cards, path, made);
    }
};

}  // namespace

extern "C" const WorkbookModule* furlo_workbook_module() {
    static const Workbooks workbooks;
    return &workbooks;
}

}  // namespace furlo
