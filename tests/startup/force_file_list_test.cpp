// The forced resource update on the scripted transport: when it fetches, which entries it takes, the
// mobile-data prompt, the list's failures, the resume file and the records it completes with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log_text.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/preferences.h"
#include "resource/QelABManager.h"
#include "resource/QelForceManager.h"
#include "resource/ReplaceFile.h"
#include "startup/QelLaunchFlowRecord.h"
#include "support/failing_files.h"
#include "support/force_update_fixture.h"
#include "support/pack_fixture.h"
#include "support/remote_config_fixture.h"

namespace {

using Base::JsonNode;
using Base::Resource::JsonRecord;
using Base::Resource::QelABManager;
using Base::Resource::QelPathUtil;
using Base::StartUp::QelForceFileList;
using forcefx::File;
using forcefx::Make;

// The list and the files sit on separate hosts, and the two file bases differ only in host, so a
// count by URL can tell which base was asked.
const std::string kListBase = "http://list/";
const std::string kBase1 = "http://files1/{0}/", kBase2 = "http://files2/{0}/";

// Fixture over the scripted transport: `answers` says what each URL returns, `views` records the
// dialog calls and `done` counts completions. A test normally calls Serve, then Start, then
// Finished. Rounds within one test share the request log and the console lines, so they compare
// differences or running totals.
class ForceFileListTest : public RemoteConfigTest {
 protected:
  void SetUp() override {
    RemoteConfigTest::SetUp();
    Prepare();
  }
  // The defaults fit Start's local version 5: remote 7 is newer, so a plain Start fetches the
  // list. Call this again after the instance was reset or an update completed, since the next
  // Singleton() is then a new object without these settings.
  QelForceFileList& Prepare(int remote = 7, int forceCheck = 0) {
    return forcefx::Prepare(remote, kListBase, {kBase1, kBase2}, forceCheck);
  }
  // The list and every file under the first base.
  void Serve(const std::vector<File>& files, int remote = 7) {
    // Answers are keyed by URL, so of two entries with the same key the later bytes win. Files are
    // served under the first base only; a request to the second finds no answer from here.
    answers[forcefx::ListUrl(kListBase, remote)] = Answer::Body(forcefx::ListText(files));
    for (const auto& f : files) answers[f.Url(kBase1)] = Answer::Data(f.bytes);
  }
  void Start(int local = 5) {
    QelForceFileList::Singleton().CheckUpdate(local, [this] { ++done; });
  }
  bool Finished(int limit = 600) {
    return Until([this] { return done > 0; }, limit);
  }
  // Counts requests to either base since the test began, not since the last Start. The comparison
  // is on the whole URL, so it relies on Asked() giving URLs without the query that
  // http.requested() still shows.
  int Fetched(const File& f) const {
    int n = 0;
    for (const auto& u : Asked())
      if (u == f.Url(kBase1) || u == f.Url(kBase2)) ++n;
    return n;
  }
  static std::string ForcePath(const std::string& key) { return QelPathUtil::GetForceABPath(key); }
  // Plants a file in the force folder as an earlier run would have left it, without touching
  // force.conf or the resume file.
  static void Put(const std::string& key, const std::vector<std::uint8_t>& bytes) {
    Base::Resource::ReplaceFileBytes(ForcePath(key), bytes);
  }
  // Keeps the recorded view calls that begin with "ShowTip", in order. views.Take() empties the
  // recording, so a loop that calls it sees only the prompts of its own round.
  std::vector<std::string> Prompts() const {
    std::vector<std::string> out;
    for (const auto& c : *views.calls)
      if (c.rfind("ShowTip", 0) == 0) out.push_back(c);
    return out;
  }

