/*
 * Table tests for two text functions behind an app download. One turns a downloader message into a
 * kind, a fraction and a total in KiB; the other picks the local file name out of a package URL.
 * Neither needs a host or a fixture, so a row is just the input text and the value expected back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/AppPackageDownload.h"

using Base::StartUp::AppDownloadMessage;
using Base::StartUp::AppPackageFileName;
using Kind = AppDownloadMessage::Kind;

namespace {

TEST(AppDownloadMessage, Grammar) {
  struct Case {
    std::string msg;
    std::optional<Kind> kind;        // none: ignored
    std::optional<float> fraction;   // none: no progress
    double kib;
  };
  // First row: 1048576 / 4194304 gives 0.25, and 4194304 / 1024 gives 4096 KiB. A known kind with
  // a bad body still parses, with no fraction and a total of 0.
  const std::vector<Case> cases = {
      {"progress:1048576+4194304", Kind::Progress, 0.25f, 4096},
      {"complete:4194304+4194304", Kind::Complete, 1.0f, 4096},
      {"progress:1.5e3+3000", Kind::Progress, 0.5f, 3000 / 1024.0},
      {"progress:512+1024:more", Kind::Progress, 0.5f, 1},  // a third ":" ends the body
      {"progress:512+1024+9", Kind::Progress, 0.5f, 1},
      {"failed:disk full", Kind::Failed, std::nullopt, 0},
      {"failed", std::nullopt, std::nullopt, 0},  // no ":"
      {"progress 1+2", std::nullopt, std::nullopt, 0},
      {"paused:1+2", std::nullopt, std::nullopt, 0},  // an unknown kind
      {"Progress:1+2", std::nullopt, std::nullopt, 0},
      {"progress:5+0", Kind::Progress, std::nullopt, 0},  // total 0: no division
      {"progress:5+-4", Kind::Progress, std::nullopt, 0},
      {"complete:x+10", Kind::Complete, std::nullopt, 0},  // unreadable numbers
      {"complete:10+1.5", Kind::Complete, std::nullopt, 0},
      {"complete:10", Kind::Complete, std::nullopt, 0},
      {"complete:nan+10", Kind::Complete, std::nullopt, 0},
      {"complete:", Kind::Complete, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    const auto m = AppDownloadMessage::Parse(c.msg);
    ASSERT_EQ(m.has_value(), c.kind.has_value());
    // The assertion above has matched both sides as empty or both as filled, so *c.kind has a
    // value below this point.
    if (!m) continue;
    EXPECT_EQ(m->kind, *c.kind);
    // Both sides are optionals, so a missing fraction must be missing, not 0. Exact comparison
    // works because 0.25, 0.5 and 1 have exact float values.
    EXPECT_EQ(m->fraction, c.fraction);
    EXPECT_DOUBLE_EQ(m->totalKiB, c.kib);
  }
}

TEST(AppPackageFileName, Table) {
  struct Case {
    std::string url, name;
  };
  // The query and fragment are cut off before the last "/" is looked for; otherwise "sig=a/b&v=3"
  // would give "b&v=3". An empty name, a dot name, or one with a backslash or colon becomes
  // "update.apk".
  for (const auto& c : std::vector<Case>{
           {"https://cdn.example/app/game-1.2.apk", "game-1.2.apk"},
           {"https://cdn.example/app/game.apk?sig=a/b&v=3", "game.apk"},
           {"https://cdn.example/app/game.apk#part/2", "game.apk"},
           {"https://cdn.example/app/game.apk?v=1#x", "game.apk"},
           {"https://cdn.example/app/", "update.apk"},
           {"https://cdn.example/app/..", "update.apk"},
           {"https://cdn.example/app/.", "update.apk"},
           {"https://cdn.example/app/a\\..\\b.apk", "update.apk"},
           {"https://cdn.example/app/c:b.apk", "update.apk"},
           {"https://cdn.example/app/..%2F..%2Fb.apk", "..%2F..%2Fb.apk"},  // literal, never decoded
           {"game", "game"},
           {"", "update.apk"},
       }) {
    EXPECT_EQ(AppPackageFileName(c.url), c.name) << c.url;
  }
}

}  // namespace
