// Timeline assets from the asset's own writer, and damaged copies of one.
#include "platform/timeline.h"
#include "seeds.h"

QEL_SEEDS(timeline) {
  using platform::TimelineAsset;
  const auto good = TimelineAsset::Write(
      {{"ActiveGoPlayableAsset", 0, 1.5, {{"path", "root/fx"}, {"value", "false"}, {"node", "camera"}}},
       {"PlayAudioPlayableAsset", 0.5, 2, {}}});
  out.Add("two-clips", good);
  out.Add("empty", TimelineAsset::Write({}));
  // Each damaged seed edits its own copy of the good asset, so it differs from it in one way only.
  auto cut = good;
  cut.resize(cut.size() - 3);
  out.Add("cut", cut);
  auto trailing = good;
  trailing.push_back(0);
  out.Add("trailing", trailing);
  // The harness requires a start of at least 0 from any clip that reads.
  out.Add("negative-start", TimelineAsset::Write({{"ActiveGoPlayableAsset", -1, 1, {}}}));
  out.Add("unknown-type", TimelineAsset::Write({{"NoSuchAsset", 0, 1, {}}}));
  // The other assets here and in the harness give this field as true, false or 0.
  out.Add("bad-field", TimelineAsset::Write({{"ActiveGoPlayableAsset", 0, 1, {{"value", "maybe"}}}}));
  auto version = good;
  version[5] = 2;
  out.Add("version-2", version);
}
