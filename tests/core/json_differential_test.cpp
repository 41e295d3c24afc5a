// The tree's one-pass reader against the reader it replaced (kept below as the reference: RapidJSON's
// iterative reader feeding a tree built through the public calls). Over generated texts, and texts
// mutated from them, both give the same tree, or the same failure at the same offset in the same words.
#include <gtest/gtest.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/Json.h"

using Base::JsonError;
using Base::JsonKind;
using Base::JsonNode;
using Base::JsonParseResult;

namespace {

// ---- The reference: the reader as it was landed ----------------------------------------------------

class ReferenceBuilder {
 public:
  using Ch = char;
  using SizeType = rapidjson::SizeType;

  // Literals are stored as their text through the same constructor as strings, so true and "true"
  // give equal nodes.
  bool Null() { return Scalar("null", 4); }
  bool Bool(bool b) { return b ? Scalar("true", 4) : Scalar("false", 5); }
  // The reader runs with numbers kept as strings and hands them to RawNumber. These typed handlers
  // complete the set of calls that RapidJSON's reader template compiles against.
  bool Int(int v) { return Push(JsonNode(std::to_string(v))); }
  bool Uint(unsigned v) { return Push(JsonNode(std::to_string(v))); }
  bool Int64(std::int64_t v) { return Push(JsonNode(std::to_string(v))); }
  bool Uint64(std::uint64_t v) { return Push(JsonNode(std::to_string(v))); }
  bool Double(double v) { return Push(JsonNode(v)); }
  // Keeps the number as it was spelled, so "-0" and "1.5E+308" are not rounded or rewritten.
  bool RawNumber(const Ch* s, SizeType n, bool) { return Scalar(s, n); }
  bool String(const Ch* s, SizeType n, bool) { return Scalar(s, n); }
  // Keys wait on their own stack until the object closes; within one object the i-th key belongs
  // to the i-th value.
  bool Key(const Ch* s, SizeType n, bool) {
    keys_.emplace_back(s, n);
    return true;
  }
  bool StartObject() { return Open(); }
  bool StartArray() { return Open(); }

  bool EndObject(SizeType) {
    // The frame holds the stack sizes from when the object was opened, so whatever lies above them
    // belongs to this object. The reader's own member count is not needed.
    const Frame f = frames_.back();
    frames_.pop_back();
    const std::size_t count = values_.size() - f.values;
    JsonNode node = JsonNode::Object();
    auto& members = node.MutableMembers();
    members.reserve(count);
    // Members go in by source order, and a repeated key takes the later value: {"a":1,"a":2} ends
    // with a as 2.
    for (std::size_t i = 0; i < count; ++i)
      members.insert_or_assign(std::move(keys_[f.keys + i]), std::move(values_[f.values + i]));
    // Both stacks are cut back before the finished node is pushed. The other way round, the cut
    // would throw the node away instead of leaving it as one value of the enclosing container.
    keys_.resize(f.keys);
    values_.resize(f.values);
    values_.push_back(std::move(node));
    return true;
  }
  bool EndArray(SizeType) {
    const Frame f = frames_.back();
    frames_.pop_back();
    // The key stack needs no care here: objects inside the array have already taken their keys off
    // it.
    const std::size_t count = values_.size() - f.values;
    JsonNode node = JsonNode::Array();
    auto& items = node.MutableItems();
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) items.push_back(std::move(values_[f.values + i]));
    values_.resize(f.values);
    values_.push_back(std::move(node));
    return true;
  }

  // Lets the caller tell the builder's own stop from a fault in the text, since the reader reports
  // both as parse errors.
  bool tooDeep() const { return tooDeep_; }
  // Moves the root out, so it is meant to be called once, after a successful parse.
  JsonNode TakeRoot() { return values_.empty() ? JsonNode() : std::move(values_.back()); }

 private:
  // Where an open container's first value and first key sit on the two stacks.
  struct Frame {
    std::size_t values, keys;
  };

