// The engine's routine pass: the order of steps while routines start and stop around them, gates read at
// each resumption, and every kind of wait after a frame wait.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/trace_fixture.h"

using platform::Routine;
using platform::RoutineId;

namespace {

using Lines = std::vector<std::string>;

void Trace(std::string s) { TraceHostTest::Trace(std::move(s)); }
std::string At(const std::string& tag) { return tag + "@" + std::to_string(platform::engine().frameCount()); }

// Traces its tag, then runs `each`, once a frame.
Routine Ticks(std::string tag, std::function<void()> each = {}) {
  for (;;) {
    Trace(At(tag));
    if (each) each();
    co_yield platform::NextFrame{};
  }
}

struct CountingGate : platform::RoutineGate {
  int ended = 0;
  void Ended() override { ++ended; }
};

class RoutinePassTest : public TraceHostTest {
 protected:
  void SetUp() override {
    TraceHostTest::SetUp();
    owner = platform::engine().CreateGameObject("owner").AddComponent<platform::Component>();
  }
  RoutineId Start(Routine r, std::shared_ptr<platform::RoutineGate> gate = nullptr) {
    return platform::engine().StartRoutine(*owner, std::move(r), std::move(gate));
  }
  platform::IEngine& engine() { return platform::engine(); }
  Lines Only(const std::string& tag) const {
    Lines out;
    for (const auto& line : trace)
      if (line.starts_with(tag + "@")) out.push_back(line);
    return out;
  }

