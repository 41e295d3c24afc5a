/*
 * Checks that Unzip returns the bytes of an archive's first entry, and that the broken archives
 * tried here end in ZipException. Archives are built in memory by testzip and then damaged or
 * patched as a case needs. The password and the size limit are read from the host settings, so
 * they are set before the call. The global operator new is replaced for the whole test program,
 * which lets one test record the largest allocation made during an unzip.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "resource/QelPathUtil.h"
#include "support/host_fixture.h"
#include "support/zip_fixture.h"

// The largest single allocation made while `g_watch` is on: an archive must not size a buffer from what
// it only declares.
namespace {
// Both atomics are initialised at compile time, so allocations made while other globals are
// constructed can already read them.
std::atomic<bool> g_watch{false};
std::atomic<std::size_t> g_largest{0};
}  // namespace

// Array new is counted too, because its default form forwards to this one.
void* operator new(std::size_t n) {
  if (g_watch.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once n is stored or something at least as
    // large is there. With n = 800, if another thread stores 900 first, seen becomes 900 and the
    // loop stops.
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
  }
  // malloc(0) may return null, which would look like a failure, so a request for no bytes asks for
  // one.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The compiler sees the malloc inside operator new and takes free here for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call either form of delete, so both have to match the malloc above.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using Base::Resource::QelPathUtil;
using Base::Resource::ZipException;

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Compressible but not trivial: a repeating text with a counter.
std::vector<std::uint8_t> Payload(std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size);
  // The text repeats after 977 lines, or 28,223 bytes, which is within the 32 KiB that deflate can
  // look back. The last line is cut wherever the size is reached.
  for (std::size_t i = 0; out.size() < size; ++i) {
    const std::string line = "line " + std::to_string(i % 977) + " of the forced table\n";
    for (const char c : line) {
      if (out.size() == size) break;
      out.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

class UnzipTest : public HostTest {
 protected:
  // A password of its own, so the test can prove it never reaches the log.
  static constexpr const char* kPassword = "pw-5ecret-91";
  void SetUp() override {
    HostTest::SetUp();
    host().settings.Set(QelPathUtil::kZipPasswordSetting, kPassword);
  }
  void ExpectPasswordNeverLogged() {
    for (const auto& e : log().entries()) {
      EXPECT_EQ(e.text.find(kPassword), std::string::npos) << e.text;
      EXPECT_EQ(e.stack.find(kPassword), std::string::npos) << e.stack;
    }
  }
};

// Only null gives an empty result; an archive of zero bytes throws, as the "no bytes" case below
// shows.
TEST_F(UnzipTest, NullGivesNull) { EXPECT_FALSE(QelPathUtil::Unzip(nullptr).has_value()); }

TEST_F(UnzipTest, FirstEntryOfProtectedArchives) {
  // The odd 123 bytes keep the size from being a multiple of any buffer size that is a power of
  // two.
  const auto big = Payload(6 * 1024 * 1024 + 123);
  struct Case {
    const char* what;
    std::uint16_t method;
    bool deflate;
    std::vector<std::uint8_t> data;
  };
  const Case cases[] = {
      {"multi-MiB deflated, traditional", ZIP_EM_TRAD_PKWARE, true, big},
      {"multi-MiB stored, AES", ZIP_EM_AES_256, false, big},
      {"small deflated, AES", ZIP_EM_AES_128, true, Bytes("{\"a\":1}")},
      {"empty entry", ZIP_EM_TRAD_PKWARE, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second entry holds other bytes, so the comparison below also proves that reading stops
    // after the first.
    const auto archive = testzip::Make({{"first.bytes", c.data, c.deflate}, {"second", Bytes("other"), true}},
                                       kPassword, c.method);
    if (c.deflate && c.data.size() > 1024 * 1024) {
      // Makes sure the data really was compressed, so the output has to grow to more than four
      // times the archive's size.
      ASSERT_LT(archive.size(), c.data.size() / 4);
    }
    const auto out = QelPathUtil::Unzip(archive);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(*out == c.data);
  }
}

TEST_F(UnzipTest, RemotePasswordReplacesTheSetting) {
  const auto archive = testzip::Make({{"x", Bytes("remote")}}, "remote-pw");
  // Fails first under the password from the settings, which proves that the ByteCode call is what
  // makes the same archive readable.
  EXPECT_THROW(QelPathUtil::Unzip(archive), ZipException);
  QelPathUtil::ByteCode("remote-pw");
  EXPECT_EQ(QelPathUtil::Unzip(archive), Bytes("remote"));
}

TEST_F(UnzipTest, BadArchivesFailAsZipErrors) {
  const auto good = testzip::Make({{"x", Payload(64 * 1024)}}, kPassword);
  auto corrupted = good;
  // XOR with a non-zero value changes every one of these 64 bytes, whatever they held, and the
  // archive's structure around the data stays intact.
  for (std::size_t i = 0; i < 64; ++i) corrupted[testzip::FirstDataOffset(corrupted) + 40 + i] ^= 0x5A;
  auto stored = testzip::Make({{"x", Payload(1000), false}}, kPassword);
  auto shortEntry = stored;
  testzip::PatchDeclaredSize(shortEntry, 1500);
  auto oversized = good;
  testzip::PatchDeclaredSize(oversized, 0xF0000000u);
  // Refused before the entry is opened (the zip library leaked what it made for it; LeakSanitizer
  // reports that in the sanitizer run).
  auto strongEncryption = good;
  testzip::SetCentralFlags(strongEncryption, 0x40);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    // Just the oversized case logs such a line. The entry declaring 1500 bytes while holding 1000
    // is under the limit and fails without one.
    int sizeLogs;  // error lines about the declared size
  };
  const Case cases[] = {
      {"wrong password", testzip::Make({{"x", Payload(5000)}}, "not-the-one"), 0},
      {"not an archive", Bytes("this is not a zip archive at all, but long enough to look for one"), 0},
      {"no bytes", {}, 0},
      {"truncated archive", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2), 0},
      {"damaged data", corrupted, 0},
      {"no entries", testzip::Empty(), 0},
      {"entry shorter than declared", shortEntry, 0},
      {"declared size above the limit", oversized, 1},
      {"unsupported encryption method", strongEncryption, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so that both the count and the password check cover this archive
    // alone.
    log().Clear();
    EXPECT_THROW(QelPathUtil::Unzip(c.data), ZipException);
    EXPECT_EQ(log().Count(platform::LogType::Error, "above the limit"), c.sizeLogs);
    ExpectPasswordNeverLogged();
  }
}

TEST_F(UnzipTest, BufferGrowsWithTheDataNotWithTheDeclaredSize) {
  for (const bool deflate : {true, false}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    auto archive = testzip::Make({{"x", Payload(100), deflate}}, kPassword);
    ASSERT_LT(archive.size(), 400u);
    // A declared size equal to the limit still passes the limit check, so the refusal has to come
    // from the data ending after 100 bytes.
    testzip::PatchDeclaredSize(archive, static_cast<std::uint32_t>(QelPathUtil::kUnzipMaxBytesDefault));
    g_largest = 0;
    // Watching covers the Unzip call and not the building of the archive. A buffer sized from the
    // declaration would show up in g_largest; the bound is 1 MiB.
    g_watch = true;
    EXPECT_THROW(QelPathUtil::Unzip(archive), ZipException);
    g_watch = false;
    EXPECT_LT(g_largest.load(), std::size_t{1} << 20);
  }
}

TEST_F(UnzipTest, SizeLimitIsASetting) {
  const auto archive = testzip::Make({{"x", Payload(2000)}}, kPassword);
  host().settings.Set(QelPathUtil::kUnzipMaxBytesSetting, "1999");
  EXPECT_THROW(QelPathUtil::Unzip(archive), ZipException);
  EXPECT_EQ(log().Count(platform::LogType::Error, "2000 bytes, above the limit of 1999"), 1);
  // The limit is inclusive: 2000 bytes pass at 2000 and are refused at 1999.
  host().settings.Set(QelPathUtil::kUnzipMaxBytesSetting, "2000");
  EXPECT_EQ(QelPathUtil::Unzip(archive)->size(), 2000u);
}

TEST(Md5Test, UpperCaseHex) {
  EXPECT_EQ(QelPathUtil::GetMd5(std::vector<std::uint8_t>{}), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(QelPathUtil::GetMd5(Bytes("abc")), "900150983CD24FB0D6963F7D28E17F72");
}

}  // namespace
