// Basic types of the engine: the 4-byte logical, blank-padded fixed texts,
// the 1-based arrays (first index fastest) and the storage families.
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kesta {

using Real = double;
using Int = std::int32_t;
using Complex = std::complex<double>;

// Reports an index or state that no correct program reaches, naming the array,
// and stops the process. Never returns.
[[noreturn]] void program_fault(const char* what, const char* name, const std::int64_t* idx, int nidx,
                                const std::int64_t* ext, int next);

// An array argument that must hold at least n entries: a shorter one is a program
// fault naming it.
template <class T>
void need_entries(std::span<T> s, std::int64_t n, const char* name) {
    if (static_cast<std::int64_t>(s.size()) < n) {
        const std::int64_t ext = static_cast<std::int64_t>(s.size());
        program_fault("array argument too small", name, &n, 1, &ext, 1);
    }
}

// 4 bytes; true is -1 (all bits set); a reader tests the lowest bit only.
struct Logical {
    std::int32_t v = 0;
    constexpr Logical() = default;
    constexpr Logical(bool b) : v(b ? -1 : 0) {}
    static constexpr Logical from_raw(std::int32_t raw) { Logical l; l.v = raw; return l; }
    constexpr operator bool() const { return (v & 1) != 0; }
};
static_assert(sizeof(Logical) == 4);

// Blank-padded text of exactly N characters.
template <std::size_t N>
struct FText {
    std::array<char, N> c;
    FText() { c.fill(' '); }
    FText(std::string_view s) { assign(s); }
    FText(const char* s) { assign(std::string_view(s)); }
    template <std::size_t M>
    FText(const FText<M>& o) { assign(o.view()); }
    void assign(std::string_view s) {
        const std::size_t n = std::min(s.size(), N);
        std::memcpy(c.data(), s.data(), n);
        std::fill(c.begin() + n, c.end(), ' ');
    }
    FText& operator=(std::string_view s) { assign(s); return *this; }
    FText& operator=(const char* s) { assign(std::string_view(s)); return *this; }
    std::string_view view() const { return std::string_view(c.data(), N); }
    std::string_view trimmed() const {
        std::size_t n = N;
        // Eight blanks at a time first: most of a long text is padding.
        while (n >= 8 && blank8(n - 8)) n -= 8;
        while (n > 0 && c[n - 1] == ' ') --n;
        return std::string_view(c.data(), n);
    }
    std::string str() const { return std::string(view()); }
    static constexpr std::size_t size() { return N; }
    char& operator[](std::size_t i) { return c[i]; }  // 0-based character access
    char operator[](std::size_t i) const { return c[i]; }
    friend bool operator==(const FText& a, const FText& b) { return a.c == b.c; }
    // Fortran comparison: the shorter operand counts as padded with blanks.
    friend bool operator==(const FText& a, std::string_view b) {
        b = b.substr(0, std::min(b.find_last_not_of(' ') + 1, b.size()));
        return b.size() <= N && std::string_view(a.c.data(), b.size()) == b && a.blank_from(b.size());
    }
    friend bool operator==(const FText& a, const char* b) { return a == std::string_view(b); }

private:
    bool blank8(std::size_t i) const {
        std::uint64_t w;
        std::memcpy(&w, c.data() + i, 8);
        return w == 0x2020202020202020ull;
    }
    // True when every character from column i (0-based) on is a blank.
    bool blank_from(std::size_t i) const {
        for (; i + 8 <= N; i += 8) {
            if (!blank8(i)) return false;
        }
        for (; i < N; ++i) {
            if (c[i] != ' ') return false;
        }
        return true;
    }
};
using Text12 = FText<12>;
using Text34 = FText<34>;
using Text72 = FText<72>;
using Text200 = FText<200>;

// Counts every allocation and freeing of an array: a view taken into the arrays
// (a pointer kept across steps) is good while the count is unchanged.
inline std::uint64_t storage_epoch = 0;

// Element types whose value-initialised form is all zero bytes. Their arrays come
// from calloc: a large one is then fresh zero pages, never written twice.
template <class T>
inline constexpr bool kZeroBytesInit =
    std::is_arithmetic_v<T> || std::is_same_v<T, Logical> || std::is_same_v<T, std::complex<double>>;

template <class T>
struct ArrayRelease {
    void operator()(T* p) const {
        if constexpr (kZeroBytesInit<T>) {
            std::free(p);
        } else {
            delete[] p;
        }
    }
};

// A run-time sized array indexed from 1 in every dimension, first index fastest.
// Every element access is checked against the extents; a fault names the array.
// Hot loops take a span once (col() or all()) and index that directly.
template <class T, int R>
class FArray {
    static_assert(R >= 1 && R <= 4);

public:
    using value_type = T;
    explicit FArray(const char* name = "?") : name_(name) {}
    FArray(const FArray&) = delete;
    FArray& operator=(const FArray&) = delete;

    const char* name() const { return name_; }
    bool allocated() const { return static_cast<bool>(data_); }
    std::int64_t extent(int k) const { return ext_[k - 1]; }  // k = 1..R
    std::int64_t size() const { return size_; }

    // Allocates with the given extents, elements value-initialised (zero).
    // Returns false, allocating nothing, when an extent is below 0, the element
    // count overflows, or the memory cannot be had.
    template <class... E>
    bool allocate(E... e) {
        static_assert(sizeof...(E) == R);
        const std::int64_t ex[R] = {static_cast<std::int64_t>(e)...};
        std::int64_t n = 1;
        for (int k = 0; k < R; ++k) {
            if (ex[k] < 0 || __builtin_mul_overflow(n, ex[k], &n)) return false;
        }
        std::int64_t bytes = 0;
        if (__builtin_mul_overflow(n, static_cast<std::int64_t>(sizeof(T)), &bytes)) return false;
        T* p = nullptr;
        if constexpr (kZeroBytesInit<T>) {
            p = static_cast<T*>(std::calloc(static_cast<std::size_t>(std::max<std::int64_t>(n, 1)), sizeof(T)));
        } else {
            p = new (std::nothrow) T[static_cast<std::size_t>(n)]();
        }
        if (!p && n > 0) return false;
        data_.reset(p);
        ++storage_epoch;
        for (int k = 0; k < R; ++k) ext_[k] = ex[k];
        size_ = n;
        colsize_ = 1;
        for (int k = 0; k < R - 1; ++k) colsize_ *= ex[k];
        return true;
    }
    void free() {
        data_.reset();
        ++storage_epoch;
        ext_.fill(0);
        size_ = 0;
        colsize_ = 0;
    }

    template <class... I>
    T& operator()(I... i) {
        static_assert(sizeof...(I) == R);
        return data_[offset({static_cast<std::int64_t>(i)...})];
    }
    template <class... I>
    const T& operator()(I... i) const {
        static_assert(sizeof...(I) == R);
        return data_[offset({static_cast<std::int64_t>(i)...})];
    }

    // The contiguous slice of one value of the last index (one subsystem's column).
    std::span<T> col(std::int64_t j) {
        check_last(j);
        return std::span<T>(data_.get() + (j - 1) * colsize_, static_cast<std::size_t>(colsize_));
    }
    std::span<const T> col(std::int64_t j) const {
        check_last(j);
        return std::span<const T>(data_.get() + (j - 1) * colsize_, static_cast<std::size_t>(colsize_));
    }
    std::span<T> all() { return std::span<T>(data_.get(), static_cast<std::size_t>(size_)); }
    std::span<const T> all() const { return std::span<const T>(data_.get(), static_cast<std::size_t>(size_)); }
    void fill(const T& v) { std::fill_n(data_.get(), size_, v); }

private:
    std::int64_t offset(const std::array<std::int64_t, R>& i) const {
        std::int64_t off = 0, stride = 1;
        for (int k = 0; k < R; ++k) {
            if (i[k] < 1 || i[k] > ext_[k]) out_of_range(i);
            off += (i[k] - 1) * stride;
            stride *= ext_[k];
        }
        return off;
    }
    void check_last(std::int64_t j) const {
        if (j < 1 || j > ext_[R - 1]) column_out_of_range(j);
    }
    // The faults take the indices by value, so that an access in range never has to
    // keep them in memory.
    [[noreturn, gnu::cold, gnu::noinline]] void out_of_range(std::array<std::int64_t, R> i) const {
        program_fault("index out of range", name_, i.data(), R, ext_.data(), R);
    }
    [[noreturn, gnu::cold, gnu::noinline]] void column_out_of_range(std::int64_t j) const {
        program_fault("column out of range", name_, &j, 1, &ext_[R - 1], 1);
    }

    const char* name_;
    std::unique_ptr<T[], ArrayRelease<T>> data_;
    std::array<std::int64_t, R> ext_{};
    std::int64_t size_ = 0;
    std::int64_t colsize_ = 0;  // entries of one value of the last index
};

// A fixed-size 1-based vector (dimension tables and other compile-time sized lists).
template <class T, int N>
class FVec {
public:
    constexpr FVec() : v_{} {}
    T& operator()(std::int64_t i) {
        if (i < 1 || i > N) fault(i);
        return v_[i - 1];
    }
    const T& operator()(std::int64_t i) const {
        if (i < 1 || i > N) fault(i);
        return v_[i - 1];
    }
    static constexpr int size() { return N; }
    void fill(const T& x) { v_.fill(x); }
    std::span<T, N> all() { return std::span<T, N>(v_); }

private:
    [[noreturn]] static void fault(std::int64_t i) {
        const std::int64_t n = N;
        program_fault("index out of range", "fixed vector", &i, 1, &n, 1);
    }
    std::array<T, N> v_;
};

// A storage family: a 1-based vector whose out-of-range accesses land in a spare
// slot and are recorded, so the storage-pointer checks can still report them and
// no other array is ever touched.
template <class T>
class Family {
public:
    explicit Family(const char* name = "?") : arr_(name) {}
    const char* name() const { return arr_.name(); }
    bool allocated() const { return arr_.allocated(); }
    std::int64_t size() const { return arr_.size(); }
    bool allocate(std::int64_t n) {
        overflow_ = 0;
        return arr_.allocate(n);
    }
    void free() {
        arr_.free();
        overflow_ = 0;
    }
    T& operator()(std::int64_t i) {
        if (i >= 1 && i <= arr_.size()) return arr_.all()[static_cast<std::size_t>(i - 1)];
        overflow_ = std::max(overflow_, i < 1 ? arr_.size() + 1 : i);
        spare_ = T{};
        return spare_;
    }
    // Highest index reached beyond the end (an index below 1 counts as size + 1); 0 if none.
    std::int64_t overflow() const { return overflow_; }
    void clear_overflow() { overflow_ = 0; }
    // Records an index reached beyond the end without an access (a block placed past it).
    void note_reach(std::int64_t i) { overflow_ = std::max(overflow_, i); }
    std::span<T> all() { return arr_.all(); }
    std::span<const T> all() const { return arr_.all(); }
    void fill(const T& v) { arr_.fill(v); }

private:
    FArray<T, 1> arr_;
    T spare_{};
    std::int64_t overflow_ = 0;
};

}  // namespace kesta
