/*
 * Pins the binary form of a JsonNode tree by comparing hand-written bytes with what Serialize
 * makes and feeding the same bytes to Deserialize, so a mistake made alike in both directions
 * still shows. The byte tests work on memory alone. The file tests run on the host fixture and go
 * through Save and Load in its data folder, where a failed save must leave the earlier record as
 * it was. Damaged input has to end in a JsonRecordException, while trouble with the file itself is
 * a platform::IOException.
 */
#include "resource/JsonRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "support/failing_files.h"
#include "support/host_fixture.h"

using Base::JsonNode;
using Base::Resource::JsonRecord;
using Base::Resource::JsonRecordException;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Str(const std::string& s) { return {s.begin(), s.end()}; }

// Gives the message of a JsonRecordException, or "(loaded)" when the bytes parse, so a bad record
// that is wrongly accepted shows up as a text mismatch. Any other exception type passes through
// and fails the test.
std::string ErrorOf(const Bytes& bytes) {
  try {
    JsonRecord::Deserialize(bytes);
  } catch (const JsonRecordException& e) {
    return e.what();
  }
  return "(loaded)";
}

// A tree with every kind of scalar, nesting and member order that matters.
JsonNode Sample() {
  JsonNode root = JsonNode::Object();
  root.Set("z-first", "kept in insertion order");
  root.Set("int", "-2147483648");
  root.Set("max", "2147483647");
  // One past the largest 32-bit integer, so the integer tag cannot hold it.
  root.Set("past int", "2147483648");
  root.Set("float", "0.25");
  root.Set("double", "0.123456789");
  root.Set("flags", JsonNode::Array());
  root.Set("text", "Ünïcödé 中文 \"quoted\"\n");
  root.Set("empty", "");
  root.Set("null", JsonNode::Null());
  // Stored as the integer 7 this would lose its zeros, so it has to travel as text.
  root.Set("padded", "007");
  // Far above the float range of about 3.4e38, so the four-byte form cannot hold it.
  root.Set("sci", "1e+50");
  // The reference points into root. It is taken once the scalar members are in and last used
  // before the next Set on root, so nothing here relies on it surviving an insertion.
  auto& flags = *root.Find("flags");
  flags.Add(true);
  flags.Add(false);
  flags.Add("TRUE");
  JsonNode inner = JsonNode::Object();
  inner.Set("ver", 12);
  inner.Set("md5", "900150983CD24FB0D6963F7D28E17F72");
  JsonNode list = JsonNode::Array();
  list.Add(inner);
  // Empty containers carry a count of zero and nothing else, and must come back as an array and an
  // object, not as null or as each other.
  list.Add(JsonNode::Array());
  list.Add(JsonNode::Object());
  root.Set("nested", list);
  return root;
}

// The values all go in as text, and the text picks the tag. A member is its key length, its key, a
// tag and the value, with the low byte first in numbers: 1.5 is the float 0x3FC00000 and is
// written 00 00 C0 3F. "True" and "01" stay text because a flag or an integer would read back as
// "true" and "1".
TEST(JsonRecordBytesTest, GoldenBytesOfTheExample) {
  JsonNode o = JsonNode::Object();
  o.Set("a", "1");
  o.Set("b", "1.5");
  o.Set("c", "true");
  o.Set("d", "True");
  o.Set("e", "01");
  const Bytes expected = {
      0x02, 0x05, 0x00, 0x00, 0x00,                           // object, 5 members
      0x01, 'a', 0x04, 0x01, 0x00, 0x00, 0x00,                // integer 1
      0x01, 'b', 0x07, 0x00, 0x00, 0xC0, 0x3F,                // float 1.5
      0x01, 'c', 0x06, 0x01,                                  // flag true
      0x01, 'd', 0x03, 0x04, 'T', 'r', 'u', 'e',              // text "True"
      0x01, 'e', 0x03, 0x02, '0', '1',                        // text "01"
  };
  EXPECT_EQ(JsonRecord::Serialize(o), expected);
  EXPECT_EQ(JsonRecord::Deserialize(expected), o);
}

