/*
 * Adds one tree written by JsonNode itself, then raw texts that its writer did not produce, so a
 * reader meets both its own form and foreign ones.
 */
#include "core/Json.h"
#include "seeds.h"

QEL_SEEDS(json_tree) {
  Base::JsonNode config = Base::JsonNode::Object();
  config.Set("version", 12);
  config.Set("review", false);
  config.Set("notice", "维护中 \"quoted\" \\ tab\t");
  Base::JsonNode urls = Base::JsonNode::Array();
  urls.Add("http://a.example/{0}/{1}");
  urls.Add(1.25);
  config.Set("urls", urls);
  Base::JsonNode nested = Base::JsonNode::Object();
  nested.Set("k", Base::JsonNode::Null());
  nested.Set("empty", Base::JsonNode::Array());
  config.Set("nested", nested);
  out.Add("written", config.ToString());
  // What other writers send: bare numbers, literals, escapes, a byte-order mark.
  out.Add("numbers-and-literals", "\xEF\xBB\xBF{\"a\": -1.5e3, \"b\": [true, null, 0], \"c\": \"\\u00e9\\ud83d\\ude00\"}");
  out.Add("scalar", "\"just a text\"");
  // The key k comes twice with j between, so a reader must settle both its value, 1 or 3, and its
  // place.
  out.Add("repeated-key", "{\"k\": 1, \"j\": 2, \"k\": 3}");
  // The 300 brackets on each side balance, so only the depth is unusual.
  out.Add("deep", std::string(300, '[') + std::string(300, ']'));
}