  platform::Component* owner = nullptr;
};

TEST_F(RoutinePassTest, StopsOutsideAFrameFindTheirRoutinesAfterOthersWent) {
  std::vector<RoutineId> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(Start(Ticks("r" + std::to_string(i))));
  engine().StopRoutine(ids[1]);  // outside a frame: its place is taken at once by those behind it
  engine().StopRoutine(ids[3]);
  trace.clear();
  frame();
  EXPECT_EQ(trace, (Lines{"r0@1", "r2@1", "r4@1"}));
  EXPECT_EQ(host().engine.liveRoutineCount(), 3u);
  engine().StopRoutine(ids[4]);
  trace.clear();
  frame();
  EXPECT_EQ(trace, (Lines{"r0@2", "r2@2"}));
}

TEST_F(RoutinePassTest, RoutinesStartedAndStoppedDuringAStepTakeEffectInOrder) {
  // At frame 1 the first routine stops the third and starts enough routines to move the whole list; each
  // new one takes its first step inside the call and its next at frame 2, after those started before it.
  RoutineId third = 0;
  Start(Ticks("a", [&] {
    if (engine().frameCount() != 1) return;
    engine().StopRoutine(third);
    for (int i = 0; i < 100; ++i) Start(Ticks("n"));
  }));
  Start(Ticks("b"));
  third = Start(Ticks("c"));
  trace.clear();
  frame();
  Lines expected{"a@1"};
  expected.insert(expected.end(), 100, "n@1");
  expected.push_back("b@1");
  EXPECT_EQ(trace, expected);
  trace.clear();
  frame();
  expected = {"a@2", "b@2"};
  expected.insert(expected.end(), 100, "n@2");
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(host().engine.liveRoutineCount(), 102u);
}

TEST_F(RoutinePassTest, AFrameRunFromInsideAStepLeavesTheOuterPassWhole) {
  // The second routine stops the first and runs a frame: the inner frame steps the one behind it, and the
  // outer pass then finds that one done for this frame. The stopped one goes once both passes are over.
  RoutineId first = 0;
  bool ran = false;
  first = Start(Ticks("a"));
  Start(Ticks("b", [&] {
    if (engine().frameCount() != 1 || ran) return;
    ran = true;
    engine().StopRoutine(first);
    host().runFrame(1.0 / 60);
  }));
  Start(Ticks("c"));
  trace.clear();
  frame();
  EXPECT_EQ(trace, (Lines{"a@1", "b@1", "c@2"}));
  trace.clear();
  frame();
  EXPECT_EQ(trace, (Lines{"b@3", "c@3"}));
  EXPECT_EQ(host().engine.liveRoutineCount(), 2u);
}

TEST_F(RoutinePassTest, AGateClosedAroundAFrameWaitIsSeenAtTheNextResumption) {
  // A routine waiting for the next frame has its gate paused or stopped at frame 1: before the frame, by a
  // routine stepped before it, or by itself in its own step (then seen at frame 2). A pause is lifted
  // before frame 3.
  enum class By { Before, Earlier, Itself };
  struct Case {
    const char* what;
    By by;
    bool stop;
    Lines steps;              // of the gated routine, frames 1 to 3
    std::vector<int> ended;  // after frames 1, 2 and 3
  };
  const Case cases[] = {
      {"paused before the frame", By::Before, false, {"g@3"}, {0, 0, 0}},
      {"paused by an earlier routine", By::Earlier, false, {"g@3"}, {0, 0, 0}},
      {"paused by itself", By::Itself, false, {"g@1", "g@3"}, {0, 0, 0}},
      {"stopped before the frame", By::Before, true, {}, {1, 1, 1}},
      {"stopped by an earlier routine", By::Earlier, true, {}, {1, 1, 1}},
      {"stopped by itself", By::Itself, true, {"g@1"}, {0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    trace.clear();
    auto gate = std::make_shared<CountingGate>();
    const auto close = [&c, &gate] {
      if (c.stop)
        gate->Running = false;
      else
        gate->Paused = true;
    };
    Start(Ticks("e", [&] {
      if (c.by == By::Earlier && engine().frameCount() == 1) close();
    }));
    Start(Ticks("g",
                [&] {
                  if (c.by == By::Itself && engine().frameCount() == 1) close();
                }),
          gate);
    trace.clear();
    std::vector<int> ended;
    for (int f = 1; f <= 3; ++f) {
      if (f == 1 && c.by == By::Before) close();
      if (f == 3) gate->Paused = false;
      frame();
      ended.push_back(gate->ended);
    }
    EXPECT_EQ(Only("g"), c.steps);
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(host().engine.liveRoutineCount(), c.stop ? 1u : 2u);
  }
}

struct Op : platform::AsyncOperation {
  bool done = false;
  bool isDone() const override { return done; }
};

Routine Inner() {
  Trace(At("inner"));
  co_yield platform::NextFrame{};
  Trace(At("inner end"));
}

// Each kind of wait, each right after a frame wait.
Routine EveryWait(std::shared_ptr<Op> op) {
  co_yield platform::NextFrame{};
  Trace(At("1"));
  co_yield platform::WaitForSeconds{0.05f};
  Trace(At("seconds"));
  co_yield platform::NextFrame{};
  Trace(At("2"));
  co_yield std::move(op);
  Trace(At("operation"));
  co_yield platform::NextFrame{};
  Trace(At("3"));
  co_yield platform::WaitForEndOfFrame{};
  Trace(At("end of frame"));
  co_yield platform::NextFrame{};
  Trace(At("4"));
  co_yield Inner();
  Trace(At("after inner"));
  co_yield platform::NextFrame{};
  Trace(At("5"));
}

TEST_F(RoutinePassTest, EveryKindOfWaitFollowsAFrameWait) {
  auto op = std::make_shared<Op>();
  auto gate = std::make_shared<CountingGate>();
  Start(EveryWait(op), gate);
  frames(7);  // the op is still pending at frame 7
  EXPECT_EQ(trace, (Lines{"1@1", "seconds@4", "2@5"}));
  op->done = true;
  frames(2);
  EXPECT_EQ(op.use_count(), 1);  // nothing holds the operation once it was waited for
  frames(4);
  EXPECT_EQ(trace, (Lines{"1@1", "seconds@4", "2@5", "operation@8", "3@9", "end of frame@9", "4@10", "inner@10",
                          "inner end@11", "after inner@11", "5@12"}));
  EXPECT_EQ(gate->ended, 1);
  EXPECT_EQ(host().engine.liveRoutineCount(), 0u);
}

// Waits for each operation in turn; only the routine holds them.
Routine OneAfterAnother(std::vector<std::shared_ptr<Op>> ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    co_yield std::move(ops[i]);
    Trace(At("op" + std::to_string(i)));
  }
}

TEST_F(RoutinePassTest, AnOperationWaitIsOnTheOperationYieldedLast) {
  // The routine's own reference is what keeps a waited operation alive; the wait reads it from there.
  struct Case {
    const char* name;
    bool secondDoneEarly;  // the second operation is done before the first
  };
  for (const Case c : {Case{"in order", false}, Case{"second done first", true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    trace.clear();
    std::vector<std::shared_ptr<Op>> ops{std::make_shared<Op>(), std::make_shared<Op>(), std::make_shared<Op>()};
    std::vector<std::weak_ptr<Op>> seen(ops.begin(), ops.end());
    Start(OneAfterAnother(std::move(ops)), std::make_shared<CountingGate>());
    if (c.secondDoneEarly) seen[1].lock()->done = true;
    frames(3);
    EXPECT_TRUE(trace.empty());
    EXPECT_FALSE(seen[0].expired());  // held while waited for
    seen[0].lock()->done = true;
    frame();
    EXPECT_EQ(trace, (Lines{"op0@4"}));
    EXPECT_TRUE(seen[0].expired());
    if (!c.secondDoneEarly) {
      frames(2);
      EXPECT_EQ(trace, (Lines{"op0@4"}));  // still waiting for the second
      seen[1].lock()->done = true;
    }
    frame();
    const int second = c.secondDoneEarly ? 5 : 7;
    EXPECT_EQ(trace, (Lines{"op0@4", "op1@" + std::to_string(second)}));
    frames(2);
    EXPECT_EQ(trace.size(), 2u);  // the third is not done
    seen[2].lock()->done = true;
    frame();
    EXPECT_EQ(trace.back(), "op2@" + std::to_string(second + 3));
    EXPECT_EQ(host().engine.liveRoutineCount(), 0u);
  }
}

TEST_F(RoutinePassTest, AGatePausedOrClosedAroundAnOperationWaitIsSeenWhenItIsDone) {
  enum class To { Pause, Close, Throw };
  struct Case {
    const char* name;
    To to;
    Lines trace;
    int ended;
  };
  const Case cases[] = {
      {"paused", To::Pause, {"op0@5", "op1@6"}, 1},  // resumed once the pause is lifted, at frame 5
      {"closed", To::Close, {}, 1},
      {"threw", To::Throw, {"threw@2"}, 1},  // logged, held a frame, then ended
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    trace.clear();
    auto op = std::make_shared<Op>();
    auto done = std::make_shared<Op>();
    done->done = true;
    auto gate = std::make_shared<CountingGate>();
    if (c.to == To::Throw) {
      Start(
          [](std::shared_ptr<Op> o) -> Routine {
            co_yield std::move(o);
            Trace(At("threw"));
            throw std::runtime_error("after the wait");
          }(op),
          gate);
    } else {
      Start(OneAfterAnother({op, done}), gate);
    }
    frame();
    if (c.to == To::Pause) gate->Paused = true;
    if (c.to == To::Close) gate->Running = false;
    op->done = true;
    frames(2);  // frames 2 and 3
    if (c.to == To::Pause) {
      EXPECT_TRUE(trace.empty());
      frame();
      gate->Paused = false;
    }
    frames(3);
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(gate->ended, c.ended);
    EXPECT_EQ(log().Count(platform::LogType::Error, "after the wait"), c.to == To::Throw ? 1 : 0);
    EXPECT_EQ(host().engine.liveRoutineCount(), 0u);
  }
}

Routine ThrowsAfterAFrame() {
  co_yield platform::NextFrame{};
  Trace(At("threw"));
  throw std::runtime_error("step broke");
}

TEST_F(RoutinePassTest, AStepThrowingAfterAFrameWaitIsContained) {
  // Without a gate the routine ends at once; with one its frame wait is waited once more, then it ends.
  for (const bool gated : {false, true}) {
    SCOPED_TRACE(gated ? "gated" : "no gate");
    TearDown();
    SetUp();
    trace.clear();
    auto gate = std::make_shared<CountingGate>();
    Start(ThrowsAfterAFrame(), gated ? gate : nullptr);
    Start(Ticks("next"));
    frame();
    EXPECT_EQ(trace, (Lines{"next@0", "threw@1", "next@1"}));
    EXPECT_EQ(log().Count(gated ? platform::LogType::Error : platform::LogType::Exception, "step broke"), 1);
    EXPECT_EQ(host().engine.liveRoutineCount(), gated ? 2u : 1u);
    frame();
    EXPECT_EQ(gate->ended, gated ? 1 : 0);
    EXPECT_EQ(host().engine.liveRoutineCount(), 1u);
  }
}

}  // namespace
