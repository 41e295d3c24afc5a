#include "core/Event.h"

namespace Base {

const Event Event::NULL_{};

}  // namespace Base
