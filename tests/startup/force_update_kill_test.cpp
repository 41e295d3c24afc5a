// The forced update killed for real: a child program runs one update in its own data folder and dies by
// SIGKILL before, halfway through and after each mutating file operation of a clean run (every point of
// that run, enumerated by the child itself), or from the parent while the loopback server serves it. The
// child then runs again to the end, and the folder must hold exactly the listed files and records.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resource/JsonRecord.h"
#include "resource/QelPathUtil.h"
#include "resource/ReplaceFile.h"
#include "support/child_process.h"
#include "support/force_update_fixture.h"
#include "host/test_server.h"

namespace {

namespace fs = std::filesystem;
using Base::JsonNode;
using Base::Resource::JsonRecord;
using Base::Resource::QelPathUtil;

using childfx::Outcome;
using childfx::Wait;

pid_t Spawn(const std::vector<std::string>& args) { return childfx::Spawn(QEL_FORCE_UPDATE_CHILD, args); }

Outcome RunChild(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args);
  EXPECT_GT(pid, 0);
  return pid > 0 ? Wait(pid) : Outcome{};
}

std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

JsonNode ReadRecord(const fs::path& p) {
  if (!fs::exists(p)) return {};
  return JsonRecord::Deserialize(ReadBytes(p));
}

class ForceUpdateKillTest : public ::testing::Test {
 protected:
  std::string FreshDir() { return folders_.Fresh(); }
  struct Paths {
    fs::path force, config;
  };
  static Paths ReadPaths(const std::string& dir) {
    const auto l = Lines(fs::path(dir) / "paths.txt");
    return l.size() >= 2 ? Paths{l[0], l[1]} : Paths{};
  }
  // The keys of the resume file whose file is on disk with that MD5.
  static std::set<std::string> VerifiedResume(const std::string& dir) {
    std::set<std::string> out;
    const Paths p = ReadPaths(dir);
    if (p.config.empty()) return out;
    JsonNode resume;
    try {
      resume = ReadRecord(p.config / "tmpLoaded.conf");
    } catch (const std::exception&) {
      return out;
    }
    for (const auto& [key, md5] : resume.MemberList()) {
      const fs::path file = p.force / key;
      if (fs::exists(file) && QelPathUtil::GetMd5(ReadBytes(file)) == md5.AsString()) out.insert(key);
    }
    return out;
  }
  // The listed files of `language` with their MD5s, both records, no resume file, no temporary, and
  // nothing fetched that a verified resume entry held.
  static void CheckComplete(const std::string& dir, const std::string& language, const std::set<std::string>& held) {
    const Paths p = ReadPaths(dir);
    ASSERT_FALSE(p.force.empty());
    std::vector<forcefx::File> expected;
    for (const auto& f : forcefx::KillFiles()) {
      const auto slash = f.res.find('/');
      if (slash == std::string::npos || f.res.substr(0, slash) == language) expected.push_back(f);
    }
    const JsonNode force = ReadRecord(p.config / "force.conf");
    EXPECT_EQ(force.Count(), expected.size());
    for (const auto& f : expected) {
      SCOPED_TRACE(f.res);
      EXPECT_EQ(QelPathUtil::GetMd5(ReadBytes(p.force / f.res)), f.Md5());
      EXPECT_EQ(force.Get(f.res).GetString("md5"), f.Md5());
      EXPECT_EQ(force.Get(f.res).GetInt("ver"), 7);
    }
    const JsonNode important = ReadRecord(p.config / "important.json");
    EXPECT_EQ(important.Get(".lbytes").ToString(), R"([{"ver":"7", "name":"s"}])");
    EXPECT_EQ(important.Get(".bbytes").ToString(), R"([{"ver":"7", "name":"t"}])");
    EXPECT_EQ(important.Get(".dbytes").ToString(), R"([{"ver":"7", "name":"d"}])");
    EXPECT_EQ(important.Get(".lgbytes").ToString(),
              R"([{"ver":"7", "name":")" + language + (language == "english" ? "/e" : "/l") + R"("}])");
    EXPECT_FALSE(fs::exists(p.config / "tmpLoaded.conf"));
    for (const auto& folder : {p.force, p.config})
      for (const auto& e : fs::recursive_directory_iterator(folder))
        EXPECT_FALSE(Base::Resource::IsReplaceTemporary(e.path().string())) << e.path();
    if (fs::exists(fs::path(dir) / "requested.txt")) {
      for (const auto& url : Lines(fs::path(dir) / "requested.txt"))
        for (const auto& key : held) EXPECT_EQ(url.find("/" + key), std::string::npos) << "fetched again: " << url;
    }
  }

