// Component messages, warnings, abnormal termination and the two message catalogues.
#pragma once

#include <string_view>

#include "run/types.hpp"

namespace kesta {

void SETCOMPID(const Int& instance, const Int& module);
// Line code: 1 one line; n > 1 first of n lines; 0 a middle line; negative the last.
void COMPMSG(const Int& instance, const Int& module, const Int& msgclass, const Int& linecode, std::string_view text);
void COMPWARN(const Int& instance, const Int& module, const Int& linecode, std::string_view text);

// Ends the run: prints the context of kind 0..3 and the routine's 12-character name.
[[noreturn]] void ABORTRUN(const Text12& name, const Int& kind);
void USERSTOP(const Int& request);
[[noreturn]] void KESTA_STOP();
[[noreturn]] void DISCONTINUED(const Text12& name);

// Numbered catalogue message; returns except after messages whose ending stops the run.
void OUTMSG(const Int& number, const Int& i1, const Int& i2, const Int& i3, const Real& x1, const Real& x2,
            std::string_view text);
void DLGRETRY();

}  // namespace kesta
