/*
 * Checks the services a headless host gives the engine: stored preferences, settings text,
 * temporary folders, file access, worker tasks, mouse input and the device clock. The tests drive
 * the host object directly (queue mouse events, wait for tasks, advance the clock) and read the
 * outcome through the platform accessors, so both sides must lead to the same services. Apart from
 * the temporary-folder test, files are made under the fixture's data folder. Write callbacks and
 * mouse edges are seen after a frame has run, so the order of queueing, waiting and framing
 * matters.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>

#include "host/files.h"
#include "host/headless_host.h"
#include "support/failing_files.h"
#include "support/host_fixture.h"

namespace fs = std::filesystem;

namespace {

class ServicesTest : public HostTest {
 protected:
  // Only joins the name to the data folder; neither the file nor its parent folders are made, so a
  // test that needs a subfolder has to create it first.
  std::string path(const std::string& name) { return host().dataDir() + "/" + name; }
};

TEST_F(ServicesTest, PreferencesSurviveAReloadWithAwkwardTexts) {
  const std::string file = path("prefs.txt");
  {
    // The inner block ends this object's life before the file is read again, so what the second
    // object returns can only have come from disk.
    host::FilePreferences prefs(file);
    prefs.SetInt("count", -7);
    // The stored form is one record per line with tabs between its parts, so a tab, newline or
    // backslash inside a key or text must be escaped on saving and restored on loading. Written
    // raw, this text would split into two lines.
    prefs.SetString("text", "tab\there\nline\\slash");
    prefs.SetString("key with\ttab", "v");
    prefs.SetString("gone", "x");
    prefs.DeleteKey("gone");
    prefs.Save();
  }
  host::FilePreferences again(file);
  EXPECT_EQ(again.GetInt("count"), -7);
  EXPECT_EQ(again.GetString("text"), "tab\there\nline\\slash");
  EXPECT_EQ(again.GetString("key with\ttab"), "v");
  EXPECT_FALSE(again.HasKey("gone"));
  EXPECT_EQ(again.GetInt("text", 5), 5);  // a text is no int
  EXPECT_EQ(again.GetString("missing", "fallback"), "fallback");
  // Looks for a leftover temporary file: after a finished save, no name in the folder may contain
  // ".tmp".
  for (const auto& e : fs::directory_iterator(host().dataDir()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);  // renamed into place
}

TEST_F(ServicesTest, PreferencesIgnoreADamagedFile) {
  const std::string file = path("prefs.txt");
  // After the header come one good record and three that must be skipped one by one: "x3" is no
  // integer, "zz" has no key or value, and "q" is no known kind. The good record counts although
  // the rest of the file is damaged.
  std::ofstream(file) << "qel-preferences 1\ni\tok\t3\ni\tbad\tx3\nzz\nq\tk\tv\n";
  host::FilePreferences prefs(file);
  EXPECT_EQ(prefs.GetInt("ok"), 3);
  EXPECT_FALSE(prefs.HasKey("bad"));
  // Opening the stream again truncates the file. The record below the header is well formed this
  // time, but with a wrong first line nothing in the file is taken, so "ok" is absent.
  std::ofstream(file) << "something else\ni\tok\t3\n";
  EXPECT_FALSE(host::FilePreferences(file).HasKey("ok"));
}

TEST_F(ServicesTest, SettingsFileOverridesDefaults) {
  const std::string file = path("settings.txt");
  // Blanks around name and value are dropped, and the first equals sign splits the line: "name=a =
  // b" gives the name "name" and the value "a = b". The last line has no equals sign and is
  // skipped without failing the load.
  std::ofstream(file) << "# comment\n  size_cap = 1024 \nname=a = b\nratio = 0.5\nbroken\n";
  host::HostSettings s;
  ASSERT_TRUE(s.LoadFile(file));
  EXPECT_EQ(s.GetInt("size_cap", 1), 1024);
  EXPECT_EQ(s.GetString("name", ""), "a = b");
  EXPECT_EQ(s.GetDouble("ratio", 0), 0.5);
  EXPECT_EQ(s.GetInt("name", 9), 9);  // not a number: the default
  EXPECT_EQ(s.GetString("absent", "dflt"), "dflt");
  // A missing file is reported through the return value rather than by an exception, so a caller
  // can go on with its defaults.
  EXPECT_FALSE(s.LoadFile(path("none.txt")));
  // The lines LoadText skips are found by the check, first one first.
  EXPECT_EQ(host::HostSettings::FirstBadLine("# comment\n  size_cap = 1024 \nname=a = b\nratio = 0.5\nbroken\n"), 5);
  // An empty line, a comment ending in a carriage return and a name with an empty value are all
  // acceptable, hence no bad line number.
  EXPECT_EQ(host::HostSettings::FirstBadLine("\n# only\r\nx=\n"), std::nullopt);
  // A line with no name is bad to both: the check names it, the reader skips it.
  EXPECT_EQ(host::HostSettings::FirstBadLine("a = 1\n = 2\nb\n"), 2);
  s.LoadText("a = 1\n = 2\nb\n");
  EXPECT_EQ(s.GetString("", "none"), "none");
  EXPECT_EQ(s.GetString("a", ""), "1");
  EXPECT_EQ(s.GetString("b", "none"), "none");
}

TEST(FreshTempDirTest, MakesANewFolderEachTimeAndFailsWhereNoneCanBeMade) {
  // The same prefix is used twice while the first folder still exists, so the names must differ by
  // more than the prefix.
  const std::string a = host::FreshTempDir("qel-fresh-"), b = host::FreshTempDir("qel-fresh-");
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::filesystem::is_directory(a) && std::filesystem::is_empty(a));
  // This remove takes one empty folder and is not recursive, which is enough because nothing was
  // put inside.
  std::filesystem::remove(a);
  std::filesystem::remove(b);
  // A temporary folder in which nothing can be made (even by root) must fail, not retry for ever.
  const char* old = std::getenv("TMPDIR");
  // The value is copied because changing the environment may invalidate the pointer getenv
  // returned. Afterwards the pointer serves only to tell whether the variable was set at all.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/proc", 1);
  // The standard library takes the temporary folder from TMPDIR, so the call now tries to create
  // its folder under /proc. EXPECT rather than ASSERT lets the test run on to the restore below
  // even if nothing is thrown.
  EXPECT_THROW(host::FreshTempDir("qel-fresh-"), std::filesystem::filesystem_error);
  // The environment belongs to the whole process, so later tests would inherit /proc. A variable
  // that was unset before is unset again, which differs from setting it to an empty text.
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST_F(ServicesTest, FilesReadWriteAndPackagePaths) {
  auto& files = platform::files();
  // The "package" folder inside the data folder stands for the contents of the application
  // archive: a path beginning with the jar prefix below is looked up here, so "sub/a.bytes" behind
  // the prefix finds the file written next.
  const std::string pkg = host().dataDir() + "/package";
  fs::create_directories(pkg + "/sub");
  std::ofstream(pkg + "/sub/a.bytes") << "0123456789";
  const std::string jar = "jar:file://" + host().dataDir() + "/app!/assets/";
  EXPECT_TRUE(files.Exists(jar + "sub/a.bytes"));
  EXPECT_EQ(files.ReadAllText(jar + "sub/a.bytes"), "0123456789");
  // The file has 10 bytes, so asking for 10 from offset 7 gives the 3 that are left. Starting
  // exactly at the end gives an empty result, not an error.
  EXPECT_EQ(files.ReadAt(jar + "sub/a.bytes", 7, 10), (std::vector<std::uint8_t>{'7', '8', '9'}));
  EXPECT_TRUE(files.ReadAt(jar + "sub/a.bytes", 10, 1).empty());
  EXPECT_FALSE(files.Exists(jar + "../../secret"));  // stays inside the package
  // Package paths can be read but not written, so the write fails even though the folder behind
  // them exists on disk.
  EXPECT_THROW(files.WriteAllText(jar + "x", "no"), platform::IOException);

  const std::string f = path("dir/f.txt");
  EXPECT_THROW(files.WriteAllText(f, "x"), platform::IOException);  // no folder yet
  files.CreateDirectory(path("dir"));
  files.WriteAllText(f, "ab");
  // Appending keeps the "ab" already there, while WriteAllText sets the whole content; together
  // they give 4 bytes.
  files.AppendAllText(f, "cd");
  EXPECT_EQ(files.ReadAllText(f), "abcd");
  EXPECT_EQ(files.Size(f), 4u);
  EXPECT_EQ(files.ListFiles(path("dir"), true), (std::vector<std::string>{f}));
  files.Delete(f);
  files.Delete(f);  // deleting what is gone is no error
  EXPECT_FALSE(files.Exists(f));
  EXPECT_THROW(files.ReadAllBytes(f), platform::IOException);
}

// Held files: one descriptor per file whatever the spelling of its path, closed with its last holder;
// a file replaced by a move or deleted here is opened afresh, while holders keep reading what they had.
TEST_F(ServicesTest, HeldFilesAreSharedAndReopenedOnceReplaced) {
  auto& files = platform::files();
  const std::string pkg = host().dataDir() + "/package";
  fs::create_directories(pkg);
  const std::string f = pkg + "/held.bytes";
  files.WriteAllText(f, "0123456789");
  const std::string jar = "jar:file://" + host().dataDir() + "/app!/assets/held.bytes";
  // Shrinks the text to the count ReadAt returned, so a short read shows as a shorter text: 10
  // bytes asked at offset 7 of 10 give "789", and at offset 10 an empty text.
  auto read = [](const platform::IReadFile& file, std::uint64_t at, std::size_t n) {
    std::string out(n, '\0');
    out.resize(file.ReadAt(at, {reinterpret_cast<std::uint8_t*>(out.data()), n}));
    return out;
  };
  auto a = files.OpenRead(f);
  auto b = files.OpenRead(jar);
  // Compares the pointers, not the contents: the plain path and the jar path must lead to one
  // shared object, hence one open file in the count below.
  EXPECT_EQ(a, b);
  EXPECT_EQ(host().files->openReadFiles(), 1u);
  EXPECT_EQ(read(*a, 7, 10), "789");
  EXPECT_EQ(read(*b, 10, 1), "");
  EXPECT_EQ(a->Size(), 10u);
  EXPECT_TRUE(a->Current());

  // The new content is written beside the file and then moved over it. The old file loses its name
  // but lives on for whoever holds it open, so a and b are no longer current and still read the
  // old digits.
  files.WriteAllText(f + ".new", "abc");
  files.Move(f + ".new", f);
  EXPECT_FALSE(a->Current());
  auto c = files.OpenRead(f);
  EXPECT_NE(c, a);
  EXPECT_TRUE(c->Current());
  EXPECT_EQ(read(*c, 0, 10), "abc");
  EXPECT_EQ(read(*a, 0, 4), "0123");  // the replaced file, still held
  EXPECT_EQ(host().files->openReadFiles(), 2u);
  // Both holders of the old file must let go before it is closed; then the count falls from 2 to
  // 1, leaving the one c holds.
  a.reset();
  b.reset();
  EXPECT_EQ(host().files->openReadFiles(), 1u);
  files.Delete(f);
  EXPECT_FALSE(c->Current());
  EXPECT_THROW(files.OpenRead(f), platform::IOException);
  EXPECT_EQ(read(*c, 1, 2), "bc");
  c.reset();
  EXPECT_EQ(host().files->openReadFiles(), 0u);
  EXPECT_THROW(files.OpenRead(host().dataDir()), platform::IOException);  // a folder
}

// Every file held open for positioned reads reads into several buffers as one read of their joined
// length would: the bytes in turn, fewer at the end of the file, the buffers after that point untouched.
TEST_F(ServicesTest, HeldFilesReadIntoSeveralBuffersAsIntoOne) {
  auto& files = platform::files();
  const std::string f = path("many.bytes");
  std::string text;
  // The second term shifts each run of 26 letters, so text[0] is 'a' but text[26] is 'b', and a
  // read that is off by 26 bytes cannot pass. The values run from 97 to 128, so none equals the
  // 0x01 used as filler below.
  for (int i = 0; i < 5000; ++i) text += static_cast<char>('a' + i % 26 + (i / 26) % 7);
  files.WriteAllText(f, text);
  const auto faults = std::make_shared<FailingReads>();
  // Three ways to get a readable file, held to the same table of cases. The second names the base
  // class in the call, which bypasses virtual dispatch and runs the base's own OpenRead. The third
  // wraps the host's file with faults left as created.
  const std::pair<const char*, std::function<std::shared_ptr<const platform::IReadFile>()>> kinds[] = {
      {"the host's open file", [&] { return files.OpenRead(f); }},
      {"reads by path", [&] { return files.platform::IFiles::OpenRead(f); }},
      {"the tests' failing file", [&] { return std::make_shared<FailingReadFile>(files.OpenRead(f), faults); }},
  };
  struct Case {
    const char* what;
    std::uint64_t offset;
    std::vector<std::size_t> sizes;
  };
  // IOV_MAX is the most buffers one vectored system call accepts, so a longer list has to be
  // split. With a limit of 1024 this is 1029 buffers of 3 bytes, 3087 in total: it fits from
  // offset 0, but from 2000 only 3000 bytes remain, which fill 1000 buffers.
  const std::vector<std::size_t> overMax(IOV_MAX + 5, 3);
  // At 4990, 10 bytes remain for four buffers of 4, so they receive 4, 4, 2 and 0. In the case
  // past every offset, adding the 6 wanted bytes to the offset would wrap round 64 bits to a small
  // number, which must not pass for a valid range.
  const Case cases[] = {
      {"no buffers", 10, {}},
      {"one buffer", 7, {100}},
      {"many buffers", 3, {1, 17, 4096, 2, 300, 9, 33}},
      {"buffers of zero length", 100, {0, 0, 5, 0, 0, 6, 0}},
      {"only buffers of zero length", 100, {0, 0}},
      {"short at the end of the file", 4990, {4, 4, 4, 4}},
      {"ending where the file ends", 4992, {4, 4, 0, 4}},
      {"at the end", 5000, {3, 3}},
      {"past the end", 6000, {3}},
      {"past every offset", ~std::uint64_t{0} - 2, {3, 3}},
      {"more than IOV_MAX buffers", 0, overMax},
      {"more than IOV_MAX buffers, the end among them", 2000, overMax},
  };
  for (const auto& [kind, open] : kinds) {
    SCOPED_TRACE(kind);
    const auto file = open();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<std::vector<std::uint8_t>> storage;
      std::vector<std::span<std::uint8_t>> buffers;
      std::size_t total = 0;
      for (const auto n : c.sizes) {
        // The filler marks bytes that were not written, so the check at the end can see a write
        // beyond the count returned.
        storage.emplace_back(n, 0x01);
        total += n;
      }
      for (auto& b : storage) buffers.emplace_back(b);
      // The offset is compared first because the subtraction is unsigned: for offset 6000 and 5000
      // bytes of text it would wrap to a huge count instead of giving 0.
      const std::size_t expected = c.offset >= text.size() ? 0 : std::min<std::size_t>(total, text.size() - c.offset);
      ASSERT_EQ(file->ReadManyAt(c.offset, buffers), expected);
      std::string joined;
      for (const auto& b : storage) joined.append(b.begin(), b.end());
      // The start is capped at the text's length since substr throws for a position beyond it;
      // with the cap, a read past the end compares two empty texts.
      EXPECT_EQ(joined.substr(0, expected), text.substr(static_cast<std::size_t>(std::min<std::uint64_t>(c.offset, text.size())), expected));
      EXPECT_EQ(joined.find_first_not_of('\x01', expected), std::string::npos);
    }
  }
}

TEST_F(ServicesTest, AsyncWriteReportsOnTheMainThreadAtTheNextFrame) {
  std::string good = "pending", bad = "pending";
  bool onMain = false;
  platform::files().WriteAsync(path("async.bin"), {1, 2, 3}, [&](const std::string& error) {
    good = error;
    onMain = platform::threads().IsMainThread();
  });
  // The folder is missing, so the write fails on the worker; the failure reaches the caller as a
  // text in the callback instead of an exception.
  platform::files().WriteAsync(path("no/such/dir/x"), {1}, [&](const std::string& error) { bad = error; });
  // After this wait both writes are done, yet neither callback has run: they are held until the
  // next frame. The callbacks refer to locals of this test, so that frame must come before the
  // test returns.
  host().threads.WaitForTasks();
  EXPECT_EQ(good, "pending");
  frame();
  EXPECT_TRUE(onMain);
  EXPECT_EQ(good, "");
  EXPECT_NE(bad.find("cannot open file for writing"), std::string::npos);
  EXPECT_EQ(platform::files().ReadAllBytes(path("async.bin")), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(ServicesTest, TaskPoolExceptionsAreLoggedAndThePoolLivesOn) {
  platform::threads().RunTask([] { throw std::runtime_error("task broke"); });
  int ran = 0;
  // Queued after the failing task, this one shows that the exception ended neither the worker nor
  // the queue.
  platform::threads().RunTask([&] { ran = 1; });
  host().threads.WaitForTasks();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(log().Count(platform::LogType::Exception, "task broke"), 1);
}

TEST_F(ServicesTest, MouseButtonEdgesAreLatchedPerFrame) {
  auto& in = host().input;
  // Press, move and release are queued at once, but each frame takes one event. Otherwise the
  // press and release would fall into the same frame and the button would never be seen as held.
  in.QueueMouse({5, 5}, true);
  in.QueueMouse({6, 6}, true);
  in.QueueMouse({6, 6}, false);
  auto& input = platform::input();
  frame();
  EXPECT_TRUE(input.GetMouseButtonDown(0));
  frame();
  EXPECT_TRUE(input.GetMouseButton(0));
  EXPECT_FALSE(input.GetMouseButtonDown(0));
  frame();
  EXPECT_TRUE(input.GetMouseButtonUp(0));
  // A fourth frame with nothing queued clears the release edge, while the last position stays.
  frame();
  EXPECT_FALSE(input.GetMouseButtonUp(0));
  EXPECT_EQ(input.mousePosition(), (platform::Vector2{6, 6}));
}

TEST_F(ServicesTest, DeviceDateTimeText) {
  struct Case {
    std::int64_t ticks;
    const char* text;
  };
  // A tick is 100 nanoseconds, counted from the first day of year 1. Twelve hours more turn AM
  // into PM with the same digits. The last case adds 59 days to January 1, 2000: 31 for January
  // and 28 more lead to February 29, so the leap day must be counted.
  const Case cases[] = {
      {0, "1/1/1 12:00:00 AM"},
      {621355968000000000LL, "1/1/1970 12:00:00 AM"},
      {638712345678901234LL, "12/31/2024 9:36:07 AM"},
      {638712345678901234LL + 12LL * 3600 * 10000000, "12/31/2024 9:36:07 PM"},
      {630822816000000000LL + 59 * 864000000000LL, "2/29/2000 12:00:00 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::HostDevice::GeneralDateTimeText(c.ticks), c.text) << c.ticks;
  // On the manual clock, local time moves with real time.
  const auto before = platform::device().NowLocalTicks();
  // 1.5 seconds at 10,000,000 ticks each make the difference of 15,000,000 expected below.
  host().advance(1.5);
  EXPECT_EQ(platform::device().NowLocalTicks() - before, 15000000);
}

}  // namespace
