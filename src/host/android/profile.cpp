/*
 * Fills a HostDevice::Profile and an AndroidProfile from a JSON object. LoadDeviceProfile() reads
 * and parses the file, then ApplyDeviceProfile() walks the members through tables that map a key
 * to a setter, and nested objects go through the same Members() walk. The small readers check each
 * value's shape and range and report a failure through Bad() with the dotted path of the key. A
 * key that is absent leaves its field as it was, so defaults must be in the structs beforehand.
 */
#include "host/android/profile.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/Json.h"

namespace host::android {

using Base::JsonNode;

// Gives each listed method one result carrying its request code, with the other fields left at
// SdkResult's defaults. The map is keyed by method, so methods may share a code: bindPhone and
// delegateBindPhone both answer with 103.
std::map<std::string, std::vector<SdkResult>, std::less<>> AndroidProfile::DefaultSdkResults() {
  // Request codes of the publisher SDK for each Java method that takes the callback.
  static const std::pair<const char*, std::int32_t> kCodes[] = {
      {"init", 0},          {"login", 1},          {"pay", 2},
      {"exit", 3},          {"logout", 4},         {"share", 5},
      {"requireChannelId", 6}, {"playAd", 7},      {"querySkus", 20},
      {"realNameAuth", 22}, {"link", 23},          {"checkRealName", 31},
      {"openHeartBeat", 32}, {"facebookFriends", 61}, {"exec", 99},
      {"queryBindPhone", 101}, {"sendSMS", 102},   {"bindPhone", 103},
      {"delegateBindPhone", 103}, {"tool", 104},   {"toolExtend", 104},
      {"bindSecurityPhone", 106}, {"querySecurityBindPhone", 107}, {"gameInviteBestowal", 10009},
  };
  std::map<std::string, std::vector<SdkResult>, std::less<>> out;
  for (const auto& [method, code] : kCodes) {
    SdkResult r;
    r.requestCode = code;
    // The string_view makes this a comparison of text; two const char* would compare addresses.
    if (std::string_view(method) == "login") r.data = std::string(R"({"accountId":"10001","token":"qel-token"})");
    out[method] = {r};
  }
  return out;
}

namespace {

// Being noreturn lets readers such as Bool() end on a call to it without returning a value.
[[noreturn]] void Bad(const std::string& key, const std::string& why) {
  throw DeviceProfileException("device profile: \"" + key + "\" " + why);
}

const JsonNode& Scalar(const JsonNode& n, const std::string& key) {
  if (!n.IsScalar()) Bad(key, "must be a single value");
  return n;
}

std::string Str(const JsonNode& n, const std::string& key) { return Scalar(n, key).AsString(); }

// Null becomes nullopt, while an empty string stays a present, empty value.
std::optional<std::string> OptStr(const JsonNode& n, const std::string& key) {
  if (Scalar(n, key).IsNull()) return std::nullopt;
  return n.AsString();
}

std::int64_t Long(const JsonNode& n, const std::string& key) {
  const std::string& t = Scalar(n, key).AsString();
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be consumed: "12" passes, but "12.5" stops at the dot and "+12" is not
  // accepted by from_chars. A number beyond 64 bits sets ec and gets this same message.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) Bad(key, "must be a whole number");
  return v;
}

std::int32_t Int(const JsonNode& n, const std::string& key) {
  // Reading 64 bits first lets 3000000000 fail with the range message instead of being called not
  // a whole number.
  const std::int64_t v = Long(n, key);
  if (v < INT32_MIN || v > INT32_MAX) Bad(key, "is out of the int range");
  return static_cast<std::int32_t>(v);
}

double Double(const JsonNode& n, const std::string& key) {
  const std::string& t = Scalar(n, key).AsString();
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // On empty text strtod leaves end at the terminator, which looks like a full parse, so emptiness
  // is tested separately. Trailing text such as the "s" in "5s" leaves *end nonzero and is
  // refused.
  if (t.empty() || !end || *end) Bad(key, "must be a number");
  return v;
}

bool Bool(const JsonNode& n, const std::string& key) {
  std::string t = Scalar(n, key).AsString();
  // Lowers ASCII letters only, independent of the locale, so "True" and "TRUE" pass; "1" and "yes"
  // do not.
  for (auto& c : t) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (t == "true") return true;
  if (t == "false") return false;
  Bad(key, "must be true or false");
}

const JsonNode& Obj(const JsonNode& n, const std::string& key) {
  if (!n.IsObject()) Bad(key, "must be an object");
  return n;
}

const JsonNode& Arr(const JsonNode& n, const std::string& key) {
  if (!n.IsArray()) Bad(key, "must be an array");
  return n;
}

std::set<std::string, std::less<>> StrSet(const JsonNode& n, const std::string& key) {
  std::set<std::string, std::less<>> out;
  // Duplicates collapse and the order becomes sorted. Errors name the list, as in
  // "missingClasses[]", without the index of the item.
  for (const auto& item : Arr(n, key).ItemList()) out.insert(Str(item, key + "[]"));
  return out;
}

template <class V, class F>
std::map<std::string, V, std::less<>> Map(const JsonNode& n, const std::string& key, F read) {
  // Starts empty, so a caller that assigns the result replaces its whole map, defaults included,
  // rather than merging into it. Each value is read under its own path, such as "fileSizes.a" for
  // the member "a".
  std::map<std::string, V, std::less<>> out;
  for (const auto& [k, v] : Obj(n, key).MemberList()) out[k] = read(v, key + "." + k);
  return out;
}

// Applies the members of `n` through a table of keys; an unknown key is an error.
void Members(const JsonNode& n, const std::string& where,
             const std::map<std::string, std::function<void(const JsonNode&, const std::string&)>, std::less<>>& keys) {
  // Setters run in the order of the document's members, not of the table. The empty path marks the
  // top level, which has no name of its own and is called "profile" if it is not an object.
  for (const auto& [k, v] : Obj(n, where.empty() ? "profile" : where).MemberList()) {
    // Paths grow by one name per level: "" gives "splash", and from there "splash.reply".
    const std::string path = where.empty() ? k : where + "." + k;
    auto it = keys.find(k);
    if (it == keys.end()) Bad(path, "is not a key of the device profile");
    it->second(v, path);
  }
}

// Reads one scripted result; members left out keep SdkResult's defaults. requestCode and
// requestCodeText write the same field, so when both are present the later one in the document
// wins. `at` receives the time of an unasked result and is null for results that answer a call.
SdkResult Result(const JsonNode& n, const std::string& key, double* at) {
  SdkResult r;
  Members(n, key,
          {{"requestCode", [&](const JsonNode& v, const std::string& k) { r.requestCode = Int(v, k); }},
           {"requestCodeText", [&](const JsonNode& v, const std::string& k) { r.requestCode = OptStr(v, k); }},
           {"resultCode", [&](const JsonNode& v, const std::string& k) { r.resultCode = Int(v, k); }},
           {"data", [&](const JsonNode& v, const std::string& k) { r.data = OptStr(v, k); }},
           {"at", [&](const JsonNode& v, const std::string& k) {
              // The key stays in the table for both uses, so a misplaced "at" gets this
              // explanation instead of being reported as unknown.
              if (!at) Bad(k, "belongs only to unasked results");
              *at = Double(v, k);
            }}});
  return r;
}

}  // namespace

// Writes straight into both structs as it goes, so an exception leaves the members before the bad
// one already applied. The setters capture by reference, which holds because Members() runs them
// before it returns.
void ApplyDeviceProfile(const JsonNode& profile, HostDevice::Profile& d, AndroidProfile& a) {
  using K = const std::string&;
  using N = const JsonNode&;
  Members(profile, "", {
      {"screenWidth", [&](N v, K k) { d.screenWidth = Int(v, k); }},
      {"screenHeight", [&](N v, K k) { d.screenHeight = Int(v, k); }},
      {"packageName", [&](N v, K k) { d.identifier = a.packageName = Str(v, k); }},
      {"model", [&](N v, K k) { d.model = Str(v, k); }},
      {"deviceId", [&](N v, K k) { d.uniqueIdentifier = Str(v, k); }},
      {"utcOffsetMinutes", [&](N v, K k) {
         const int minutes = Int(v, k);
         // Both ends are allowed: 1440 and -1440 pass, 1441 throws.
         if (minutes < -24 * 60 || minutes > 24 * 60) Bad(k, "must lie within a day of UTC");
         d.utcOffsetMinutes = minutes;
       }},
      {"randomSeed", [&](N v, K k) { d.randomSeed = static_cast<std::uint64_t>(Long(v, k)); }},
      {"reachability", [&](N v, K k) {
         // Unlike Bool(), these words must match in exact lower case.
         const std::string t = Str(v, k);
         if (t == "local") d.reachability = platform::Reachability::LocalNetwork;
         else if (t == "carrier") d.reachability = platform::Reachability::Carrier;
         else if (t == "none") d.reachability = platform::Reachability::None;
         else Bad(k, "must be \"local\", \"carrier\" or \"none\"");
       }},
      {"systemLanguage", [&](N v, K k) {
         const auto language = platform::ParseSystemLanguage(Str(v, k));
         if (!language) Bad(k, "must name a system language (\"ChineseSimplified\", \"English\", ...)");
         d.systemLanguage = *language;
       }},
      {"graphicsDeviceType", [&](N v, K k) { d.graphicsDeviceType = Int(v, k); }},
      {"supportsComputeShaders", [&](N v, K k) { d.supportsComputeShaders = Bool(v, k); }},
      {"unsupportedRenderTextureFormats", [&](N v, K k) {
         // Going through a set leaves the stored list sorted and without duplicates, whatever the
         // order in the document.
         const auto set = StrSet(v, k);
         d.unsupportedRenderTextureFormats.assign(set.begin(), set.end());
       }},
      {"hasActivity", [&](N v, K k) { a.hasActivity = Bool(v, k); }},
      {"versionCode", [&](N v, K k) { a.versionCode = Int(v, k); }},
      {"externalStorageState", [&](N v, K k) { a.externalStorageState = Str(v, k); }},
      {"externalStorageDirectory", [&](N v, K k) { a.externalStorageDirectory = Str(v, k); }},
      {"splash", [&](N v, K k) {
         // Only the keys given here change; a profile that sets just "splash.text" keeps the reply
         // and frame count it had.
         Members(v, k, {
             {"reply", [&](N s, K sk) {
                const std::string t = Str(s, sk);
                if (t == "once") a.splashReply = SplashReply::Once;
                else if (t == "twice") a.splashReply = SplashReply::Twice;
                else if (t == "never") a.splashReply = SplashReply::Never;
                else Bad(sk, "must be \"once\", \"twice\" or \"never\"");
              }},
             {"afterFrames", [&](N s, K sk) {
                a.splashAfterFrames = Int(s, sk);
                if (a.splashAfterFrames < 1) Bad(sk, "must be 1 or more");
              }},
             {"text", [&](N s, K sk) { a.splashText = Str(s, sk); }},
             {"underMark", [&](N s, K sk) { a.underMark = OptStr(s, sk); }},
             {"underMarkFirst", [&](N s, K sk) { a.underMarkFirst = Bool(s, sk); }},
         });
       }},
      {"sdkChannel", [&](N v, K k) { a.sdkChannel = OptStr(v, k); }},
      {"missingClasses", [&](N v, K k) { a.missingClasses = StrSet(v, k); }},
      {"missingMembers", [&](N v, K k) { a.missingMembers = StrSet(v, k); }},
      {"throws", [&](N v, K k) { a.throws = Map<std::string>(v, k, Str); }},
      {"fileSizes", [&](N v, K k) { a.fileSizes = Map<std::int32_t>(v, k, Int); }},
      {"headTimeoutSeconds", [&](N v, K k) {
         a.headTimeoutSeconds = Int(v, k);
         if (a.headTimeoutSeconds < 1) Bad(k, "must be 1 or more");
       }},
      {"downloads", [&](N v, K k) {
         // Each entry starts from a fresh ScriptedDownload, so one without "messages" or "body"
         // keeps that type's defaults. The map as a whole replaces the earlier downloads.
         a.downloads = Map<ScriptedDownload>(v, k, [](N dl, K dk) {
           ScriptedDownload out;
           Members(dl, dk, {
               {"messages", [&](N m, K mk) {
                  for (const auto& item : Arr(m, mk).ItemList()) out.messages.push_back(Str(item, mk + "[]"));
                }},
               {"body", [&](N b, K bk) { out.body = Str(b, bk); }},
           });
           return out;
         });
       }},
      {"jumpToAppStore", [&](N v, K k) { a.jumpToAppStore = Bool(v, k); }},
      {"install", [&](N v, K k) {
         Members(v, k, {
             {"pausesApp", [&](N s, K sk) { a.installPausesApp = Bool(s, sk); }},
             {"resumeAfterSeconds", [&](N s, K sk) { a.installResumeAfterSeconds = Double(s, sk); }},
         });
       }},
      {"joinQQGroup", [&](N v, K k) { a.joinQQGroup = Bool(v, k); }},
      {"setClipBoardText", [&](N v, K k) { a.setClipBoardText = Bool(v, k); }},
      {"metaValues", [&](N v, K k) { a.metaValues = Map<std::string>(v, k, Str); }},
      {"stringValues", [&](N v, K k) { a.stringValues = Map<std::string>(v, k, Str); }},
      {"availableMemory", [&](N v, K k) { a.availableMemory = Long(v, k); }},
      {"country", [&](N v, K k) { a.country = OptStr(v, k); }},
      {"sdk", [&](N v, K k) {
         Members(v, k, {
             {"results", [&](N s, K sk) {
                // Merges by method: each method named here has its list replaced, while the others
                // keep theirs, such as those from DefaultSdkResults(). This differs from "query"
                // and "toolExtend", whose maps are replaced whole. An empty array leaves the
                // method present with no results.
                for (const auto& [method, list] : Obj(s, sk).MemberList()) {
                  const std::string mk = sk + "." + method;
                  std::vector<SdkResult> results;
                  // The null pointer makes Result() refuse "at" here.
                  for (const auto& item : Arr(list, mk).ItemList()) results.push_back(Result(item, mk + "[]", nullptr));
                  a.sdkResults[method] = std::move(results);
                }
              }},
             {"query", [&](N s, K sk) { a.sdkQuery = Map<std::optional<std::string>>(s, sk, OptStr); }},
             {"toolExtend", [&](N s, K sk) { a.sdkToolExtend = Map<std::optional<std::string>>(s, sk, OptStr); }},
             {"unasked", [&](N s, K sk) {
                // The list is replaced, not extended, so an empty array removes all unasked
                // results.
                a.sdkUnasked.clear();
                for (const auto& item : Arr(s, sk).ItemList()) {
                  TimedSdkResult t;
                  // t.at keeps its default when the item has no "at".
                  t.result = Result(item, sk + "[]", &t.at);
                  a.sdkUnasked.push_back(std::move(t));
                }
              }},
         });
       }},
  });
}

// Failing to open or parse the file throws before either struct is touched. Errors in the members
// come from ApplyDeviceProfile() and name the key but not the file.
void LoadDeviceProfile(const std::string& path, HostDevice::Profile& device, AndroidProfile& android) {
  // Binary mode passes the bytes to the parser without newline translation on any platform.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DeviceProfileException("device profile: cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = JsonNode::Parse(text.str());
  if (!parsed) throw DeviceProfileException("device profile: " + path + " is not JSON: " + parsed.message);
  ApplyDeviceProfile(parsed.node, device, android);
}

}  // namespace host::android
