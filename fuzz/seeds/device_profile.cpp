/*
 * Builds one deeply nested JSON profile and adds its text as a seed, then adds a second text with
 * a misspelled key. Each inner node is filled before its parent takes it.
 */
#include "core/Json.h"
#include "seeds.h"

using Base::JsonNode;

QEL_SEEDS(device_profile) {
  JsonNode p = JsonNode::Object();
  p.Set("screenWidth", 1920);
  p.Set("reachability", "carrier");
  p.Set("hasActivity", true);
  JsonNode splash = JsonNode::Object();
  splash.Set("reply", "twice");
  splash.Set("afterFrames", 3);
  splash.Set("underMark", JsonNode::Null());
  p.Set("splash", splash);
  JsonNode sizes = JsonNode::Object();
  sizes.Set("http://a.example/app.apk", 1024);
  p.Set("fileSizes", sizes);
  JsonNode dl = JsonNode::Object();
  JsonNode messages = JsonNode::Array();
  messages.Add("progress:1+2");
  messages.Add("complete:2+2");
  dl.Set("messages", messages);
  // Two characters, the same length as the 2 in both messages above.
  dl.Set("body", "ab");
  JsonNode downloads = JsonNode::Object();
  downloads.Set("http://a.example/app.apk", dl);
  p.Set("downloads", downloads);
  JsonNode result = JsonNode::Object();
  result.Set("requestCodeText", "login");
  result.Set("resultCode", 0);
  result.Set("data", "{}");
  JsonNode results = JsonNode::Array();
  results.Add(result);
  JsonNode byMethod = JsonNode::Object();
  // The result sits in an array under its method name, so its path is sdk, results, login, then
  // index 0.
  byMethod.Set("login", results);
  JsonNode sdk = JsonNode::Object();
  sdk.Set("results", byMethod);
  p.Set("sdk", sdk);
  out.Add("profile", p.ToString());
  // The last two letters are swapped against screenWidth, so the profile above has no such key.
  out.Add("unknown-key", "{\"screenWidht\": 1}");
}
