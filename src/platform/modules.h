#pragma once
// The module runtime kind: supplementary metadata images, modules loaded from bytes, and the public
// static methods a module offers by type and name, called with a scene object and a flag.
//
// A module is a shared object that links libqel by its soname and exports one C function,
// `qel_module_table`, returning its table: the ABI version it was built for and its entries
// (type, method, function). QEL_MODULE_TABLE below writes it.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class GameObject;

// The ABI a module's table must name; a table of another version is refused.
inline constexpr std::uint32_t kModuleAbiVersion = 1;
inline constexpr const char* kModuleTableSymbol = "qel_module_table";

// A public static method: (scene object, flag), result ignored.
using ModuleFunction = void (*)(GameObject* sceneObject, bool flag);

extern "C" {
struct QelModuleEntry {
  const char* type;    // "GameManager"; a namespace is part of the name ("Game.GameManager")
  const char* method;  // "Initialize"
  ModuleFunction function;
};
struct QelModuleTable {
  std::uint32_t abiVersion;
  std::uint32_t count;
  const QelModuleEntry* entries;
};
using QelModuleTableFunction = const QelModuleTable* (*)();
}

// How a metadata image supplements what the runtime knows of a library.
enum class HomologousImageMode { Consistent = 0, SuperSet = 1 };

// Bytes that are no module, a module without a table or of another ABI, a runtime that cannot load.
class ModuleLoadException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IModule {
 public:
  virtual ~IModule() = default;
  virtual bool HasType(std::string_view type) const = 0;
  // Null when the type or its method is not in the table.
  virtual ModuleFunction FindMethod(std::string_view type, std::string_view method) const = 0;
};

class IModuleRuntime {
 public:
  virtual ~IModuleRuntime() = default;
  // The runtime's result code: 0 on success.
  virtual int LoadMetadataForAOTAssembly(std::span<const std::uint8_t> image, HomologousImageMode mode) = 0;
  // Loads the module the bytes hold; a loaded module stays loaded for the process. Throws
  // ModuleLoadException naming the cause.
  virtual std::shared_ptr<IModule> Load(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace platform

// In a module's source, at namespace scope: QEL_MODULE_TABLE({"GameManager", "Initialize", &Initialize});
#define QEL_MODULE_TABLE(...)                                                                        \
  extern "C" __attribute__((visibility("default"))) const ::platform::QelModuleTable* qel_module_table() { \
    static const ::platform::QelModuleEntry entries[] = {__VA_ARGS__};                              \
    static const ::platform::QelModuleTable table{::platform::kModuleAbiVersion,                    \
                                                  sizeof(entries) / sizeof(entries[0]), entries};    \
    return &table;                                                                                   \
  }
