// Where the modules are looked for, and what opening one says.
#include "platform/modules.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace furlo {
namespace {

namespace fs = std::filesystem;

TEST(ModuleFolder, IsBesideTheProgramUnlessItIsInstalledInItsBinFolder) {
    const struct {
        const char* program;
        const char* want;
    } cases[] = {
        {"/usr/bin/furlomatic", "/usr/lib/furlomatic"},
        {"/home/ann/.local/bin/furlomatic", "/home/ann/.local/lib/furlomatic"},
        {"/work/furlomatic/build/furlomatic", "/work/furlomatic/build"},
        {"/tmp/bins/furlomatic", "/tmp/bins"},
        {"/furlomatic", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moduleFolderOf(c.program, "bin", "../lib/furlomatic"), fs::path(c.want))
            << c.program;
    // The installed layout is the build's: another bin folder, another place.
    EXPECT_EQ(moduleFolderOf("/opt/f/sbin/furlomatic", "sbin", "../libexec/f"),
              fs::path("/opt/f/libexec/f"));
}

TEST(ModuleFolder, OfThisProgramIsItsOwnFolderInTheBuild) {
    EXPECT_EQ(moduleFolder(), fs::read_symlink("/proc/self/exe").parent_path());
}

TEST(OpenModule, SaysWhetherTheFileIsMissingWillNotLoadOrLacksTheEntryPoint) {
    char name[] = "/tmp/furlo-modules-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const fs::path dir = name;
    std::ofstream(dir / "text.so") << "no module\n";
    // The C library's own file: a shared object every run has.
    Dl_info libc{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::getpid), &libc), 0);
    const fs::path library = fs::canonical(libc.dli_fname);

    const OpenedModule missing = openModule(dir / "none.so", "entry");
    EXPECT_EQ(missing.fault, OpenedModule::Fault::Missing);
    EXPECT_EQ(missing.entry, nullptr);
    // A name without a folder is never looked for along the library path.
    EXPECT_EQ(openModule(library.filename(), "getpid").fault, OpenedModule::Fault::Missing);

    const OpenedModule text = openModule(dir / "text.so", "entry");
    EXPECT_EQ(text.fault, OpenedModule::Fault::WillNotLoad);
    EXPECT_EQ(text.entry, nullptr);
    EXPECT_EQ(text.error.rfind((dir / "text.so").string() + ": ", 0), 0u) << text.error;

    const OpenedModule noEntry = openModule(library, "furlo_no_such_entry");
    EXPECT_EQ(noEntry.fault, OpenedModule::Fault::NoEntry);
    EXPECT_EQ(noEntry.entry, nullptr);

    const OpenedModule found = openModule(library, "getpid");
    EXPECT_EQ(found.fault, OpenedModule::Fault::None);
    EXPECT_EQ(found.entry, ::dlsym(RTLD_DEFAULT, "getpid"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace furlo
