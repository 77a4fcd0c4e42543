// What the program's own sources are compiled with where the tests are built,
// read from the build's compile database: the standard library's checks,
// which turn an index out of range into an abort instead of a quiet read, and
// the warnings the house builds with.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// Each source file under src/ with the words of each command that compiles it.
std::map<std::string, std::vector<std::set<std::string>>> programCommands() {
    std::ifstream in(COMPILE_COMMANDS);
    const nlohmann::json database = nlohmann::json::parse(in);
    const std::string src = (fs::path(SOURCE_DIR) / "src").string() + "/";
    std::map<std::string, std::vector<std::set<std::string>>> found;
    for (const nlohmann::json& entry : database) {
        const std::string file = entry.at("file").get<std::string>();
        if (file.rfind(src, 0) != 0) continue;
        std::set<std::string> words;
        if (entry.contains("arguments")) {
            for (const nlohmann::json& a : entry.at("arguments"))
                words.insert(a.get<std::string>());
        } else {
            std::istringstream command(entry.at("command").get<std::string>());
            for (std::string word; command >> word;) words.insert(word);
        }
        found[file.substr(src.size())].push_back(std::move(words));
    }
    return found;
}

TEST(BuildFlags, EverySourceOfTheProgramIsCompiledWithTheLibrarysChecksAndTheWarnings) {
    const auto commands = programCommands();
    // Every source is in the database: none is built some other way.
    std::vector<std::string> missing;
    for (const auto& f : fs::recursive_directory_iterator(fs::path(SOURCE_DIR) / "src"))
        if (f.path().extension() == ".cpp") {
            const std::string name = f.path().lexically_relative(fs::path(SOURCE_DIR) / "src");
            if (!commands.contains(name)) missing.push_back(name);
        }
    EXPECT_EQ(missing, std::vector<std::string>{});
    ASSERT_TRUE(commands.contains("main.cpp"));
    const std::string wanted[] = {
        "-D_GLIBCXX_ASSERTIONS", "-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wconversion",
        "-Wsign-conversion"};
    for (const auto& [file, each] : commands)
        for (const std::set<std::string>& words : each)
            for (const std::string& flag : wanted)
                EXPECT_TRUE(words.contains(flag)) << file << " is compiled without " << flag;
}

// What the define does: an index out of range ends the program.
TEST(BuildFlags, TheStandardLibraryChecksItsPreconditions) {
#ifndef _GLIBCXX_ASSERTIONS
    ADD_FAILURE() << "_GLIBCXX_ASSERTIONS is not defined in this build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Volatile, so that the compiler cannot see the fault coming.
    volatile std::size_t past = 3;
    const std::vector<int> three{1, 2, 3};
    EXPECT_DEATH(static_cast<void>(three[past]), "");
}

}  // namespace
