/*
 * Turns the order, share and ad records into JSON text and fills the three chaining builders. A
 * record starts an empty object, passes its fields through Put and returns the object's text. The
 * builders live as one shared instance of each kind inside B(): Builder() swaps in a fresh
 * container and put() adds to it, so a chain must be finished before the next of its kind starts.
 */
#include "bridge/VQSDKRecords.h"

#include <stdexcept>

#include "platform/platform.h"

using Base::SDK::VQJsonNode;

namespace {
// A record is written field by field in declared order, empty texts left out.
void Put(VQJsonNode& obj, const char* name, const std::string& value) {
  if (!value.empty()) obj.Set(name, VQJsonNode(value));
}
// Numbers go in as decimal text, and zero is written too: a platform of 0 becomes the text 0,
// whereas an empty string leaves its key out.
void Put(VQJsonNode& obj, const char* name, std::int32_t value) { obj.Set(name, VQJsonNode(std::to_string(value))); }

struct Builders {
  VQParam param;
  VQJsonParam json;
  VQArrayParam array;
};
// Made on first use, so it is ready even when static initialisation in another source file asks
// for a builder. Callers hold references into it, so a reset assigns new contents in place.
Builders& B() {
  static Builders b;
  return b;
}
// Initialising this constant registers the reset at load time. A reset drops half-filled builders,
// while containers already handed out live on through their shared pointers.
const int kResetRegistered = [] {
  platform::RegisterReset([] { B() = Builders{}; });
  return 0;
}();
}  // namespace

std::string VQSDKPayInfo::toJson() const {
  auto o = VQJsonNode::Object();
  Put(o, "uid", uid);
  Put(o, "uname", uname);
  Put(o, "roleId", roleId);
  Put(o, "roleLevel", roleLevel);
  Put(o, "areaId", areaId);
  Put(o, "proId", proId);
  Put(o, "proName", proName);
  Put(o, "proNum", proNum);
  Put(o, "price", price);
  Put(o, "currency", currency);
  Put(o, "memo", memo);
  Put(o, "sdk_memo", sdk_memo);
  Put(o, "rate", rate);
  Put(o, "cpOrderId", cpOrderId);
  Put(o, "gameInfo", gameInfo);
  Put(o, "accountId", accountId);
  Put(o, "accountName", accountName);
  Put(o, "itemId", itemId);
  Put(o, "itemNum", itemNum);
  Put(o, "itemPrice", itemPrice);
  Put(o, "itemName", itemName);
  return o.ToString();
}

std::string VQSDKShareContent::toJson() const {
  auto o = VQJsonNode::Object();
  Put(o, "title", title);
  Put(o, "desc", desc);
  Put(o, "image", image);
  Put(o, "imageUrl", imageUrl);
  Put(o, "thumbImage", thumbImage);
  Put(o, "thumbImageUrl", thumbImageUrl);
  Put(o, "linkUrl", linkUrl);
  Put(o, "imageUrlId", imageUrlId);
  Put(o, "imagePreviewUrl", imagePreviewUrl);
  Put(o, "imagePreviewUrlId", imagePreviewUrlId);
  Put(o, "path", path);
  Put(o, "query", query);
  Put(o, "channel", channel);
  Put(o, "extra", extra);
  Put(o, "templateId", templateId);
  Put(o, "platform", platform);
  Put(o, "type", type);
  return o.ToString();
}

std::string VQSDKAdInfo::toJson() const {
  auto o = VQJsonNode::Object();
  Put(o, "uid", uid);
  Put(o, "adType", adType);
  return o.ToString();
}

VQParam& VQParam::Builder() {
  auto& p = B().param;
  p.paramsDic = std::make_shared<Dictionary>();
  return p;
}

VQParam& VQParam::put(const std::string& key, const std::string& value) {
  if (paramsDic->contains(key))
    throw std::invalid_argument("An item with the same key has already been added. Key: " + key);
  (*paramsDic)[key] = value;
  return *this;
}

VQJsonParam& VQJsonParam::Builder() {
  auto& p = B().json;
  p.json = std::make_shared<VQJsonNode>(VQJsonNode::Object());
  return p;
}

VQJsonParam& VQJsonParam::put(const std::string& key, const std::string& value) {
  // No duplicate check here, unlike VQParam::put; a repeated key is left to Set.
  json->Set(key, VQJsonNode(value));
  return *this;
}

VQJsonParam& VQJsonParam::put(const std::string& key, std::int32_t value) { return put(key, std::to_string(value)); }

VQArrayParam& VQArrayParam::Builder() {
  auto& p = B().array;
  p.list = std::make_shared<std::vector<std::string>>();
  return p;
}

VQArrayParam& VQArrayParam::put(const std::string& value) {
  list->push_back(value);
  return *this;
}

std::string VQArrayParam::toJson() const {
  // An empty list gives empty text rather than []. The items a and b give ["a","b"], with the
  // comma written before every item but the first.
  if (list->empty()) return "";
  std::string out = "[";
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i) out += ',';
    out += '"';
    // Escaped like every other value: a bare quote would end the item early or add items.
    Base::SDK::AppendVQEscaped(out, (*list)[i]);
    out += '"';
  }
  return out + "]";
}
