/*
 * Pins down the exact text that the JSON nodes, the parameter builders and the SDK records
 * produce, down to spaces, separators and field order. The node tests come first because they fix
 * the two ways of writing a container: an object quotes and escapes its plain values, while an
 * array writes its items bare. The builder tests then look at repeated and empty keys, and at
 * whether a dictionary or list already handed out survives the next Builder() call. The record
 * tests cover defaults, left-out empty fields and setters that write two fields.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "bridge/VQSDKRecords.h"
#include "support/host_fixture.h"

using Base::SDK::VQJsonNode;

namespace {

TEST(SdkJsonText, EscapesOnlyTheSevenNamedCharacters) {
  struct Case {
    std::string value, written;
  };
  const Case cases[] = {
      {"say \"hi\"\tnow", "say \\\"hi\\\"\\tnow"},
      {"back\\slash", "back\\\\slash"},
      {"\b\f\n\r", "\\b\\f\\n\\r"},
      {"é\vx\x01", "é\vx\x01"},  // vertical tab, other controls and non-ASCII stay as they are
      {"", ""},
  };
  // The value is written through an object because that is where quoting and escaping happen;
  // array items come out bare, as the next test shows.
  for (const auto& c : cases) {
    auto o = VQJsonNode::Object();
    o.Set("k", VQJsonNode(c.value));
    EXPECT_EQ(o.ToString(), "{\"k\":\"" + c.written + "\"}") << c.value;
  }
}

TEST(SdkJsonText, ObjectsAndArrays) {
  auto o = VQJsonNode::Object();
  EXPECT_EQ(o.ToString(), "{}");
  o.Set("a", VQJsonNode("1"));
  o.Set("b", VQJsonNode("2"));
  o.Set("a", VQJsonNode("x"));  // in place
  EXPECT_EQ(o.ToString(), "{\"a\":\"x\", \"b\":\"2\"}");

  struct Case {
    std::vector<std::string> items;
    std::string written;
  };
  // The separator depends on whether text has been written yet, not on the item's position. After
  // an empty first item, "a" still counts as the first, giving "[ a ]". An empty item after "a"
  // does get its separator, so "[ a,  ]" has two spaces: one from the separator and one from the
  // closing bracket. The same two bracket spaces make the empty array "[  ]".
  const Case cases[] = {
      {{}, "[  ]"},
      {{"a", "b"}, "[ a, b ]"},
      {{"", "a"}, "[ a ]"},  // empty leading items add neither text nor separator
      {{"a", ""}, "[ a,  ]"},
  };
  for (const auto& c : cases) {
    auto a = VQJsonNode::Array();
    for (const auto& i : c.items) a.Add(VQJsonNode(i));
    EXPECT_EQ(a.ToString(), c.written);
  }
  // A nested container is written bare, so the text stays JSON; flat output is unchanged.
  auto outer = VQJsonNode::Object();
  auto inner = VQJsonNode::Object();
  inner.Set("x", VQJsonNode("1"));
  outer.Set("flat", VQJsonNode("v"));
  outer.Set("obj", inner);
  auto arr = VQJsonNode::Array();
  arr.Add(VQJsonNode("p1"));
  outer.Set("list", arr);
  EXPECT_EQ(outer.ToString(), "{\"flat\":\"v\", \"obj\":{\"x\":\"1\"}, \"list\":[ p1 ]}");
}

// A GUID in its 36-character hyphenated lower-case form, version 4, variant 1. (Checked by hand:
// std::regex trips GCC's maybe-uninitialized warning in the sanitizer build.)
bool IsGuid(std::string_view t) {
  // The length is checked first, so the fixed indices 14 and 19 below are in range.
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = t[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Index 14 starts the third group and index 19 the fourth. The loop has already limited both to
  // lower-case hex digits.
  return t[14] == '4' && std::string_view("89ab").find(t[19]) != std::string_view::npos;
}

class SdkRecordsTest : public HostTest {};

TEST_F(SdkRecordsTest, JsonParamBuilder) {
  EXPECT_EQ(VQJsonParam::Builder().put("a", "1").put("b", 2).put("a", "x").toJson(), "{\"a\":\"x\", \"b\":\"2\"}");
  // An empty key is replaced by a fresh GUID, so two puts with an empty key make two entries
  // instead of the second overwriting the first, as "a" does above.
  const std::string two = VQJsonParam::Builder().put("", "1").put("", "2").toJson();
  // {"<guid>":"1", "<guid>":"2"}
  ASSERT_EQ(two.size(), 2 + 36 + 8 + 36 + 6u) << two;
  // The offsets add up the pieces: 2 characters of opening, a GUID up to 38, 8 characters of value
  // and next quote up to 46, a second GUID up to 82, then 6 closing characters, 88 in all.
  const std::string_view t = two;
  EXPECT_EQ(t.substr(0, 2), "{\"");
  EXPECT_EQ(t.substr(38, 8), "\":\"1\", \"");
  EXPECT_EQ(t.substr(82), "\":\"2\"}");
  EXPECT_TRUE(IsGuid(t.substr(2, 36))) << two;
  EXPECT_TRUE(IsGuid(t.substr(46, 36))) << two;
  EXPECT_NE(t.substr(2, 36), t.substr(46, 36));
}

TEST_F(SdkRecordsTest, ParamBuilderRefusesARepeatedKeyAndKeepsHandedOutDictionaries) {
  // Repeated keys are treated differently here than in VQJsonParam: that builder overwrites the
  // value, this one throws and keeps the first, so "k" is still "1" below.
  auto& p = VQParam::Builder().put("k", "1");
  EXPECT_THROW(p.put("k", "2"), std::invalid_argument);
  auto first = p.toDictionary();
  EXPECT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)["k"], "1");
  VQParam::Builder().put("other", "x");
  EXPECT_EQ(first->size(), 1u);  // Builder() replaces the container, it does not clear it
  EXPECT_TRUE(first->contains("k"));
}

TEST_F(SdkRecordsTest, ArrayParam) {
  // With no items the result is empty text, not "[]". With items there are quotes and no spaces,
  // unlike the array form of VQJsonNode.
  EXPECT_EQ(VQArrayParam::Builder().toJson(), "");
  EXPECT_EQ(VQArrayParam::Builder().put("a").put("b").toJson(), "[\"a\",\"b\"]");
  // Items are escaped like every other value: a bare quote would break the text or add items.
  EXPECT_EQ(VQArrayParam::Builder().put("a\",\"b").toJson(), "[\"a\\\",\\\"b\"]");
  // The list has to outlive the next Builder() call, which must therefore start a new list and
  // leave this one alone.
  auto list = VQArrayParam::Builder().put("kept").toList();
  VQArrayParam::Builder();
  EXPECT_EQ(*list, std::vector<std::string>{"kept"});
}

TEST_F(SdkRecordsTest, RecordsWriteTheirNonEmptyFieldsInDeclaredOrder) {
  VQSDKPayInfo pay;
  // The memo field starts out as "memo", so even an untouched record writes one field.
  EXPECT_EQ(pay.toJson(), "{\"memo\":\"memo\"}");
  pay.AccountId("a1");
  // The order comes from the declaration, not from the calls: uid, filled in by the AccountId
  // setter, lands before the memo that was there earlier.
  EXPECT_EQ(pay.toJson(), "{\"uid\":\"a1\", \"memo\":\"memo\", \"accountId\":\"a1\"}");
  pay.Memo("");
  EXPECT_EQ(pay.toJson(), "{\"uid\":\"a1\", \"accountId\":\"a1\"}");

  // Enum fields are written as numbers and zero does not count as empty, so they appear even in a
  // fresh record, while empty strings are left out.
  EXPECT_EQ(VQSDKShareContent().toJson(), "{\"platform\":\"0\", \"type\":\"0\"}");
  VQSDKShareContent share;
  share.Title("t");
  share.TemplateId("7");
  share.Platform(VQSDKSharePlatform::Platform_QZone);
  share.Type(VQSDKShareType::shareType_minigame_shareImageMenu);
  EXPECT_EQ(share.toJson(), "{\"title\":\"t\", \"templateId\":\"7\", \"platform\":\"5\", \"type\":\"4\"}");
  EXPECT_EQ(VQSDKAdInfo().toJson(), "{\"adType\":\"0\"}");
}

TEST_F(SdkRecordsTest, SixSettersWriteASecondField) {
  // Setter and getter share one name. The member pointer types in this struct pick the right
  // overload for each column of the table.
  struct Case {
    void (VQSDKPayInfo::*set)(std::string);
    const std::string& (VQSDKPayInfo::*own)() const;
    const std::string& (VQSDKPayInfo::*second)() const;
  };
  const Case cases[] = {
      {&VQSDKPayInfo::AccountId, &VQSDKPayInfo::AccountId, &VQSDKPayInfo::Uid},
      {&VQSDKPayInfo::AccountName, &VQSDKPayInfo::AccountName, &VQSDKPayInfo::Uname},
      {&VQSDKPayInfo::ItemId, &VQSDKPayInfo::ItemId, &VQSDKPayInfo::ProId},
      {&VQSDKPayInfo::ItemNum, &VQSDKPayInfo::ItemNum, &VQSDKPayInfo::ProNum},
      {&VQSDKPayInfo::ItemPrice, &VQSDKPayInfo::ItemPrice, &VQSDKPayInfo::Price},
      {&VQSDKPayInfo::ItemName, &VQSDKPayInfo::ItemName, &VQSDKPayInfo::ProName},
  };
  for (const auto& c : cases) {
    // A fresh record for each row, so a value in the second field can have come only from this
    // row's setter.
    VQSDKPayInfo p;
    (p.*c.set)("6");
    EXPECT_EQ((p.*c.own)(), "6");
    EXPECT_EQ((p.*c.second)(), "6");
  }
  VQSDKPayInfo p;
  p.ItemId("item");
  // The copy runs one way. ItemId("item") has put "item" into both fields; this call overwrites
  // proId and must leave itemId as it is.
  p.ProId("pro");  // changes proId alone
  EXPECT_EQ(p.ItemId(), "item");
  EXPECT_EQ(p.ProId(), "pro");
  EXPECT_EQ(p.SdkMemo(), "");
  EXPECT_EQ(p.Memo(), "memo");
}

// The share platform and type go into the JSON as plain numbers, so moving an enumerator would
// change the text that the record test above expects.
TEST(SdkConstTest, CodeTables) {
  EXPECT_EQ(VQSDKConst::REQ_LOGIN, 1);
  EXPECT_EQ(VQSDKConst::REQ_SKUS, 20);
  EXPECT_EQ(VQSDKConst::REQ_EXEC, 99);
  EXPECT_EQ(VQSDKConst::REQ_SCENE, 129);
  EXPECT_EQ(VQSDKConst::REQ_NETWORK_STATE, 10010);
  EXPECT_EQ(VQSDKConst::RET_FAIL, 1);
  EXPECT_EQ(VQSDKSharePlatform::Platform_MiniGame, 6);
  EXPECT_EQ(VQSDKShareType::shareType_minigame_shareImageMenu, 4);
}

}  // namespace
