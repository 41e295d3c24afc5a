#include "seeds.h"

QEL_SEEDS(scene_layer) {
  out.Add("water", "Water");
  out.Add("with-space", "Ignore Raycast");
  // An unknown name once set layer -1 on the whole subtree.
  out.Add("unknown", "NoSuchLayer");
  out.Add("empty", "");
}