  // A counter rather than a flag, so that a completion callback run twice shows up as 2.
  int done = 0;
};

// Each row ends with exactly one completion and the current language stored, whether or not the
// list was asked for. The first row shows this best: remote 0 fetches nothing, starts with no
// stored language and still ends with "chinese".
TEST_F(ForceFileListTest, FetchesTheListOnlyWhenTheVersionsOrTheLanguageSaySo) {
  struct Row {
    const char* name;
    int remote, local, forceCheck;
    const char* lastLanguage;  // the stored preference; null: none
    bool fetched;
  };
  // In the last row local 9 is above remote 7, so the version comparison alone would skip the
  // fetch; the check version 7 equals the remote one and forces it. The language row has equal
  // versions, so only the stored "english" can cause its fetch.
  const Row rows[] = {
      {"no remote version", 0, 0, 0, nullptr, false},
      {"local below remote", 7, 5, 0, nullptr, true},
      {"equal", 7, 7, 0, "chinese", false},
      {"equal, language changed", 7, 7, 0, "english", true},
      {"equal to the check version", 7, 9, 7, "chinese", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Without a new instance a row would go on with the state of the row before it.
    QelForceFileList::instance.reset();
    auto& prefs = platform::preferences();
    prefs.DeleteKey(QelForceFileList::Updated_Language_Key);
    if (row.lastLanguage) prefs.SetString(QelForceFileList::Updated_Language_Key, row.lastLanguage);
    Prepare(row.remote, row.forceCheck);
    const std::string listUrl = forcefx::ListUrl(kListBase, row.remote);
    // An empty file list leaves nothing to download, so a row that fetches the list completes just
    // as one that does not.
    answers[listUrl] = Answer::Body(R"({"files": []})");
    // Four of the rows ask for the same URL, that of version 7, and the request log is not cleared
    // between them; only the difference belongs to this row.
    const int before = http.count(listUrl + "?" + std::to_string(row.remote));
    done = 0;
    Start(row.local);
    ASSERT_TRUE(Finished());
    // A few more frames after the first completion give a second, mistaken one the chance to raise
    // `done` to 2.
    frames(5);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(http.count(listUrl + "?" + std::to_string(row.remote)) - before, row.fetched ? 1 : 0);
    EXPECT_EQ(prefs.GetString(QelForceFileList::Updated_Language_Key), "chinese");
  }
}

TEST_F(ForceFileListTest, TakesOnlyTheEntriesThisInstallationLacks) {
  // The installed pack already holds packed.9 under the MD5 text "PACKMD5". The list entry below
  // is given the same text, so the match is by recorded MD5 and not by content.
  packfx::InstallPack(host(), qelpack::PackWriter().AddWithMd5("packed.9", packfx::TextBundle("p", "p"), "PACKMD5"));
  // `old` has version 3, below the local version 5, so it is neither fetched nor recorded. The
  // other files get Make's default version 7.
  const File old = Make("old.9", "old", 3), recorded = Make("rec.9", "rec"), gone = Make("gone.9", "gone");
  File packed = Make("packed.9", "packed");
  packed.md5 = "PACKMD5";
  const File other = Make("english/other.9", "other"), own = Make("chinese/own.9", "own");
  const File first = Make("dup.9", "first"), second = Make("dup.9", "second");
  // The key climbs out of the force folder; obeyed, it would write x.9 into the data folder, which
  // is checked further down.
  const File unsafe = Make("chinese/../../x.9", "x");
  // Three states of a resume entry: the file is on disk with the right bytes, it is missing, or
  // its bytes no longer match the MD5. Only the first may spare a download.
  const File resumed = Make("resumed.9", "resumed"), resumedGone = Make("resgone.9", "resgone"),
             resumedChanged = Make("reschanged.9", "reschanged");

  JsonNode force = JsonNode::Object();
  // Both files are in force.conf with the right version and MD5, but only `recorded` is also put
  // on disk. `gone` therefore shows that a record without its file is not enough to skip the
  // fetch.
  for (const File* f : {&recorded, &gone}) {
    JsonNode m = JsonNode::Object();
    m.Set("ver", JsonNode(7));
    m.Set("md5", JsonNode(f->Md5()));
    force.Set(f->res, std::move(m));
  }
  JsonRecord::Save(QelPathUtil::ForceFileListOutPath(), force);
  Put(recorded.res, recorded.bytes);
  // The resume file is flatter than force.conf: it maps a key straight to its MD5, with no
  // version.
  JsonNode resume = JsonNode::Object();
  for (const File* f : {&resumed, &resumedGone, &resumedChanged}) resume.Set(f->res, JsonNode(f->Md5()));
  JsonRecord::Save(QelPathUtil::ForceFileTmpLoadedPath(), resume);
  Put(resumed.res, resumed.bytes);
  Put(resumedChanged.res, testhttp::Bytes("changed on disk"));
  // Left behind by a killed writer.
  platform::files().WriteAllBytes(ForcePath("gone.9") + ".tmp12", testhttp::Bytes("half"));
  platform::files().WriteAllBytes(QelPathUtil::ForceFileListOutPath() + ".tmp3", testhttp::Bytes("half"));

  Serve({old, recorded, gone, packed, other, own, first, second, unsafe, resumed, resumedGone, resumedChanged});
  answers[first.Url(kBase1)] = Answer::Data(first.bytes);  // one URL for both entries: the first's bytes
  Start();
  const bool finished = Finished();
  // ASSERT_TRUE leaves the test at once, so the console lines are reported before it to show where
  // the update stopped.
  if (!finished)
    for (const auto& l : Base::QelDebuger::ConsoleLines()) ADD_FAILURE() << l;
  ASSERT_TRUE(finished);

  struct Row {
    const File& file;
    int fetched;
    bool recorded;
  };
  // The two columns are independent. A file already present (packed, recorded, resumed) is not
  // fetched but must still be in the new record, while one that does not apply (old version, other
  // language, refused path) is absent from both. `dup` is fetched once for its two entries, so the
  // repeat is dropped before any download.
  const Row rows[] = {
      {old, 0, false},         {recorded, 0, true},   {gone, 1, true},          {packed, 0, true},
      {other, 0, false},       {own, 1, true},        {first, 1, true},         {unsafe, 0, false},
      {resumed, 0, true},      {resumedGone, 1, true}, {resumedChanged, 1, true},
  };
  const JsonNode written = forcefx::Record(QelPathUtil::ForceFileListOutPath());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file.res);
    EXPECT_EQ(Fetched(row.file), row.fetched);
    EXPECT_EQ(written.Has(row.file.res), row.recorded);
    if (row.fetched) {
      EXPECT_EQ(platform::files().ReadAllBytes(ForcePath(row.file.res)), row.file.bytes);
    }
  }
  EXPECT_EQ(written.Get("dup.9").GetString("md5"), first.Md5()) << "the first of a repeated key is recorded";
  EXPECT_EQ(Logged("致命错误，检测到重复的强更资源"), 1);
  EXPECT_EQ(Logged("chinese/../../x.9"), 1) << "the refused entry is logged";
  EXPECT_FALSE(platform::files().Exists(host().dataDir() + "/x.9"));
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::ForceFileTmpLoadedPath()));
  EXPECT_FALSE(platform::files().Exists(ForcePath("gone.9") + ".tmp12"));
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::ForceFileListOutPath() + ".tmp3"));
  // value_or lets both a missing entry and an empty MD5 pass here. The next line shows that the
  // key keeps its language folder and may leave out the extension.
  EXPECT_EQ(QelABManager::Singleton().GetForceFileMD5("own").value_or(""), "") << "no such key";
  EXPECT_EQ(QelABManager::Singleton().GetForceFileMD5("chinese/own").value_or(""), own.Md5());
}

