/*
 * Writes the table text of a pack in which one key is listed twice, and a hand-made table with a
 * huge count.
 */
#include "PackWriter.h"
#include "seeds.h"

QEL_SEEDS(pack_table) {
  qelpack::PackWriter pack;
  pack.Add(qelpack::KeyFor("ui_main"), qelpack::BundleWriter("ui_main.9").Text("ui_main", "x"));
  pack.Add(qelpack::KeyFor("hero", "english"), qelpack::BundleWriter("english/hero.9").Text("hero", "y"));
  pack.Add("dc_pkg_711_.bytes", qelpack::BundleWriter("dc").Text("dc", ""));
  pack.Add(qelpack::KeyFor("ui_main"), qelpack::BundleWriter("again").Text("again", "z"));  // listed twice
  out.Add("table", pack.TableText());
  seeds::Codec huge;
  // The count is 2147483647, yet only two strings and one integer follow it.
  huge.Bool(true).Int(0x7FFFFFFF).String("a").String("b").Int(-1);
  out.Add("huge-count", huge.bytes);
}
