/*
 * Exercises the static logger and its on-screen console through a headless host. Mouse, touch and
 * button input is queued and then consumed by stepping frames; the outcome is read from the
 * console's lines, the platform log and the last drawn GUI pass. Messages travel both ways: the
 * logger can write to the platform log, and a hook brings platform messages back to the logger, so
 * many checks count that a line arrives exactly once. The console starts hidden and appears after
 * a stroke through a set sequence of screen quadrants, after which its window can be opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/QelDebuger.h"
#include "support/host_fixture.h"

using Base::QelDebuger;
using host::RecordingGui;
using platform::LogType;
using platform::Vector2;

namespace {

// Screen 1280 x 720: quadrant centres.
constexpr Vector2 kQ1{1000, 600}, kQ2{100, 600}, kQ3{100, 100}, kQ4{1000, 100};

// The helpers build on each other: Start makes the console, Reveal needs it to exist, and Open
// needs it revealed, because the Open button is drawn only while the console is shown.
class DebugerTest : public HostTest {
 protected:
  // Start-up as the launcher does it: enable, then hook the platform log.
  void Start(bool debugOn) {
    // The preference is in place before Enabled, so debug logging is on from the start of the run.
    if (debugOn) platform::preferences().SetInt("Debuger_doDebug", 1);
    QelDebuger::Enabled(true);
    platform::log().AddMessageHook(platform::LogHook::Function(&QelDebuger::OnSystemLog));
  }
  // One stroke of the primary mouse button through the given positions, then its release.
  void Stroke(const std::vector<Vector2>& points) {
    // Each queued mouse state is used up by one frame, hence one frame per point and one more for
    // the release. The release repeats the last position, so it brings in no new quadrant. The
    // list must not be empty, because back() is called on it.
    for (auto p : points) host().input.QueueMouse(p, true);
    host().input.QueueMouse(points.back(), false);
    frames(static_cast<int>(points.size()) + 1);
  }
  std::vector<Vector2> RevealStroke() {
    std::vector<Vector2> s;
    // Gives 3,1,3 and so on, 19 codes that begin and end with 3, the length of the default
    // sequence. The quadrants have to alternate because staying in one adds a single code.
    for (int i = 0; i < 19; ++i) s.push_back(i % 2 ? kQ1 : kQ3);
    return s;
  }
  void Reveal() {
    Stroke(RevealStroke());
    // A fatal assertion leaves only this helper; the calling test records the failure but carries
    // on.
    ASSERT_TRUE(QelDebuger::logToGUI());
  }
  void Open() {
    // The first frame takes the click and the second draws a pass with the window open, which is
    // the pass that the label checks read.
    host().gui.QueueClick("Open");
    frame();
    frame();
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& c : host().gui.lastPass())
      if (c.kind == RecordingGui::Kind::Label) out.push_back(c.text);
    return out;
  }
  using Lines = std::vector<std::string>;
};

TEST_F(DebugerTest, ValuesAreJoinedWithCommas) {
  Start(true);
  struct Case {
    std::string got, want;
  };
  // Null pointers and empty optionals are written as Null, booleans with a capital letter, and a
  // float in its short form, 0.1 and not the longer digits it has as a double. No values at all
  // give an empty text.
  const Case cases[] = {
      {Base::JoinLogValues("a", nullptr, 3), "a,Null,3"},
      {Base::JoinLogValues(), ""},
      {Base::JoinLogValues(true, 1.5, 'c', std::string("s")), "True,1.5,c,s"},
      {Base::JoinLogValues(static_cast<const char*>(nullptr)), "Null"},
      {Base::JoinLogValues(std::optional<int>(), 0.1f), "Null,0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  QelDebuger::Log("a", nullptr, 3);
  QelDebuger::Log();
  // A call without values still records a line, an empty one.
  EXPECT_EQ(QelDebuger::ConsoleLines(), (Lines{"a,Null,3", ""}));
}

TEST_F(DebugerTest, RepeatsOfTheNewestLineAreDropped) {
  Start(true);
  QelDebuger::Log("a");
  QelDebuger::Log("a");
  EXPECT_EQ(QelDebuger::ConsoleLines(), (Lines{"a"}));
  QelDebuger::Log("b");
  // The comparison looks only at the newest line and is case-sensitive: "a" is recorded again
  // because "b" came between, and "A" differs from the "a" before it.
  QelDebuger::Wrn("a");
  QelDebuger::Err("A");
  EXPECT_EQ(QelDebuger::ConsoleLines(), (Lines{"a", "b", "a", "A"}));
}

TEST_F(DebugerTest, WithDebugOffOnlyErrorsReachThePlatformLogOnce) {
  Start(false);
  QelDebuger::Log("quiet");
  QelDebuger::Wrn("quiet");
  QelDebuger::Err("x");
  // Err writes to the platform log, and the hook then passes that same message back to the logger.
  // Writing it out again there would make the count 2.
  EXPECT_EQ(log().Count(LogType::Error, "x"), 1);  // the hook does not write it again
  EXPECT_EQ(log().Count(LogType::Log, "quiet") + log().Count(LogType::Warning, "quiet"), 0);
  EXPECT_TRUE(QelDebuger::ConsoleLines().empty());
  // An engine error is not written back to the platform log.
  platform::log().Write(LogType::Error, "engine error");
  EXPECT_EQ(log().Count(LogType::Error, "engine error"), 1);
}

TEST_F(DebugerTest, WithDebugOnEngineMessagesReachTheConsoleWithoutEcho) {
  Start(true);
  EXPECT_TRUE(QelDebuger::IsWorking());
  EXPECT_FALSE(QelDebuger::logToConsole());  // off right after start-up
  platform::log().Write(LogType::Warning, "engine warning");
  platform::log().Write(LogType::Exception, "NullReferenceException: boom", "  at Game.Update");
  // Three lines come from two messages, since an exception adds its stack text as a line of its
  // own.
  EXPECT_EQ(QelDebuger::ConsoleLines(), (Lines{"engine warning", "NullReferenceException: boom", "  at Game.Update"}));
  EXPECT_EQ(log().Count(LogType::Warning, "engine warning"), 1);
  // A component's exception goes the same way.
  struct Faulty : platform::Component {
    void Update() override { throw std::runtime_error("late"); }
  };
  platform::engine().CreateGameObject("f").AddComponent<Faulty>();
  frame();
  const auto lines = QelDebuger::ConsoleLines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_NE(lines[3].find("late"), std::string::npos);
  EXPECT_NE(lines[4].find("Update"), std::string::npos);
}

TEST_F(DebugerTest, EchoedLinesAreNotRecordedTwiceByTheHook) {
  Start(true);
  // This switches on the echo to the platform log, so each line recorded below also comes back
  // through the hook.
  QelDebuger::SetWorking();
  EXPECT_TRUE(QelDebuger::logToConsole());
  QelDebuger::Log("one");
  QelDebuger::Err("two");
  EXPECT_EQ(QelDebuger::ConsoleLines(), (Lines{"one", "two"}));
  EXPECT_EQ(log().Count(LogType::Log, "one"), 1);
  EXPECT_EQ(log().Count(LogType::Error, "two"), 1);
}

TEST_F(DebugerTest, LinesBeforeEnabledAreLostButErrorsAreNot) {
  platform::preferences().SetInt("Debuger_doDebug", 1);
  QelDebuger::Log("early");
  QelDebuger::Err("early error");
  // Neither the console nor the hook exists yet, so an error's path to the platform log must
  // depend on neither.
  EXPECT_EQ(log().Count(LogType::Error, "early error"), 1);
  Start(true);
  EXPECT_TRUE(QelDebuger::ConsoleLines().empty());
}

TEST_F(DebugerTest, EnabledMakesAndDestroysTheConsole) {
  Start(false);
  auto* console = QelDebuger::instance();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->gameObject()->name(), "KWX_Debuger");
  EXPECT_TRUE(console->gameObject()->keptAcrossLoads());
  // The window is a square of about 654.5 units, the 720 of the screen height divided by 1.1.
  EXPECT_EQ(console->windRect, (platform::Rect{10, 10, 720 / 1.1f, 720 / 1.1f}));
  EXPECT_EQ(console->triggerArr.size(), 19u);
  QelDebuger::Enabled(false);
  // The instance is gone right after the call, without a frame in between, so switching on again
  // at once can make a new console.
  EXPECT_EQ(QelDebuger::instance(), nullptr);
  QelDebuger::Enabled(true);
  ASSERT_NE(QelDebuger::instance(), nullptr);
  // Destroying the console object any other way switches the logger off.
  platform::DestroyImmediate(*QelDebuger::instance()->gameObject());
  EXPECT_FALSE(QelDebuger::Enabled());
}

TEST_F(DebugerTest, ConsoleRecordsAThousandLinesKeepingTheNewest) {
  Start(true);
  // The number makes every line different, so the rule against repeats drops none of them.
  for (int i = 0; i < 1000; ++i) QelDebuger::Log("line", i);
  auto lines = QelDebuger::ConsoleLines();
  ASSERT_EQ(lines.size(), 908u);
  EXPECT_EQ(lines.front(), "line,92");
  Reveal();
  Open();
  const auto drawn = labels();
  // Opening the window draws every kept line, including those recorded while the console was
  // hidden, and revealing it adds none of its own.
  ASSERT_EQ(drawn.size(), 908u);
  EXPECT_EQ(drawn.front(), "line,92");
  EXPECT_EQ(drawn.back(), "line,999");
}

TEST_F(DebugerTest, QuadrantsOfAStroke) {
  struct Case {
    const char* name;
    std::vector<Vector2> stroke;
    std::vector<std::string> codes;
  };
  // A point must lie beyond 640 or 360 to count as right or upper. So (640,360) is quadrant 3, one
  // step right, (641,360), is 4, and one step up, (640,361), is 2. The point (650,361) in the
  // second row is still just inside quadrant 1.
  const Case cases[] = {
      {"each quadrant", {kQ1, kQ2, kQ3, kQ4}, {"1", "2", "3", "4"}},
      {"wandering in one quadrant adds one code", {{700, 400}, {1200, 700}, {650, 361}, {1000, 500}}, {"1"}},
      {"alternating adds at each change", {kQ3, kQ4, kQ3, kQ4}, {"3", "4", "3", "4"}},
      {"the centre lines belong to the lower left", {{640, 360}, {641, 360}, {640, 361}}, {"3", "4", "2"}},
  };
  Start(false);
  auto* console = QelDebuger::instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto p : c.stroke) host().input.QueueMouse(p, true);
    // No release has been queued yet, so the codes can be read before the end of the stroke clears
    // them.
    frames(static_cast<int>(c.stroke.size()));
    EXPECT_EQ(console->triggerNow, c.codes);
    host().input.QueueMouse(c.stroke.back(), false);
    frame();
    EXPECT_TRUE(console->triggerNow.empty());
  }
  EXPECT_FALSE(QelDebuger::logToGUI());
}

TEST_F(DebugerTest, TouchStrokesCountOnlyWithOneFinger) {
  host().input.touchSupported(true);
  Start(false);
  auto* console = QelDebuger::instance();
  using platform::Touch;
  using platform::TouchPhase;
  host().input.QueueTouches({Touch{0, kQ1, TouchPhase::Moved}});
  host().input.QueueTouches({Touch{0, kQ2, TouchPhase::Moved}, Touch{1, kQ3, TouchPhase::Moved}});
  host().input.QueueTouches({Touch{0, kQ3, TouchPhase::Stationary}});
  host().input.QueueTouches({Touch{0, kQ4, TouchPhase::Moved}});
  frames(4);
  // The four frames give 1, nothing, nothing and 4. The second has two fingers down, and the third
  // has one finger that is not moving, so quadrants 2 and 3 leave no code.
  EXPECT_EQ(console->triggerNow, (Lines{"1", "4"}));
  host().input.QueueTouches({Touch{0, kQ4, TouchPhase::Ended}});
  frame();
  EXPECT_TRUE(console->triggerNow.empty());
}

TEST_F(DebugerTest, RevealGestureTurnsDebugLoggingOnForGood) {
  Start(false);
  // These are the first three codes of the default sequence; a matching beginning is not enough.
  Stroke({kQ3, kQ1, kQ3});  // too short
  EXPECT_FALSE(QelDebuger::logToGUI());
  Reveal();
  EXPECT_TRUE(QelDebuger::IsWorking());
  EXPECT_TRUE(QelDebuger::logToConsole());
  // The preference is stored, which is what Start sets by hand for a run with debug logging on.
  EXPECT_EQ(platform::preferences().GetInt("Debuger_doDebug"), 1);
  frame();
  EXPECT_TRUE(host().gui.Drew(RecordingGui::Kind::Button, "Open"));
  // Drawing it again while shown keeps the console shown.
  Reveal();
  EXPECT_TRUE(QelDebuger::logToGUI());
}

TEST_F(DebugerTest, RevealSequenceComesFromTheSettings) {
  // Set before Start so that the console is made with it. The sequence is a comma-separated text
  // and replaces the default, so the usual stroke no longer reveals anything.
  host().settings.Set(QelDebuger::kRevealSetting, "2,4,2");
  Start(false);
  Stroke(RevealStroke());
  EXPECT_FALSE(QelDebuger::logToGUI());
  Stroke({kQ2, kQ4, kQ2});
  EXPECT_TRUE(QelDebuger::logToGUI());
}

TEST_F(DebugerTest, RegisteredSequencesRunWhileShown) {
  Start(false);
  std::vector<std::string> calls;
  QelDebuger::AddTrigger("1,2", [&](const std::string& s) { calls.push_back("first:" + s); });
  QelDebuger::AddTrigger("1,2", [&](const std::string& s) { calls.push_back("second:" + s); });
  Stroke({kQ1, kQ2});  // hidden: only clears the stroke
  EXPECT_TRUE(calls.empty());
  QelDebuger::SetTrigger({});  // empty keeps the sequence
  EXPECT_EQ(QelDebuger::instance()->triggerArr.size(), 19u);
  // The new sequence is what reveals the console next; a stroke through quadrants 4 and 1 matches
  // it.
  QelDebuger::SetTrigger({"4", "1"});
  Stroke({kQ4, kQ1});
  ASSERT_TRUE(QelDebuger::logToGUI());
  Stroke({kQ1, kQ2});
  // Two handlers may share a sequence. Both run, in the order they were added, and each receives
  // the sequence as text.
  EXPECT_EQ(calls, (Lines{"first:1,2", "second:1,2"}));
}

TEST_F(DebugerTest, WindowButtonsAndTitle) {
  Start(true);
  QelDebuger::Log("hello");
  Reveal();
  frame();
  EXPECT_FALSE(host().gui.Drew(RecordingGui::Kind::Label, "hello"));  // only the Open button
  Open();
  auto* console = QelDebuger::instance();
  EXPECT_TRUE(console->isOpen);
  EXPECT_TRUE(host().gui.Drew(RecordingGui::Kind::Label, "hello"));
  EXPECT_EQ(host().gui.verticalScrollbar().fixedWidth, 50);
  bool titled = false;
  // Only the beginning of the title is compared, because the frame rate after it changes.
  for (const auto& c : host().gui.lastPass())
    if (c.kind == RecordingGui::Kind::Window) titled = c.text.rfind("DebugWindow(fps:", 0) == 0;
  EXPECT_TRUE(titled);

  // The distance is far beyond the screen, so the window must stop at the edges: with sides of
  // about 654.5, its corner ends near (625.5, 65.5).
  host().gui.QueueDrag(0, 5000, 5000);  // dragged only within the screen
  frame();
  EXPECT_EQ(console->windRect.x + console->windRect.width, 1280);
  EXPECT_EQ(console->windRect.y + console->windRect.height, 720);

  host().gui.QueueClick("Clear");
  frame();
  frame();
  EXPECT_TRUE(labels().empty());
  host().gui.QueueClick("Close");
  frame();
  EXPECT_FALSE(console->isOpen);
  // Close leaves the console revealed, so the Open button is there to be clicked again before Hide
  // is tried.
  Open();
  host().gui.QueueClick("Hide");
  frame();
  frame();
  EXPECT_FALSE(QelDebuger::logToGUI());
  // Hide goes further than Close: nothing is drawn afterwards, not even the Open button.
  EXPECT_TRUE(host().gui.lastPass().empty());
}

TEST_F(DebugerTest, FrameRateSkipsFramesWithoutTime) {
  Start(false);
  Reveal();
  frames(20, 0.1);
  // A frame of zero length has no rate, as it would mean dividing by zero; the readout must stay
  // at 1 / 0.1 = 10.00.
  frame(0);  // must not spoil the readout
  frames(5, 0.1);
  EXPECT_EQ(QelDebuger::instance()->frameStr, "10.00");
}

TEST_F(DebugerTest, SaveWritesEveryLineWithItsKind) {
  Start(true);
  QelDebuger::Log("l");
  QelDebuger::Wrn("w");
  QelDebuger::Err("e");
  Reveal();
  Open();
  host().gui.QueueClick("Save");
  frame();
  std::vector<std::string> saved;
  for (const auto& f : std::filesystem::directory_iterator(host().dataDir()))
    if (f.path().filename().string().rfind("log", 0) == 0) saved.push_back(f.path().string());
  // Asserted, because the path is taken from the first entry below.
  ASSERT_EQ(saved.size(), 1u);
  std::ifstream in(saved[0]);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string head = platform::device().identifier() + "\n";
  EXPECT_EQ(text.rfind(head, 0), 0u);
  // The entries follow a blank line, one per line, each with its kind before the text.
  EXPECT_NE(text.find("\n\nlog:>l\nwarning:>w\nerror:>e\n"), std::string::npos);
  EXPECT_EQ(QelDebuger::ConsoleLines().back(), "日志已保存到>" + saved[0]);
}

TEST_F(DebugerTest, AFailedSaveReachesThePlatformLogAndKeepsTheLines) {
  host::HeadlessHost::Options o;
  Start(true);
  QelDebuger::Log("kept");
  Reveal();
  Open();
  std::filesystem::remove_all(host().dataDir());  // nowhere to write
  host().gui.QueueClick("Save");
  frame();
  EXPECT_EQ(log().Count(LogType::Exception, "cannot open file"), 1);
  // Just the first line is compared, since the hook may add the logged exception after it.
  EXPECT_EQ(QelDebuger::ConsoleLines().front(), "kept");
}

TEST_F(DebugerTest, OutsidePlayModeNoConsoleIsMadeAndLinesEcho) {
  // The fixture's host is taken down before the second is made. Otherwise make_unique would build
  // the new one while the old still existed, and two would overlap. The test framework calls
  // TearDown again at the end, for the replacement.
  TearDown();
  host::HeadlessHost::Options o;
  o.engine.playing = false;
  host_ = std::make_unique<host::HeadlessHost>(o);
  QelDebuger::Enabled(true);
  EXPECT_EQ(QelDebuger::instance(), nullptr);
  // With no console to hold them, lines have to go to the platform log, so the echo is on from the
  // start.
  EXPECT_TRUE(QelDebuger::logToConsole());
}

}  // namespace