// The expected text follows from the sum: 3 × 1,000,000 bytes / 1024 gives 2929 whole kilobytes,
// then 2929 / 1024.f gives the megabytes. Rounding each file down first would give 3 × 976 = 2928,
// so the sum has to be taken before the division.
TEST_F(ForceFileListTest, AsksBeforeUsingMobileDataWithTheSizeInKilobytes) {
  const std::vector<std::uint8_t> mb(1'000'000, 'x');
  const std::vector<File> files = {{"a.9", mb}, {"b.9", mb}, {"c.9", mb}};
  struct Row {
    platform::Reachability reachability;
    bool prompt;
  };
  int round = 0;
  for (const Row row : {Row{platform::Reachability::Carrier, true}, Row{platform::Reachability::LocalNetwork, false}}) {
    ++round;
    SCOPED_TRACE(static_cast<int>(row.reachability));
    QelForceFileList::instance.reset();
    // Clears the files and records of the first round; otherwise the second would find all three
    // files in place and fetch nothing.
    QelPathUtil::ClearForce();
    views.Take();
    done = 0;
    host().device->profile().reachability = row.reachability;
    Prepare();
    Serve(files);
    Start();
    frames(20);
    const auto prompts = Prompts();
    if (row.prompt) {
      ASSERT_EQ(prompts.size(), 1u);
      EXPECT_EQ(prompts[0], "ShowTip(更新" + Base::ToLogText(2929 / 1024.f) + "M, yes, no)");
      // Nothing completes while the prompt is open; the update goes on only once "yes" is pressed.
      EXPECT_EQ(done, 0);
      EXPECT_EQ(QelForceFileList::Singleton().totalSize, 3'000'000);
      views.popup->Press("yes");
    } else {
      EXPECT_TRUE(prompts.empty());
    }
    ASSERT_TRUE(Finished());
    // Request counts run on across rounds, so each file has been fetched once after the first and
    // twice after the second.
    for (const auto& f : files) EXPECT_EQ(Fetched(f), round);
  }
}

