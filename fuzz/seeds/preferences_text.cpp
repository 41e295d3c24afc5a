/*
 * Gives the preferences reader one text from its own writer and one with damaged lines.
 */
#include "host/preferences.h"
#include "seeds.h"

QEL_SEEDS(preferences_text) {
  host::FilePreferences prefs;
  prefs.SetInt("Debuger_doDebug", 1);
  // The smallest int; 2147483648 itself does not fit in an int.
  prefs.SetInt("negative", -2147483647 - 1);
  prefs.SetString("language", "english");
  prefs.SetString("tab\tand\nline\\", "value\r\twith\\escapes");
  prefs.SetString("", "");
  out.Add("written", prefs.Text());
  out.Add("damaged-lines", "qel-preferences 1\ni\tx\tnot a number\ns\tno second tab\nq\tk\tv\ni\tbig\t99999999999\n");
}
