// The expansion file: its header built byte by byte, what the reader refuses, loads of its bundles by
// version, and a file written by qel-pack read back.
#include <gtest/gtest.h>

#include <map>

#include "ObbWriter.h"
#include "PackDescription.h"
#include "core/XBuffer.h"
#include "resource/ObbHeader.h"
#include "resource/QelObbManager.h"
#include "resource/QelPathUtil.h"
#include "resource/QelResDepManager.h"
#include "startup/QelLanguageConfig.h"
#include "support/pack_fixture.h"

namespace {

using Base::Resource::ABCallback;
using Base::Resource::BundlePtr;
using Base::Resource::ObbHeader;
using Base::Resource::QelObbManager;
using Base::Resource::QelPathUtil;
using Base::Resource::ResPriority;
using platform::LogType;

// Big-endian fields, appended one by one.
struct Fields {
  std::vector<std::uint8_t> b;
  // Highest byte first, so 73 becomes 00 00 00 49. The cast to unsigned makes the shift work on
  // the plain bit pattern, which gives FF FF FF FB for -5.
  Fields& Int(std::int32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> s));
    return *this;
  }
  Fields& Long(std::int64_t v) {
    for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> s));
    return *this;
  }
  // A two-byte length and then the bytes, with no terminator. A text longer than 65535 bytes would
  // lose the upper part of its length.
  Fields& Str(std::string_view s) {
    b.push_back(static_cast<std::uint8_t>(s.size() >> 8));
    b.push_back(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

struct Row {
  std::string name;
  std::int32_t version;
  std::int32_t offset;  // -1: right after the header, then one bundle length per row
};

// A header of these rows, then `tail` bytes. `count` overrides n and `length` headerLength; the digest
// is the self-test's unless `flip` changes one byte of it.
struct Plan {
  std::vector<Row> rows;
  // These bytes also count in the file length field, but lie outside the digest.
  std::size_t tail = 0;
  std::optional<std::int32_t> count;
  // Replaces only the number in the first field; the header keeps its real size. The digest is
  // taken with that field zeroed, so a false length does not spoil the digest as well.
  std::optional<std::int32_t> length;
  bool flip = false;
};

// Builds the header in two passes, because its first field is its own size. Row offsets are
// written as they stand, so a caller that wants offsets after the header calls this once for the
// size, fills them in and calls it again.
std::vector<std::uint8_t> Make(const Plan& s) {
  auto body = [&](std::int32_t headerLength, std::int64_t fileLength) {
    Fields f;
    // The placeholder is 32 characters long, the same as an MD5 in hex, so the digest can replace
    // it without moving anything behind it.
    f.Int(headerLength).Str("QelObbHeaderDigestPlaceholder-v1").Str("qel-pack").Long(fileLength);
    f.Int(s.count.value_or(static_cast<std::int32_t>(s.rows.size())));
    for (const auto& r : s.rows) f.Str(r.name).Int(r.version).Int(r.offset);
    return f.b;
  };
  // The numeric fields have a fixed width, so zeros give the same size as the real values.
  const auto headerLength = static_cast<std::int32_t>(body(0, 0).size());
  auto out = body(s.length.value_or(headerLength), static_cast<std::int64_t>(headerLength + s.tail));
  // The self-test: headerLength 0 and the placeholder, hashed; the digest then stands in the placeholder.
  auto copy = out;
  copy[0] = copy[1] = copy[2] = copy[3] = 0;
  std::string digest = QelPathUtil::GetMd5(copy);
  // An 'A' becomes 'B' and anything else becomes 'A', so the character is sure to differ while the
  // length stays the same.
  if (s.flip) digest[7] = digest[7] == 'A' ? 'B' : 'A';
  // The placeholder's text starts at byte 6, after the four bytes of headerLength and the two of
  // its own length.
  std::copy(digest.begin(), digest.end(), out.begin() + 6);
  for (std::size_t i = 0; i < s.tail; ++i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

TEST(ObbHeaderBytesTest, TheLayoutExample) {
  Fields f;
  // The fixed part takes 4 + 34 + 10 + 8 + 4 = 60 bytes and the row "a.9" another 5 + 4 + 4 = 13,
  // which makes the 73. The bundle adds 27 bytes, for a file length of 100, and starts right at
  // offset 73.
  f.Int(73).Str("QelObbHeaderDigestPlaceholder-v1").Str("qel-pack").Long(100).Int(1).Str("a.9").Int(5).Int(73);
  ASSERT_EQ(f.b.size(), 73u);
  auto sealed = f.b;
  // 73 fits in the lowest byte, and with the high byte first that is index 3, so this one write
  // zeroes the whole length.
  sealed[3] = 0;
  const std::string digest = QelPathUtil::GetMd5(sealed);
  auto file = f.b;
  std::copy(digest.begin(), digest.end(), file.begin() + 6);
  const std::vector<std::uint8_t> bundle(27, 0xB5);
  file.insert(file.end(), bundle.begin(), bundle.end());

  const auto r = ObbHeader::Read(file);
  ASSERT_EQ(r.status, ObbHeader::Status::Ok);
  EXPECT_EQ(r.headerLength, 73);
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "a.9");
  EXPECT_EQ(r.entries[0].version, 5);
  EXPECT_EQ(r.entries[0].offset, 73);
  EXPECT_TRUE(r.dropped.empty());
  // Digest is handed the finished header, with the length and the digest in place, and must reach
  // the value that was hashed over a zero length and the placeholder.
  EXPECT_EQ(ObbHeader::Digest(std::span(file).first(73)), digest);

  // The writer makes exactly these bytes.
  qelpack::ObbWriter w;
  w.Add("a.9", 5, bundle);
  EXPECT_EQ(w.Build(), file);
}

TEST(ObbHeaderBytesTest, EntriesInFileOrderAndTheirRange) {
  // Bundles of 10 bytes each after the header; one entry before the header, one at the end.
  Plan s{{{"a.9", 1, 0}, {"b.9", 2, 0}, {"a.9", 3, 0}, {"early.9", 4, 0}, {"end.9", 5, 0}}, 30};
  // Only the size is wanted from this call. The offsets filled in below have a fixed width, so the
  // header keeps its size h.
  const auto h = static_cast<std::int32_t>(Make(s).size() - 30);
  s.rows[0].offset = h;
  s.rows[1].offset = h + 10;
  s.rows[2].offset = h + 20;
  // h - 1 is the last byte of the header and h + 30 is the length of the file, where no byte is
  // left. These are the nearest offsets on either side of the allowed range h to h + 29.
  s.rows[3].offset = h - 1;
  s.rows[4].offset = h + 30;
  const auto r = ObbHeader::Read(Make(s));
  ASSERT_EQ(r.status, ObbHeader::Status::Ok);
  std::vector<std::string> kept, dropped;
  for (const auto& e : r.entries) kept.push_back(e.name + "@" + std::to_string(e.version));
  for (const auto& e : r.dropped) dropped.push_back(e.name);
  // Both rows of "a.9" are kept here, in file order. Which of them counts is settled later, in the
  // manager's table.
  EXPECT_EQ(kept, (std::vector<std::string>{"a.9@1", "b.9@2", "a.9@3"}));
  EXPECT_EQ(dropped, (std::vector<std::string>{"early.9", "end.9"}));
}

// The loads, on a host whose simulated Android side answers the storage facts.
class ObbTest : public PackTest {
 protected:
  // Builds the path from the simulated device's profile, with a file name such as
  // main.1.com.quil.qel.obb. The manager has to arrive at the same path by itself, as the check of
  // ObbFilePath shows.
  std::string Path() {
    const auto& p = host().android->profile();
    return p.externalStorageDirectory + "/Android/obb/" + p.packageName + "/main." + std::to_string(p.versionCode) + "." +
           p.packageName + ".obb";
  }
  // The file holding these bundles by key and version, each a text bundle whose asset tells its key.
  void Install(const std::vector<std::pair<std::string, int>>& entries) {
    qelpack::ObbWriter w;
    // The text holds key and version, such as "res.9 v5", so a callback's record shows which entry
    // was really opened.
    for (const auto& [key, version] : entries) w.Add(key, version, packfx::TextBundle(key, key + " v" + std::to_string(version)));
    packfx::WriteFile(Path(), w.Build());
  }
  QelObbManager& obb() { return QelObbManager::Singleton(); }
  // Each call of the callback appends the name it was given and the bundle's text, such as
  // "res:res.9 v5", or "res:null" when it got no bundle. A callback that runs twice leaves two
  // entries, so comparing the list also checks the number of calls.
  ABCallback Recorder(const std::string& tag) {
    return ABCallback([this, tag](const std::string& name, const BundlePtr& b) {
      calls[tag].push_back(name + ":" + (b ? b->LoadAsset<platform::TextAsset>(b->name())->text() : "null"));
    });
  }
  // Looking up a tag that was never called makes an empty list, which is what the checks for "not
  // yet" rely on.
  std::map<std::string, std::vector<std::string>> calls;
};

TEST_F(ObbTest, VersionsWantedSynchronouslyAndNot) {
  Install({{"res.9", 5}, {"other.9", 1}});
  EXPECT_EQ(obb().GetVersion("res"), 5);
  EXPECT_EQ(obb().ObbFilePath(), Path());
  // Asking for version 0 takes whichever version the file holds, here 5. Asking for 6 fails below,
  // since the file has only 5.
  for (int wanted : {5, 0}) {
    SCOPED_TRACE(wanted);
    auto b = obb().LoadBundle("res", wanted);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name(), "res.9");
    // Unloaded so that the next round opens the bundle afresh.
    b->Unload(true);
  }
  EXPECT_FALSE(obb().LoadBundle("res", 6));
  EXPECT_FALSE(obb().LoadBundle("absent", 0));

  calls.clear();
  obb().LoadBundle("res", 6, Recorder("sync6"));
  obb().LoadBundle("res", 5, Recorder("sync5"));
  // No frames run before the checks: a load that cannot succeed answers inside the call and is not
  // queued.
  obb().LoadBundleAsync("res", 6, Recorder("async6"), ResPriority::Async);
  obb().LoadBundleAsync("absent", 0, Recorder("absent"), ResPriority::Async);
  EXPECT_EQ(calls["sync6"], std::vector<std::string>{"res:null"});
  EXPECT_EQ(calls["sync5"], std::vector<std::string>{"res:res.9 v5"});
  EXPECT_EQ(calls["async6"], std::vector<std::string>{"res:null"});  // at once
  EXPECT_EQ(calls["absent"], std::vector<std::string>{"absent:null"});

  // Both loads wait for frames. The synchronous request for "res" then finishes the first one on
  // the spot and both of its callbacks run, while "other" stays pending until frames(3).
  obb().LoadBundleAsync("res", 5, Recorder("async5"), ResPriority::Async);
  obb().LoadBundleAsync("other", 0, Recorder("async0"), ResPriority::Slow);
  obb().LoadBundleAsync("res", 0, Recorder("sync"), ResPriority::Sync);  // takes the pending load over
  EXPECT_EQ(calls["sync"], std::vector<std::string>{"res:res.9 v5"});
  EXPECT_EQ(calls["async5"], std::vector<std::string>{"res:res.9 v5"});
  EXPECT_TRUE(calls["async0"].empty());
  frames(3);
  EXPECT_EQ(calls["async0"], std::vector<std::string>{"other:other.9 v1"});
  // Finished loads must give back their slot and their map entry.
  EXPECT_EQ(obb().nowCoroutineNum, 0);
  EXPECT_TRUE(obb().loadingMap.empty());

  // A queued load that nobody waits for.
  obb().LoadBundleAsync("other", 0, ABCallback(), ResPriority::Async);
  frames(3);
  EXPECT_EQ(log().Count(LogType::Error, "ObbManager加载ab文件，没有回调：other.9"), 1);
}

TEST_F(ObbTest, LookupKeys) {
  Install({{"res.9", 1}, {"res.bytes.9", 2}, {"english/hero.9", 3}, {"hero.9", 4}});
  struct Case {
    const char* name;
    int version;
  } versions[] = {{"res", 1}, {"res.9", 1}, {"res.bytes", 2}, {"res.bytes.9", 2}, {"hero", 4}, {"english/hero", 3},
                  {"absent", -1}};
  // The versions all differ, so the number tells which entry answered. The suffix is added even to
  // a name that has a dot: "res.bytes" finds "res.bytes.9". QelPathUtil has another rule and
  // leaves such names alone.
  for (const auto& c : versions) EXPECT_EQ(obb().GetVersion(c.name), c.version) << c.name;

  // Loads add the language folder for a resource kept per language.
  Base::StartUp::QelLanguageConfig::DefaultLanguage("default");
  Base::Resource::QelResDepManager::Singleton().SetLanguageTables({{"hero", true}}, {"english"});
  ASSERT_TRUE(QelPathUtil::resLanguage("english"));
  EXPECT_EQ(obb().Key("hero"), "english/hero.9");
  EXPECT_EQ(obb().Key("res"), "res.9");
  // The table lists "hero" and not "hero.9", so a name that brings its suffix gets no language
  // folder.
  EXPECT_EQ(obb().Key("hero.9"), "hero.9");
  // 3 is the version of the English bundle; the plain "hero.9" has 4.
  auto b = obb().LoadBundle("hero", 3);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name(), "english/hero.9");
  EXPECT_EQ(obb().GetVersion("hero"), 4);  // no folder here
}

TEST_F(ObbTest, ASyncLoadTakesOverAPendingOneAndOpensNothingMore) {
  Install({{"res.9", 5}});
  obb().LoadBundleAsync("res", 5, Recorder("async"), ResPriority::Async);
  ASSERT_TRUE(obb().loadingMap.at("res.9")->request);  // the open has started
  // Version 99 would fail as a load of its own, but the pending entry is joined before the version
  // matters.
  obb().LoadBundle("res", 99, Recorder("sync"));       // whatever version it wants
  EXPECT_EQ(calls["sync"], std::vector<std::string>{"res:res.9 v5"});
  EXPECT_EQ(calls["async"], std::vector<std::string>{"res:res.9 v5"});
  EXPECT_EQ(platform::bundles().GetAllLoadedAssetBundles().size(), 1u);
  frames(3);
  // The frames must not finish the taken-over load a second time, which would call back again.
  EXPECT_EQ(calls["async"].size(), 1u);
  EXPECT_EQ(platform::bundles().GetAllLoadedAssetBundles().size(), 1u);
}

TEST_F(ObbTest, TheHeaderIsReadOnce) {
  // No file is there yet. This failed attempt still counts as the one read, so installing the file
  // afterwards changes nothing.
  EXPECT_EQ(obb().GetVersion("res"), -1);
  Install({{"res.9", 5}});
  EXPECT_EQ(obb().GetVersion("res"), -1);  // not tried again
  EXPECT_EQ(log().Count(LogType::Error, "obb file not exist"), 1);

  // Dropping the instance is what brings a new read: the next Singleton() call starts with a fresh
  // table.
  QelObbManager::instance.reset();
  EXPECT_EQ(obb().GetVersion("res"), 5);
  // The file now says 6, but the table already read keeps answering 5.
  Install({{"res.9", 6}});
  EXPECT_EQ(obb().GetVersion("res"), 5);
}

TEST_F(ObbTest, StorageNotMounted) {
  Install({{"res.9", 5}});
  // The file is in place; only the storage state keeps it from being used.
  host().android->Configure([](auto& p) { p.externalStorageState = "removed"; });
  EXPECT_EQ(obb().GetVersion("res"), -1);
  EXPECT_FALSE(obb().LoadBundle("res", 0));
  EXPECT_EQ(obb().ObbFilePath(), "none");
  // Three calls were made above, yet each line is logged once, because the failed start is not
  // repeated.
  EXPECT_EQ(log().Count(LogType::Error, "obb getExternalStorageState>,removed"), 1);
  EXPECT_EQ(log().Count(LogType::Error, "obb file not exist"), 1);
}

TEST_F(ObbTest, AJavaFailureLeavesTheTableEmpty) {
  Install({{"res.9", 5}});
  // The exception must end in one log line and the answer -1, and not reach the caller of
  // GetVersion.
  host().android->Configure([](auto& p) { p.throws["android.content.pm.PackageManager.getPackageInfo"] = "java.lang.RuntimeException: dead"; });
  EXPECT_EQ(obb().GetVersion("res"), -1);
  EXPECT_EQ(log().Count(LogType::Error, "dead"), 1);
}

TEST_F(ObbTest, Rejections) {
  const auto cap = std::to_string(ObbHeader::kMaxBytesDefault);
  const std::vector<Row> rows{{"res.9", 5, 0}};
  // Takes the plan by value and fills in only the offsets that are 0, so a case can set one of its
  // own. A plan with one "res.9" row gives a header of 60 + 15 = 75 bytes and a file of 85.
  auto good = [&](Plan s) {
    // Offsets right after the header, one 10-byte bundle each.
    s.tail = 10 * s.rows.size();
    const auto h = static_cast<std::int32_t>(Make(s).size() - s.tail);
    for (std::size_t i = 0; i < s.rows.size(); ++i)
      if (s.rows[i].offset == 0) s.rows[i].offset = h + static_cast<std::int32_t>(10 * i);
    return s;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::string log;  // the error line, or part of it
    int version;      // of "res" afterwards
    std::string cap = {};
  };
  Plan flipped = good({rows});
  flipped.flip = true;
  Plan past = good({rows});
  past.length = 1000;
  Plan negative = good({rows});
  negative.length = -5;
  // One below the minimum of 52, which is the size of the fixed fields when the second text is
  // empty: 4 + 34 + 2 + 8 + 4.
  Plan small = good({rows});
  small.length = 51;
  // The count lies in the hashed part and Make hashes it as overridden, so the digest still
  // matches and the count itself has to be refused. The same goes for the two plans below.
  Plan negativeCount = good({rows});
  negativeCount.count = -1;
  Plan hugeCount = good({rows});
  hugeCount.count = 0x7FFFFFFF;
  Plan oneTooMany = good({rows});
  oneTooMany.count = 2;
  Plan offsetPast = good({{{"res.9", 5, 0}, {"far.9", 1, 0}}});
  // Set after good() has filled the offsets. Only this row is dropped, so "res" keeps version 5.
  offsetPast.rows[1].offset = 100000;
  Plan duplicate = good({{{"res.9", 4, 0}, {"res.9", 5, 0}}});
  const Case cases[] = {
      {"good", Make(good({rows})), "", 5},
      {"duplicate: the later wins", Make(duplicate), "", 5},
      {"flipped digest byte", Make(flipped), "obb文件异常，校验失败", -1},
      {"3-byte file", {0, 0, 0}, "obb文件异常，stream.Length < intLength", -1},
      {"headerLength past the end", Make(past), "obb文件异常，stream.Length < length", -1},
      {"negative headerLength", Make(negative), "obb header length -5 outside [52, " + cap + "]", -1},
      {"headerLength below the fixed fields", Make(small), "obb header length 51 outside", -1},
      {"headerLength over the cap", Make(good({rows})), "outside [52, 60]", -1, "60"},
      {"negative count", Make(negativeCount), "obb header: -1 entries do not fit", -1},
      {"huge count", Make(hugeCount), "obb header: 2147483647 entries do not fit", -1},
      {"a count past the entries", Make(oneTooMany), "obb header: 2 entries do not fit", -1},
      {"an offset past the end", Make(offsetPast), "obb entry dropped, its offset is outside the file,far.9,100000", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set in every round, because a value from one case would stay for the next. A cap of 60 turns
    // away the good header of 75 bytes.
    host().settings.Set(ObbHeader::kMaxBytesSetting, c.cap.empty() ? cap : c.cap);
    packfx::WriteFile(Path(), c.file);
    // The header is read once per instance, so each case needs a new one.
    QelObbManager::instance.reset();
    log().Clear();
    EXPECT_EQ(obb().GetVersion("res"), c.version);
    EXPECT_EQ(obb().GetVersion("far"), -1);
    if (c.log.empty()) {
      EXPECT_EQ(log().Count(LogType::Error), 0);
    } else {
      // The first check allows a single error line in all, the second makes sure that it is the
      // expected one.
      EXPECT_EQ(log().Count(LogType::Error), 1);
      EXPECT_EQ(log().Count(LogType::Error, c.log), 1);
    }
  }
}

class OffAndroidObbTest : public ObbTest {
 protected:
  // Starts from the parent's options and changes just the one switch, so the rest of the setup
  // stays the same.
  host::HeadlessHost::Options Options() override {
    auto o = ObbTest::Options();
    o.engine.android = false;
    return o;
  }
};

// The file is really there, yet off Android it is not looked for: the path stays empty, not "none"
// as with unmounted storage, and the start still counts as done.
TEST_F(OffAndroidObbTest, AnEmptyTableAndNoLogs) {
  Install({{"res.9", 5}});
  EXPECT_EQ(obb().GetVersion("res"), -1);
  EXPECT_FALSE(obb().LoadBundle("res", 0));
  obb().LoadBundleAsync("res", 0, Recorder("async"), ResPriority::Async);
  EXPECT_EQ(calls["async"], std::vector<std::string>{"res:null"});
  EXPECT_EQ(obb().ObbFilePath(), "");
  EXPECT_TRUE(obb().inited);
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

// qel-pack.

TEST_F(ObbTest, AFileWrittenByQelPackReadsBackBundleByBundle) {
  // Two bundles share the name "hero" and differ by language, which must give two keys.
  // "map.bytes" states no version and is stored with 0.
  auto parsed = Base::JsonNode::Parse(R"json({
    "bundles": [
      {"name": "hero", "in": ["obb", "pack"], "version": 7, "assets": [{"name": "hero", "text": "hero"}]},
      {"name": "hero", "language": "english", "in": ["obb"], "version": 3, "assets": [{"name": "hero", "text": "english hero"}]},
      {"name": "map.bytes", "in": ["obb"], "assets": [{"name": "map", "text": "map"}]}
    ],
    "obbFile": "main.1.com.quil.qel.obb"
  })json");
  ASSERT_TRUE(parsed) << parsed.message;
  const auto out = qelpack::BuildFromDescription(parsed.node, host().dataDir());
  const auto* file = out.Find("main.1.com.quil.qel.obb");
  ASSERT_TRUE(file);
  packfx::WriteFile(Path(), *file);
  EXPECT_EQ(obb().GetVersion("hero"), 7);
  EXPECT_EQ(obb().GetVersion("english/hero"), 3);
  EXPECT_EQ(obb().GetVersion("map.bytes"), 0);
  EXPECT_EQ(obb().obbMap.size(), 3u);
  // Keys by the expansion file's rule; each bundle keeps its pack key as its name.
  struct Expect {
    const char* key;
    const char* bundle;
    const char* asset;
    const char* text;
  } expected[] = {{"hero.9", "hero.9", "hero", "hero"},
                  {"english/hero.9", "english/hero.9", "hero", "english hero"},
                  {"map.bytes.9", "map.bytes", "map", "map"}};
  for (const auto& x : expected) {
    const auto& e = obb().obbMap.at(x.key);
    // Opens the file directly at the offset from the table, without the manager's load calls, so a
    // wrong offset cannot go unnoticed.
    auto b = platform::bundles().LoadFromFile(obb().ObbFilePath(), 0, static_cast<std::uint64_t>(e.offset));
    ASSERT_TRUE(b) << x.key;
    EXPECT_EQ(b->name(), x.bundle);
    auto text = b->LoadAsset<platform::TextAsset>(x.asset);
    ASSERT_TRUE(text) << x.key;
    EXPECT_EQ(text->text(), x.text);
    b->Unload(true);
  }
  EXPECT_EQ(qelpack::ObbKeyFor("res"), "res.9");
  // The suffix is not added twice, and the language becomes a folder in front.
  EXPECT_EQ(qelpack::ObbKeyFor("res.9", "english"), "english/res.9");
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

TEST(ObbWriterTest, Refusals) {
  qelpack::ObbWriter w;
  w.Add("a.9", 1, {1, 2, 3});
  // The writer refuses a repeated key even with another version, although the reader accepts one
  // and lets the later row win.
  EXPECT_THROW(w.Add("a.9", 2, {4}), qelpack::PackError);
  EXPECT_THROW(w.Add("", 2, {4}), qelpack::PackError);
  // The refused calls left nothing behind: there is one bundle, and it starts right after the
  // header.
  EXPECT_EQ(w.AbsoluteOffsets(), std::vector<std::uint64_t>{static_cast<std::uint64_t>(w.HeaderLength())});
  // 32-bit offsets: a file past 2 GiB is refused before anything is written.
  EXPECT_EQ(qelpack::ObbWriter::Layout(100, {0x7FFFFF00, 0x9B}), (std::vector<std::uint64_t>{100, 0x7FFFFF64, 0x7FFFFFFF}));
  // Above, 100 + 0x7FFFFF00 + 0x9B ends at 0x7FFFFFFF, the largest signed 32-bit value. One byte
  // more would end at 0x80000000, so it is refused.
  EXPECT_THROW(qelpack::ObbWriter::Layout(100, {0x7FFFFF00, 0x9C}), qelpack::PackError);
  EXPECT_THROW(qelpack::ObbWriter::Layout(100, {std::uint64_t{1} << 40}), qelpack::PackError);
  // Both names lead to the key "a.9", the first by gaining the suffix and the second by having it
  // already.
  auto parsed = Base::JsonNode::Parse(R"json({"bundles": [
      {"name": "a", "in": ["obb"], "assets": []}, {"name": "a.9", "in": ["obb"], "assets": []}]})json");
  EXPECT_THROW(qelpack::BuildFromDescription(parsed.node, "."), qelpack::PackError);
}

}  // namespace