// No answer is set for the list URL, so each pass fails. Five requests make four logged retries,
// because the first pass is not a retry; after the fifth the user is asked instead.
TEST_F(ForceFileListTest, AListThatCannotBeFetchedIsTriedFivePassesThenPrompts) {
  Start();
  // 200 frames of 0.2 s are 40 s of scripted time, enough for all five passes and the waits
  // between them.
  frames(200, 0.2);
  EXPECT_EQ(http.count(forcefx::ListUrl(kListBase, 7) + "?7"), 5);
  EXPECT_EQ(Logged("失败后自动从新下载>"), 4);
  ASSERT_EQ(Prompts().size(), 1u);
  // The prompt's retry starts a new pass.
  answers[forcefx::ListUrl(kListBase, 7)] = Answer::Body(R"({"files": []})");
  views.popup->Press("yes");
  ASSERT_TRUE(Finished());
  EXPECT_EQ(http.count(forcefx::ListUrl(kListBase, 7) + "?7"), 6);
}

// The bodies are text that does not parse, an array at the top, an object without "files" and a
// "files" that is an object. Unlike a failed fetch, a body that arrived but cannot be used is not
// asked for again before the prompt.
TEST_F(ForceFileListTest, AListThatIsNoListPromptsAtOnce) {
  for (const char* body : {"not json", R"([1, 2])", R"({"title": "t"})", R"({"files": {"a": 1}})"}) {
    SCOPED_TRACE(body);
    QelForceFileList::instance.reset();
    views.Take();
    Prepare();
    answers[forcefx::ListUrl(kListBase, 7)] = Answer::Body(body);
    const int before = http.count(forcefx::ListUrl(kListBase, 7) + "?7");
    Start();
    frames(20);
    EXPECT_EQ(http.count(forcefx::ListUrl(kListBase, 7) + "?7") - before, 1);
    EXPECT_EQ(Prompts().size(), 1u);
    EXPECT_EQ(done, 0);
  }
  // The console is not cleared between bodies, so this is one line for each of the four, including
  // those that are valid JSON of the wrong shape.
  EXPECT_EQ(Logged("下载失败，请检查网络链接 json 解析失败"), 4);
}

