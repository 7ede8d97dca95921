#pragma once

namespace kesta::thecase {

// Registers the case's generated modules with the driver.
void register_generated_case();

}  // namespace kesta::thecase
