// The optional parts opened for the commands that use them, with the line
// for stderr when one cannot be.
#pragma once

#include <filesystem>
#include <string>

#include "cards/workbook.h"
#include "web/web_module.h"

namespace furlo {

template <class Module>
struct Loaded {
    const Module* module = nullptr;
    std::string error;  // a line for stderr when `module` is null
};

// From `folder` (moduleFolder() for the process's own).
Loaded<WorkbookModule> workbookModule(const std::filesystem::path& folder);
Loaded<WebModule> webModule(const std::filesystem::path& folder);

}  // namespace furlo