TEST_F(ForceFileListTest, ALastFileWrittenBeforeAKillIsCompletedWithoutFetching) {
  // The resume file names every file, verified on disk: the run was killed before its records.
  const File a = Make("a.bbytes", "a"), b = Make("chinese/b.lgbytes", "b");
  JsonNode resume = JsonNode::Object();
  for (const File* f : {&a, &b}) {
    Put(f->res, f->bytes);
    resume.Set(f->res, JsonNode(f->Md5()));
  }
  JsonRecord::Save(QelPathUtil::ForceFileTmpLoadedPath(), resume);
  Serve({a, b});
  Start();
  ASSERT_TRUE(Finished());
  // Both resume entries match the bytes on disk, so nothing is left to download, yet the
  // completion must still run and write its records.
  EXPECT_EQ(Fetched(a) + Fetched(b), 0);
  EXPECT_TRUE(forcefx::Record(QelPathUtil::ForceFileListOutPath()).Has("chinese/b.lgbytes"));
  // The second record groups the files by extension and names them without it, keeping the
  // language folder: "chinese/b.lgbytes" becomes "chinese/b" under ".lgbytes".
  const JsonNode important = forcefx::Record(QelPathUtil::UpdatedConfPath());
  EXPECT_EQ(important.Get(".bbytes").ItemList().size(), 1u);
  EXPECT_EQ(important.Get(".lgbytes").At(0).GetString("name"), "chinese/b");
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::ForceFileTmpLoadedPath()));
}

TEST_F(ForceFileListTest, AnUnreadableResumeFileIsLoggedDeletedAndReadAsEmpty) {
  const File a = Make("a.9", "a");
  // The first byte, 9, is read as a type tag that the format does not know, which gives the logged
  // message. The update then fetches the file as if there were no resume file.
  platform::files().WriteAllBytes(QelPathUtil::ForceFileTmpLoadedPath(), {9, 9, 9});
  Serve({a});
  Start();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Fetched(a), 1);
  EXPECT_EQ(Logged("Error deserializing JSON. Unknown tag: 9"), 1);
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::ForceFileTmpLoadedPath()));
}

// The files end at 3, 6, 9, 12, 15 and 18 s. As two neighbours are only 3 s apart, writing after
// every file would break the 5 s spacing checked below.
TEST_F(ForceFileListTest, TheResumeFileIsRewrittenAtMostEveryFiveSeconds) {
  std::vector<File> files;
  for (int i = 0; i < 6; ++i) files.push_back(Make("f" + std::to_string(i) + ".9", "content " + std::to_string(i)));
  answers[forcefx::ListUrl(kListBase, 7)] = Answer::Body(forcefx::ListText(files));
  // One file every 3 s, with progress each second so that none times out.
  for (int i = 0; i < 6; ++i) {
    const double at = 3.0 * (i + 1);
    Answer a = Answer::Data(files[static_cast<std::size_t>(i)].bytes, at);
    // For the file that ends at 6 s this adds steps at 1 to 5 s with progress 1/6 to 5/6.
    for (int s = 1; s < at; ++s) a.steps.push_back({static_cast<double>(s), static_cast<float>(s / at), 1});
    answers[files[static_cast<std::size_t>(i)].Url(kBase1)] = a;
  }
  Start();
  std::vector<float> writes;  // when the resume file changed
  std::size_t last = 0;
  for (int i = 0; i < 300 && done == 0; ++i) {
    frame(0.1);
    // The file is read back after each frame, and a changed entry count is taken as a write. Count
    // 0 means no file or an empty one, so the deletion at the end is not counted as a write.
    const std::size_t now = forcefx::Record(QelPathUtil::ForceFileTmpLoadedPath()).Count();
    if (now != last && now != 0) writes.push_back(platform::engine().time());
    last = now;
  }
  ASSERT_EQ(done, 1);
  // With fewer than two writes the loop below would compare nothing and pass.
  ASSERT_GE(writes.size(), 2u);
  // The small allowance is for float rounding in the engine's clock.
  for (std::size_t i = 1; i < writes.size(); ++i) EXPECT_GE(writes[i] - writes[i - 1], 5.f - 1e-3f);
  EXPECT_GE(writes[0], 5.f);
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::ForceFileTmpLoadedPath()));
}

