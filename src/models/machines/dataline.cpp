/*
 * Takes all n values through one reader and tests the outcome once, after the last of them.
 */
#include "models/machines/dataline.hpp"

#include "input/linereader.hpp"
#include "input/unitread.hpp"

namespace kesta {

void read_data_line(const char* routine, Real* v, const Int n) {
    RDCMNT();
    UnitRead rd(routine, 1, "Error while reading data");
    for (Int k = 0; k < n; ++k) rd >> v[k];
    rd.check();
}

}  // namespace kesta
