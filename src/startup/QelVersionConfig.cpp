/*
 * Fetches the remote JSON configuration, copies it into public fields and settles the under-mark
 * flag from several sources. Download starts the request and onLoadCmp receives the answer, logs a
 * redacted copy, parses it and hands it to ReadConfig before calling Complete. A failed transfer
 * or an unreadable body leads to a retry or a prompt instead. The order inside ReadConfig matters:
 * the flag must be final before the URL lists are read, because it can replace two of them.
 */
#include "startup/QelVersionConfig.h"

#include <algorithm>
#include <atomic>

#include "bridge/QelAndroidBrigde.h"
#include "core/HexDigit.h"
#include "core/PositionalFormat.h"
#include "core/QelDebuger.h"
#include "core/TextPieces.h"
#include "platform/device.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "resource/QelPathUtil.h"
#include "startup/QelChannelManager.h"
#include "startup/QelEventMarker.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelLocalConfig.h"
#include "startup/QelStartupTip.h"

namespace Base::StartUp {

namespace {

// Atomic because other threads may read it while the main thread decides it. It lives outside the
// instance, so the reset below has to clear it separately.
std::atomic<bool> g_isUnderMark{false};

const int kResetRegistered = [] {
  platform::RegisterReset([] {
    g_isUnderMark = false;
    DownloaderSlot<QelVersionConfig>::Ptr().reset();
  });
  return 0;
}();

// Where a JSON token that starts at `i` ends: a string with its quotes, a container with its matching
// close, else up to the next separator. Unterminated tokens run to the end.
std::size_t TokenEnd(std::string_view t, std::size_t i) {
  if (i >= t.size()) return i;
  if (t[i] == '"') {
    for (std::size_t j = i + 1; j < t.size(); ++j) {
      // Skips the escaped character, so in "a\"b" the middle quote does not end the string.
      if (t[j] == '\\') ++j;
      else if (t[j] == '"') return j + 1;
    }
    return t.size();
  }
  if (t[i] == '{' || t[i] == '[') {
    int depth = 0;
    for (std::size_t j = i; j < t.size(); ++j) {
      if (t[j] == '"') {
        // Strings inside a container are stepped over whole, so a brace in a text does not change
        // the depth. The minus one makes up for the loop's own increment.
        j = TokenEnd(t, j) - 1;
      } else if (t[j] == '{' || t[j] == '[') {
        ++depth;
      } else if (t[j] == '}' || t[j] == ']') {
        if (--depth == 0) return j + 1;
      }
    }
    return t.size();
  }
  std::size_t j = i;
  while (j < t.size() && t[j] != ',' && t[j] != '}' && t[j] != ']' && t[j] != ' ' && t[j] != '\t' &&
         t[j] != '\r' && t[j] != '\n')
    ++j;
  return j;
}

// The text of a JSON string token (quotes included) when it only holds ASCII, escapes decoded; a token
// holding anything else gives "\x01", which matches no key of interest.
std::string AsciiStringValue(std::string_view token) {
  std::string out;
  if (token.size() < 2 || token.back() != '"') return "\x01";
  for (std::size_t j = 1; j + 1 < token.size(); ++j) {
    char c = token[j];
    if (c == '\\') {
      // Refuses an escape that would use up the last quote, as in an unterminated token ending
      // with \".
      if (++j + 1 >= token.size()) return "\x01";
      const char e = token[j];
      if (e == 'u') {
        if (j + 4 >= token.size()) return "\x01";
        int v = 0;
        for (int k = 1; k <= 4; ++k) {
          const int h = HexValue(static_cast<unsigned char>(token[j + static_cast<std::size_t>(k)]));
          if (h < 0) return "\x01";
          v = v * 16 + h;
        }
        if (v == 0 || v > 0x7F) return "\x01";
        c = static_cast<char>(v);
        j += 4;
      } else if (e == '"' || e == '\\' || e == '/') {
        c = e;
      } else {
        return "\x01";
      }
    }
    out += c;
  }
  return out;
}

void ReadList(const JsonNode& root, const char* key, std::vector<std::string>& list) {
  QelLocalConfig::Singleton().MakeUrlList(root.GetString(key), list);
}

void OneEntry(const JsonNode& root, const char* key, std::vector<std::string>& list) {
  // Clearing first keeps exactly one entry however often a configuration is read.
  list.clear();
  list.push_back(root.GetString(key));
}

}  // namespace

QelVersionConfig& QelVersionConfig::Singleton() { return DownloaderSlot<QelVersionConfig>::Get(); }

bool QelVersionConfig::IsUnderMark() { return g_isUnderMark; }
void QelVersionConfig::IsUnderMark(bool value) { g_isUnderMark = value; }

JsonNode QelVersionConfig::ParseConfig(std::span<const std::uint8_t> bytes) {
  auto parsed = JsonNode::Parse(bytes);
  // An object such as {"debug":true} is refused for lacking "app". ReadConfig then never runs on
  // it, and the earlier field values stay.
  if (!parsed.node.IsObject() || !parsed.node.Has("app")) return {};
  return std::move(parsed.node);
}

// Scans the raw text rather than a parsed tree. Each string token is copied and then tested as a
// possible key; everything outside strings is copied character by character.
std::string QelVersionConfig::RedactText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out += text[i++];
      continue;
    }
    const std::size_t end = TokenEnd(text, i);
    const std::string_view token = text.substr(i, end - i);
    out += token;
    i = end;
    if (AsciiStringValue(token) != "byteCode") continue;
    std::size_t j = i;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) ++j;
    // Without a colon the token was a value or the text is broken. Scanning goes on right after
    // the token, so the blanks passed over here are still copied.
    if (j >= text.size() || text[j] != ':') continue;
    ++j;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) ++j;
    out += text.substr(i, j - i);
    const std::size_t valueEnd = TokenEnd(text, j);
    // {"byteCode": "abc"} becomes {"byteCode": "***"}, and a bare 12 becomes ***. Keeping the
    // quotes keeps a string value looking like one in the log.
    out += j < text.size() && text[j] == '"' ? "\"***\"" : "***";
    // The whole value is skipped, including a nested object or array, so none of its inner strings
    // reach the output. An unterminated value is masked to the end of the text.
    i = std::max(valueEnd, j);
  }
  return out;
}

