/*
 * Checks the JSON tree from text to nodes and back, then the ordered map its members live in. Text
 * goes through Parse, which yields a node or an error with a message and an offset, and the tests
 * read the tree by key or index and compare what ToString writes. Scalars are held to their text:
 * a number or boolean is written as a quoted string and still compares equal after a round trip.
 * The map tests compare positions and lookups together, because an entry must stay findable at its
 * insertion position through erasing, bulk filling and copying. The small helpers at the top build
 * input and flatten keys for these comparisons.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Json.h"
#include "core/OrderedMap.h"
#include "support/host_fixture.h"

using Base::JsonError;
using Base::JsonKind;
using Base::JsonNode;
using Base::OrderedMap;

namespace {

// Uses EXPECT because the ASSERT macros need a function returning void. After a failed parse the
// caller therefore still gets a node, an absent one, and its own checks go on to fail as well.
JsonNode ParseOk(std::string_view text) {
  auto r = JsonNode::Parse(text);
  EXPECT_TRUE(r.ok()) << r.message << " in: " << text;
  // The node is a member of the local result, so a plain return would copy the tree rather than
  // move it.
  return std::move(r.node);
}

// Lists keys in iteration order, so one vector comparison checks the order and also that no
// repeated key was kept twice.
std::vector<std::string> Keys(const JsonNode& node) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : node.MemberList()) keys.push_back(key);
  return keys;
}

// Builds a text with exactly the given number of open containers around a 1: Nested(2, true) gives
// {"a":{"a":1}} and Nested(2, false) gives [[1]]. The scalar in the middle adds no level, which
// lets the depth test hit the limit exactly.
std::string Nested(int depth, bool objects) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += objects ? "{\"a\":" : "[";
  s += "1";
  for (int i = 0; i < depth; ++i) s += objects ? "}" : "]";
  return s;
}

// Lenient reads of every kind of value, by key.
TEST(JsonRead, LenientReadsByKey) {
  const JsonNode doc = ParseOk(R"({
    "s": "abc", "n": 42, "neg": -7, "frac": 1.5, "exp": 1e3, "keep": -0.50,
    "max": 2147483647, "min": -2147483648, "over": 2147483648, "under": -2147483649,
    "t": true, "f": false, "nul": null,
    "TRUE": "TRUE", "False": "fAlSe", "zero": "0", "no": "no", "empty": "",
    "blank": " 12 ", "plus": "+5", "plusminus": "+-5", "hex": "0x10", "digits": "007",
    "obj": {"a": 1}, "arr": [1, 2]
  })");

  // One row holds all three readings of the same member, since each getter converts the text by
  // its own rules and none may fail: text that is no int in range reads as 0, and only empty text
  // or "false" in any letter case reads as false.
  struct Case {
    const char* key;
    const char* text;
    int number;
    bool flag;
  };
  const Case cases[] = {
      {"s", "abc", 0, true},
      {"n", "42", 42, true},
      {"neg", "-7", -7, true},
      {"frac", "1.5", 0, true},  // not an integer text
      {"exp", "1e3", 0, true},
      {"keep", "-0.50", 0, true},  // numbers keep their text exactly
      {"max", "2147483647", 2147483647, true},
      {"min", "-2147483648", INT32_MIN, true},
      {"over", "2147483648", 0, true},
      {"under", "-2147483649", 0, true},
      {"t", "true", 0, true},
      {"f", "false", 0, false},
      {"nul", "null", 0, true},  // null is the text "null", which is not empty
      {"TRUE", "TRUE", 0, true},
      {"False", "fAlSe", 0, false},
      {"zero", "0", 0, true},  // any other non-empty text is true
      {"no", "no", 0, true},
      {"empty", "", 0, false},
      {"blank", " 12 ", 12, true},
      {"plus", "+5", 5, true},
      {"plusminus", "+-5", 0, true},
      {"hex", "0x10", 0, true},
      {"digits", "007", 7, true},
      {"obj", "", 0, false},  // a container reads as ""
      {"arr", "", 0, false},
      {"missing", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(doc.GetString(c.key), c.text);
    EXPECT_EQ(doc.GetInt(c.key), c.number);
    EXPECT_EQ(doc.GetBool(c.key), c.flag);
    // Has must tell presence from value: "nul", "empty" and "obj" are present although some of
    // their readings look like those of a missing key. The string_view makes this compare
    // characters, not pointers.
    EXPECT_EQ(doc.Has(c.key), std::string_view(c.key) != "missing");
  }

  EXPECT_TRUE(doc["nul"].IsNull());
  // The range check belongs to the width asked for: 2147483648 is one past the int range, so
  // GetInt gave 0 above, while the 64-bit read returns it whole.
  EXPECT_EQ(doc.GetLong("over"), 2147483648LL);
  EXPECT_DOUBLE_EQ(doc.GetDouble("frac"), 1.5);
  EXPECT_DOUBLE_EQ(doc.GetDouble("exp"), 1000.0);
  EXPECT_FLOAT_EQ(doc.GetFloat("keep"), -0.5f);
  EXPECT_EQ(doc.GetDouble("s"), 0.0);
  EXPECT_EQ(doc["obj"].GetInt("a"), 1);
  // A lookup that finds nothing gives an absent node that can be indexed again, so a chain of
  // lookups needs no check at each step.
  EXPECT_TRUE(doc["missing"]["deeper"].IsNone());
  EXPECT_TRUE(doc["s"]["a"].IsNone());  // members of a scalar are missing too
  EXPECT_EQ(doc["obj"].Kind(), JsonKind::Object);
  EXPECT_EQ(doc["arr"].Kind(), JsonKind::Array);
}

TEST(JsonRead, ItemsByIndex) {
  const JsonNode doc = ParseOk(R"([ "x", 3, true, null, [1], {} ])");
  // Asserted rather than expected, because the index checks below mean nothing if the array has
  // another length. Valid indexes are 0 to 5, so 6 is the first one past the end.
  ASSERT_EQ(doc.Count(), 6u);
  EXPECT_EQ(doc.GetString(0), "x");
  EXPECT_EQ(doc.GetInt(1), 3);
  EXPECT_TRUE(doc.GetBool(2));
  EXPECT_EQ(doc[3].AsString(), "null");
  EXPECT_EQ(doc[4].GetInt(0), 1);
  EXPECT_TRUE(doc[5].IsObject());
  EXPECT_TRUE(doc[6].IsNone());
  EXPECT_EQ(doc.GetString(99), "");
  EXPECT_TRUE(doc.Get("0").IsNone());  // an array has no members
  EXPECT_FALSE(doc.Has("0"));
}

TEST(JsonRead, ScalarRootsAndEscapes) {
  EXPECT_EQ(ParseOk("5").AsInt(), 5);
  EXPECT_EQ(ParseOk(" null ").AsString(), "null");
  EXPECT_EQ(ParseOk(R"("a\"b\\c\/d\n\u4e2d\ud83d\ude00")").AsString(), "a\"b\\c/d\n\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST(JsonRead, MalformedTextsFailWithTheirKind) {
  struct Case {
    // A std::string rather than a char pointer, since some rows hold a NUL byte and pass their
    // length explicitly. Read as a C string, "{}\0{" would end after the braces and parse without
    // error.
    std::string text;
    JsonError error;
  };
  const Case cases[] = {
      {"", JsonError::Empty},
      {" \n\t\r ", JsonError::Empty},
      {"\xEF\xBB\xBF", JsonError::Empty},
      {"{", JsonError::Syntax},
      {"{\"a\":}", JsonError::Syntax},
      {"{\"a\" 1}", JsonError::Syntax},
      {"{\"a\":1,}", JsonError::Syntax},
      {"[1,]", JsonError::Syntax},
      {"{'a':1}", JsonError::Syntax},
      {"{a:1}", JsonError::Syntax},
      {"{\"a\":1} x", JsonError::Syntax},
      {"{} {}", JsonError::Syntax},
      {"01", JsonError::Syntax},
      {"tru", JsonError::Syntax},
      {"NaN", JsonError::Syntax},
      {"-", JsonError::Syntax},
      {"\"abc", JsonError::Syntax},
      {"\"a\x01z\"", JsonError::Syntax},
      {"\"\\ud800\"", JsonError::Syntax},
      {"\"\\x41\"", JsonError::Syntax},
      {"// note\n{}", JsonError::Syntax},
      {std::string("{}\0{", 4), JsonError::Syntax},
      {std::string("\0{}", 3), JsonError::Syntax},
      {std::string("[\"a\0b\"]", 7), JsonError::Syntax},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", JsonError::Syntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const auto r = JsonNode::Parse(c.text);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(static_cast<bool>(r));
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.node.IsNone());
    EXPECT_FALSE(r.message.empty());
    // The offset may equal the size, as an error can lie at the end of the text; for the empty
    // text 0 is the one value allowed.
    EXPECT_LE(r.offset, c.text.size());
  }
}

TEST(JsonRead, ErrorOffsetCountsFromTheGivenText) {
  // The mark takes bytes 0 to 2, the brace is at 3, the key with its quotes at 4 to 6, the colon
  // at 7, the 1 at 8 and the first comma at 9. Counting from after the mark would give 7 instead.
  const auto r = JsonNode::Parse("\xEF\xBB\xBF{\"a\":1,,}");
  EXPECT_EQ(r.error, JsonError::Syntax);
  EXPECT_EQ(r.offset, 10u);  // the second comma, the mark included
}

// The limit is inclusive: kMaxDepth open containers parse and one more is refused. Arrays and
// objects run separately so that neither kind can escape the count.
TEST(JsonRead, DepthLimit) {
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    const auto ok = JsonNode::Parse(Nested(JsonNode::kMaxDepth, objects));
    ASSERT_TRUE(ok.ok()) << ok.message;
    const JsonNode* n = &ok.node;
    // Steps down through references into ok.node, which must stay alive during the walk. A
    // temporary result here would leave n dangling.
    for (int i = 0; i < JsonNode::kMaxDepth; ++i) n = objects ? &n->Get("a") : &n->At(0);
    EXPECT_EQ(n->AsInt(), 1);

    const auto deep = JsonNode::Parse(Nested(JsonNode::kMaxDepth + 1, objects));
    EXPECT_EQ(deep.error, JsonError::TooDeep);
    EXPECT_TRUE(deep.node.IsNone());
  }
  // Far deeper than any stack would take, unclosed.
  EXPECT_EQ(JsonNode::Parse(std::string(1'000'000, '[')).error, JsonError::TooDeep);
}

TEST(JsonRead, ByteOrderMarkIsSkipped) {
  const JsonNode doc = ParseOk("\xEF\xBB\xBF{\"a\":\"\xEF\xBB\xBFx\"}");
  EXPECT_EQ(doc.GetString("a"), "\xEF\xBB\xBFx");  // only the leading one is dropped
  const std::vector<std::uint8_t> bytes{0xEF, 0xBB, 0xBF, '[', '7', ']'};
  // The byte overload must drop the mark just as the text overload does; otherwise the same
  // content would parse or fail depending on how it was passed.
  const auto r = JsonNode::Parse(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.node.GetInt(0), 7);
}

TEST(JsonRead, MembersKeepInsertionOrderAndRepeatedKeysTheirLastValue) {
  // A repeated key overwrites the value at its first position: z is first seen at 0 and ends as
  // [5], a is first seen at 1 and goes from 2 through an object to "last", and m stays third.
  const JsonNode doc = ParseOk(R"({"z":1, "a":2, "m":3, "a":{"x":1}, "z":[5], "a":"last"})");
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(doc.GetString("a"), "last");
  EXPECT_EQ(doc["z"].GetInt(0), 5);
  EXPECT_EQ(doc.ToString(), R"({"z":["5"], "a":"last", "m":"3"})");

  // Past the size at which members are found by hash.
  std::string text = "{";
  // Counts down so that insertion order differs from numeric order. Each member leaves a trailing
  // comma, which the repeated k50 appended below then follows.
  for (int i = 99; i >= 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k50\":\"again\"}";
  const JsonNode big = ParseOk(text);
  ASSERT_EQ(big.Count(), 100u);
  EXPECT_EQ(Keys(big).front(), "k99");
  EXPECT_EQ(Keys(big).back(), "k0");
  for (int i = 0; i < 100; ++i) {
    if (i == 50) continue;
    EXPECT_EQ(big.GetInt("k" + std::to_string(i)), i);
  }
  EXPECT_EQ(big.GetString("k50"), "again");
  // Key k<i> sits at position 99 - i, so k50 belongs at 49. Had the repeat been appended or moved,
  // it would be found near the end.
  EXPECT_EQ(big.MemberList().index_of("k50"), 49u);

  // Many members, few distinct keys.
  const JsonNode few = ParseOk(R"({"a":1,"b":2,"c":3,"a":4,"b":5,"c":6,"a":7,"b":8,"c":9,"a":10,"b":11,"c":12})");
  // Twelve members collapse to three, so neither the count nor the order may follow the number of
  // members read. The last values are 10, 11 and 12, which sum to 33.
  EXPECT_EQ(Keys(few), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(few.GetInt("a") + few.GetInt("b") + few.GetInt("c"), 33);
}

// A separate fixture because these tests need a host whose settings they can change; the plain
// JsonRead tests run without one.
class JsonSizeCap : public HostTest {};

TEST_F(JsonSizeCap, CapComesFromTheSetting) {
  const std::string ten = "[1,2,3,45]";
  ASSERT_EQ(ten.size(), 10u);
  // Has to run before the setting is written, as it is the check that an unset cap falls back to
  // the default.
  EXPECT_TRUE(JsonNode::Parse(ten).ok());  // default cap

  host().settings.Set(JsonNode::kMaxBytesSetting, "10");
  EXPECT_TRUE(JsonNode::Parse(ten).ok());
  // The cap is inclusive and counts every byte given, even trailing white space: ten bytes pass
  // under a cap of 10, and the same text plus one space does not.
  const auto over = JsonNode::Parse(ten + " ");
  EXPECT_EQ(over.error, JsonError::TooLarge);
  EXPECT_TRUE(over.node.IsNone());
  EXPECT_EQ(JsonNode::Parse("\xEF\xBB\xBF" + ten).error, JsonError::TooLarge);  // the mark counts

  host().settings.Set(JsonNode::kMaxBytesSetting, "0");  // not a usable cap: the default holds
  EXPECT_TRUE(JsonNode::Parse(ten + " ").ok());
}

// A cap passed as an argument is inclusive like the one from the setting: the three bytes of [1]
// fail at 2 and pass at 3. A plain TEST is used so that no fixture sets up a host.
TEST(JsonRead, ExplicitCapAndNoHost) {
  EXPECT_EQ(JsonNode::Parse("[1]", 2).error, JsonError::TooLarge);
  EXPECT_TRUE(JsonNode::Parse("[1]", 3).ok());
  EXPECT_TRUE(JsonNode::Parse("{}").ok());  // no platform installed: the default cap
}

TEST(JsonWrite, CompactFormWithEveryScalarAString) {
  JsonNode doc = JsonNode::Object();
  doc.Set("ver", 3);
  doc.Set("ok", true);
  doc.Set("none", JsonNode::Null());
  doc.Set("ratio", 0.1);
  doc.Set("big", std::int64_t{1} << 40);
  // Set returns the stored child, not the value passed in, so the chained Add changes the tree. A
  // returned copy would leave the list empty in the output below.
  doc.Set("list", JsonNode::Array()).Add("x");
  doc["list"];  // reading does not add
  doc.Find("list")->Add(2);
  doc.Set("empty", JsonNode::Array());
  doc.Set("inner", JsonNode::Object()).Set("k", "v");
  doc.Set("nothing", JsonNode::Object());
  EXPECT_EQ(doc.ToString(),
            R"({"ver":"3", "ok":"true", "none":"null", "ratio":"0.1", "big":"1099511627776", )"
            R"("list":["x", "2"], "empty":[], "inner":{"k":"v"}, "nothing":{}})");
  EXPECT_EQ(JsonNode().ToString(), "\"\"");
  EXPECT_EQ(JsonNode("a").ToString(), "\"a\"");
}

// The seven are the quote, the backslash and \b \t \n \f \r. Every other byte goes out as it is,
// including the slash, other control characters and multi-byte UTF-8, so non-ASCII text keeps its
// length.
TEST(JsonWrite, OnlyTheSevenCharactersAreEscaped) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"q", R"("q\"q")"},
      {"b\\s", R"("b\\s")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"a/b", R"("a/b")"},
      {"\x01\x1f\x7f", "\"\x01\x1f\x7f\""},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\"\xE4\xB8\xAD\xE6\x96\x87\""},
      {"<\u2028>", "\"<\u2028>\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    JsonNode obj = JsonNode::Object();
    // Uses the text as key and as value, because both must be escaped alike; a key written raw
    // could end its own quotes early.
    obj.Set(c.text, c.text);
    EXPECT_EQ(JsonNode(c.text).ToString(), c.written);
    EXPECT_EQ(obj.ToString(), "{" + c.written + ":" + c.written + "}");
  }
}

TEST(JsonWrite, WrittenTextReadsBackToTheSameTree) {
  const JsonNode doc = ParseOk(
      R"({"a":1, "b":[true, null, {"c":"\"\\\b\t\n\f\r/"}], "d":{}, "e":[], "f":"中文", "g":-1.25e-3})");
  const auto again = JsonNode::Parse(doc.ToString());
  ASSERT_TRUE(again.ok()) << again.message;
  // Holds only if equality compares scalar text: the number 1 and the literals true and null were
  // written as "1", "true" and "null" and come back as strings. The exponent form of g survives
  // because number text is never normalised.
  EXPECT_EQ(again.node, doc);
}

TEST(JsonBuild, SetAddRemoveAndKindRules) {
  // A default node has no kind yet. The first Set makes it an object and the first Add an array;
  // from then on the other kind's mutators throw instead of converting and losing the content.
  JsonNode n;
  n.Set("a", 1);
  n.Set("b", 2);
  n.Set("c", 3);
  EXPECT_TRUE(n.IsObject());
  n.Set("a", "one");  // replaced in place
  EXPECT_EQ(Keys(n), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(n.Remove("b"));
  EXPECT_FALSE(n.Remove("b"));
  EXPECT_EQ(n.ToString(), R"({"a":"one", "c":"3"})");
  EXPECT_THROW(n.Add(1), Base::JsonTypeException);
  EXPECT_THROW(n.MutableItems(), Base::JsonTypeException);
  n.MutableMembers()["d"] = JsonNode(4.5f);
  EXPECT_EQ(n.GetString("d"), "4.5");
  const std::string key = "e";
  n.Set(key, std::string_view("from view"));
  // The new value is computed from the very node it replaces. The concatenation makes a separate
  // string first, so overwriting "e" cannot disturb its own source.
  n.Set(std::string_view("e"), n.Get("e").AsString() + "!");
  EXPECT_EQ(n.GetString("e"), "from view!");

  JsonNode arr;
  arr.Add("x");
  arr.Add(JsonNode::Object()).Set("k", false);
  arr.Add(7);
  EXPECT_TRUE(arr.IsArray());
  EXPECT_TRUE(arr.RemoveAt(0));
  EXPECT_FALSE(arr.RemoveAt(5));
  EXPECT_EQ(arr.ToString(), R"([{"k":"false"}, "7"])");
  EXPECT_THROW(arr.Set("k", 1), Base::JsonTypeException);
  // Removing a key from an array reports that nothing was removed, whereas setting one throws:
  // only an operation that would have to change the kind is an error.
  EXPECT_FALSE(arr.Remove("k"));

  JsonNode scalar("s");
  EXPECT_THROW(scalar.Set("k", 1), Base::JsonTypeException);
  EXPECT_THROW(scalar.Add(1), Base::JsonTypeException);
  EXPECT_EQ(scalar.Count(), 0u);

  JsonNode copy = arr;
  EXPECT_EQ(copy, arr);
  // Changes the copy through the mutable view, which shows that copies are deep: with shared
  // children arr would change too and the two would still compare equal.
  copy.MutableItems()[1] = JsonNode(8);
  EXPECT_NE(copy, arr);
  arr.Clear();
  EXPECT_TRUE(arr.IsArray());
  EXPECT_EQ(arr.ToString(), "[]");

  // A node replaced by one of its own descendants.
  JsonNode tree = ParseOk(R"({"a":{"b":{"c":"deep"}}, "x":[1]})");
  // The source lives inside the destination, so assignment must secure the new value before it
  // releases the old tree. Releasing first would read freed nodes, both here and in the move
  // below.
  tree = *tree.Find("a");
  EXPECT_EQ(tree.ToString(), R"({"b":{"c":"deep"}})");
  tree = std::move(*tree.Find("b"));
  EXPECT_EQ(tree.ToString(), R"({"c":"deep"})");
  JsonNode moved = std::move(tree);
  EXPECT_TRUE(tree.IsNone());  // NOLINT(bugprone-use-after-move): a moved-from node is absent
  EXPECT_EQ(moved.GetString("c"), "deep");
}

// Of the values 0 to 29 the predicate removes the 20 not divisible by 3, so position i must then
// hold key k<3i>. Removal shifts the later entries, so index positions taken before it would be
// wrong.
TEST(OrderedMapTest, EraseIfKeepsTheOrderAndTheIndexOfTheRest) {
  OrderedMap<std::string, int> m;
  for (int i = 0; i < 30; ++i) m["k" + std::to_string(i)] = i;
  EXPECT_EQ(m.erase_if([](const auto& e) { return e.value() % 3 != 0; }), 20u);
  ASSERT_EQ(m.size(), 10u);
  for (std::size_t i = 0; i < m.size(); ++i) {
    const std::string key = "k" + std::to_string(i * 3);
    EXPECT_EQ(m.entry(i).key(), key);
    EXPECT_EQ(m.index_of(key), i);  // found through the rebuilt index
  }
  EXPECT_FALSE(m.contains("k1"));
  // A predicate that matches nothing has to leave the map usable, so the next new key lands at
  // position 10, right after the ten left.
  EXPECT_EQ(m.erase_if([](const auto&) { return false; }), 0u);
  m["new"] = 1;
  EXPECT_EQ(m.index_of("new"), 10u);
}

TEST(OrderedMapTest, OrderLookupAndEraseAcrossTheIndexThreshold) {
  OrderedMap<int, std::string> m;
  // 7 and 40 share no factor, so i * 7 % 40 visits each key from 0 to 39 once, in the order 0, 7,
  // 14 and so on. That keeps insertion order apart from key order.
  for (int i = 0; i < 40; ++i) m[i * 7 % 40] = std::to_string(i);
  ASSERT_EQ(m.size(), 40u);
  EXPECT_EQ(m.begin()->key(), 0);
  EXPECT_EQ(m.entry(1).key(), 7);
  EXPECT_EQ(*m.get(7), "1");

  EXPECT_FALSE(m.insert_or_assign(7, "seven").second);
  EXPECT_EQ(m.index_of(7), 1u);
  // Unlike insert_or_assign, try_emplace must leave an existing value alone, which the next line
  // confirms.
  EXPECT_FALSE(m.try_emplace(7, "ignored").second);
  EXPECT_EQ(m.at(7), "seven");
  EXPECT_THROW(m.at(99), std::out_of_range);

  // Erase until the map is small again; order and lookups hold throughout.
  std::vector<int> expected;
  for (const auto& [k, v] : m) expected.push_back(k);
  // Removes the middle entry each time, so entries on both sides must stay correct while the size
  // falls from 40 to 3 and crosses the index threshold on the way.
  while (m.size() > 3) {
    const int k = expected[expected.size() / 2];
    EXPECT_EQ(m.erase(k), 1u);
    EXPECT_EQ(m.erase(k), 0u);
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(expected.size() / 2));
    std::vector<int> order;
    for (auto& [key, value] : m) {
      order.push_back(key);
      // Compares addresses, not values: the lookup must lead to the same stored entry that
      // iteration reaches, so a stale position cannot pass by luck.
      EXPECT_EQ(m.get(key), &value);
    }
    ASSERT_EQ(order, expected);
  }
  EXPECT_FALSE(m.contains(-1));

  OrderedMap<std::string, int> s;
  s.reserve(100);
  s["b"] = 1;
  s.insert_or_assign(std::string_view("a"), 2);
  EXPECT_TRUE(s.contains("a"));
  EXPECT_EQ(s.find(std::string_view("b"))->value(), 1);
  EXPECT_EQ(s.find("zz"), s.end());
  s.erase(s.begin());
  EXPECT_EQ(s.begin()->key(), "a");
  s.clear();
  EXPECT_TRUE(s.empty());
}

// A map filled in one go ends as a run of insert_or_assign would leave it (a repeated key: the first
// position, the last value), below and above the size where the index starts, and its index works.
TEST(OrderedMapTest, AssignInOrderMergesRepeatsAsInsertOrAssignWould) {
  for (int n : {0, 1, 2, 8, 9, 16, 17, 100, 1000}) {
    for (int repeatEvery : {0, 2, 7}) {
      SCOPED_TRACE(testing::Message() << n << " members, repeat every " << repeatEvery);
      std::vector<std::pair<std::string, int>> members;
      for (int i = 0; i < n; ++i) {
        // Testing repeatEvery first avoids a modulo by zero. With 8 members and a repeat every 2,
        // the odd i take key k<i/3>, giving k0 k0 k2 k1 k4 k1 k6 k2; merged, that is k0=1, k2=7,
        // k1=5, k4=4, k6=6.
        const bool repeat = repeatEvery && i % repeatEvery == repeatEvery - 1;
        members.emplace_back("k" + std::to_string(repeat ? i / 3 : i), i);
      }
      OrderedMap<std::string, int> expected;
      for (const auto& [k, v] : members) expected.insert_or_assign(k, v);

      OrderedMap<std::string, int> m;
      m["stale"] = -1;
      // The count passed is that of members before merging, so the map may end up smaller.
      // Alternating i covers both ways to emplace, ready values and factories called in place,
      // within one fill.
      m.assign_in_order(members.size(), [&](auto emplace) {
        for (std::size_t i = 0; i < members.size(); ++i) {
          const auto& [k, v] = members[i];
          if (i % 2)
            emplace(k, v);
          else
            emplace(std::in_place, [&] { return k; }, [&] { return v; });
        }
      });
      EXPECT_TRUE(m == expected);
      EXPECT_FALSE(m.contains("stale"));
      for (std::size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m.index_of(m.entry(i).key()), i);
      EXPECT_FALSE(m.contains("absent"));

      const OrderedMap<std::string, int> copy = m;  // the index is copied, not shared
      // Clearing and refilling the source would spoil the lookups of the copy if the two still
      // shared an index.
      m.clear();
      m["k0"] = 5;
      for (std::size_t i = 0; i < copy.size(); ++i) EXPECT_EQ(copy.index_of(copy.entry(i).key()), i);
      EXPECT_TRUE(copy == expected);
    }
  }
}

}  // namespace
