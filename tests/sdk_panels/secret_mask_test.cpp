/*
 * Checks how SDK result data is masked before it is shown. Structured JSON has the values of
 * listed members replaced, while data without such structure is hidden whole or kept depending on
 * the request code. The tests cover the masking itself, then the code and member lists it depends
 * on, and finally device ids. Hidden text is replaced by its byte count, and empty text stays
 * empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bridge/VQSDKRecords.h"
#include "sdk_panels/SecretMask.h"

namespace {

// The views point at string literals, which live for the whole program, so the table can hold them
// without copying.
struct MaskCase {
  const char* what;
  std::int32_t requestCode;
  std::string_view data;
  std::string_view shown;
};

// Masking a member rewrites the whole object: {"accountId":42,...} comes back with "42" in quotes
// and a space after each comma. With nothing to mask, the input returns unchanged, spacing
// included. A JSON scalar counts as opaque text, and its quotes are counted: 9 characters plus 2
// give 11 bytes.
TEST(SecretMask, DataAsShownPerRequestCode) {
  const MaskCase cases[] = {
      {"top-level token", VQSDKConst::REQ_LOGIN, R"({"accountId":42,"token":"tk-secret"})",
       R"({"accountId":"42", "token":"***"})"},
      {"nested, any case", VQSDKConst::REQ_SHARE, R"({"user":{"Email":"a@b.c","list":[{"PHONE":"138"}]}})",
       R"({"user":{"Email":"***", "list":[{"PHONE":"***"}]}})"},
      {"container value masked whole", VQSDKConst::REQ_PAY, R"({"sign":{"k":"v"},"n":1})",
       R"({"sign":"***", "n":"1"})"},
      {"nothing listed keeps the text", VQSDKConst::REQ_LOGIN, R"({"accountId": 42})", R"({"accountId": 42})"},
      {"member name only as a value", VQSDKConst::REQ_TOOL, R"({"k":"token"})", R"({"k":"token"})"},
      {"plain text of a harmless code", VQSDKConst::REQ_TOOL, "CN", "CN"},
      {"plain text of a listed code", VQSDKConst::REQ_SEND_SMS, "13800000000", "<hidden, 11 bytes>"},
      {"JSON scalar of a listed code", VQSDKConst::REQ_LOGIN, "\"tk-secret\"", "<hidden, 11 bytes>"},
      {"empty text stays empty", VQSDKConst::REQ_LOGIN, "", ""},
      {"friend list code", VQSDKConst::REQ_FRIENDS_INFO_CHANGE, "x", "<hidden, 1 bytes>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SdkPanels::MaskData(c.data, c.requestCode), c.shown) << c.what;
  }
}

// With true as the second argument, opaque text is hidden as for a listed code, while an object
// without a listed member still passes unchanged.
TEST(SecretMask, TextRequestCodesHideOpaqueData) {
  EXPECT_EQ(SdkPanels::MaskData("plain", true), "<hidden, 5 bytes>");
  EXPECT_EQ(SdkPanels::MaskData(R"({"a":"b"})", true), R"({"a":"b"})");
}

TEST(SecretMask, ListedCodesAndMembers) {
  for (std::int32_t code : {1, 2, 22, 31, 32, 61, 101, 102, 103, 108, 110, 10000}) {
    EXPECT_TRUE(SdkPanels::MayCarrySecrets(code)) << code;
  }
  // 104 sits between listed codes and 10001 follows 10000, so a range check in place of the exact
  // list would fail here.
  for (std::int32_t code : {0, 3, 5, 104, 109, 10001}) EXPECT_FALSE(SdkPanels::MayCarrySecrets(code)) << code;
  for (std::string_view name : {"token", "ACCESSTOKEN", "refreshToken", "password", "sign", "Signature", "phone",
                                "mobile", "idcard", "realName", "email"}) {
    EXPECT_TRUE(SdkPanels::IsSecretMember(name)) << name;
  }
  // Names match whole, though in any letter case: "tokens" is not "token", but "ACCESSTOKEN" is
  // listed.
  for (std::string_view name : {"accountId", "tokens", "signs", ""}) EXPECT_FALSE(SdkPanels::IsSecretMember(name));
}

TEST(SecretMask, DeviceIds) {
  EXPECT_EQ(SdkPanels::MaskDeviceId("9774d56d682e549c"), "<hidden, 16 bytes>");
  EXPECT_EQ(SdkPanels::MaskDeviceId(""), "");
}

}  // namespace
