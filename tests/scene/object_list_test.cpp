// Adding, removing and walking the two lists.
#include "scene/object_list.h"

#include "scene/light.h"
#include "scene/static_mesh.h"
#include "support/recording_scene.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ids from the head along next, checking every prev link on the way.
std::vector<int> Ids(MAIN_CGObjectNode* head) {
    std::vector<int> ids;
    MAIN_CGObjectNode* previous = nullptr;
    for (MAIN_CGObjectNode* n = head; n; n = n->next) {
        // Each node's prev must be the node visited just before it, so a broken back link fails
        // here with that node's id.
        EXPECT_EQ(n->prev, previous) << "prev of " << n->id;
        ids.push_back(n->id);
        previous = n;
    }
    return ids;
}

// Each test starts from a sentinel of id 0 with no item, followed by three items with ids 1 to 3
// taken from ++g_objectCount.
class ObjectLists : public ::testing::Test {
protected:
    void SetUp() override {
        // Freeing first drops whatever an earlier test left in the lists.
        FreeSceneLists();
        g_objectList = new MAIN_CGObjectNode{0, nullptr, nullptr, nullptr};
        for (int id = 1; id <= 3; ++id) AddObject(g_objectList, ++g_objectCount, nullptr);
    }
    void TearDown() override { FreeSceneLists(); }

    std::vector<int> Walked(int count) {
        std::vector<int> visits;
        // The callback's second argument is recorded; the sentinel is never visited, so the
        // numbering starts at 1.
        WalkList(g_objectList, count, [&](MAIN_CGObject* o, int i) {
            EXPECT_NE(o, nullptr);
            visits.push_back(i);
        });
        return visits;
    }
};

TEST_F(ObjectLists, AddLinksAtTheEndBehindTheSentinel) {
    EXPECT_EQ(Ids(g_objectList), (std::vector<int>{0, 1, 2, 3}));
    MAIN_CGObjectNode* head = nullptr;
    // With a null head AddObject makes the new node the head and returns it.
    MAIN_CGObjectNode* first = AddObject(head, 7, nullptr);
    EXPECT_EQ(head, first);  // a null head: the new node becomes the head
    EXPECT_EQ(Ids(head), (std::vector<int>{7}));
    EXPECT_EQ(RemoveObject(head, 7), 7);
    // Removing the only node leaves the head null again.
    EXPECT_EQ(head, nullptr);
}

TEST_F(ObjectLists, RemoveByIdKeepsTheLinksBothWays) {
    MAIN_CGObjectNode* none = nullptr;
    // -1 means nothing was removed: an empty list, an unknown id or the sentinel's own id.
    EXPECT_EQ(RemoveObject(none, 1), -1);
    EXPECT_EQ(RemoveObject(g_objectList, 9), -1);
    EXPECT_EQ(RemoveObject(g_objectList, 0), -1);  // the sentinel is not an item
    EXPECT_EQ(Ids(g_objectList), (std::vector<int>{0, 1, 2, 3}));

    // Removing a middle node, then the tail, then the last item leaves only the sentinel, with its
    // links intact at each step.
    EXPECT_EQ(RemoveObject(g_objectList, 2), 2);
    EXPECT_EQ(Ids(g_objectList), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(RemoveObject(g_objectList, 2), -1);
    EXPECT_EQ(RemoveObject(g_objectList, 3), 3);
    EXPECT_EQ(Ids(g_objectList), (std::vector<int>{0, 1}));
    EXPECT_EQ(RemoveObject(g_objectList, 1), 1);
    EXPECT_EQ(Ids(g_objectList), (std::vector<int>{0}));
    EXPECT_EQ(g_objectCount, 3);  // removals never lower the counter
}

TEST_F(ObjectLists, AWalkMakesAtMostCounterVisitsAndStopsAtTheEnd) {
    EXPECT_EQ(Walked(3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Walked(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(Walked(0), (std::vector<int>{}));
    ASSERT_EQ(RemoveObject(g_objectList, 2), 2);
    // A walk stops at whichever comes first, the count or the end of the list; after id 2 is
    // removed the visits are still numbered 1 and 2.
    EXPECT_EQ(Walked(3), (std::vector<int>{1, 2}));
    EXPECT_EQ(Walked(50), (std::vector<int>{1, 2}));
    FreeSceneLists();
    EXPECT_EQ(Walked(3), (std::vector<int>{}));  // no head at all
}

TEST(LightList, RemovingALightReleasesItsMarker) {
    testing_support::StartRecordingDevice();
    // The light list is built the same way, and Create gives its one light the marker mesh1.
    g_lightList = new MAIN_CGLightNode{0, nullptr, nullptr, nullptr};
    AddLight(g_lightList, ++g_lightCount, g_ppDevice);
    g_lightList->next->item->Create();
    recording::Clear();
    EXPECT_EQ(RemoveLight(g_lightList, 1), 1);
    // Removal releases the marker and logs nothing else.
    EXPECT_EQ(recording::CallLog(), (std::vector<std::string>{"mesh1.Release()"})) << recording::LogText();
    EXPECT_EQ(RemoveLight(g_lightList, 1), -1);
    testing_support::StopRecordingDevice();
}

}  // namespace