TEST_F(ForceFileListTest, ProgressCountsWrittenAndReceivedBytesInSixtyFourBits) {
  // Two files whose sizes sum past 32 bits: the size prompt and the progress use the 64-bit sum.
  File a = Make("a.9", "a"), b = Make("b.9", "b");
  // Only the listed size is huge; the body stays one byte long. The sum of 4,000,000,000 is above
  // the signed 32-bit maximum of 2,147,483,647 and would wrap to a negative number, which the
  // range check on each progress value would catch.
  a.size = b.size = 2'000'000'000;
  const std::string list = forcefx::ListText({a, b});
  answers[forcefx::ListUrl(kListBase, 7)] = Answer::Body(list);
  Answer slow = Answer::Data(a.bytes, 2);
  // Half of `a` is 1,000,000,000 bytes, and `b` stalls and adds nothing, so this step must show
  // 1,000,000,000 / 4,000,000,000 = 0.25.
  slow.steps = {{1, 0.5f, 1}};
  answers[a.Url(kBase1)] = slow;
  answers[b.Url(kBase1)] = Answer::Stall();
  Start();
  frames(30, 0.1);
  EXPECT_EQ(QelForceFileList::Singleton().totalSize, 4'000'000'000LL);
  bool sawQuarter = false;
  for (const auto& c : *views.calls) {
    if (c == "SetProgress(0.25)") sawQuarter = true;
    if (c.rfind("SetProgress(", 0) == 0) {
      // Skips the 12 characters of "SetProgress("; stof stops at the closing bracket.
      const float p = std::stof(c.substr(12));
      EXPECT_GE(p, 0.f);
      EXPECT_LE(p, 1.f);
    }
  }
  EXPECT_TRUE(sawQuarter);
  // The request carries the MD5 as its query, so the stalled answer has to be released under that
  // full URL.
  http.Release(b.Url(kBase1) + "?" + b.Md5(), Answer::Data(b.bytes));
  ASSERT_TRUE(Finished());
}

TEST_F(ForceFileListTest, AfterAClearingTheFilesAreFetchedAgain) {
  const File a = Make("a.9", "a");
  Serve({a});
  Start();
  ASSERT_TRUE(Finished());
  ASSERT_EQ(Fetched(a), 1);
  ASSERT_EQ(QelABManager::Singleton().GetForceFileMD5("a.9").value_or(""), a.Md5());
  // Must drop what is held in memory as well as the files: the lookup on the next line has to give
  // nullopt, not the MD5 read before.
  QelPathUtil::ClearForce();
  EXPECT_EQ(QelABManager::Singleton().GetForceFileMD5("a.9"), std::nullopt) << "force.conf read again";
  Prepare();
  // Finished() only looks for `done` above 0 and would return at once on the first run's
  // completion.
  done = 0;
  Start();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Fetched(a), 2);
  EXPECT_EQ(platform::files().ReadAllBytes(ForcePath("a.9")), a.bytes);
}

