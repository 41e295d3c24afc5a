// Timeline assets. Damaged bytes build nothing and log one error; bytes that read log nothing and hold
// registered clip assets with sound timing; a clip written from the input reads back as written.
#include "fuzz.h"
#include "platform/timeline.h"
#include "presentation/TimelineClips.h"

using platform::LogType;
using platform::TimelineAsset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& host = fuzz::Host();
  // The clip types register with their library object; naming one keeps it linked.
  static const auto& clipType = ActiveGoPlayableAsset::StaticType();

  auto asset = TimelineAsset::Read({data, size}, "fuzz");
  if (!asset) {
    QEL_FUZZ_CHECK(host.log.Count(LogType::Error) == 1);
  } else {
    QEL_FUZZ_CHECK(host.log.Count(LogType::Error) == 0);
    for (const auto& c : asset->clips)
      QEL_FUZZ_CHECK(c.asset && c.start >= 0 && c.duration >= 0 && c.start + c.duration <= asset->duration());
  }

  host.log.Clear();
  fuzz::Input in(data, size);
  TimelineAsset::ClipRecord r;
  r.type = clipType.name;
  r.start = in.U32() / 1000.0;
  r.duration = in.U32() / 1000.0;
  const std::string path = in.Text();
  const std::string node = in.Text();
  const bool value = in.Byte() & 1;
  r.fields = {{"path", path}, {"value", value ? "true" : "0"}, {"node", node}};
  auto back = TimelineAsset::Read(TimelineAsset::Write({r, r}), "fuzz");
  QEL_FUZZ_CHECK(back && back->clips.size() == 2 && host.log.Count(LogType::Error) == 0);
  for (const auto& c : back->clips) {
    QEL_FUZZ_CHECK(c.start == r.start && c.duration == r.duration);
    const auto* a = dynamic_cast<const ActiveGoPlayableAsset*>(c.asset.get());
    QEL_FUZZ_CHECK(a && a->path == path && a->value == value && a->node.exposedName == node && !a->resetOnEnd);
  }
  return 0;
}
