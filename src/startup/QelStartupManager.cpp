/*
 * Runs the launch sequence from the first local setup to handing control to the game through
 * `callBack`. After setup and the version configuration it goes through language choice, forced
 * language, application check, maintenance or repair, and the resource update, and ends in
 * startEnd. The steps are chained by callbacks, so each must either call the next or stop on a
 * prompt. File work that may fail goes through Guarded, which offers a retry and holds back the
 * following step until it succeeds. Debug mode leaves the chain right after local setup.
 */
#include "startup/QelStartupManager.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/PositionalFormat.h"
#include "core/QelDebuger.h"
#include "core/QelWWWLoader.h"
#include "core/TextPieces.h"
#include "platform/assets.h"
#include "platform/bundles.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "platform/ui.h"
#include "resource/QelAbcManager.h"
#include "resource/QelBibResources.h"
#include "resource/QelConfigManager.h"
#include "resource/QelForceManager.h"
#include "resource/QelPathUtil.h"
#include "resource/QelResDepManager.h"
#include "resource/SafePath.h"
#include "startup/QelApplicationUpdater.h"
#include "startup/QelChannelManager.h"
#include "startup/QelEventMarker.h"
#include "startup/QelForceFileList.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelLaunchFlowRecord.h"
#include "startup/QelLoadingPannel.h"
#include "startup/QelLocalConfig.h"
#include "startup/QelPopupPanel.h"
#include "startup/QelSelectLanguagePannel.h"
#include "startup/QelSpecialMarker.h"
#include "startup/QelStartupTip.h"
#include "startup/QelVersionConfig.h"
#include "startup/QelVersionConfigChecker.h"
#include "startup/ServerDownloaders.h"