  bool Scalar(const Ch* s, std::size_t n) { return Push(JsonNode(std::string(s, n))); }
  bool Push(JsonNode node) {
    values_.push_back(std::move(node));
    return true;
  }
  bool Open() {
    // kMaxDepth containers may be open at once. Opening one more returns false, which makes the
    // reader stop with an error.
    if (frames_.size() >= static_cast<std::size_t>(JsonNode::kMaxDepth)) {
      tooDeep_ = true;
      return false;
    }
    frames_.push_back({values_.size(), keys_.size()});
    return true;
  }

  // Holds the finished children of all open containers in one run, those of the innermost
  // container on top.
  std::vector<JsonNode> values_;
  std::vector<std::string> keys_;
  std::vector<Frame> frames_;
  bool tooDeep_ = false;
};

JsonParseResult ReferenceParse(std::string_view text, std::size_t maxBytes) {
  JsonParseResult result;
  // A caller may ask for more, but the cap never goes above 2 to the power 31 bytes.
  const std::size_t cap = std::min(maxBytes, std::size_t{1} << 31);
  // Checked before the text is read at all, so the byte order mark counts toward the size. This
  // failure returns early, with offset 0 and no offset in its message.
  if (text.size() > cap) {
    result.error = JsonError::TooLarge;
    result.message = "JSON text of " + std::to_string(text.size()) + " bytes is over the cap of " +
                     std::to_string(cap) + " bytes";
    return result;
  }
  std::size_t skipped = 0;
  // Passes over one UTF-8 byte order mark; a second one is left for the reader to turn down.
  if (text.starts_with("\xEF\xBB\xBF")) skipped = 3;
  const char* begin = text.data() + skipped;
  const std::size_t size = text.size() - skipped;

  // The iterative parser keeps nesting off the call stack, so depth is limited by the builder's
  // frames. The other flag routes numbers to RawNumber as text.
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::MemoryStream stream(begin, size);
  rapidjson::Reader reader;
  ReferenceBuilder builder;
  const rapidjson::ParseResult parsed = reader.Parse<kFlags>(stream, builder);

  if (parsed.IsError()) {
    // The reader counts from after the mark, so its length is added back to give an offset into
    // the caller's text.
    result.offset = skipped + parsed.Offset();
    // Must be asked first: a stop by the builder comes back as a general termination error and
    // would otherwise be taken for a syntax error.
    if (builder.tooDeep()) {
      result.error = JsonError::TooDeep;
      result.message = "JSON nested deeper than " + std::to_string(JsonNode::kMaxDepth) + " levels";
    } else if (parsed.Code() == rapidjson::kParseErrorDocumentEmpty && parsed.Offset() >= size) {
      // The reader can give the same code with bytes still ahead, for example when the text begins
      // with a zero byte. Just a text that was read to its end counts as empty.
      result.error = JsonError::Empty;
      result.message = "JSON text is empty";
    } else {
      result.error = JsonError::Syntax;
      result.message = rapidjson::GetParseError_En(parsed.Code());
    }
  } else if (stream.Tell() != size) {
    // The stream yields '\0' both at its end and for a zero byte in the text, so the reader
    // finishes happily at a zero byte after the root. For "{} " plus a zero byte it stops at 3 of
    // 4 bytes, and this check turns that into a failure.
    result.error = JsonError::Syntax;
    result.offset = skipped + stream.Tell();
    result.message = rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular);
  } else {
    result.node = builder.TakeRoot();
    return result;
  }
  // Reached by the parse failures alone; success and the size cap have returned by now.
  result.message += " (offset " + std::to_string(result.offset) + ")";
  return result;
}

// ---- Comparing trees through the public reads only ------------------------------------------------

