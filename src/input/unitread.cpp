/*
 * Runs one read statement on the unit current at construction and turns its failure into a message
 * and an aborted run; the values read may be used once check() has returned.
 */
#include "input/unitread.hpp"

#include "run/messages.hpp"

namespace kesta {

UnitRead::UnitRead(const char* routine, Int kind, const char* error_text)
    : routine_(routine), kind_(kind), error_text_(error_text), src_(CURUNIT), rd_(src_) {}

void UnitRead::check() {
    if (rd_.ok()) return;
    // A unit not open for reading sets failed(), so it gets the caller's error text and not the
    // end-of-file message.
    if (rd_.status() == ReadStatus::EndOfFile && !src_.failed()) {
        input_say("Unexpected End_Of_File");
    } else {
        input_say(error_text_);
    }
    input_stop(routine_, kind_);
}

void input_say(std::string_view a, std::string_view b) { (FreeRecord() << a << b).write(); }
void input_say(std::string_view a, Int n) { (FreeRecord() << a << n).write(); }
void input_stop(const char* routine, Int kind) { ABORTRUN(Text12(routine), kind); }

}  // namespace kesta