namespace Base::StartUp {

using Resource::QelPathUtil;

// The function-local static is created on first use, so the reset handler and Singleton can reach
// it whatever the order of static initialisation.
struct StartupManagerStatics {
  static std::unique_ptr<QelStartupManager>& Instance() {
    static std::unique_ptr<QelStartupManager> instance;
    return instance;
  }
};

namespace {

// Destroys the manager on a platform reset; the next Singleton call makes a new one with fresh
// progress state.
const int kResetRegistered = [] {
  platform::RegisterReset([] { StartupManagerStatics::Instance().reset(); });
  return 0;
}();

std::string LowerName(platform::SystemLanguage language) {
  return AsciiLower(platform::SystemLanguageName(language));
}

bool Offered(const JsonNode& list, const std::string& code) {
  for (const auto& entry : list.ItemList())
    if (entry.GetString("lan") == code) return true;
  return false;
}

}  // namespace

QelStartupManager& QelStartupManager::Singleton() {
  auto& p = StartupManagerStatics::Instance();
  if (!p) p.reset(new QelStartupManager());
  return *p;
}

void QelStartupManager::Start(std::function<void()> callback, bool debugMode) {
  QelLaunchFlowRecord::DoEvent(FlowEvent::Launch, "");
  platform::engine().sleepTimeout(platform::kSleepTimeoutNeverSleep);
  QelDebuger::Log("系统语言 > " + std::string(platform::SystemLanguageName(platform::device().systemLanguage())));

  QelChannelManager::Init();
  QelLanguageConfig::LoadLanguage();
  InitLanguageFont();

  // The views are created and handed to QelStartupTip before localSetup, because a write error in
  // that step already needs a prompt.
  popupView_ = QelPopupPanel::CreateInstance();
  loadingView_ = QelLoadingPannel::CreateInstance();
  langaugeView_ = nullptr;
  QelStartupTip::SetView(popupView_, loadingView_, nullptr);
  callBack = std::move(callback);

  // Local setup runs in debug mode as well; what debug mode skips is the version check and the
  // rest of the chain.
  Guarded([this, debugMode] { localSetup(debugMode); }, [this, debugMode] {
    if (debugMode) {
      if (callBack) callBack();
      return;
    }
    QelLaunchFlowRecord::DoEvent(FlowEvent::CheckAppUpdate, "");
    platform::bundles().ClearCache();
    QelWWWLoader::Singleton().UseCache(false);
    // Read after localSetup, which runs QelLocalConfig::Init. Both the version configuration and
    // its checker get the same list.
    const auto& urls = QelLocalConfig::Singleton().ConfigUrlList;
    QelVersionConfig::Singleton().SetUrlList(urls);
    QelVersionConfigChecker::Singleton().SetUrlList(urls);
    QelVersionConfig::Singleton().CheckUpdate([this] { selectLanguage(); }, false);
  });
}

void QelStartupManager::localSetup(bool /*debugMode*/) {
  QelPathUtil::InitPath();
  auto& local = QelLocalConfig::Singleton();
  local.Init();
  // A new package and an old one are separate cases: the first clears the forced files and resets
  // their record, the second makes a wider clear and then runs Init again, because values read by
  // the first Init may no longer match the disk.
  if (local.IsNewApp()) {
    QelDebuger::Log("这是新包");
    Clearing([] { QelPathUtil::ClearForce(); });
    Resource::QelForceManager::Singleton().Clear();
  } else if (local.IsOldApp()) {
    QelDebuger::Log("这是老包");
    Clearing([] { QelPathUtil::ClearConfigAndForceAndBack(); });
    local.Init();
  }
}

// Runs `step` and goes on to `next` once it finishes without an IOException. On that exception it
// shows the write-error prompt, whose retry repeats the whole step from its start, so a step must
// bear being run again after stopping halfway. Other exceptions pass through, and one thrown by
// `next` is outside the try, so it does not cause `step` to be repeated.
void QelStartupManager::Guarded(std::function<void()> step, std::function<void()> next) {
  try {
    step();
  } catch (const platform::IOException& e) {
    QelDebuger::Err(e.what(), platform::log().StackText());
    QelStartupTip::Singleton().TipWriteFileError(
        "QelStartupManager",
        [this, step = std::move(step), next = std::move(next)] { Guarded(step, next); }, nullptr);
    // The chain pauses here; it continues from the retry callback.
    return;
  }
  if (next) next();
}

void QelStartupManager::Clearing(const std::function<void()>& clear) {
  // Looks at `m_instance` directly to learn whether the record was in memory before the clear,
  // without asking Singleton() for it.
  const bool recordLoaded = Resource::QelForceManager::m_instance != nullptr;
  clear();
  // Languages added during this launch would be lost with the cleared files, so they are put back.
  // For example, if "english" was chosen and a repair then clears the forced files, "english" is
  // added and saved again. With no language added yet, as in the first localSetup, there is
  // nothing to restore.
  if (!recordLoaded || languagesAdded_.empty()) return;
  auto& record = Resource::QelForceManager::Singleton();
  for (const auto& code : languagesAdded_) record.AddUpdateLanguage(code);
  record.UpdateEnd();
}

void QelStartupManager::AddLanguage(const std::string& code) {
  auto& record = Resource::QelForceManager::Singleton();
  record.AddUpdateLanguage(code);
  // The search keeps a code from being listed twice, for instance when UpdateEnd fails and Guarded
  // repeats the step. The code is listed before UpdateEnd, so Clearing knows of it even if that
  // save failed.
  if (std::find(languagesAdded_.begin(), languagesAdded_.end(), code) == languagesAdded_.end())
    languagesAdded_.push_back(code);
  record.UpdateEnd();
}

void QelStartupManager::selectLanguage() {
  QelEventMarker::Singleton().Mark("启动游戏", "");
  const JsonNode& list = QelVersionConfig::Singleton().MultiLanguageList;
  // The question is asked when no language has been selected yet and the server offers a non-empty
  // list; otherwise the sequence goes straight on.
  if (!QelLanguageConfig::LanguageSelected() && list.IsArray() && !list.ItemList().empty()) {
    // The language panel is made only when a choice is needed: most launches never show it.
    if (!QelStartupTip::langaugeView()) {
      langaugeView_ = QelSelectLanguagePannel::CreateInstance();
      QelStartupTip::langaugeView(langaugeView_);
    }
    QelStartupTip::Singleton().ShowLanguageSelect(list, [this](std::string code) { onLanguageChosen(code); });
    // The sequence waits here; onLanguageChosen continues it.
    return;
  }
  updateApp();
}

void QelStartupManager::onLanguageChosen(const std::string& code) {
  QelEventMarker::Singleton().Mark("选择语言", "");
  const JsonNode& list = QelVersionConfig::Singleton().MultiLanguageList;
  // The code must be well formed and be in the offered list. A refused one is logged and not
  // recorded, but the launch still continues.
  if (!Resource::SafePath::IsLanguageCode(code) || !Offered(list, code)) {
    QelDebuger::Err("选择的语言无效>", code);
    updateApp();
    return;
  }
  // The sequence goes on only once the choice is recorded.
  Guarded(
      [this, code] {
        QelLanguageConfig::SelectLanguage(code);
        AddLanguage(code);
      },
      [this] { updateApp(); });
}

void QelStartupManager::updateApp() {
  // A forced language comes after the player's choice and replaces it. An empty value means none
  // is forced, and a malformed one is logged and ignored. It is copied, so a retry after a write
  // error uses the same code.
  const std::string forced = QelVersionConfig::Singleton().ForceLanguage;
  if (forced.empty()) {
    checkApp();
  } else if (!Resource::SafePath::IsLanguageCode(forced)) {
    QelDebuger::Err("强制语言无效>", forced);
    checkApp();
  } else {
    Guarded(
        [this, forced] {
          QelPathUtil::resLanguage(forced);
          QelLanguageConfig::SelectLanguage(forced);
          AddLanguage(forced);
        },
        [this] { checkApp(); });
  }
}

// Gives the downloaders their versions and addresses first and starts the checks at the end, so a
// check that finishes at once finds them configured.
void QelStartupManager::checkApp() {
  auto& config = QelVersionConfig::Singleton();
  auto& app = QelApplicationUpdater::Singleton();
  app.Reset(config.AppVersion);
  app.SetUrlList(config.AppUrlList);
  auto& force = QelForceFileList::Singleton();
  force.ForceCheckVersion = config.ForceCheckForceVersion;
  force.Reset(config.ForceResVersion);
  force.SetUrlList(config.ForceResUrlList);
  force.downloadUrlList = config.ForceDownloadUrlList;
  auto& servers = QelServerList::Singleton();
  servers.Reset(config.ServerListVersion);
  servers.SetUrlList(config.ServerListUrlList);
  auto& notice = QelNotice::Singleton();
  notice.Reset(config.NoticeVersion);
  notice.SetUrlList(config.NoticeUrlList);
  QelMaintainNotice::Singleton().SetUrlList(config.MaintainNoticeUrlList);
  auto& history = QelHistoryServer::Singleton();
  history.Reset(-1);
  history.SetUrlList(config.LoginUrlList);
  auto& marker = QelSpecialMarker::Singleton();
  marker.Reset(-1);
  marker.SetUrlList(config.MarkUrlList);

  if (!QelVersionConfig::IsUnderMark() && config.doIPMarkCheck) {
    // Set before either check starts, because a completion may arrive during CheckUpdate. With the
    // mark check on, the first completion gives 1 < 2 and waits, and the second gives 2 and goes
    // on. With it off, or the mark already set, the total is 1 and the application check alone
    // decides.
    flagTotal = 2;
    marker.CheckUpdate([this] { endBaseCheck(); }, false);
  } else {
    flagTotal = 1;
  }
  QelLaunchFlowRecord::DoEvent(FlowEvent::CheckAppUpdate, "");
  app.CheckUpdate([this] { endBaseCheck(); }, false);
}

void QelStartupManager::endBaseCheck() {
  ++flag;
  // Both checks end here, in either order. A third arrival with a total of 2 would pass the count,
  // so `repairRan_` is what stops it.
  if (flag < flagTotal || repairRan_) return;
  // A completion reaching the join again must not run maintenance and repair twice.
  repairRan_ = true;
  maintainOrRepair();
}

void QelStartupManager::maintainOrRepair() {
  auto& config = QelVersionConfig::Singleton();
  // A maintenance text ends the launch at a prompt: neither repair nor the resource update is
  // reached.
  if (!config.MaintainDesc.empty()) {
    QelStartupTip::Singleton().TipForRestartGame(config.MaintainDesc, nullptr);
    return;
  }
  auto& prefs = platform::preferences();
  const JsonNode& order = config.RepairJson;
  // Repair needs an order object, a local resource version below the order's and no marker from an
  // earlier repair. With local 120 and "resVersion" 130 it runs once; on the launch after a
  // restart the marker reads 1, so repair is skipped even if the local version is still 120.
  if (order.IsObject() && QelLocalConfig::Singleton().LocalForceResVersion() < order.GetInt("resVersion") &&
      prefs.GetInt(kRepairMarker, -1) < 0) {
    repair();
    return;
  }
  // The marker has done its work for this launch and is removed, so a later launch can carry out a
  // repair order again.
  if (prefs.HasKey(kRepairMarker)) {
    prefs.DeleteKey(kRepairMarker);
    prefs.Save();
  }
  updateForce();
}

void QelStartupManager::repair() {
  auto& prefs = platform::preferences();
  prefs.SetInt(kRepairMarker, 1);
  prefs.Save();
  // Copied, because the steps below may run later, after a retry prompt.
  const JsonNode order = QelVersionConfig::Singleton().RepairJson;
  const bool all = order.GetBool("all"), force = order.GetBool("force"), back = order.GetBool("back"),
             pref = order.GetBool("pref");
  QelDebuger::Wrn("修复客户端>", all, force, back, pref);
  Guarded(
      [this, all, force, back, pref] {
        auto& p = platform::preferences();
        // "all" covers the files and the preferences together, so the separate flags matter only
        // without it.
        if (all) {
          Clearing([] { QelPathUtil::ClearConfigAndForceAndBack(); });
          p.DeleteAll();
        } else {
          if (force) Clearing([] { QelPathUtil::ClearForce(); });
          if (back) Clearing([] { QelPathUtil::ClearBack(); });
          if (pref) p.DeleteAll();
        }
        // DeleteAll removes the marker written above. It is set again, as otherwise a launch after
        // the restart would read -1 and could repair the same order again.
        p.SetInt(kRepairMarker, 1);
        p.Save();
      },
      [this, order] {
        // With "restart" the marker stays for the next launch to find and the sequence stops at
        // the prompt. Without it the marker is removed at once and the update follows in this
        // launch.
        if (order.GetBool("restart")) {
          QelStartupTip::Singleton().TipForRestartGame(order.GetString("tip"), nullptr);
          return;
        }
        auto& p = platform::preferences();
        p.DeleteKey(kRepairMarker);
        p.Save();
        updateForce();
      });
}

void QelStartupManager::updateForce() {
  auto& config = QelVersionConfig::Singleton();
  // A marked device goes to startEnd without checking the forced resource list.
  if (QelVersionConfig::IsUnderMark()) {
    QelDebuger::Err("审核状态跳过ForceFileList更新");
    if (!config.ForceLanguage.empty()) QelPathUtil::resLanguage(config.ForceLanguage);
    startEnd();
    return;
  }
  QelLaunchFlowRecord::DoEvent(FlowEvent::CheckResUpdate, "");
  QelForceFileList::Singleton().CheckUpdate(QelLocalConfig::Singleton().LocalForceResVersion(),
                                            [this] { startEnd(); });
}

void QelStartupManager::startEnd() {
  QelLaunchFlowRecord::DoEvent(FlowEvent::UpdateResEnd, "");
  auto& local = QelLocalConfig::Singleton();
  auto& config = QelVersionConfig::Singleton();
  // Decides whether the new resource version is saved: under the mark updateForce skipped the
  // update, so saving it would claim files that were not fetched.
  const bool underMark = QelVersionConfig::IsUnderMark();
  // A failed save shows its own write-error prompt.
  if (!underMark) local.SaveToLocal(config.ForceResVersion);
  Resource::QelAbcManager::Singleton().Init(underMark);
  // True in the package cases that localSetup tests for, where files from before the change may
  // have been cleared; passed on to both loaders.
  const bool reload = local.IsNewApp() || local.IsOldApp();
  Resource::QelResDepManager::Singleton().LoadDeps(reload);
  Resource::QelConfigManager::Singleton().LoadBeans(reload);
  // These two checks get no callback, so the launch does not wait for the server list or the
  // notice.
  QelServerList::Singleton().CheckUpdate(nullptr, true);
  QelNotice::Singleton().CheckUpdate(nullptr, true);
  // The manager's own shared pointers are dropped along with the views held by QelStartupTip; left
  // in place, they would keep the closed screens alive.
  QelStartupTip::Singleton().DisposeView();
  popupView_ = nullptr;
  loadingView_ = nullptr;
  langaugeView_ = nullptr;
  // Asked after LoadDeps, since the answer depends on the loaded data. A language it does not have
  // is replaced by the default before the game starts.
  if (!Resource::QelResDepManager::Singleton().HasLanguage(QelPathUtil::resLanguage()))
    QelPathUtil::resLanguage(QelLanguageConfig::DefaultLanguage());
  QelDebuger::Log("最终使用语言>" + QelPathUtil::resLanguage());
  QelEventMarker::Singleton().Mark("热更结束", "");
  // Last step: by now the dependency data and beans are loaded, the startup views are gone and the
  // language is settled.
  if (callBack) callBack();
}

void QelStartupManager::InitLanguageFont() {
  const std::string language = QelPathUtil::resLanguage();
  auto& ui = platform::ui();
  std::string main = "JiangChengYuanTi", bold = "FZZhengHeiS-EB-GB";
  if (language == "chinese") {
    ui.defaultFont(main);
  } else {
    // Traditional Chinese and English have fonts of their own; another language, say "french",
    // uses the traditional Chinese ones. "chinese" was handled above and takes the names without a
    // suffix.
    const bool own = language == LowerName(platform::SystemLanguage::ChineseTraditional) ||
                     language == LowerName(platform::SystemLanguage::English);
    const std::string suffix = own ? language : LowerName(platform::SystemLanguage::ChineseTraditional);
    main = FormatPositional("JiangChengYuanTi_{0}", suffix);
    bold = FormatPositional("FZZhengHeiS-EB-GB_{0}", suffix);
    ui.defaultFont(main);
  }
  // The font is registered under the plain name whichever file was loaded, so UI text that names
  // "JiangChengYuanTi" gets the variant for the language. If the file is not found, the
  // registration is skipped.
  if (auto font = Resource::QelBibResources::Load<platform::Font>(FormatPositional("Fonts/{0}", main)))
    ui.RegisterFont("JiangChengYuanTi", font);
  if (auto font = Resource::QelBibResources::Load<platform::Font>(FormatPositional("Fonts/{0}", bold)))
    ui.RegisterFont("FZZhengHeiS-EB-GB", font);
}

}  // namespace Base::StartUp
