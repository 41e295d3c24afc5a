/*
 * Gives the settings reader one text that mixes usable lines with a comment, a blank line and
 * lines without a name or equals sign.
 */
#include "seeds.h"

QEL_SEEDS(settings_text) {
  out.Add("settings",
          "# overrides\n"
          "force_zip_password = 7392\n"
          "  unzip_max_entry_bytes=1024  \n"
          "\n"
          "http_ca_file = /tmp/ca.pem\r\n"
          "json_max_text_bytes = -1\n"
          "debug_console_reveal_sequence = 3,1,3\n"
          "no equals sign here\n"
          " = empty name\n"
          "a = b = c\n");
}
