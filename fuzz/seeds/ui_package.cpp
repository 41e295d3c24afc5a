/*
 * Gives the package reader one description whose nodes refer to textures and components by name,
 * and one with a dangling name.
 */
#include "seeds.h"

QEL_SEEDS(ui_package) {
  out.Add("package",
          R"({"textures":[{"name":"atlas0","alpha":true},{"name":"bg"}],)"
          R"("components":{"Item":{"kind":"group","width":100,"height":20,"children":[)"
          R"({"name":"icon","kind":"image","texture":"atlas0"},{"name":"label","kind":"text","text":"x","font":"f"}]},)"
          R"("Main":{"children":[{"name":"bar","kind":"progress","value":30,"max":100},)"
          R"({"name":"list","kind":"list","component":"Item"},{"name":"ok","kind":"button","text":"确定"},)"
          R"({"name":"sub","kind":"component","component":"Item","visible":false,"alpha":0.5}]}}})");
  // The package lists no textures, so gone matches nothing, and the harness accepts no package
  // that reads with such a name.
  out.Add("missing-texture", R"({"components":{"W":{"children":[{"name":"p","kind":"image","texture":"gone"}]}}})");
}