// The completed update has dropped its instance, so Singleton() makes a new one here. The list
// must therefore outlive the object that read it.
TEST_F(ForceFileListTest, TheLastListStillAnswersAfterTheUpdateCompleted) {
  File a = Make("chinese/a.9", "a"), b = Make("english/b.9", "b"), c = Make("chinese/c.9", "c");
  a.level = 2;
  Serve({a, b, c});
  Start();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(QelForceFileList::instance, nullptr);
  const auto list = QelForceFileList::Singleton().GetToDownloadLanguageFileList("chinese");
  ASSERT_NE(list, nullptr);
  // Only the entries under the asked folder come back, in list order. The key is split into folder
  // and name, the level becomes the priority, and the MD5 is left empty.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].folder, "chinese");
  EXPECT_EQ((*list)[0].resName, "a.9");
  EXPECT_EQ((*list)[0].priority, 2);
  EXPECT_EQ((*list)[0].size, 1);
  EXPECT_EQ((*list)[0].md5, "");
  EXPECT_EQ((*list)[1].resName, "c.9");
  EXPECT_EQ(QelForceFileList::Singleton().GetToDownloadLanguageFileList("english")->size(), 1u);
}

TEST_F(ForceFileListTest, AWrongBodyIsAskedAgainAtOnceWithTheTimeInItsQuery) {
  const File a = Make("a.9", "right");
  Serve({a});
  // This answer is bound to the exact URL with the MD5 query. The repeat adds the time to the
  // query, so it misses this answer and gets the right bytes set by Serve.
  http.On(a.Url(kBase1) + "?" + a.Md5(), Answer::Body("wrong"));
  const std::int64_t ticks = platform::device().NowLocalTicks();
  Start();
  ASSERT_TRUE(Finished());
  std::vector<std::string> asked;
  for (const auto& u : http.requested())
    if (u.rfind(a.Url(kBase1), 0) == 0) asked.push_back(u);
  ASSERT_EQ(asked.size(), 2u);
  const std::string again = asked[1].substr(a.Url(kBase1).size());
  ASSERT_EQ(again.rfind("?" + a.Md5(), 0), 0u) << again;
  // The part after "?" and the MD5 is read as a number. It cannot be below the clock value taken
  // before Start, so the repeat has a URL of its own that a cache cannot answer with the wrong
  // body.
  EXPECT_GE(std::stoll(again.substr(1 + a.Md5().size())), ticks);
  EXPECT_EQ(platform::files().ReadAllBytes(ForcePath("a.9")), a.bytes);
}

TEST_F(ForceFileListTest, LateAndUnknownReportsChangeNothing) {
  const File a = Make("a.9", "a"), b = Make("b.9", "b");
  Serve({a, b});
  // The stalled second file keeps the update open, so the unknown report arrives in the middle of
  // a run.
  answers[b.Url(kBase1)] = Answer::Stall();
  Start();
  frames(20);
  // This copy keeps the object alive after completion clears `instance`; the late reports below
  // are made on it.
  const auto update = QelForceFileList::instance;
  ASSERT_NE(update, nullptr);
  update->onFileLoaded("http://elsewhere/x.9", true, std::make_shared<const std::vector<std::uint8_t>>(a.bytes));
  EXPECT_EQ(Logged("http://elsewhere/x.9"), 1);
  http.Release(b.Url(kBase1) + "?" + b.Md5(), Answer::Data(b.bytes));
  ASSERT_TRUE(Finished());
  frames(400, 0.1);  // any watchdog still armed would fire here
  const auto records = platform::files().ReadAllBytes(QelPathUtil::ForceFileListOutPath());
  views.Take();
  // The loader or a timer reporting after the end: a file, progress, a completion attempt, a check.
  update->onFileLoaded(b.Url(kBase1), true, std::make_shared<const std::vector<std::uint8_t>>(testhttp::Bytes("x")));
  update->onLoadUpdate(b.Url(kBase1), 0.5f, 1);
  update->tryComplete();
  frames(200, 0.1);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(views.Take().empty());
  EXPECT_EQ(platform::files().ReadAllBytes(ForcePath("b.9")), b.bytes);
  EXPECT_EQ(platform::files().ReadAllBytes(QelPathUtil::ForceFileListOutPath()), records);
  EXPECT_EQ(Logged("失败自动重新下载>"), 0);
}

// With no list read the answer is a null pointer, not an empty list, so callers must check it.
TEST_F(ForceFileListTest, NoListReadGivesNoLanguageList) {
  EXPECT_EQ(QelForceFileList::Singleton().GetToDownloadLanguageFileList("chinese"), nullptr);
}

