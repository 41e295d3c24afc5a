/*
 * Gives the download harness three message texts, for progress, completion and failure, and two
 * URLs.
 */
#include "seeds.h"

QEL_SEEDS(app_download) {
  out.Add("progress", "progress:1048576+52428800");
  out.Add("complete", "complete:52428800+52428800:extra");
  out.Add("failed", "failed:timeout");
  out.Add("url", "https://cdn.example.com/app/v2/game-1.2.3.apk?sig=abc#frag");
  out.Add("dots", "https://cdn.example.com/%2e%2e/..");
}
