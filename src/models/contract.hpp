// What every model routine relies on, written once.
//
// Arguments come by reference; a model may write back into an input, so a caller
// passes a variable. A character argument is followed by its length and is not
// NUL-terminated: read it with char_arg().
//
// Two phases. The set-up phase is the time-zero step of a run started from data
// (set_up_phase()): only then does a model check its parameters and stop on bad
// ones, register its branches, add its conductances and mark its Norton nodes,
// store its constants in RTCx and clear its state in STORx. On every later step,
// and on every step of a run started from a snapshot, it reads them back by
// position: it keeps nothing in statics. Its blocks come from one footprint
// (run/blocks.hpp), taken in both phases alike.
//
// Identity. A module calls SETCOMPID with its instance number and identifier before
// its components; model_error() and model_warning() write their lines with that
// identity (COMPINST, COMPMOD) and the line codes counted.
//
// Three ways into the network:
// 1. Branches the map file declared: own_branch() makes the model's STORI record
//    the branch's owner (network/records.hpp); the companion comes from
//    set_rlc_companion() and a change of conductance goes through
//    add_conductance() (network/branchset.hpp), or the switching services.
// 2. A constant nodal matrix added to GM at time zero (KESTA_ADD_GM).
// 3. Norton nodes: norton_node() at set-up; on every step norton_current() and,
//    for a conductance that changes, norton_conductance(). The run loop clears
//    CNORTON and GNORTON before every dynamics pass, so a model adds its share
//    again on every step.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

// True on the step where a model sets itself up.
inline bool set_up_phase() { return bool(TIMEZERO); }

// A character argument of len characters: the text without its trailing blanks
// (and without anything from a NUL on, for a caller that passes a C string).
inline std::string_view char_arg(const char* text, int len) {
    if (!text || len <= 0) return {};
    std::string_view t(text, static_cast<std::size_t>(len));
    t = t.substr(0, t.find('\0'));
    const std::size_t end = t.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : t.substr(0, end + 1);
}

// A bad-data stop of a model: its lines as one message of the running component,
// then ABORTRUN under the model's name with the context kind (0: none).
[[noreturn]] inline void model_error(const char* name, std::initializer_list<std::string_view> lines,
                                     Int kind = 0) {
    compmsg_lines(COMPINST, COMPMOD, 2, lines);
    ABORTRUN(Text12(name), kind);
}

// A warning of the running component; the run goes on.
inline void model_warning(std::initializer_list<std::string_view> lines) {
    compwarn_lines(COMPINST, COMPMOD, lines);
}

// Set-up: the model attaches a Norton equivalent at node of ss (ground needs none).
inline void norton_node(Int node, Int ss) {
    if (node != 0) ISNORTON(node, ss) = true;
}
// This step's current injected into node of ss (positive into the node).
inline void norton_current(Int node, Int ss, Real current) {
    if (node != 0) CNORTON(node, ss) += current;
}
// This step's conductance from node of ss to ground.
inline void norton_conductance(Int node, Int ss, Real g) {
    if (node != 0) GNORTON(node, ss) += g;
}

// Subsystem ss's column of a per-node or per-branch array (VNODE, CNORTON, EBR, CBR
// ...), for the few indices a model reads or writes in one call: an index inside
// the column costs one comparison; one outside, or a subsystem outside the array,
// goes through the checked access, which reports it.
template <class T>
class SubsystemColumn {
public:
    SubsystemColumn(FArray<T, 2>& a, Int ss) : a_(a), ss_(ss) {
        if (ss < 1 || ss > a.extent(2)) return;
        const std::span<T> c = a.col(ss);
        p_ = c.data();
        n_ = static_cast<Int>(c.size());
    }
    T& operator[](Int i) const { return i >= 1 && i <= n_ ? p_[i - 1] : outside(a_, i, ss_); }

private:
    // Static, so that the column itself never needs an address and stays in registers.
    [[gnu::cold, gnu::noinline]] static T& outside(FArray<T, 2>& a, Int i, Int ss) { return a(i, ss); }

    FArray<T, 2>& a_;
    Int ss_;
    T* p_ = nullptr;
    Int n_ = 0;
};

// norton_current for a model that injects into several nodes of ss in one call,
// through ss's CNORTON column taken once.
inline void norton_current(const SubsystemColumn<Real>& cnorton, Int node, Real current) {
    if (node != 0) cnorton[node] += current;
}

}  // namespace kesta
