#include "PackWriter.h"
#include "seeds.h"

// The harness takes one byte first: 0 a dependency table, 1 a language table, 2 a language file.
QEL_SEEDS(res_dep) {
  const auto as = [](std::uint8_t kind, seeds::Bytes table) {
    table.insert(table.begin(), kind);
    return table;
  };
  out.Add("deps", as(0, qelpack::DependencyTable({{"hero.9", {"common.9", "fx.9"}}, {"ui_main.9", {}}})));
  out.Add("languages", as(1, qelpack::LanguageTable({"hero.9", "ui_main.9"}, {"english", "thai"})));
  out.Add("language-file", as(2, qelpack::LanguageTable({"hero.9"}, {})));
  seeds::Codec negative;
  negative.Byte(0).Int(1).String("hero.9").Short(-1);
  out.Add("negative-count", negative.bytes);
}