TEST(JsonRecordBytesTest, ScalarTags) {
  struct Case {
    const char* text;
    Bytes bytes;
  };
  // The low byte comes first here too: 0.1 is the float 0x3DCCCCCD, written CD CC CC 3D. The nine
  // digits of 0.123456789 do not survive a float, so that value takes the eight-byte double under
  // tag 0x05. The text of 3000000000 is prefixed with 0x0A for its ten digits.
  const Case cases[] = {
      {"-1", {0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"0.1", {0x07, 0xCD, 0xCC, 0xCC, 0x3D}},
      {"0.123456789", {0x05, 0x5F, 0x63, 0x39, 0x37, 0xDD, 0x9A, 0xBF, 0x3F}},
      {"false", {0x06, 0x00}},
      {"2147483648", {0x07, 0x00, 0x00, 0x00, 0x4F}},  // 2^31 reads back exactly as a float
      {"3000000000", Concat({{0x03, 0x0A}, Str("3000000000")})},
      {"", {0x03, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(JsonRecord::Serialize(JsonNode(c.text)), c.bytes);
    EXPECT_EQ(JsonRecord::Deserialize(c.bytes).AsString(), c.text);
  }
  // Any non-zero flag byte reads as true.
  EXPECT_EQ(JsonRecord::Deserialize(Bytes{0x06, 0x05}).AsString(), "true");
}

TEST(JsonRecordBytesTest, StringLengthIsABase128Varint) {
  struct Case {
    std::size_t length;
    Bytes prefix;
  };
  // Each byte carries seven bits, the lowest group first, with the high bit set while more follow.
  // 200 is 1 * 128 + 72, so it becomes 0x48 | 0x80 = 0xC8 and then 0x01. 127 is the last length
  // that fits one byte, and 16384 = 2^14 the first that needs three.
  const Case cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x01}}, {200, {0xC8, 0x01}}, {16384, {0x80, 0x80, 0x01}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // A key of that many UTF-8 bytes ("é" is two).
    std::string key;
    while (key.size() + 2 <= c.length) key += "é";
    // Steps of two reach only even lengths, so 127 is made of 63 times "é" and one "k".
    if (key.size() < c.length) key += "k";
    JsonNode o = JsonNode::Object();
    o.Set(key, "x");
    const Bytes bytes = JsonRecord::Serialize(o);
    // The key's length follows the tag byte and the four-byte member count, hence the 5. The
    // assertion stops the test before the iterators below could run past the end.
    ASSERT_GE(bytes.size(), 5 + c.prefix.size());
    EXPECT_EQ(Bytes(bytes.begin() + 5, bytes.begin() + 5 + static_cast<std::ptrdiff_t>(c.prefix.size())), c.prefix);
    EXPECT_EQ(JsonRecord::Deserialize(bytes), o);
  }
}

TEST(JsonRecordBytesTest, NestedRoundTripKeepsEveryText) {
  const JsonNode tree = Sample();
  const Bytes bytes = JsonRecord::Serialize(tree);
  EXPECT_EQ(JsonRecord::Deserialize(bytes), tree);
  // Bytes after the root are ignored.
  EXPECT_EQ(JsonRecord::Deserialize(Concat({bytes, {0x09, 0xFF, 0x00}})), tree);
  // An absent value is stored as empty text.
  JsonNode withAbsent = JsonNode::Object();
  withAbsent.Set("gone", JsonNode());
  EXPECT_EQ(JsonRecord::Deserialize(JsonRecord::Serialize(withAbsent)).Get("gone"), JsonNode(""));
}

TEST(JsonRecordBytesTest, BadBytesFailCleanly) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;  // the start of the message
  };
  // The bytes FF FF FF FF 0F decode to 4294967295, four groups of seven ones and four more bits.
  // Five groups already cover 32 bits, so a sixth byte is refused as a bad length. In "count above
  // the bytes left" two complete flags follow a count of 3, and the error expected is the one
  // about the count, not the unexpected end.
  const Case cases[] = {
      {"unknown tag", {0x09}, "Error deserializing JSON. Unknown tag: 9"},
      {"tag zero", {0x00}, "Error deserializing JSON. Unknown tag: 0"},
      {"unknown tag inside", {0x02, 0x01, 0x00, 0x00, 0x00, 0x01, 'a', 0x08}, "Error deserializing JSON. Unknown tag: 8"},
      {"empty file", {}, "Error deserializing JSON. Unexpected end"},
      {"huge item count", {0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x03, 0x00}, "Error deserializing JSON. Count 2147483647"},
      {"negative count", {0x02, 0xFF, 0xFF, 0xFF, 0xFF}, "Error deserializing JSON. Count -1"},
      {"count above the bytes left", {0x01, 0x03, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x01}, "Error deserializing JSON. Count 3"},
      {"huge string", {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "Error deserializing JSON. String of 4294967295"},
      {"six-byte varint", {0x03, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, "Error deserializing JSON. Bad string length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf(c.bytes).substr(0, c.error.size()), c.error) << ErrorOf(c.bytes);
  }
  // The unknown-tag text is exact: the readers log it as it stands.
  EXPECT_EQ(ErrorOf({0x2A}), "Error deserializing JSON. Unknown tag: 42");
}

TEST(JsonRecordBytesTest, EveryTruncationFails) {
  const Bytes bytes = JsonRecord::Serialize(Sample());
  // Runs from no bytes at all to one byte short. The full length is left out because it loads.
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(JsonRecord::Deserialize(std::span(bytes.data(), n)), JsonRecordException) << "length " << n;
}

TEST(JsonRecordBytesTest, NestingIsCappedBothWays) {
  auto nestedBytes = [](int depth) {
    Bytes b;
    // Each level is an array tag and a count of one, five bytes in all. The empty text added after
    // the loop is the innermost item.
    for (int i = 0; i < depth; ++i) b.insert(b.end(), {0x01, 0x01, 0x00, 0x00, 0x00});
    b.insert(b.end(), {0x03, 0x00});
    return b;
  };
  auto nestedTree = [](int depth) {
    JsonNode root("leaf");
    for (int i = 0; i < depth; ++i) {
      JsonNode a = JsonNode::Array();
      // Moving the tree into its new parent keeps each step cheap; a copy would duplicate all the
      // levels built so far.
      a.Add(std::move(root));
      root = std::move(a);
    }
    return root;
  };
  EXPECT_NO_THROW(JsonRecord::Deserialize(nestedBytes(JsonRecord::kMaxDepth)));
  EXPECT_NO_THROW(JsonRecord::Serialize(nestedTree(JsonRecord::kMaxDepth)));
  EXPECT_THROW(JsonRecord::Deserialize(nestedBytes(JsonRecord::kMaxDepth + 1)), JsonRecordException);
  // A million bytes of open arrays: the depth limit has to stop the reader with an exception
  // before recursion could use up the stack.
  EXPECT_THROW(JsonRecord::Deserialize(nestedBytes(200000)), JsonRecordException);
  EXPECT_THROW(JsonRecord::Serialize(nestedTree(JsonRecord::kMaxDepth + 1)), JsonRecordException);
}

// Files.

class JsonRecordFileTest : public HostTest {
 protected:
  std::string Dir() { return host().dataDir() + "/x71u4id"; }
  std::string File() { return Dir() + "/local.conf"; }
  // The order of a directory iterator is unspecified, so the result is only compared where one
  // name is expected. A temporary file left behind by Save would show up as a second name.
  std::vector<std::string> Listing() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Dir())) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(JsonRecordFileTest, SaveMakesTheFolderAndLoadReadsItBack) {
  const JsonNode tree = Sample();
  JsonRecord::Save(File(), tree);
  EXPECT_EQ(JsonRecord::Load(File()), tree);
  EXPECT_EQ(Listing(), std::vector<std::string>{"local.conf"});
}

TEST_F(JsonRecordFileTest, SmallerTreeOverALargerFileLeavesExactlyTheSmallerTree) {
  JsonRecord::Save(File(), Sample());
  JsonNode small = JsonNode::Object();
  small.Set("a", 1);
  JsonRecord::Save(File(), small);
  // Load ignores bytes after the root, so it could not tell a remnant of the larger record from a
  // clean file. Comparing the raw bytes can.
  EXPECT_EQ(host().files->ReadAllBytes(File()), JsonRecord::Serialize(small));
  EXPECT_EQ(JsonRecord::Load(File()), small);
}

TEST_F(JsonRecordFileTest, FailedSaveThrowsAndKeepsTheOldFile) {
  const JsonNode old = Sample();
  JsonRecord::Save(File(), old);
  JsonNode next = JsonNode::Object();
  next.Set("new", "value");

  FailingFilesScope scope;
  FailingFiles& failing = scope.files;
  // One failure at a time: first the new bytes cannot be written, then they cannot be moved. Both
  // times the old record must still load and be alone in its folder.
  for (const char* what : {"write", "move"}) {
    SCOPED_TRACE(what);
    // The std::string makes this a comparison of text; == on two const char* would compare
    // addresses.
    failing.failWrite = std::string(what) == "write";
    failing.failMove = std::string(what) == "move";
    EXPECT_THROW(JsonRecord::Save(File(), next), platform::IOException);
    EXPECT_EQ(JsonRecord::Load(File()), old);
    EXPECT_EQ(Listing(), std::vector<std::string>{"local.conf"});
  }
  // A tree that cannot be written touches nothing.
  failing.failMove = false;
  // Both failures are switched off by now, failWrite since the "move" round, so the exception
  // below can only come from the tree. The loop runs kMaxDepth + 1 times, one level more than is
  // allowed.
  JsonNode deep("leaf");
  for (int i = 0; i <= JsonRecord::kMaxDepth; ++i) {
    JsonNode a = JsonNode::Array();
    a.Add(std::move(deep));
    deep = std::move(a);
  }
  EXPECT_THROW(JsonRecord::Save(File(), deep), JsonRecordException);
  EXPECT_EQ(JsonRecord::Load(File()), old);
}

TEST_F(JsonRecordFileTest, LoadFailures) {
  // The folder does not exist yet, so this is a failure of the file and not of its content.
  EXPECT_THROW(JsonRecord::Load(File()), platform::IOException);
  fs::create_directories(Dir());
  // An object that announces two members and ends after the first key: the file reads well, the
  // record does not.
  host().files->WriteAllBytes(File(), {0x02, 0x02, 0x00, 0x00, 0x00, 0x01, 'a'});
  EXPECT_THROW(JsonRecord::Load(File()), JsonRecordException);
}

}  // namespace
