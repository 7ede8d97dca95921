// The case input's services are built: callers of the former stubs get them here.
#pragma once

#include "input/input.hpp"
