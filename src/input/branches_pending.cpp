// The branch reader, until it is built: the section is passed over.
#include "input/linereader.hpp"
#include "input/sections.hpp"

namespace kesta {

void RDBRS(const Int&) { NEXTKEY(); }

}  // namespace kesta
