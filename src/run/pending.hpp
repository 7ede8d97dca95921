// Services the foundation calls whose owners have not built them yet. Each has
// the least behaviour its callers need; its owner replaces it.
#pragma once

namespace kesta {

// Releases every storage array (stand-alone abnormal end, end of all runs).
void DEALLOCALL();
// Releases the front-end monitor lists.
void MONFREE();

}  // namespace kesta