void QelVersionConfig::Download() {
  const std::string url = getDownloadUrl();
  QelStartupTip::Singleton().TipProgress(std::string(ClassName()), 0, 0, true);
  // The current ticks serve as the version, so a later request does not repeat the version of an
  // earlier one.
  Fetch(url, std::to_string(platform::device().NowLocalTicks()));
}

void QelVersionConfig::onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
  QelBaseDownloader::onLoadCmp(path, success, data);
  // The base handling runs first. Unless Loaded() holds afterwards, this ends without message,
  // retry or Complete.
  if (!Loaded()) return;
  if (!success || !data) {
    QelDebuger::Err("网络错误:" + std::string(FullClassName()));
    RetryPassOrPrompt(failedTimes);
    return;
  }
  QelDebuger::Log(RedactText(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())));
  const JsonNode root = ParseConfig(*data);
  if (root.IsNone()) {
    QelDebuger::Log("解析失败文件", std::string(FullClassName()));
    // An unreadable body goes straight to the prompt, without the failure count that a failed
    // transfer uses. Agreeing downloads again, and the null refusal makes the prompt quit the
    // game.
    QelStartupTip::Singleton().TipNoNetwork(std::string(ClassName()), ReDownloadCallback(), nullptr);
    return;
  }
  // The fields are filled before Complete, so whatever continues from it finds this configuration
  // and not the previous one.
  ReadConfig(root);
  Complete();
}

