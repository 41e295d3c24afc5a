// Game-logic modules for the tests, one per variant (QEL_TEST_VARIANT): a working one that logs its build
// and arguments, one whose entry throws, one without the entry type or method, one with no table, one of
// another ABI.
#include <stdexcept>
#include <string>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/modules.h"

namespace {

[[maybe_unused]] void Initialize(platform::GameObject* sceneObject, bool debug) {
  platform::log().Write(platform::LogType::Log, std::string("GameManager.Initialize build=") + QEL_TEST_BUILD +
                                                    " object=" + (sceneObject ? sceneObject->name() : "Null") +
                                                    " debug=" + (debug ? "True" : "False"));
#if QEL_TEST_VARIANT_THROWS
  throw std::runtime_error("the module failed");
#endif
}

[[maybe_unused]] void Other(platform::GameObject*, bool) {}

}  // namespace

#if QEL_TEST_VARIANT_NOTABLE
extern "C" __attribute__((visibility("default"))) int qel_something_else() { return 1; }
#elif QEL_TEST_VARIANT_ABI
extern "C" __attribute__((visibility("default"))) const platform::QelModuleTable* qel_module_table() {
  static const platform::QelModuleEntry entries[] = {{"GameManager", "Initialize", &Initialize}};
  static const platform::QelModuleTable table{platform::kModuleAbiVersion + 1, 1, entries};
  return &table;
}
#elif QEL_TEST_VARIANT_NOTYPE
QEL_MODULE_TABLE({"Game.GameManager", "Initialize", &Initialize})
#elif QEL_TEST_VARIANT_NOMETHOD
QEL_MODULE_TABLE({"GameManager", "Start", &Other})
#else
QEL_MODULE_TABLE({"GameManager", "Other", &Other}, {"GameManager", "Initialize", &Initialize})
#endif
