// One free-form read statement on the current unit, for the section readers: a
// statement that meets the end of the file or a bad value writes the reader's
// message and stops the run.
#pragma once

#include "input/units.hpp"
#include "run/records.hpp"
#include "run/types.hpp"

namespace kesta {

class UnitRead {
public:
    // routine and kind: the stop's name and context; error_text: the message of a bad value.
    UnitRead(const char* routine, Int kind, const char* error_text);
    template <class T>
    UnitRead& operator>>(T& v) {
        rd_ >> v;
        return *this;
    }
    // Stops the run when the statement so far has failed.
    void check();

private:
    const char* routine_;
    Int kind_;
    const char* error_text_;
    UnitSource src_;
    ListRead rd_;
};

// A console line of texts, as the readers write their data errors.
void input_say(std::string_view a, std::string_view b = {});
// A console line of a text and a number.
void input_say(std::string_view a, Int n);
[[noreturn]] void input_stop(const char* routine, Int kind);

}  // namespace kesta