void QelVersionConfig::ReadConfig(const JsonNode& root) {
  auto& local = QelLocalConfig::Singleton();
  AppVersion = root.GetInt("app");
  IsForceUpdateApp = root.GetBool("forceApp");
  // One key feeds two fields, once read as a switch and once as a text.
  AppStoreUpdateApp = root.GetBool("appStore");
  AppStoreConfig = root.GetString("appStore");
  BackDownloadType = root.GetString("backDownloadType");
  BattleVersion = root.GetInt("battleRes");
  IsDebug = root.GetBool("debug");
  const int bgNum = root.GetInt("bgNum");
  // 0, 1 and negative numbers become 1 while 4 stays 4, so there is at least one background to
  // choose.
  LoadingBgNum = bgNum < 2 ? 1 : bgNum;
  ServerListVersion = root.GetInt("serverList");
  ForceResVersion = root.GetInt("forceRes");
  ForceCheckForceVersion = root.GetInt("forceCheckForce");
  BackResVersion = root.GetInt("backRes");
  NoticeVersion = root.GetInt("notice");
  // Logging can only be switched on here; a false value does not switch it off.
  if (root.GetBool("log")) QelDebuger::SetWorking();
  MarkDetail = root.Get("markDetail");
  // Sets the starting value. The version list and the "gsArr" rules below can only raise it to
  // true, and a stored preference can then overrule it either way.
  IsUnderMark(root.GetBool("underMark"));
  doIPMarkCheck = root.GetBool("ipMarkCheck");

  if (const std::string& versions = MarkDetail.GetString("versions"); !versions.empty()) {
    const auto list = SplitText(versions, ',');
    // With "101,102" and local version 102 the flag is raised. Whole pieces are compared, so
    // version 10 does not match 102.
    if (std::find(list.begin(), list.end(), std::to_string(local.LocalAppVersion())) != list.end()) IsUnderMark(true);
  }

  ForceLanguage = root.GetString("language");
  MultiLanguageList = root.Get("multiLanguage");
  MaintainDesc = root.GetString("maintain");
  RepairJson = root.Get("repair");

  for (const auto& rule : root.Get("gsArr").ItemList()) {
    const std::string& key = rule.GetString("key");
    const std::string& value = rule.GetString("value");
    // One matching rule is enough. The host is asked for its channel only for "sdk_channel", and
    // only when the local setting has not matched already.
    if (value == local.GetSetting(key) || (key == "sdk_channel" && getSDKChannel() == value)) IsUnderMark(true);
  }

  // An empty value leaves the byte code that was set before in place.
  if (const std::string& byteCode = root.GetString("byteCode"); !byteCode.empty())
    Resource::QelPathUtil::ByteCode(byteCode);

  auto& prefs = platform::preferences();
  if (prefs.HasKey(QelLanguageConfig::kUnderMarkPref)) {
    QelDebuger::Log("->VersionConfig->获取SDK审核状态");
    const int state = prefs.GetInt(QelLanguageConfig::kUnderMarkPref, -1);
    // -1 counts as undecided and keeps the result so far. 1 turns the flag on, and another value
    // such as 0 turns it off even if a rule above raised it.
    if (state != -1) {
      IsUnderMark(state == 1);
      QelDebuger::Log(std::string("->VersionConfig->SDK审核状态=") + (state == 1 ? "True" : "False"));
    }
  }

  QelEventMarker::Singleton().SetUrl(root.GetString("evtUrl"));

  ReadList(root, "appUrl", AppUrlList);
  ReadList(root, "backResUrl", BackResUrlList);
  ReadList(root, "forceResUrl", ForceResUrlList);
  ReadList(root, "backDownloadUrl", BackDownloadUrlList);
  ReadList(root, "forceDownloadUrl", ForceDownloadUrlList);
  ReadList(root, "serverListUrl", ServerListUrlList);
  ReadList(root, "noticeUrl", NoticeUrlList);
  ReadList(root, "maintainUrl", MaintainNoticeUrlList);
  // Has to follow the ordinary lists, which would otherwise overwrite these. A missing "mark" key
  // keeps the ordinary list.
  if (IsUnderMark()) {
    if (root.Has("markServerListUrl")) ReadList(root, "markServerListUrl", ServerListUrlList);
    if (root.Has("markNoticeUrl")) ReadList(root, "markNoticeUrl", NoticeUrlList);
  }
  OneEntry(root, "loginUrl", LoginUrlList);
  OneEntry(root, "markUrl", MarkUrlList);
  // "h/{0}/{1}/" with channel "c" and tag "t" becomes "h/c/t/{0}/". The last "{0}/" is added after
  // formatting so that it survives as a placeholder for later; added before, it would be filled
  // with the channel.
  for (auto* list : {&ForceDownloadUrlList, &BackDownloadUrlList})
    for (auto& entry : *list)
      entry = FormatPositional(entry, QelChannelManager::Channel(), local.ConfigTag()) + "{0}/";
}

std::string QelVersionConfig::getSDKChannel() {
  const auto channel = QelAndroidBrigde::Singleton().CallMethod<std::optional<std::string>>("GetSDKChannel");
  if (!channel) {
    // A Java null, or a failure the bridge has logged with its text.
    QelDebuger::Err("get sdk channel 失败");
    QelDebuger::Err(channel);
  }
  // An absent channel is compared as "", so it can still match a rule whose value is empty.
  const std::string result = channel.value_or("");
  QelDebuger::Wrn("sdkChannel=" + result);
  return result;
}

}  // namespace Base::StartUp
