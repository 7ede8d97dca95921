// The fields and array forms of a snapshot file. Every real has 17 significant
// digits, with a two-digit exponent after "E", or a sign and three digits alone.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "run/records.hpp"
#include "run/types.hpp"

namespace kesta::snap {

inline constexpr std::size_t kDigitsPerLine = 255;  // sparsity digits on one line

// The general real field R24 (also the header's fields).
inline void put_real(std::string& line, Real v) { put_G(line, v, 24, 17); }
// The exponent field E24.
inline void put_exp(std::string& line, Real v) { put_E(line, v, 24, 17); }

// An array form: values per line, and how a value joins its line.
struct IntForm {
    static constexpr int per_line = 15;
    static void put(std::string& line, Int v, bool first) {
        if (!first) line.push_back(' ');
        put_I(line, v, 11);
    }
};
struct RealForm {
    static constexpr int per_line = 8;
    static void put(std::string& line, Real v, bool first) {
        if (!first) line.push_back(' ');
        put_real(line, v);
    }
};
struct ExpForm {
    static constexpr int per_line = 20;
    static void put(std::string& line, Real v, bool first) {
        if (!first) line.push_back(' ');
        put_exp(line, v);
    }
};
struct LogicalForm {
    static constexpr int per_line = 80;
    static void put(std::string& line, Logical v, bool) {
        line.push_back(' ');
        line.push_back(v ? 'T' : 'F');
    }
};
struct ComplexForm {
    static constexpr int per_line = 1;
    static void put(std::string& line, const Complex& v, bool) {
        line.append(" (");
        put_real(line, v.real());
        line.push_back(',');
        put_real(line, v.imag());
        line.push_back(')');
    }
};
// Logicals as a free-form list: a leading blank, then " T" or " F" each.
struct FreeLogicalForm {
    static constexpr int per_line = 40;
    static void put(std::string& line, Logical v, bool first) {
        if (first) line.push_back(' ');
        line.append(v ? " T" : " F");
    }
};

// The form of an array of element type T.
template <class T>
using FormOf = std::conditional_t<
    std::is_same_v<T, Int>, IntForm,
    std::conditional_t<std::is_same_v<T, Real>, RealForm,
                       std::conditional_t<std::is_same_v<T, Logical>, LogicalForm, ComplexForm>>>;

}  // namespace kesta::snap
