/*
 * Writes two review packs as text: one with module, dependencies, tables and bundles filled in,
 * and one left empty.
 */
#include "PackWriter.h"
#include "seeds.h"

QEL_SEEDS(review_pack) {
  qelpack::ReviewPack pack;
  pack.module = {0x7F, 'E', 'L', 'F', 1, 2, 3};
  pack.dependencies = {{"hero.9", {"common.9", "fx.9"}}, {"ui.9", {}}};
  pack.tables = {{"bean_hero.bytes", {1, 2, 3, 4}}, {"empty", {}}};
  pack.bundles = {{"hero.9", "unused", 1024}, {"ui.9", "", -1}};
  out.Add("pack", qelpack::ReviewPackText(pack));
  out.Add("empty", qelpack::ReviewPackText({}));
}
