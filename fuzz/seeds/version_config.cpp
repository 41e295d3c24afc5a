/*
 * Gives the version reader a full configuration, one with a nested byteCode, one without app and
 * one cut inside a string.
 */
#include "seeds.h"

QEL_SEEDS(version_config) {
  out.Add("config",
          R"({"app":12,"forceApp":false,"battleRes":3,"bgNum":4,"serverList":2,"notice":1,"byteCode":"c2VjcmV0"})");
  out.Add("nested", R"({"app":"7","mods":[{"byteCode" : "abc"},{"byteCode":12}],"log":true})");
  out.Add("no-app", R"({"byteCode":"x"})");
  out.Add("broken", R"({"app":1,"byteCode":"unterminated)");
}
