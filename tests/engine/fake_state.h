#pragma once
// The rules' tests run over the engine's plain state holder.
#include "engine/memory_state_service.h"

namespace zelvar::testing {

using FakeState = MemoryStateService;

}  // namespace zelvar::testing
