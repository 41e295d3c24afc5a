/*
 * Supplies the five steps in which the unified flavour differs, as explicit specializations of
 * members of the shared panel template. Each sends one facade request with fixed test values; the
 * advert, log-out and payment requests pass the flavour's shared receiver for their results, while
 * the role report and the FAQ pass none.
 */
#include "sdk_panels/UIMainUnifiedVersion.h"

namespace SdkPanels {

template <>
void SdkDemoPanel<PanelFlavour::Unified>::AfterInit() {
  VQSDKHelper::playAd(VQParam::Builder()
                          .put("adUnitId", "adunit-5d02e7b19c84a36f")
                          .put("multiton", "true")
                          .put("event_type", "createAd")
                          .put("advertPlatform", "")
                          .put("advertPosition", "")
                          .toDictionary(),
                      mUnionSdkCallback());
}

template <>
void SdkDemoPanel<PanelFlavour::Unified>::logout() {
  VQSDKHelper::logout(mUnionSdkCallback());
}

template <>
void SdkDemoPanel<PanelFlavour::Unified>::pay() {
  // The unified setters also fill the uid, product, count, price, user-name and product-name fields.
  VQSDKHelper::VQSDKPayInfo order;
  order.AccountId("123123123");
  order.RoleId("0");
  order.ItemId("53");
  order.ItemNum("1");
  order.ItemPrice("18");
  order.Currency("CNY");
  order.AreaId("100");
  order.AccountName("user name");
  order.ItemName("Gold");
  order.Memo("This is gold");
  VQSDKHelper::pay(order, mUnionSdkCallback());
}

template <>
void SdkDemoPanel<PanelFlavour::Unified>::setGameUserInfo() {
  // Both parameters of GameUserInfoText are plain text, guild key first and creation-time key
  // second, so swapped arguments would still compile and put each value under the other's key.
  VQSDKHelper::setGameUserInfo("LOGIN_GAME", GameUserInfoText("partyName", "roleCreateTime"));
}

template <>
void SdkDemoPanel<PanelFlavour::Unified>::showFAQView() {
  VQSDKHelper::showFAQ(VQParam::Builder()
                           .put("roleName", "昵称1")
                           .put("roleLevel", "6")
                           .put("roleId", "111231423")
                           .put("areaId", "0")
                           .toDictionary());
}

}  // namespace SdkPanels
