#pragma once
// A built-in pack of small resources for the resource-manager tests: each resource is a bundle whose
// main asset (a scene-object template unless said otherwise) is named like the resource. Dependencies
// are set on the dependency table directly.
#include <string>
#include <vector>

#include "core/QelDebuger.h"
#include "resource/QelABManager.h"
#include "resource/QelResDepManager.h"
#include "resource/QelResManager.h"
#include "support/pack_fixture.h"

class ResTest : public PackTest {
 protected:
  void SetUp() override {
    PackTest::SetUp();
    Base::QelDebuger::Enabled(true);
    Base::QelDebuger::SetWorking();  // warnings reach the platform log
  }

  // A resource whose bundle holds one template of its name (with an inactive child).
  void AddGo(const std::string& name) {
    qelpack::TemplateNode root;
    root.name = "stored";
    qelpack::TemplateNode child;
    child.name = "child";
    child.active = false;
    root.children.push_back(child);
    qelpack::BundleWriter w(name + ".9");
    w.Template(name, root);
    pack.Add(name + ".9", w);
  }
  void Add(const std::string& name, const qelpack::BundleWriter& w) { pack.Add(name + ".9", w); }
  void Deps(const std::string& name, std::vector<std::string> deps) {
    Base::Resource::QelResDepManager::Singleton().depConfMap[name] = std::move(deps);
  }
  // Installs the pack and makes the bundle manager read it.
  void Install() {
    packfx::InstallPack(host(), pack);
    Base::Resource::QelABManager::Singleton();
    log().Clear();
  }

  Base::Resource::QelResManager& res() { return Base::Resource::QelResManager::Singleton(); }
  Base::Resource::QelGameAsset* Record(const std::string& name) {
    auto* r = res().loadedAssetsMap.get(name);
    return r ? r->get() : nullptr;
  }
  int Refs(const std::string& name) {
    auto* r = Record(name);
    return r ? r->refNum() : -999;
  }
  // A request callback that writes "tag:name" to `trace`.
  Base::Resource::ResCallback Note(std::string tag) {
    return [this, tag](const std::string& name) { trace.push_back(tag + ":" + name); };
  }

  qelpack::PackWriter pack;
  std::vector<std::string> trace;
};
