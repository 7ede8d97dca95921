// The message template catalogue: numbered templates (row x 1000 + column) with
// typed placeholders "[I]", "[R]", "[S34]", "[I%02d]", an optional argument digit
// ("[2I]") and "[[" for a literal "[". Stand-alone a message is printed; connected,
// only a fixed set of numbers is forwarded to the front end and nothing is printed.
// Row 2 with column 0 or above 9 is a fatal data error: it throws
// FatalCatalogError{2000 + column} to the process entry.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/types.hpp"

namespace kesta {

// The constant table: the catalogue's name and its rows, each row a null-ended
// list whose entry 0 is the row's name and entries 1.. the templates of its
// columns (an empty text where a column has none); the row list ends with null.
struct CatalogTableDef {
    const char* name;
    std::array<const char* const*, 7> rows;
};
extern const CatalogTableDef CatalogTable;

class MessageCatalog {
public:
    explicit MessageCatalog(const CatalogTableDef& table);
    // The template of a row and column, or null outside the table.
    const char* Get(Int row, Int column) const;
    Int rows() const { return static_cast<Int>(counts_.size()); }
    Int columns(Int row) const { return row >= 1 && row <= rows() ? counts_[row - 1] : 0; }

private:
    const CatalogTableDef* table_;
    std::vector<Int> counts_;  // templates of each row
};

// The catalogue of the process; built by the process entry, null until then
// (a message then has no template and shows nothing).
inline MessageCatalog* TheCatalog = nullptr;

// One argument of a catalogue message, kept with its kind so that an argument of
// the wrong kind for its placeholder is reported instead of misread. The object
// refers to the caller's value, which lives for the call.
class CatalogArg {
public:
    enum class Kind { Int4, Int2, Real8, Real4, Text };
    CatalogArg(const Int& v) : kind_(Kind::Int4), i4_(&v) {}
    CatalogArg(const std::int16_t& v) : kind_(Kind::Int2), i2_(&v) {}
    CatalogArg(const Real& v) : kind_(Kind::Real8), r8_(&v) {}
    CatalogArg(const float& v) : kind_(Kind::Real4), r4_(&v) {}
    CatalogArg(std::string_view t) : kind_(Kind::Text), text_(t) {}
    CatalogArg(const char* t) : kind_(Kind::Text), text_(t) {}
    CatalogArg(const std::string& t) : kind_(Kind::Text), text_(t) {}
    template <std::size_t N>
    CatalogArg(const FText<N>& t) : kind_(Kind::Text), text_(t.view()) {}
    // Any other type (a bool, a char, a long) is refused rather than converted
    // into a temporary that would not outlive the argument list.
    template <class T>
    CatalogArg(const T&) = delete;

    Kind kind() const { return kind_; }
    Int int4() const { return *i4_; }
    std::int16_t int2() const { return *i2_; }
    Real real8() const { return *r8_; }
    float real4() const { return *r4_; }
    std::string_view text() const { return text_; }

private:
    Kind kind_;
    union {
        const Int* i4_ = nullptr;
        const std::int16_t* i2_;
        const Real* r8_;
        const float* r4_;
    };
    std::string_view text_;
};

// The fatal-error rule, then the message is shown (see the head comment).
void RaiseCatalogMessage(const Int& row, const Int& column, std::span<const CatalogArg> args);

// CatalogMessage(row, column, args...): with column 0 the first argument is the
// message text and the placeholder arguments follow it.
template <class... A>
void CatalogMessage(const Int& row, const Int& column, const A&... args) {
    const std::array<CatalogArg, sizeof...(A)> list{CatalogArg(args)...};
    RaiseCatalogMessage(row, column, std::span<const CatalogArg>(list.data(), list.size()));
}

// ---- Pieces of the formatter, shared with the tests ---------------------------

// One placeholder "[" digit? code "]" of a template.
struct CatalogPlaceholder {
    int argdigit = 0;       // 1..9, 0 when none
    std::string_view code;  // letter, size digits and conversion (at most 31 characters)
    char letter = 0;
    int size = 0;           // the size digits, 0 when none
    std::string_view conv;  // the printf-style conversion, empty for the default
};

// The placeholders of a template, in order ("[[" is not one; a placeholder
// without its "]" ends the template and is not one either).
std::vector<CatalogPlaceholder> catalog_placeholders(std::string_view text);

// Whether a conversion (empty or "%"...) is one this formatter accepts for the letter.
bool catalog_conversion_valid(char letter, std::string_view conv);

// The console text of a template filled with its arguments.
std::string format_catalog_text(std::string_view text, std::span<const CatalogArg> args);

// A text argument as a placeholder of the given length takes it (see the table).
std::string catalog_text_arg(std::string_view text, int length);

}  // namespace kesta
