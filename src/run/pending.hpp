// Services the foundation calls whose owners have not built them yet. Each has
// the least behaviour its callers need; its owner replaces it.
#pragma once

#include "run/storage_model.hpp"  // DEALLOCALL, MONFREE

namespace kesta {}  // namespace kesta