::testing::AssertionResult SameTree(const JsonNode& a, const JsonNode& b, const std::string& path = "$") {
  // Kind, text and count are compared before the children, so the loops below can use one index
  // for both trees. The path grows on the way down, as in $.a[2], and names the first difference.
  if (a.Kind() != b.Kind()) return ::testing::AssertionFailure() << path << ": kinds differ";
  if (a.AsString() != b.AsString()) return ::testing::AssertionFailure() << path << ": texts differ";
  if (a.Count() != b.Count()) return ::testing::AssertionFailure() << path << ": counts differ";
  for (std::size_t i = 0; i < a.ItemList().size(); ++i)
    if (auto r = SameTree(a.ItemList()[i], b.ItemList()[i], path + "[" + std::to_string(i) + "]"); !r) return r;
  for (std::size_t i = 0; i < a.MemberList().size(); ++i) {
    // Entries are paired by position, so the order of members must agree too.
    const auto& ea = a.MemberList().entry(i);
    const auto& eb = b.MemberList().entry(i);
    if (ea.key() != eb.key()) return ::testing::AssertionFailure() << path << ": key " << i << " differs";
    // Compares addresses, not values, so a lookup has to land on the very entry listed at this
    // position.
    if (b.Find(ea.key()) != &eb.value()) return ::testing::AssertionFailure() << path << ": lookup of " << ea.key();
    if (auto r = SameTree(ea.value(), eb.value(), path + "." + ea.key()); !r) return r;
  }
  return ::testing::AssertionSuccess();
}

// An ASSERT leaves just this helper and not the test that called it, which is why callers look at
// HasFatalFailure after each call. The default cap is 64 MiB.
void ExpectSameParse(std::string_view text, std::size_t cap = std::size_t{64} << 20) {
  const JsonParseResult want = ReferenceParse(text, cap);
  const JsonParseResult got = JsonNode::Parse(text, cap);
  const std::string shown = text.size() <= 300 ? std::string(text) : std::string(text.substr(0, 300)) + "...";
  ASSERT_EQ(got.error, want.error) << got.message << " / " << want.message << " in: " << shown;
  ASSERT_EQ(got.offset, want.offset) << want.message << " in: " << shown;
  ASSERT_EQ(got.message, want.message) << "in: " << shown;
  // Runs after failures too, where the reference node is a default one, so a failed parse must not
  // hand back a half-built tree.
  ASSERT_TRUE(SameTree(got.node, want.node)) << "in: " << shown;
  ASSERT_TRUE(got.node == want.node) << "in: " << shown;
  ASSERT_EQ(got.node.ToString(), want.node.ToString()) << "in: " << shown;
}

// ---- Generated texts ----------------------------------------------------------------------------

class Generator {
 public:
  // The same seed gives the same texts on each run, so a failure can be repeated.
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1; n must not be 0, since it is the divisor.
  std::uint32_t Pick(std::uint32_t n) { return rng_() % n; }
  bool Chance(std::uint32_t percent) { return Pick(100) < percent; }

  std::string Document() {
    std::string s;
    if (Chance(10)) s += "\xEF\xBB\xBF";
    Space(s);
    Value(s, 0);
    Space(s);
    return s;
  }

  // Breaks a text in one of the ways texts arrive broken.
  std::string Mutate(std::string s) {
    // The picks below use sizeof minus 1 to leave out the closing zero of this literal; zero bytes
    // have a case of their own.
    static const char kBytes[] = "{}[]:,\"\\ \t\r\n0123456789-+.eEtrufalsn/ubx\x01\x1f\x7f\x80\xff";
    const int edits = 1 + static_cast<int>(Pick(3));
    for (int e = 0; e < edits; ++e) {
      // An earlier edit may have emptied the text. Inserting at 0 still works then, while erasing
      // and overwriting need their own guards.
      const std::size_t at = s.empty() ? 0 : Pick(static_cast<std::uint32_t>(s.size()));
      switch (Pick(7)) {
        case 0:
          if (!s.empty()) s.erase(at, 1);
          break;
        case 1: s.insert(at, 1, kBytes[Pick(sizeof kBytes - 1)]); break;
        case 2:
          if (!s.empty()) s[at] = kBytes[Pick(sizeof kBytes - 1)];
          break;
        case 3: s.resize(at); break;
        case 4: s.insert(at, 1, '\0'); break;
        case 5: {
          // Repeats up to 7 bytes in place, fewer when the text ends sooner.
          const std::size_t n = std::min<std::size_t>(Pick(8), s.size() - std::min(at, s.size()));
          s.insert(at, s.substr(at, n));
          break;
        }
        default:
          if (!s.empty()) s[at] = static_cast<char>(Pick(256));
          break;
      }
    }
    return s;
  }

