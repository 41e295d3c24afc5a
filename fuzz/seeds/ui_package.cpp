#include "seeds.h"
#include "support/screens_fixture.h"

QEL_SEEDS(ui_package) {
  out.Add("loading", screensfx::PackageText("loading"));
  out.Add("common", screensfx::PackageText("common"));
  out.Add("unknown-kind", R"({"components": {"W": {"kind": "slider"}}})");
}
