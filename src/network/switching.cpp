// Switching services for switch models.
#include "network/network.hpp"

namespace kesta {

void SWITCHBR(const Int&, const Real&) {}

}  // namespace kesta