  // Containers opened `depth` deep around a small value, some left unclosed or badly closed.
  std::string Nested(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      if (Chance(50)) {
        open += "{\"k\":";
        // Closers go in at the front so that they mirror the openers: an object holding an array
        // closes with "]}".
        close.insert(0, "}");
      } else {
        open += Chance(20) ? "[1," : "[";
        close.insert(0, "]");
      }
    }
    std::string s = open + (Chance(50) ? "{}" : "\"x\"") + close;
    // Cuts 1 to 3 bytes off the end. Even at depth 1 the text has at least 4 bytes, as in "[{}]",
    // so the size cannot wrap below zero.
    if (Chance(20)) s.resize(s.size() - 1 - Pick(3));
    return s;
  }

 private:
  void Space(std::string& s) {
    static const char* kSpaces[] = {"", "", "", " ", "\n  ", "\t", "\r\n", "  "};
    s += kSpaces[Pick(8)];
  }

  void Value(std::string& s, int depth) {
    // From depth 7 on just the scalar kinds 0 to 4 are drawn, which ends the recursion.
    const std::uint32_t kind = depth > 6 ? Pick(5) : Pick(8);
    switch (kind) {
      case 0: s += kLiterals[Pick(3)]; break;
      case 1:
      case 2: Number(s); break;
      case 3:
      case 4: String(s); break;
      case 5:
      case 6: {
        s += '{';
        // One object in ten gets 9 to 38 members, the others 0 to 5, so both small and larger
        // member lists come up.
        const std::uint32_t n = Chance(10) ? 9 + Pick(30) : Pick(6);
        std::vector<std::string> keys;
        for (std::uint32_t i = 0; i < n; ++i) {
          if (i) s += ',';
          Space(s);
          // Repeated keys, keys sharing a print (same length and ends), and escaped spellings.
          if (!keys.empty() && Chance(15)) {
            // The list holds keys with their quotes and escapes, so a repeat is spelled byte for
            // byte like the first.
            s += keys[Pick(static_cast<std::uint32_t>(keys.size()))];
          } else {
            std::string key;
            String(key);
            keys.push_back(key);
            s += key;
          }
          Space(s);
          s += ':';
          Space(s);
          Value(s, depth + 1);
        }
        Space(s);
        s += '}';
        break;
      }
      default: {
        s += '[';
        const std::uint32_t n = Chance(10) ? 9 + Pick(30) : Pick(6);
        for (std::uint32_t i = 0; i < n; ++i) {
          if (i) s += ',';
          Space(s);
          Value(s, depth + 1);
        }
        Space(s);
        s += ']';
        break;
      }
    }
  }

  void Number(std::string& s) {
    // Nine of the twelve picks give numbers at the edges of range or precision; the other three
    // fall through to ordinary ones.
    switch (Pick(12)) {
      case 0: s += std::to_string(static_cast<std::int32_t>(rng_())); return;
      case 1: s += std::to_string(static_cast<std::uint64_t>(rng_()) << 32 | rng_()); return;
      case 2: s += "-0"; return;
      case 3: s += std::string(290 + Pick(30), '9'); return;  // near where the reader turns numbers down
      // Gives values from 1e305 to 1e312, on both sides of the largest double, about 1.8e308.
      case 4: s += "1" + std::string(Pick(3), '0') + "e30" + std::to_string(5 + Pick(6)); return;
      // The zeros eat into the exponent: with 20 of them and e328 the value is 1e307, so a large
      // exponent alone need not mean overflow.
      case 5: s += "0." + std::string(Pick(40), '0') + "1e" + std::to_string(300 + Pick(60)); return;
      case 6: s += "1.5E+308"; return;
      case 7: s += "12345678901234567890.123456789012345678901e3" + std::to_string(Pick(20)); return;
      case 8: s += "-1e-99999999999"; return;
      default: break;
    }
    if (Chance(30)) s += '-';
    // Takes either a lone 0 or a number from 1 up, so no leading zero is written, which JSON
    // forbids.
    s += Chance(20) ? "0" : std::to_string(1 + Pick(99999));
    if (Chance(40)) s += "." + std::to_string(Pick(1000000));
    if (Chance(30)) {
      s += Chance(50) ? 'e' : 'E';
      if (Chance(50)) s += Chance(50) ? '+' : '-';
      s += std::to_string(Pick(400));
    }
  }

  void String(std::string& s) {
    static const char* kPieces[] = {
        "a",        "key",      "ver",    "md5",       "size",       "\xE4\xB8\xAD\xE6\x96\x87", "\\\"",
        "\\\\",     "\\/",      "\\b",    "\\f",       "\\n",        "\\r",                       "\\t",
        "\\u0041",  "\\u00e9",  "\\u4E2D", "\\ud83d\\ude00", "\\uDBFF\\uDFFF", "\\udc00",          "\\u0000",
        "\\ud800",  "\\ud800x", "\\ud800\\u0041", "\\uZZ12", "\\x",   " ",                          "\x7f",
        "\xEF\xBB\xBF", "abcdefgh", "abcdXYZefgh", "abcdWefgh", "0123456789abcdef0123",
    };
    s += '"';
    const std::uint32_t n = Pick(6);
    for (std::uint32_t i = 0; i < n; ++i) {
      // Mostly plain pieces; the ones a reader turns down come rarely, so most texts stay whole.
      std::uint32_t piece = Pick(sizeof kPieces / sizeof *kPieces);
      if ((piece >= 20 && piece <= 25) && !Chance(10)) piece = Pick(5);
      s += kPieces[piece];
    }
    s += '"';
  }

  static constexpr const char* kLiterals[] = {"true", "false", "null"};
  std::mt19937 rng_;
};

