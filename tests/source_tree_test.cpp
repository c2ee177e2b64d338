// The program's sources as a newcomer reads them: floors that include only downwards
// (ifstats, traffic, usage, ui, app), and no unit (a header with its source) that reaches
// itself again through what it includes, but for the two windows, which reach each other
// through their globals by design.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path Root = WEBMONITOR_SOURCE_DIR;
const std::vector<std::string> Floors{"ifstats", "traffic", "usage", "ui", "app"};

// "ui/MainFormUnit" for ui/MainFormUnit.h and ui/MainFormUnit.cpp.
std::string UnitOf(const fs::path& file)
{
    return fs::relative(file, Root).replace_extension().generic_string();
}

int FloorOf(const std::string& unit)
{
    const std::string top = unit.substr(0, unit.find('/'));
    return static_cast<int>(std::find(Floors.begin(), Floors.end(), top) - Floors.begin());
}

// Each unit and the units its files include ("..." includes of files in the tree; generated
// headers and system headers are not the tree's).
std::map<std::string, std::set<std::string>> IncludeGraph()
{
    static const std::regex Include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::map<std::string, std::set<std::string>> graph;
    for (const std::string& floor : Floors)
        for (const auto& entry : fs::recursive_directory_iterator(Root / floor)) {
            const fs::path file = entry.path();
            if (file.extension() != ".h" && file.extension() != ".cpp")
                continue;
            auto& includes = graph[UnitOf(file)];
            std::ifstream in(file);
            std::smatch match;
            for (std::string line; std::getline(in, line);) {
                if (!std::regex_search(line, match, Include))
                    continue;
                for (const fs::path& candidate : {Root / match[1].str(), file.parent_path() / match[1].str()})
                    if (fs::exists(candidate)) {
                        const std::string unit = UnitOf(fs::canonical(candidate));
                        if (unit != UnitOf(file))
                            includes.insert(unit);
                        break;
                    }
            }
        }
    return graph;
}

// The units `from` reaches through what it includes, directly or through others.
std::set<std::string> Reached(const std::map<std::string, std::set<std::string>>& graph, const std::string& from)
{
    std::set<std::string> seen;
    std::vector<std::string> next{from};
    while (!next.empty()) {
        const std::string unit = next.back();
        next.pop_back();
        const auto found = graph.find(unit);
        if (found == graph.end())
            continue;
        for (const std::string& included : found->second)
            if (seen.insert(included).second)
                next.push_back(included);
    }
    return seen;
}

TEST(SourceTree, FloorsIncludeOnlyDownwards)
{
    const auto graph = IncludeGraph();
    ASSERT_GT(graph.size(), 40u) << "the sources were not found under " << Root;
    for (const auto& [unit, includes] : graph)
        for (const std::string& included : includes)
            EXPECT_LE(FloorOf(included), FloorOf(unit)) << unit << " includes " << included << ", a floor above it";
}

TEST(SourceTree, NoUnitReachesItselfButTheTwoWindows)
{
    const std::set<std::string> windows{"ui/MainFormUnit", "ui/unit_screen"};
    const auto graph = IncludeGraph();
    for (const auto& [unit, includes] : graph) {
        const std::set<std::string> reached = Reached(graph, unit);
        if (!reached.contains(unit))
            continue;
        // The windows may reach each other, and nothing else may lie on their circle.
        if (windows.contains(unit)) {
            for (const std::string& other : reached) {
                if (!windows.contains(other)) {
                    EXPECT_FALSE(Reached(graph, other).contains(unit))
                        << unit << " reaches itself again through " << other;
                }
            }
            continue;
        }
        ADD_FAILURE() << unit << " reaches itself again through what it includes";
    }
}

// The test itself: a circle and a floor crossing in a made-up graph are found.
TEST(SourceTree, TheCheckFindsACircle)
{
    const std::map<std::string, std::set<std::string>> graph{
        {"usage/A", {"usage/B"}}, {"usage/B", {"usage/C"}}, {"usage/C", {"usage/A"}}, {"usage/D", {"usage/A"}}};
    EXPECT_TRUE(Reached(graph, "usage/A").contains("usage/A"));
    EXPECT_FALSE(Reached(graph, "usage/D").contains("usage/D"));
    EXPECT_GT(FloorOf("app/StartUp"), FloorOf("ui/UsagePage"));
}

} // namespace
