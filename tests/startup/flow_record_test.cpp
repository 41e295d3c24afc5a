// The start-up flow events: what each channel sends to the host activity, and each event once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/QelChannelManager.h"
#include "startup/QelLaunchFlowRecord.h"
#include "support/host_fixture.h"

namespace {

using Base::StartUp::FlowEvent;
using Base::StartUp::QelChannelManager;
using Base::StartUp::QelLaunchFlowRecord;
using Strings = std::vector<std::string>;

class FlowRecordTest : public HostTest {
 protected:
  // "method:text" of every report sent, in order.
  Strings Sent() {
    // Collects the calls to the two reporting methods that have one argument, writing "Null" where
    // that argument holds no string. Clearing the calls afterwards makes the next use return just
    // what was sent since.
    Strings out;
    for (const auto& r : host().android->calls())
      if ((r.member == "reportData" || r.member == "doRecordUeserInfo") && r.args.size() == 1)
        out.push_back(r.member + ":" + r.args[0].asString().value_or("Null"));
    host().android->ClearCalls();
    return out;
  }
};

// One channel sends three named fields, left empty for events it has no entry for. Another sends
// the event's own name, except for UpdateRes, which becomes a bare type "1". The channel without
// an SDK sends nothing.
TEST_F(FlowRecordTest, ReportsPerChannel) {
  const std::string kEmpty = R"(reportData:{"eid":"", "phylum":"", "clsid":""})";
  auto Vesk = [](const char* name) { return std::string(R"(doRecordUeserInfo:{"type":"100", "evtName":")") + name + "\"}"; };
  struct Case {
    const char* channel;
    FlowEvent evt;
    Strings sent;
  };
  // UpdateResEnd on "tarnel" expands into three reports, phylum 13, 14 and 15. The lists are
  // compared in order, so swapping them fails the row.
  const Case cases[] = {
      {"tarnel", FlowEvent::Launch, {kEmpty}},
      {"tarnel", FlowEvent::CheckAppUpdate, {R"(reportData:{"eid":"version_check", "phylum":"10", "clsid":""})"}},
      {"tarnel", FlowEvent::CheckResUpdateResult, {R"(reportData:{"eid":"version_check_result", "phylum":"11", "clsid":"ok"})"}},
      {"tarnel", FlowEvent::UpdateRes, {R"(reportData:{"eid":"hotupdate", "phylum":"12", "clsid":""})"}},
      {"tarnel", FlowEvent::UpdateResEnd,
       {R"(reportData:{"eid":"hotupdate_result", "phylum":"13", "clsid":"ok"})",
        R"(reportData:{"eid":"game_init", "phylum":"14", "clsid":""})",
        R"(reportData:{"eid":"game_init_result", "phylum":"15", "clsid":"ok"})"}},
      {"tarnel", FlowEvent::UpdateAppEnd, {kEmpty}},
      {"vesksdk_android", FlowEvent::Launch, {Vesk("Launch")}},
      {"vesksdk_android", FlowEvent::CheckAppUpdateResult, {Vesk("CheckAppUpdateResult")}},
      {"vesksdk_android", FlowEvent::UpdateRes, {R"(doRecordUeserInfo:{"type":"1"})"}},
      {"vesksdk_android", FlowEvent::UpdateResEnd, {Vesk("UpdateResEnd")}},
      {"nosdk", FlowEvent::Launch, {}},
      {"nosdk", FlowEvent::UpdateResEnd, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.channel) + " " + std::to_string(static_cast<int>(c.evt)));
    QelChannelManager::curChannelName = c.channel;
    // An event already in this list is not sent again. Launch appears in several rows, so without
    // the clearing the later ones would send nothing.
    QelLaunchFlowRecord::didEvtList().clear();
    // The second argument appears in none of the expected reports.
    QelLaunchFlowRecord::DoEvent(c.evt, "ignored");
    EXPECT_EQ(Sent(), c.sent);
  }
}

// Three events go in and two reports come out, because the repeated CheckAppUpdate is dropped even
// with another event in between. The list keeps the order of first occurrence.
TEST_F(FlowRecordTest, AnEventIsSentOncePerProcess) {
  QelChannelManager::curChannelName = "tarnel";
  QelLaunchFlowRecord::DoEvent(FlowEvent::CheckAppUpdate);
  QelLaunchFlowRecord::DoEvent(FlowEvent::CheckResUpdate);
  QelLaunchFlowRecord::DoEvent(FlowEvent::CheckAppUpdate);
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_EQ(QelLaunchFlowRecord::didEvtList(), (std::vector<FlowEvent>{FlowEvent::CheckAppUpdate, FlowEvent::CheckResUpdate}));
}

}  // namespace