TEST(JsonReaderDifferential, GeneratedAndMutatedTexts) {
  Generator gen(20261227u);
  // Each round parses two texts, so 24000 results are split between the two counters. The floors
  // at the end catch a generator change that leaves one kind nearly untested.
  int whole = 0, broken = 0;
  for (int i = 0; i < 12000; ++i) {
    const std::string text = gen.Document();
    ExpectSameParse(text);
    if (testing::Test::HasFatalFailure()) return;
    const std::string mutated = gen.Mutate(text);
    ExpectSameParse(mutated);
    if (testing::Test::HasFatalFailure()) return;
    (JsonNode::Parse(text).ok() ? whole : broken)++;
    (JsonNode::Parse(mutated).ok() ? whole : broken)++;
  }
  // Both kinds are well represented.
  EXPECT_GT(whole, 5000);
  EXPECT_GT(broken, 5000);
}

TEST(JsonReaderDifferential, DeepNesting) {
  Generator gen(7u);
  // The depths crowd around 256 on both sides. Nested can put {} in the middle, which adds one
  // more level to the depth asked for.
  for (int depth : {1, 2, 100, 254, 255, 256, 257, 258, 300, 1000})
    for (int i = 0; i < 20; ++i) {
      SCOPED_TRACE(depth);
      ExpectSameParse(gen.Nested(depth));
      if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(JsonReaderDifferential, EdgeTexts) {
  const std::string deepArrays = std::string(256, '[') + std::string(256, ']');
  // Texts with zero bytes are built with an explicit length, since a plain literal would end at
  // the first one.
  const std::vector<std::string> texts = {
      "", " ", "\xEF\xBB\xBF", "\xEF\xBB\xBF ", "\xEF\xBB", "\xEF\xBB\xBF\xEF\xBB\xBF{}", " \xEF\xBB\xBF{}",
      "0", "-0", "01", "-", "1.", "1.e5", "1e", "1e+", ".5", "+1", "1e308", "1e309", "1.5e308", "-1e309",
      "1e-400", "0e999", std::string(307, '9'), std::string(308, '9'), std::string(309, '9') + ".5",
      std::string(400, '1'), "1" + std::string(300, '0') + "e8", "1" + std::string(300, '0') + "e9",
      "0." + std::string(20, '0') + "1e328", "123.456e310", "true", "tru", "truex", "nul", "null ",
      std::string("false\0", 6), std::string("[1,\0 2]", 7), std::string("\"a\0b\"", 5), std::string("{} \0", 4),
      "\"\\u", "\"\\u12", "\"\\ud83d\\u", "\"\\ud83d\\ude0", "\"\\\"", "\"abc", "\"a\tb\"", "\"a\x1f\"",
      "\"\xff\xfe\"", "{\"a\":1,}", "[1,]", "[,]", "{,}", "{\"a\"}", "{\"a\":}", "{1:2}", "[1 2]", "{}{}",
      "{\"\":0,\"\":1}", "{\"a\":1,\"a\":2,\"a\":{\"b\":[]}}", deepArrays, "[" + deepArrays + "]",
      "{\"k\\u0000\":1,\"k\":2}", "{\"abcdQefgh\":1,\"abcdRefgh\":2,\"abcdQefgh\":3}",
  };
  for (const auto& text : texts) {
    ExpectSameParse(text);
    if (testing::Test::HasFatalFailure()) return;
  }
  // The cap, the mark included.
  ExpectSameParse("[1]", 2);
  // The mark takes 3 of the 6 bytes, so the text is over a cap of 5 and just fits a cap of 6.
  ExpectSameParse("\xEF\xBB\xBF[1]", 5);
  ExpectSameParse("\xEF\xBB\xBF[1]", 6);
}

// A configuration text shaped like the ones the launcher reads, members past the hashed size included.
TEST(JsonReaderDifferential, LargeObjectsWithRepeatedKeys) {
  Generator gen(99u);
  for (int round = 0; round < 20; ++round) {
    std::string s = "{";
    const int n = 10 + static_cast<int>(gen.Pick(400));
    for (int i = 0; i < n; ++i) {
      if (i) s += ",";
      // Names are drawn from as many as there are members, so repeats are common. Each member
      // carries its own index in deps, so keeping the wrong one of two equal keys shows in the
      // comparison.
      s += "\"res_" + std::to_string(gen.Pick(static_cast<std::uint32_t>(n))) + "\":{\"ver\":" +
           std::to_string(gen.Pick(100)) + ",\"deps\":[\"d" + std::to_string(i) + "\"]}";
    }
    s += "}";
    ExpectSameParse(s);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Strings and numbers are scanned many bytes a step: every length across two steps, with the byte that
// ends a run (or one that must not end it) at every place, in values, keys, and at the end of the text.
TEST(JsonReaderDifferential, RunsOfEveryLengthAcrossTheScanSteps) {
  const std::vector<std::string> marks = {"\"", "\\n", "\\u00e9", "\\", std::string(1, '\0'), "\x01", "\x1f",
                                          " ", "\x7f", "\x80", "\xff", "\xe8\xb5\x84"};
  for (std::size_t length = 0; length <= 40; ++length) {
    // Goes up to and including length, so the mark also stands right after the last letter.
    for (std::size_t at = 0; at <= length; ++at) {
      for (const std::string& mark : marks) {
        std::string run(length, 'a');
        run.insert(at, mark);
        // The last shape has no closing quote, so the run meets the end of the text itself. A lone
        // backslash at the end of the run escapes the closing quote in the other three.
        for (const std::string& text : {"[\"" + run + "\"]", "{\"" + run + "\":1}", "\"" + run + "\"", "\"" + run}) {
          ExpectSameParse(text);
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
  // What follows the digits: a proper end, a continuation such as ".5" or "e3", or a byte that
  // cannot belong to a number.
  const std::vector<std::string> ends = {"", "]", ",1]", " ]", "x]", ".5]", "e3]", "E+7]", "\x80]", "/]", ":]", "0]"};
  for (std::size_t digits = 1; digits <= 40; ++digits) {
    for (const std::string& end : ends) {
      std::string number(digits, '7');
      // The exponent is held to two digits, so that shape reaches e77 at most and tests the scan
      // instead of the range.
      for (const std::string& shape : {number, "-" + number, "0." + number, "1e" + number.substr(0, 2), number + "." + number}) {
        // The second text drops the bracket, so a number can end with the text. The test for an
        // empty end keeps size() - 1 from wrapping round.
        for (const std::string& text : {"[" + shape + end, shape + end.substr(0, end.empty() ? 0 : end.size() - 1)}) {
          ExpectSameParse(text);
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

}  // namespace
