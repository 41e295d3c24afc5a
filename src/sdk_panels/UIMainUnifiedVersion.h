#pragma once
// The demo panel's twin for the unified payment fields and role keys: it also creates an advert when it
// starts, logs out through the facade's own log-out, and its receiver has no rows for scene and exec
// results. Its statics and receiver are its own.
#include "sdk_panels/UIMain.h"

class UIMainUnifiedVersion : public SdkPanels::SdkDemoPanel<SdkPanels::PanelFlavour::Unified> {
  QEL_TYPE(UIMainUnifiedVersion, "UIMainUnifiedVersion", platform::Component)
};
