// The shipped case. Its modules are empty until the case's models exist.
#include "case/station.hpp"

#include "run/driver/case_table.hpp"

namespace kesta {

namespace {
void dyn_begin() {}
void out_begin() {}
void station_dyn() {}
void station_out() {}
}  // namespace

void register_shipped_case() { register_case({dyn_begin, out_begin, station_dyn, station_out}); }

}  // namespace kesta
