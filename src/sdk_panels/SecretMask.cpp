/*
 * Hides secrets in result texts before they are shown. A text is parsed as JSON, its tree is
 * walked to mask values by member name, and it is written out again only if something changed.
 * Text without member names to judge is either kept or replaced by its length, as the request code
 * or the caller decides.
 */
#include "sdk_panels/SecretMask.h"

#include <algorithm>
#include <array>

#include "bridge/VQSDKRecords.h"
#include "core/Json.h"

namespace SdkPanels {
namespace {

constexpr std::array<std::string_view, 11> kSecretMembers = {
    "token", "accessToken", "refreshToken", "password", "sign",  "signature",
    "phone", "mobile",      "idCard",       "realName", "email",
};

constexpr std::string_view kMask = "***";

// Only A to Z change; other bytes, such as those of UTF-8 characters, compare as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// True when anything was masked.
bool MaskNode(Base::JsonNode& node) {
  bool masked = false;
  if (node.IsObject()) {
    for (auto& member : node.MutableMembers()) {
      if (IsSecretMember(member.key())) {
        // The whole value is replaced, even an object or array, so nothing beneath a listed name
        // remains.
        member.value() = Base::JsonNode(kMask);
        masked = true;
      } else {
        // The recursive call stands first because || stops at a true left side. With the order
        // swapped, nodes after the first masked one would be left unmasked.
        masked = MaskNode(member.value()) || masked;
      }
    }
  } else if (node.IsArray()) {
    for (auto& item : node.MutableItems()) masked = MaskNode(item) || masked;
  }
  return masked;
}

std::string Placeholder(std::size_t length) { return "<hidden, " + std::to_string(length) + " bytes>"; }

}  // namespace

bool IsSecretMember(std::string_view name) {
  return std::any_of(kSecretMembers.begin(), kSecretMembers.end(),
                     [&](std::string_view secret) { return EqualsIgnoringCase(name, secret); });
}

bool MayCarrySecrets(std::int32_t requestCode) {
  using C = VQSDKConst;
  switch (requestCode) {
    case C::REQ_LOGIN:
    case C::REQ_PAY:
    case C::REQ_REALNAMEAUTH:
    case C::REQ_CHEKREAL:
    case C::REQ_INDULGE:
    case C::REQ_FACEBOOK_FRIENDS:
    case C::REQ_QUERY_BIND_PHONE:
    case C::REQ_SEND_SMS:
    case C::REQ_BIND_PHONE:
    case C::REQ_CREATE_USER_INFO_BUTTON:
    case C::REQ_GET_USERINFO:
    case C::REQ_FRIENDS_INFO_CHANGE:
      return true;
    default:
      return false;
  }
}

std::string MaskData(std::string_view data, bool opaqueIsSecret) {
  auto parsed = Base::JsonNode::Parse(data);
  // A lone JSON number or string has no member names to check, so it is handled like text that is
  // not JSON.
  if (!parsed.ok() || parsed.node.IsScalar()) {
    // Twelve opaque bytes become "<hidden, 12 bytes>", while an empty text stays empty.
    return opaqueIsSecret && !data.empty() ? Placeholder(data.size()) : std::string(data);
  }
  if (!MaskNode(parsed.node)) return std::string(data);
  return parsed.node.ToString();
}

std::string MaskData(std::string_view data, std::int32_t requestCode) {
  return MaskData(data, MayCarrySecrets(requestCode));
}

std::string MaskDeviceId(std::string_view id) { return id.empty() ? std::string() : Placeholder(id.size()); }

}  // namespace SdkPanels
