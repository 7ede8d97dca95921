#pragma once

namespace kesta {

// Registers the shipped case's routines with the driver.
void register_shipped_case();

}  // namespace kesta
