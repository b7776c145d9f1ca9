// docs/scene-folder.md and docs/effects.md list what a scene author may
// write (the keys of ini.txt, the level and effect lists) and what an effect
// receives (the parameter names). Each list is marked in its guide
// (<!-- NAME: start --> ... <!-- NAME: end -->); the names are the backquoted
// words of each table row's first cell. These tests fail as soon as the code
// and a guide part ways.
#include "app/settings.h"
#include "load_probe.h"
#include "scene/static_mesh.h"
#include "scenefile/effect_list.h"
#include "scenefile/level_file.h"

#include "platform/win32/test_host.h"
#include "support/recording_scene.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadSource(const std::string& relative) {
    return testing_support::ReadFileBytes(std::string(VIEWER_SOURCE_DIR) + "/" + relative);
}

// The names of the marked list, in the order the guide gives them.
std::vector<std::string> ListedNames(const std::string& guide, const std::string& list) {
    const std::string text = ReadSource(guide);
    const std::string start = "<!-- " + list + ": start -->";
    const std::string end = "<!-- " + list + ": end -->";
    const std::size_t from = text.find(start);
    const std::size_t to = text.find(end);
    if (from == std::string::npos || to == std::string::npos || to < from) {
        ADD_FAILURE() << guide << " has no list marked " << list;
        return {};
    }
    std::vector<std::string> names;
    std::istringstream rows(text.substr(from + start.size(), to - from - start.size()));
    std::string row;
    while (std::getline(rows, row)) {
        if (row.rfind("| `", 0) != 0) continue;  // the header, the rule and the prose around the table
        const std::string first = row.substr(1, row.find('|', 1) - 1);
        static const std::regex quoted("`([^`]+)`");
        for (std::sregex_iterator m(first.begin(), first.end(), quoted), none; m != none; ++m)
            names.push_back((*m)[1]);
    }
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

// The three readers of key lines: the guide's table of each file's keys, the
// reader's own table, and the reader's source.
struct Reader {
    const char* list;  // the marked list in docs/scene-folder.md
    std::vector<std::string> keys;
    const char* source;
};

std::vector<Reader> Readers() {
    return {{"settings keys", {std::begin(kSettingsKeys), std::end(kSettingsKeys)}, "src/app/settings.cpp"},
            {"level keys", {std::begin(kLevelKeys), std::end(kLevelKeys)}, "src/scenefile/level_file.cpp"},
            {"effect list keys", {std::begin(kEffectListKeys), std::end(kEffectListKeys)},
             "src/scenefile/effect_list.cpp"}};
}

// Every key word a reader tests, in its order, is the guide's key table for
// that file, in the guide's order: the order decides which word a shortened
// key is taken by, so the guide must give it too.
TEST(SceneFolderGuide, ListsEveryKeyOfEachFileInTheReadersOrder) {
    for (const Reader& reader : Readers()) {
        SCOPED_TRACE(reader.list);
        const std::vector<std::string> guide = ListedNames("docs/scene-folder.md", reader.list);
        EXPECT_EQ(guide, reader.keys) << "guide:  " << Joined(guide) << "\nreader: " << Joined(reader.keys);
    }
}

// The readers compare keys only through their tables: a key word written into
// the comparisons directly would be a key the guide cannot be held to.
TEST(SceneFolderGuide, TheReadersNameTheirKeysOnlyThroughTheirTables) {
    static const std::regex literalKey(R"re(KeyMatches\s*\(\s*(line\.)?key\s*,\s*")re");
    for (const Reader& reader : Readers()) {
        const std::string source = ReadSource(reader.source);
        ASSERT_FALSE(source.empty()) << reader.source;
        EXPECT_FALSE(std::regex_search(source, literalKey))
            << reader.source << " compares a key with a word of its own; add the word to its table and to the "
            << reader.list << " of docs/scene-folder.md";
    }
}

// Every parameter name the viewer sets on an effect is in the guide's table,
// and every name there is set. The object has all four level textures and
// the scene a light, so that every name is set at least once.
TEST(EffectsGuide, ListsEveryParameterNameTheViewerSets) {
    win32::TestHost host;
    host.Install();
    testing_support::TempFolder folder{true};
    ASSERT_NO_FATAL_FAILURE(testing_support::StartRecordingDevice());
    {
        MAIN_CGObject object(g_ppDevice);
        object.alpha = 100;
        object.effectCount = 1;
        StringCchCopyA(object.effectPaths[0], kObjectTextSize, "fx\\a.fx");
        StringCchCopyA(object.effectTechniques[0], kObjectTextSize, "T");
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        ASSERT_EQ(object.LoadModel("box.x", &light), S_OK);
        D3DXCreateTextureFromFileA(g_pDevice, "r.dds", &object.reflectionTexture);
        D3DXCreateTextureFromFileA(g_pDevice, "d.bmp", &object.diffuseTexture);
        D3DXCreateTextureFromFileA(g_pDevice, "b.bmp", &object.bumpTexture);
        D3DXCreateTextureFromFileA(g_pDevice, "h.bmp", &object.heightTexture);
        recording::Clear();
        const D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
        object.Render(&eye);
    }
    std::set<std::string> set;
    static const std::regex call(R"re(^effect1\.Set\w+\("([^"]+)")re");
    for (const std::string& line : recording::CallsStartingWith("effect1.Set")) {
        std::smatch m;
        if (std::regex_search(line, m, call)) set.insert(m[1]);
    }
    testing_support::StopRecordingDevice();
    ASSERT_GE(set.size(), 30u) << "the object's effect was not fed";

    const std::vector<std::string> listed = ListedNames("docs/effects.md", "effect parameters");
    const std::set<std::string> guide(listed.begin(), listed.end());
    std::vector<std::string> unlisted, unset;
    std::set_difference(set.begin(), set.end(), guide.begin(), guide.end(), std::back_inserter(unlisted));
    std::set_difference(guide.begin(), guide.end(), set.begin(), set.end(), std::back_inserter(unset));
    EXPECT_TRUE(unlisted.empty()) << "set by the viewer, missing from docs/effects.md: " << Joined(unlisted);
    EXPECT_TRUE(unset.empty()) << "listed in docs/effects.md, never set by the viewer: " << Joined(unset);
}

// The anchors of a Markdown file's headings, as GitHub makes them: lower
// case, blanks to hyphens, other punctuation dropped.
std::set<std::string> Anchors(const std::string& guide) {
    std::set<std::string> anchors;
    std::istringstream lines(ReadSource(guide));
    std::string line;
    bool fenced = false;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced || line.empty() || line[0] != '#') continue;
        const std::size_t text = line.find_first_not_of('#');
        std::string anchor;
        for (std::size_t i = line.find_first_not_of(' ', text); i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
                anchor += static_cast<char>(std::tolower(c));
            else if (c == ' ')
                anchor += '-';
        }
        anchors.insert(anchor);
    }
    return anchors;
}

// "docs/x.md#part" names a heading of docs/x.md.
bool SectionExists(const std::string& reference) {
    const std::size_t hash = reference.find('#');
    const std::string file = reference.substr(0, hash);
    if (ReadSource(file).empty()) return false;
    return hash == std::string::npos || Anchors(file).count(reference.substr(hash + 1)) == 1;
}

// The shot tool's report sends a user to a section of the guides for every
// file that failed and for the message boxes: each of those sections exists.
TEST(SceneFolderGuide, EverySectionTheShotReportNamesExists) {
    using shot::Kind;
    for (Kind kind : {Kind::Settings, Kind::Level, Kind::EffectList, Kind::Mesh, Kind::Texture, Kind::Effect})
        EXPECT_TRUE(SectionExists(shot::GuideSection(kind))) << shot::KindName(kind) << ": " << shot::GuideSection(kind);
    EXPECT_TRUE(SectionExists(shot::kMessagesSection)) << shot::kMessagesSection;
}

// Every link of the guides to one of their own sections, or to each other's,
// leads to a heading.
TEST(SceneFolderGuide, EveryLinkBetweenTheGuidesLeadsToASection) {
    static const std::regex link(R"(\]\(([a-z-]*\.md)?#([^)]+)\))");
    for (const char* guide : {"docs/scene-folder.md", "docs/effects.md"}) {
        const std::string text = ReadSource(guide);
        ASSERT_FALSE(text.empty()) << guide;
        for (std::sregex_iterator m(text.begin(), text.end(), link), none; m != none; ++m) {
            const std::string file = (*m)[1].matched ? "docs/" + (*m)[1].str() : std::string(guide);
            EXPECT_TRUE(SectionExists(file + "#" + (*m)[2].str())) << guide << " links to " << (*m)[0];
        }
    }
}

}  // namespace
