// Component messages, warnings, abnormal termination and the two message catalogues.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "run/catalogue.hpp"
#include "run/scalars.hpp"
#include "run/types.hpp"

namespace kesta {

void SETCOMPID(const Int& instance, const Int& module);
// Line code: 1 one line; n > 1 first of n lines; 0 a middle line; negative the last.
// Connected (FECONNECT), a message of n lines goes to the front end as one frame.
void COMPMSG(const Int& instance, const Int& module, const Int& msgclass, const Int& linecode, std::string_view text);
void COMPWARN(const Int& instance, const Int& module, const Int& linecode, std::string_view text);
// The line code of line k (from 1) of a message of n lines: 1 for a single line,
// otherwise n for the first, -1 for the last and 0 between.
constexpr Int line_code(std::size_t k, std::size_t n) {
    if (n == 1) return 1;
    if (k == 1) return static_cast<Int>(n);
    return k == n ? -1 : 0;
}
// A whole message or warning from its lines, each with its line code:
//   compmsg_lines(COMPINST, COMPMOD, 2, {"Bad value of R", "in branch " + std::to_string(br)});
void compmsg_lines(const Int& instance, const Int& module, const Int& msgclass,
                   std::initializer_list<std::string_view> lines);
void compwarn_lines(const Int& instance, const Int& module, std::initializer_list<std::string_view> lines);
// A bare notice to the front end; nothing stand-alone.
void SEND_NOTICE();

// Ends the run: prints the context of kind 0..3 and the routine's 12-character name.
// Connected it reports the abort and throws FatalCatalogError{2000}; stand-alone it
// frees the storage and throws StandaloneStop{2000}.
[[noreturn]] void ABORTRUN(const Text12& name, const Int& kind);
// Ends the run after a noted SIGINT or SIGTERM: a line naming the signal, the
// abnormal-termination banner under RUNLOOP, the abort report when connected, the
// frees; throws StandaloneStop with 128 plus the signal's number (130, 143).
[[noreturn]] void INTERRUPTSTOP();
// The front end's request to end this run (0) or the whole simulation (1).
void USERSTOP(const Int& request);
[[noreturn]] void KESTA_STOP();
[[noreturn]] void DISCONTINUED(const Text12& name);

// Numbered catalogue message; returns except after messages whose ending stops the run.
void OUTMSG(const Int& number, const Int& i1, const Int& i2, const Int& i3, const Real& x1, const Real& x2,
            std::string_view text);
// The same message's records without its ending, for a reader that goes on after
// it or stops under its own name.
void OUTMSG_TEXT(const Int& number, const Int& i1, const Int& i2, const Int& i3, const Real& x1, const Real& x2,
                 std::string_view text);
// An invalid answer in the console dialog; the fourth of a run stops it.
// Counts in DLGTRIES (scalar table), which the driver clears before each run.
void DLGRETRY();

// ---- The foundation's messages to the front end (through LINKPORT) ------------
// A component-message frame left open is sent before any other message starts,
// so that nothing lands inside it; texts are cut to what a frame text holds.
bool fe_linked();  // the link's operations are installed
void fe_start_message();
void fe_put_int(Int value);
void fe_put_real(Real value);
void fe_put_text(std::string_view text);
void fe_send();

}  // namespace kesta