  childfx::Folders folders_{"qel-kill-"};
};

TEST_F(ForceUpdateKillTest, EveryPointOfACleanRunResumesToTheRightFiles) {
  const std::string clean = FreshDir();
  const Outcome first = RunChild({"--data", clean, "--record", clean + "/points.txt"});
  ASSERT_EQ(first.code, 0);
  CheckComplete(clean, "chinese", {});
  const auto points = Lines(clean + "/points.txt");
  ASSERT_GE(points.size(), 20u);
  int resumedWithHeldFiles = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(points[i]);
    const std::string dir = FreshDir();
    const Outcome killed = RunChild({"--data", dir, "--kill-at", std::to_string(i)});
    ASSERT_TRUE(killed.killed) << "exit " << killed.code;
    const auto held = VerifiedResume(dir);
    if (!held.empty()) ++resumedWithHeldFiles;
    ASSERT_EQ(RunChild({"--data", dir}).code, 0);
    CheckComplete(dir, "chinese", held);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  EXPECT_GT(resumedWithHeldFiles, 0) << "some kills come after a resume file was written";
}

TEST_F(ForceUpdateKillTest, ALanguageChangedBeforeAKillIsFetchedOnTheNextRun) {
  const std::string dir = FreshDir();
  ASSERT_EQ(RunChild({"--data", dir}).code, 0);
  // Same forced version, other language: fetched because the language changed, then killed.
  ASSERT_TRUE(RunChild({"--data", dir, "--language", "english", "--local", "7", "--kill-on", "english/"}).killed);
  ASSERT_EQ(RunChild({"--data", dir, "--language", "english", "--local", "7"}).code, 0);
  const Paths p = ReadPaths(dir);
  const auto files = forcefx::KillFiles();
  EXPECT_EQ(QelPathUtil::GetMd5(ReadBytes(p.force / "english/e.lgbytes")), files.back().Md5());
  EXPECT_EQ(ReadRecord(p.config / "force.conf").Get("english/e.lgbytes").GetString("md5"), files.back().Md5());
  // The language is stored now: a run after that fetches nothing, not even the list.
  ASSERT_EQ(RunChild({"--data", dir, "--language", "english", "--local", "7"}).code, 0);
  EXPECT_TRUE(Lines(dir + "/requested.txt").empty());
}

TEST_F(ForceUpdateKillTest, KillsFromOutsideWhileTheLoopbackServerServes) {
  const std::string www = FreshDir();
  testhttp::TestServer server(www);
  const auto files = forcefx::KillFiles();
  server.Put("list/101/tag/7.json", forcefx::ListText(files));
  for (const auto& f : files) {
    const std::string path = f.Url("a/{0}/");
    server.Put(path, f.bytes);
    server.SetFault(path, {.stallSeconds = 0.3});
  }
  for (const std::size_t k : {1u, 3u}) {
    SCOPED_TRACE(k);
    const std::string dir = FreshDir();
    const std::string kth = files[k].Url("a/{0}/");
    const int before = server.Count(kth);
    const pid_t pid = Spawn({"--data", dir, "--server", server.Url("")});
    ASSERT_GT(pid, 0);
    const bool reached = server.WaitForCount(kth, before + 1, 20);
    ::kill(pid, SIGKILL);
    const Outcome killed = Wait(pid);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(killed.killed) << "exit " << killed.code;
    ASSERT_EQ(RunChild({"--data", dir, "--server", server.Url("")}).code, 0);
    CheckComplete(dir, "chinese", {});
  }
}

}  // namespace
