// The effect list reader on its own: entries, their inherited keys, the
// prefix rule, the 20-entry bound and the box for a missing file.
#include "scenefile/effect_list.h"

#include "platform/win32/test_host.h"
#include "scenefile/level_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_support::TempFolder;

struct ListCase {
    const char* name;
    std::string text;
    std::vector<std::string> entries;  // "path|technique|type"
};

class EffectList : public ::testing::Test {
protected:
    // SetUp installs the test host so message boxes are recorded rather than shown, and roots its
    // directory at the temp folder. It zeroes the whole ObjectDesc so every string starts empty
    // and effectCount starts at 0. It then names the list by a backslash path relative to that
    // folder.
    void SetUp() override {
        host.Install();
        host.directory = folder.path();
        std::memset(&desc, 0, sizeof desc);
        StringCchCopyA(desc.shader, sizeof desc.shader, "fx\\list.txt");
    }

    // Joins each stored entry as path|technique|type to match ListCase::entries. The loop also
    // stops at kMaxEffectEntries, so a count past the bound cannot read beyond the arrays.
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (int i = 0; i < desc.effectCount && i < kMaxEffectEntries; ++i)
            out.push_back(std::string(desc.effectPaths[i]) + "|" + desc.effectTechniques[i] + "|" + desc.effectTypes[i]);
        return out;
    }

    win32::TestHost host;
    TempFolder folder{true};
    ObjectDesc desc;
};

// A minimal entry with only a path, so its technique and type come from the defaults or from an
// earlier entry.
std::string Entry(const std::string& path) { return "[Effect]\n[path]=" + path + "\n[/Effect]\n"; }

TEST_F(EffectList, ReadsEntriesWithInheritedKeys) {
    // twentyOne holds entries e1.fx to e21.fx. twenty holds what only the first 20 of them should
    // become, each with the default technique and type.
    std::string twentyOne;
    std::vector<std::string> twenty;
    for (int i = 1; i <= 21; ++i) {
        twentyOne += Entry("e" + std::to_string(i) + ".fx");
        if (i <= 20) twenty.push_back("e" + std::to_string(i) + ".fx|standart|Microsoft");
    }
    const ListCase cases[] = {
        {"only a path: the default technique and type", Entry("a.fx"), {"a.fx|standart|Microsoft"}},
        {"keys carry over to the next entry",
         "[Effect]\n[path]=a.fx\n[technique]=T\n[type]=Y\n[/Effect]\n[Effect]\n[/Effect]\n",
         {"a.fx|T|Y", "a.fx|T|Y"}},
        {"a first entry without a path", "[Effect]\n[technique]=T\n[/Effect]\n", {"|T|Microsoft"}},
        {"keys are case-sensitive", "[effect]\n[path]=a.fx\n[/effect]\n", {}},
        {"t sets the type, te the technique, E opens",
         "[E]\n[path]=a.fx\n[t]=Y\n[te]=T\n[/E]\n", {"a.fx|T|Y"}},
        {"an empty key opens an entry and sets its path", "[]\n[]b.fx\n[/Effect]\n", {"b.fx|standart|Microsoft"}},
        {"Effect inside an entry is ignored", "[Effect]\n[path]=a.fx\n[Effect]\n[/Effect]\n", {"a.fx|standart|Microsoft"}},
        {"a closing line between entries is ignored", "[/Effect]\n" + Entry("a.fx"), {"a.fx|standart|Microsoft"}},
        {"path outside an entry does nothing", "[path]=x.fx\n[Effect]\n[/Effect]\n", {"|standart|Microsoft"}},
        {"an entry never closed adds nothing", "[Effect]\n[path]=a.fx\n", {}},
        {"CR LF lines and Ctrl-Z ends the file", "[Effect]\r\n[path]=a.fx\r\n[/Effect]\r\n\x1a" + Entry("b.fx"),
         {"a.fx|standart|Microsoft"}},
        {"a trailing blank stays in the value", "[Effect]\n[path]=a.fx \n[/Effect]\n", {"a.fx |standart|Microsoft"}},
        {"an overlong value is cut to 51 characters", Entry(std::string(300, 'p')),
         {std::string(51, 'p') + "|standart|Microsoft"}},
        {"past 254 characters a line splits; a tail piece is a line of its own",
         "[Effect]\n[path]=" + std::string(247, 'p') + "[technique]=T\n[/Effect]\n",
         {std::string(51, 'p') + "|T|Microsoft"}},
        {"entries past the 20th are ignored", twentyOne, twenty},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("fx/list.txt", c.text);
        ForgetEffectLists();  // each case is a level of its own: lists are kept for one level
        // The count is reset by hand because the fixture's desc is shared by every row. A
        // successful read returns 1.
        desc.effectCount = 0;
        EXPECT_EQ(LoadEffectList(desc), 1);
        EXPECT_EQ(Entries(), c.entries);
        EXPECT_LE(desc.effectCount, kMaxEffectEntries);
    }
    // None of the rows, malformed ones included, may raise a box; only a missing file does.
    EXPECT_TRUE(host.boxes.empty());
}

// On a missing file the reader returns IDOK and raises one warning box. It leaves desc as it was:
// the count stays 0 and entry 0 keeps the text set before the call.
TEST_F(EffectList, AMissingFileShowsAWarningAndStoresNothing) {
    desc.effectCount = 0;
    // Preset text in slot 0 shows that a failed read does not clear the entry strings.
    StringCchCopyA(desc.effectPaths[0], kDescTextSize, "kept.fx");
    EXPECT_EQ(LoadEffectList(desc), IDOK);
    ASSERT_EQ(host.boxes.size(), 1u);
    // The box text is the list name exactly as stored in desc.shader, with its backslash, not the
    // full path in the temp folder.
    EXPECT_EQ(host.boxes[0].text, "fx\\list.txt");
    EXPECT_EQ(host.boxes[0].caption, "ERROR");
    EXPECT_EQ(host.boxes[0].type, MB_ICONWARNING);
    EXPECT_EQ(desc.effectCount, 0);
    EXPECT_STREQ(desc.effectPaths[0], "kept.fx");
}

}  // namespace
