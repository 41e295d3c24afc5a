/*
 * Serializes two trees through JsonRecord: an object holding several kinds of value, and a chain
 * of nested arrays.
 */
#include "core/Json.h"
#include "resource/JsonRecord.h"
#include "seeds.h"

using Base::JsonNode;

QEL_SEEDS(json_record) {
  JsonNode record = JsonNode::Object();
  record.Set("version", 2147483647);
  // One above the largest 32-bit signed integer on the line before, and held as text.
  record.Set("big", "2147483648");
  record.Set("float", 0.5f);
  record.Set("double", 0.1);
  record.Set("flag", true);
  record.Set("text", "资源 \"x\"");
  JsonNode list = JsonNode::Array();
  list.Add("a.9");
  list.Add(JsonNode::Object());
  list.Add(JsonNode::Array());
  record.Set("list", list);
  out.Add("record", Base::Resource::JsonRecord::Serialize(record));
  JsonNode deep = "leaf";
  for (int i = 0; i < 20; ++i) {
    JsonNode wrap = JsonNode::Array();
    // Each round adds one array, so the leaf ends inside 20.
    wrap.Add(std::move(deep));
    deep = std::move(wrap);
  }
  out.Add("nested", Base::Resource::JsonRecord::Serialize(deep));
}