// Runs the update on a host without an Android activity, where sending a report fails. That
// failure may be logged but must not keep the update from completing.
class ForceFileListNoActivityTest : public ForceFileListTest {
 protected:
  host::HeadlessHost::Options Options() override {
    auto o = ForceFileListTest::Options();
    o.android.hasActivity = false;
    return o;
  }
};

TEST_F(ForceFileListNoActivityTest, AReportThatCannotBeSentDoesNotStopTheUpdate) {
  const File a = Make("a.9", "a");
  Serve({a});
  Start();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Fetched(a), 1);
  EXPECT_GE(log().Count(platform::LogType::Error), 1) << "the failed report is logged";
}

}  // namespace

namespace {

class ForceFileListDiskTest : public ForceFileListTest {
 protected:
  // Lists the leftovers of interrupted replacements in both the force folder and the config
  // folder, since files and records are written to different places.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> out;
    for (const auto& dir : {QelPathUtil::abforcepath(), QelPathUtil::GetConfigPath()})
      for (const auto& p : platform::files().ListFiles(dir, true))
        if (Base::Resource::IsReplaceTemporary(p)) out.push_back(p);
    return out;
  }
};

TEST_F(ForceFileListDiskTest, AFullDiskOnAFileKeepsTheOldFileAndTheRetryCompletes) {
  const File a = Make("a.9", std::string(4000, 'n'));
  Put("a.9", testhttp::Bytes("the old bytes"));
  Serve({a});
  FailingFilesScope failing;
  // The body is 4000 bytes, so the write fails partway. The old file must survive it, which
  // writing straight over a.9 would not allow.
  failing.files.spaceLeft = 1000;
  Start();
  frames(30);
  ASSERT_EQ(Prompts().size(), 1u);
  EXPECT_EQ(Logged("写文件出错 ForceFileList"), 1);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(platform::files().ReadAllBytes(ForcePath("a.9")), testhttp::Bytes("the old bytes"));
  EXPECT_TRUE(Temporaries().empty());
  // -1 lifts the limit, so the retry from the prompt can write the same file.
  failing.files.spaceLeft = -1;
  views.popup->Press("yes");
  ASSERT_TRUE(Finished());
  EXPECT_EQ(platform::files().ReadAllBytes(ForcePath("a.9")), a.bytes);
  EXPECT_EQ(forcefx::Record(QelPathUtil::ForceFileListOutPath()).Get("a.9").GetString("md5"), a.Md5());
}

TEST_F(ForceFileListDiskTest, AFullDiskOnARecordAsksForARestartAndTheNextRunCompletes) {
  const File a = Make("a.bbytes", std::string(500, 't'));
  Serve({a});
  {
    FailingFilesScope failing;
    // The 500-byte file leaves 20 bytes, too few for the records. The failure therefore falls at
    // the end of the update, with a.bbytes already in place and no record naming it.
    failing.files.spaceLeft = 520;  // the file fits, the records do not
    Start();
    frames(60);
    ASSERT_EQ(Prompts().size(), 1u);
    EXPECT_EQ(Prompts()[0].rfind("ShowTip(force file update end error", 0), 0u) << Prompts()[0];
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(Temporaries().empty());
  }
  // The next run, as after the restart the prompt asks for.
  QelForceFileList::instance.reset();
  Base::Resource::QelForceManager::Reread();
  Prepare();
  Start();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(forcefx::Record(QelPathUtil::ForceFileListOutPath()).Get("a.bbytes").GetString("md5"), a.Md5());
  EXPECT_EQ(forcefx::Record(QelPathUtil::UpdatedConfPath()).Get(".bbytes").At(0).GetString("name"), "a");
  EXPECT_EQ(platform::files().ReadAllBytes(ForcePath("a.bbytes")), a.bytes);
}

}  // namespace
