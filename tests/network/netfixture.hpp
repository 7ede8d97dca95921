// The network fixture is shared with the model tests: see support/netfixture.hpp.
#pragma once

#include "support/netfixture.hpp"
