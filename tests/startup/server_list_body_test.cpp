/*
 * Checks the parser of the server list and the functions that work on its result: lookup by id,
 * filtering by state and language, weighted random choice and the zeroing of weights. Parser cases
 * start from JSON text, while the others build their groups with Groups(), so they do not depend
 * on parsing. Random choices draw from a device generator with a fixed seed and are judged by
 * tallies over hundreds of draws, not by single results.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "startup/ServerListBody.h"
#include "support/host_fixture.h"

using namespace Base::StartUp;

namespace {

TEST(ServerListBody, ReadsEveryKeyByTheIntegerRule) {
  // Integers may come as numbers or as text with spaces and a sign: " +7 " reads 7 and " -9 "
  // reads -9. Values such as 1.5, "x", true or "2147483648" (one above the 32-bit maximum) read 0
  // instead of failing the parse.
  const std::string text = R"({"closeDesc":"back at 5",
    "servers":[{"groupId":" +7 ","groupName":"East","language":"chinese","servers":[
        {"id":"12","ip":"10.0.0.1","port":9001,"name":"Dawn","random":"-3","state":2,"isShow":1},
        {"id":1.5,"ip":3,"port":"x","name":null,"random":true,"state":"2147483648"}]},
      {"groupName":"West"}],
    "gates":[{"id":4,"ip":"10.1.1.1","port":"80","random":2,"groups":[7,"8"," -9 ",{}]}]})";
  const ServerListBody body = ServerListBody::Parse(text);
  EXPECT_EQ(body.CloseDesc, "back at 5");
  ASSERT_EQ(body.ServerGroups.size(), 2u);
  const auto& east = *body.ServerGroups[0];
  EXPECT_EQ(east.id, 7);
  EXPECT_EQ(east.name, "East");
  EXPECT_EQ(east.language, "chinese");
  ASSERT_EQ(east.servers.size(), 2u);
  const auto& dawn = *east.servers[0];
  EXPECT_EQ(dawn.id, 12);
  EXPECT_EQ(dawn.ip, "10.0.0.1");
  EXPECT_EQ(dawn.port, 9001);
  EXPECT_EQ(dawn.name, "Dawn");
  EXPECT_EQ(dawn.random, -3);
  EXPECT_EQ(dawn.state, 2);
  EXPECT_EQ(dawn.isShow, 1);
  // Copied from the enclosing group after its text " +7 " was read; the server object has no such
  // key.
  EXPECT_EQ(dawn.groupId, 7);
  const auto& odd = *east.servers[1];  // no decimal 32-bit integer reads 0; texts as written
  EXPECT_EQ(odd.id, 0);
  EXPECT_EQ(odd.ip, "3");
  EXPECT_EQ(odd.port, 0);
  EXPECT_EQ(odd.name, "null");
  EXPECT_EQ(odd.random, 0);
  EXPECT_EQ(odd.state, 0);
  EXPECT_EQ(odd.isShow, 0);
  EXPECT_EQ(odd.groupId, 7);
  const auto& west = *body.ServerGroups[1];
  EXPECT_EQ(west.id, 0);
  EXPECT_EQ(west.language, "");
  EXPECT_TRUE(west.servers.empty());
  ASSERT_EQ(body.ServerGates.size(), 1u);
  const auto& gate = body.ServerGates[0];
  EXPECT_EQ(gate.id, 4);
  EXPECT_EQ(gate.ip, "10.1.1.1");
  EXPECT_EQ(gate.port, 80);
  EXPECT_EQ(gate.random, 2);
  // The object in fourth place is not dropped but reads 0, so the list keeps its length.
  EXPECT_EQ(gate.groups, (std::vector<std::int32_t>{7, 8, -9, 0}));
}

TEST(ServerListBody, MissingKeysReadEmpty) {
  const ServerListBody body = ServerListBody::Parse("{}");
  EXPECT_FALSE(body.CloseDesc.has_value());
  EXPECT_TRUE(body.ServerGroups.empty());
  EXPECT_TRUE(body.ServerGates.empty());
  // An absent closing text and an empty one stay distinguishable: the first has no value, the
  // second holds "".
  EXPECT_EQ(ServerListBody::Parse(R"({"closeDesc":""})").CloseDesc, "");
}

TEST(ServerListBody, AnotherShapeFailsWhole) {
  // A key may be absent, but when present it must have the right shape at each level. One bad
  // entry rejects the whole text: in the eighth case a valid server stands before the `[]`, and
  // still no partial result is returned.
  for (const char* text : {
           "", "[]", "\"text\"", "{\"servers\":", "{\"servers\":{}}", "{\"servers\":[1]}",
           "{\"servers\":[{\"servers\":{}}]}", "{\"servers\":[{\"servers\":[{\"id\":1}, []]}]}",
           "{\"gates\":\"x\"}", "{\"gates\":[3]}", "{\"gates\":[{\"groups\":5}]}"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ServerListBody::Parse(text), ServerListFormatException);
  }
}

// Builds groups from (language, [(id, state, random, isShow)]).
struct S {
  int id, state, random, isShow;
};
// Group ids count up from 100 in the order of the layout, and each server receives its group's id.
// Names and addresses stay at their defaults, since none of the functions tested with these groups
// is checked for them.
ServerGroupList Groups(const std::vector<std::pair<std::string, std::vector<S>>>& layout) {
  ServerGroupList groups;
  int gid = 100;
  for (const auto& [language, servers] : layout) {
    auto g = std::make_shared<ServerListGroup>();
    g->id = gid++;
    g->language = language;
    for (const auto& s : servers) {
      auto server = std::make_shared<ServerListServer>();
      server->id = s.id;
      server->state = s.state;
      server->random = s.random;
      server->isShow = s.isShow;
      server->groupId = g->id;
      g->servers.push_back(server);
    }
    groups.push_back(g);
  }
  return groups;
}

// Plain integers, because the state of a server is stored as one and is compared here without
// casts.
constexpr int kHide = 0, kFluency = 2, kMaintain = 3, kBusy = 4;

class RandomChoiceTest : public HostTest {
 protected:
  host::HeadlessHost::Options Options() override {
    auto o = HostTest::Options();
    // A fixed seed makes the tallies repeat from run to run, so a tolerance that holds once does
    // not fail now and then.
    o.device.randomSeed = 20261226;
    return o;
  }
  // How often each id is chosen in `draws` choices; id -1 counts "none".
  std::map<int, int> Tally(const ServerGroupList& groups, const std::string& language, int draws = 400) {
    std::map<int, int> seen;
    for (int i = 0; i < draws; ++i) {
      // The choice is a shared pointer that may be null when no server qualifies; the tally files
      // that case under -1, an id no row uses.
      auto s = ChooseRandomServer(groups, language, DeviceRandom());
      ++seen[s ? s->id : -1];
    }
    return seen;
  }
};

TEST_F(RandomChoiceTest, Table) {
  struct Case {
    const char* name;
    ServerGroupList groups;
    std::string language;
    std::vector<int> chosen;  // exactly these ids come up, each at least once
  };
  // With 400 draws even three equally likely ids all turn up: the chance of missing one is about 3
  // * (2/3)^400. In the row with three INT_MAX weights the sum is 6,442,450,941, which a 32-bit
  // total could not hold.
  const std::vector<Case> cases = {
      {"weights 0, 0, 5", Groups({{"", {{1, kFluency, 0, 1}, {2, kFluency, 0, 1}, {3, kFluency, 5, 1}}}}), "chinese", {3}},
      {"all 0: uniform by index", Groups({{"", {{1, kFluency, 0, 1}, {2, kBusy, 0, 1}, {3, kMaintain, 0, 1}}}}), "chinese", {1, 2, 3}},
      {"a negative weight counts 0", Groups({{"", {{1, kFluency, -5, 1}, {2, kFluency, 3, 1}}}}), "chinese", {2}},
      {"Hide never, even weighted", Groups({{"", {{1, kHide, 100, 1}, {2, kFluency, 1, 1}}}}), "chinese", {2}},
      {"isShow 0 may be chosen", Groups({{"", {{1, kFluency, 5, 0}}}}), "chinese", {1}},
      {"no group of the language: every group", Groups({{"english", {{1, kFluency, 1, 1}}}, {"thai", {{2, kFluency, 1, 1}}}}), "chinese", {1, 2}},
      {"an empty language serves all", Groups({{"english", {{1, kFluency, 5, 1}}}, {"", {{2, kFluency, 5, 1}}}}), "chinese", {2}},
      {"the current language only", Groups({{"chinese", {{1, kFluency, 5, 1}}}, {"english", {{2, kFluency, 5, 1}}}}), "chinese", {1}},
      {"weights summed in 64 bits", Groups({{"", {{1, kFluency, INT_MAX, 1}, {2, kFluency, INT_MAX, 1}, {3, kFluency, INT_MAX, 1}}}}), "chinese", {1, 2, 3}},
      {"every server hidden: none", Groups({{"", {{1, kHide, 5, 1}}}}), "chinese", {-1}},
      {"no servers: none", Groups({}), "chinese", {-1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = Tally(c.groups, c.language);
    // The map yields its keys in ascending order, so `chosen` has to be written in ascending order
    // too.
    std::vector<int> ids;
    for (const auto& [id, n] : seen) ids.push_back(id);
    EXPECT_EQ(ids, c.chosen);
  }
}

TEST_F(RandomChoiceTest, WeightsSetTheOdds) {
  const auto groups = Groups({{"", {{1, kFluency, 1, 1}, {2, kFluency, 0, 1}, {3, kFluency, 3, 1}}}});
  // The weights 1, 0 and 3 add up to 4, so server 3 should win 3/4 of the draws. Over 4000 draws
  // the standard deviation of that share is about 0.007, which makes the tolerance of 0.04 almost
  // six deviations wide.
  const auto seen = Tally(groups, "", 4000);
  EXPECT_EQ(seen.count(2), 0u);
  EXPECT_NEAR(seen.at(3) / 4000.0, 0.75, 0.04);
}

TEST(ServerListLookups, TypeServersAndFinds) {
  const auto groups = Groups({{"chinese", {{1, kFluency, 1, 1}, {2, kFluency, 1, 0}, {3, kBusy, 1, 1}}},
                              {"english", {{4, kFluency, 1, 1}}},
                              {"", {{5, kFluency, 1, 1}, {1, kBusy, 1, 1}}}});
  auto ids = [](const std::vector<std::shared_ptr<ServerListServer>>& list) {
    std::vector<int> out;
    for (const auto& s : list) out.push_back(s->id);
    return out;
  };
  struct Case {
    ServerState state;
    std::string language;
    std::vector<int> ids;
  };
  // Fluency in Chinese gives 1 and 5: server 2 is left out by isShow 0, and the group without a
  // language counts for every language. Thai has no group of its own and gets just that shared
  // group, whereas the random choice falls back on all groups if none fits.
  for (const auto& c : std::vector<Case>{{ServerState::Fluency, "chinese", {1, 5}},
                                         {ServerState::Busy, "chinese", {3, 1}},
                                         {ServerState::Fluency, "thai", {5}},  // no second walk
                                         {ServerState::Maintain, "chinese", {}}}) {
    EXPECT_EQ(ids(TypeServers(groups, c.state, c.language)), c.ids);
  }
  EXPECT_EQ(FindServer(groups, 1), groups[0]->servers[0]);  // the first of that id
  EXPECT_EQ(FindServerGroup(groups, 1), groups[0]);
  EXPECT_EQ(FindServerGroup(groups, 5), groups[2]);
  EXPECT_EQ(FindServer(groups, 9), nullptr);
  EXPECT_EQ(FindServerGroup(groups, 9), nullptr);
}

TEST(ServerListLookups, SetWeightsTo0) {
  struct Case {
    int state, change2State, state2;
  };
  // A new state of 4 is taken by a fluent server but not by one in maintenance or hidden; -1
  // changes weights alone, while 0 is a real state and hides the server.
  for (const auto& c : std::vector<Case>{{kMaintain, 4, kMaintain}, {kFluency, 4, kBusy}, {kHide, 4, kHide},
                                         {kFluency, -1, kFluency}, {kFluency, 0, kHide}}) {
    // Packs the row into one number for the failure message: state 2 with new state 4 traces as
    // 204, and with -1 as 199.
    SCOPED_TRACE(c.state * 100 + c.change2State);
    const auto groups = Groups({{"", {{7, c.state, 9, 1}, {8, c.state, 9, 1}}}, {"", {{7, c.state, 9, 1}}}});
    SetWeightsTo0(groups, {7}, c.change2State);
    // Id 7 exists in both groups and both copies must change, unlike FindServer, which stops at
    // the first match.
    for (const auto& s : {groups[0]->servers[0], groups[1]->servers[0]}) {
      EXPECT_EQ(s->random, 0);
      EXPECT_EQ(s->state, c.state2);
    }
    EXPECT_EQ(groups[0]->servers[1]->random, 9);
    EXPECT_EQ(groups[0]->servers[1]->state, c.state);
  }
}

}  // namespace
