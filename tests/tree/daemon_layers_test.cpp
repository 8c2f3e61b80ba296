// The daemon's folders are layers: a file may include from its own folder and from the folders
// below it, never from one above, and no two modules (a header with its source) may reach each
// other through their includes, within a folder or across. So a newcomer can read the daemon
// from the bottom up, each folder needing only what was read before it.
//
// The layers, lowest first (files at the top of daemon/ sit below them all):
//   base     starting a worker thread, the main loop's wake-up, the lock taken after a fault,
//            values shared between threads
//   trace    the levelled trace and its sinks
//   config   the settings record, the configuration files and their scanner
//   service  the web-interface client and the PMT watch
//   display  glyphs, page decoder, row interpreter, presentation queue, renderer
//   stream   the decoding session and its PES reader
//   control  start-up, main loop, signals, timers, status report: the top, which owns the rest
//
//   quilp_layer_tests DAEMON_DIR

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const layerOrder[] = {"",        "base",    "trace",  "config",
                                  "service", "display", "stream", "control"};

std::string daemonDir; // set from the command line

int layerOf(const std::string& folder) {
    auto at = std::find(std::begin(layerOrder), std::end(layerOrder), folder);
    return at == std::end(layerOrder) ? -1 : static_cast<int>(at - std::begin(layerOrder));
}

// "display/renderer" for display/renderer.cpp and display/renderer.h alike.
std::string moduleOf(const std::string& file) {
    return file.substr(0, file.rfind('.'));
}

std::string folderOf(const std::string& file) {
    size_t slash = file.find('/');
    return slash == std::string::npos ? "" : file.substr(0, slash);
}

// Each file of the tree (relative to it) with the files of the tree it includes.
std::map<std::string, std::vector<std::string>> readIncludes(const fs::path& root) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::map<std::string, std::vector<std::string>> includes;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".l"))
            continue;
        std::string file = fs::relative(entry.path(), root).generic_string();
        std::vector<std::string>& named = includes[file];
        std::ifstream in(entry.path());
        std::smatch match;
        for (std::string line; std::getline(in, line);) {
            if (!std::regex_search(line, match, include))
                continue;
            // Names are taken from the daemon's folder, as its include path does; a name that
            // is not there belongs to another part of the project.
            std::string name = match[1];
            if (fs::is_regular_file(root / name))
                named.push_back(fs::path(name).lexically_normal().generic_string());
        }
    }
    return includes;
}

// Includes that leave the layer order: into a higher folder, or from or into a folder the order
// does not place.
std::vector<std::string>
upwardIncludes(const std::map<std::string, std::vector<std::string>>& includes) {
    std::vector<std::string> faults;
    for (const auto& [file, named] : includes) {
        int from = layerOf(folderOf(file));
        for (const std::string& target : named) {
            int to = layerOf(folderOf(target));
            if (from < 0 || to < 0 || to > from)
                faults.push_back(file + " -> " + target);
        }
    }
    return faults;
}

// One circle between modules, as "a -> b -> a", or "" when there is none.
std::string findCircle(const std::map<std::string, std::vector<std::string>>& includes) {
    std::map<std::string, std::set<std::string>> edges;
    for (const auto& [file, named] : includes) {
        edges[moduleOf(file)];
        for (const std::string& target : named)
            if (moduleOf(target) != moduleOf(file))
                edges[moduleOf(file)].insert(moduleOf(target));
    }
    enum Mark { Unseen, OnPath, Done };
    std::map<std::string, Mark> mark;
    std::vector<std::string> path;
    std::string circle;
    auto visit = [&](const std::string& module, auto& self) -> bool {
        mark[module] = OnPath;
        path.push_back(module);
        for (const std::string& next : edges[module]) {
            if (mark[next] == OnPath) {
                auto start = std::find(path.begin(), path.end(), next);
                for (auto it = start; it != path.end(); ++it)
                    circle += *it + " -> ";
                circle += next;
                return true;
            }
            if (mark[next] == Unseen && self(next, self))
                return true;
        }
        path.pop_back();
        mark[module] = Done;
        return false;
    };
    for (const auto& [module, targets] : edges)
        if (mark[module] == Unseen && visit(module, visit))
            break;
    return circle;
}

// A throw-away daemon tree made of (file, text) pairs.
class FixtureTree {
  public:
    explicit FixtureTree(const std::vector<std::pair<std::string, std::string>>& files) {
        root =
            fs::temp_directory_path() /
            ("quilp_layers_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        for (const auto& [file, text] : files) {
            fs::create_directories((root / file).parent_path());
            std::ofstream(root / file) << text;
        }
    }
    ~FixtureTree() { fs::remove_all(root); }
    fs::path root;
};

TEST(DaemonLayers, TheDaemonKeepsItsLayers) {
    ASSERT_FALSE(daemonDir.empty()) << "usage: quilp_layer_tests DAEMON_DIR";
    auto includes = readIncludes(daemonDir);
    ASSERT_GT(includes.size(), 50u) << "the daemon's files were not found in " << daemonDir;
    std::vector<std::string> upward = upwardIncludes(includes);
    std::string all;
    for (const std::string& fault : upward)
        all += "\n  " + fault;
    EXPECT_TRUE(upward.empty()) << "includes against the layer order:" << all;
    EXPECT_EQ(findCircle(includes), "");
}

TEST(DaemonLayers, FindsWhatBreaksTheLayers) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> upward;
        std::string circle;
    } cases[] = {
        {"layered includes",
         {{"base/a.h", ""},
          {"trace/t.h", "#include \"base/a.h\"\n"},
          {"control/c.cpp", "#include \"trace/t.h\"\n#include \"control/c.h\"\n"},
          {"control/c.h", "#include <cstdio>\n#include \"platform/x.h\"\n"}},
         {},
         ""},
        {"a lower folder reaching up",
         {{"trace/t.cpp", "#include \"control/c.h\"\n"}, {"control/c.h", ""}},
         {"trace/t.cpp -> control/c.h"},
         ""},
        {"a folder the order does not know",
         {{"extra/e.h", ""}, {"control/c.cpp", "#include \"extra/e.h\"\n"}},
         {"control/c.cpp -> extra/e.h"},
         ""},
        {"two modules of one folder through their sources",
         {{"control/a.h", ""},
          {"control/b.h", ""},
          {"control/a.cpp", "#include \"control/b.h\"\n"},
          {"control/b.cpp", "#  include \"control/a.h\"\n"}},
         {},
         "control/a -> control/b -> control/a"},
    };
    for (const Case& c : cases) {
        FixtureTree tree(c.files);
        auto includes = readIncludes(tree.root);
        EXPECT_EQ(upwardIncludes(includes), c.upward) << c.what;
        EXPECT_EQ(findCircle(includes), c.circle) << c.what;
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        daemonDir = argv[1];
    return RUN_ALL_TESTS();
}
