// The set-up checks of the induction machine: a winding count the work matrices
// cannot hold and ratings the bases divide by stop the run.
#include <charconv>
#include <string>

#include "models/contract.hpp"
#include "models/machines/inducmc.hpp"

namespace kesta {

namespace {

std::string text(Real v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

void induc_check_windings(const Int nextra) {
    if (nextra < 0 || nextra > 3) model_error("INDUCMC", {"Number of extra rotor windings must be 0 to 3"});
}

void induc_check_ratings(const Real s, const Real v, const Real wb, const Real k) {
    if (!(s > 0.0)) model_error("INDUCMC", {"Unrealistic rated power: " + text(s) + " MVA"});
    if (!(v >= 0.001)) model_error("INDUCMC", {"Unrealistic rated voltage"});
    if (!(wb > 0.0)) model_error("INDUCMC", {"Unrealistic base angular frequency: " + text(wb) + " rad/s"});
    if (!(k > 0.0)) model_error("INDUCMC", {"Unrealistic stator-to-rotor voltage ratio: " + text(k)});
}

void induc_check_inertia(const Real m, const Int speed_switch) {
    if (speed_switch == 0 && !(m > 0.0))
        model_error("INDUCMC", {"Unrealistic inertia coefficient: " + text(m) + " s"});
}

}  // namespace kesta
