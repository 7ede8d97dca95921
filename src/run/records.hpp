// Console and file records: the free-form writer, Fortran-style fixed fields and
// the free-form (list-directed) reader. Every number conversion here is
// independent of the C locale (std::to_chars / std::from_chars only).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "run/types.hpp"

namespace kesta {

// ---- Fixed-layout fields -------------------------------------------------
//
// Each field is exactly w characters, right-adjusted; a value that does not fit
// gives w asterisks. Infinities and NaNs are written as "Infinity"/"Inf"/"NaN"
// (with a minus sign when negative) as far as the width allows, else asterisks.
// The put_ forms append to a buffer the caller keeps (no allocation once the
// buffer has grown); the fmt_ forms return the field.
//
// Exponent digits e: 0 means "not stated" (two digits, or for an exponent
// beyond 99 a sign and three digits without the letter E); e > 0 always writes
// "E", a sign and e digits, and asterisks when the exponent needs more.

// Iw, Iw.m: at least m digits (leading zeros); m of 0 or 1 is plain Iw.
void put_I(std::string& out, std::int64_t value, int w, int m = 0);
void put_F(std::string& out, double value, int w, int d);             // Fw.d
void put_E(std::string& out, double value, int w, int d, int e = 0);  // Ew.d[Ee]: 0.ddddE+xx
void put_ES(std::string& out, double value, int w, int d, int e = 0); // ESw.d[Ee]: d.ddddE+xx
// Gw.d[Ee], the general form: a value whose magnitude rounded to d significant
// digits lies in [0.1, 10^d), and zero, in fixed form with d significant digits
// in the first w-4 (w-e-2) columns followed by that many blanks; else as Ew.d[Ee].
void put_G(std::string& out, double value, int w, int d, int e = 0);
void put_A(std::string& out, std::string_view text, int w);  // Aw: cut, or blanks in front
void put_L(std::string& out, bool value, int w);              // Lw

std::string fmt_I(std::int64_t value, int w, int m = 0);
std::string fmt_F(double value, int w, int d);
std::string fmt_E(double value, int w, int d, int e = 0);
std::string fmt_ES(double value, int w, int d, int e = 0);
std::string fmt_G(double value, int w, int d, int e = 0);
std::string fmt_A(std::string_view text, int w);
std::string fmt_L(bool value, int w);

// A real as a free-form item: 26 columns (a separating blank included).
// Magnitudes in [0.1, 1e17) and zero in fixed form with 17 significant digits,
// right-adjusted in 21 columns and followed by 5 blanks; others as
// d.ddddddddddddddddE+xxx, right-adjusted.
void put_free_real(std::string& out, double value);

// ---- Records -------------------------------------------------------------

// A free-form output record: one leading blank, texts as they are (no
// separator between items), every integer right-adjusted in 12 columns, a
// logical as a blank and T or F, a real as its 26-column free-form item.
class FreeRecord {
public:
    FreeRecord();
    FreeRecord& operator<<(std::string_view text);
    FreeRecord& operator<<(const char* text) { return *this << std::string_view(text); }
    FreeRecord& operator<<(const std::string& text) { return *this << std::string_view(text); }
    FreeRecord& operator<<(char c);
    template <std::size_t N>
    FreeRecord& operator<<(const FText<N>& t) { return *this << t.view(); }
    FreeRecord& operator<<(Int value);
    FreeRecord& operator<<(Real value);
    FreeRecord& operator<<(Logical value);
    FreeRecord& operator<<(bool value) { return *this << Logical(value); }
    const std::string& str() const { return line_; }
    // Starts the record again (keeps the buffer).
    void clear();
    // Writes the record and its line end to the stream (standard output by default).
    void write(std::FILE* out = stdout) const;

private:
    std::string line_;
};

// A fixed-layout record: no leading blank; texts and fields in order.
class FixedRecord {
public:
    FixedRecord& text(std::string_view t) { line_.append(t); return *this; }
    FixedRecord& blanks(int n) { if (n > 0) line_.append(static_cast<std::size_t>(n), ' '); return *this; }
    FixedRecord& I(std::int64_t v, int w, int m = 0) { put_I(line_, v, w, m); return *this; }
    FixedRecord& F(double v, int w, int d) { put_F(line_, v, w, d); return *this; }
    FixedRecord& E(double v, int w, int d, int e = 0) { put_E(line_, v, w, d, e); return *this; }
    FixedRecord& ES(double v, int w, int d, int e = 0) { put_ES(line_, v, w, d, e); return *this; }
    FixedRecord& G(double v, int w, int d, int e = 0) { put_G(line_, v, w, d, e); return *this; }
    FixedRecord& A(std::string_view t, int w) { put_A(line_, t, w); return *this; }
    FixedRecord& L(bool v, int w) { put_L(line_, v, w); return *this; }
    const std::string& str() const { return line_; }
    void clear() { line_.clear(); }
    void write(std::FILE* out = stdout) const;

private:
    std::string line_;
};

// Writes one record (the text and a line end).
void write_record(std::string_view line, std::FILE* out = stdout);

// ---- Reading -------------------------------------------------------------

// Where the free-form reader takes its lines from (a file unit, a string in a test).
class LineSource {
public:
    virtual ~LineSource() = default;
    // Gives the next record; false at end of file.
    virtual bool next_line(std::string& line) = 0;
};

// The records of a text in hand, split at line ends ("\n"; a "\r" before it is
// dropped). A final line end does not start another record.
class TextLines : public LineSource {
public:
    explicit TextLines(std::string_view text) : text_(text) {}
    bool next_line(std::string& line) override;

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

enum class ReadStatus { Ok, ConvError, EndOfFile };

// One list-directed read statement: items are taken in order from the current
// record and, while more are asked for, from following records (a record end
// counts as a blank, also inside a complex value; a quoted text continues on
// the next record without it). Values are separated by blanks or commas, with
// blanks around a comma; two commas in a row, or a comma first, give a null
// value (the item keeps its value); "/" ends the statement (the remaining items
// keep their values); "r*v" repeats v r times, "r*" gives r null values.
// Integers: optional sign and digits. Reals: integer or decimal mantissa with
// an optional exponent E, D or Q (or a bare sign: 1.0-3), also Inf/Infinity/NaN;
// a magnitude beyond the real range is a conversion error, one below it is 0.
// Logicals: an optional '.', then T or F, the rest of the value ignored.
// Complex: "(re, im)". Texts: in apostrophes or quotes (a doubled quote stands
// for one), or an unquoted word ended by a blank, a comma, a slash or the
// record end. After the first error the remaining items are left unchanged
// and the status stays; the rest of the last record read is never used.
class ListRead {
public:
    // Reads from the source, starting with its next record.
    explicit ListRead(LineSource& src);
    // Reads from a text already in hand (an internal read of one record); asking
    // for more values than it holds is an end of file.
    explicit ListRead(std::string_view record);

    ListRead& operator>>(Int& v);
    ListRead& operator>>(Real& v);
    ListRead& operator>>(Logical& v);
    ListRead& operator>>(Complex& v);
    ListRead& operator>>(std::string& v);  // a text item (quoted or a plain word)
    template <std::size_t N>
    ListRead& operator>>(FText<N>& t) {
        std::string s;
        if (take_text(s)) t = s;
        return *this;
    }
    // Ends a statement that has taken no record yet by taking one (a read with
    // no items still passes over one record).
    ListRead& finish();
    // Begins the next read statement on the same source, or on a new record in
    // hand, keeping the buffers (a reader of many short statements allocates once).
    void restart();
    void restart(std::string_view record);

    ReadStatus status() const { return status_; }
    bool ok() const { return status_ == ReadStatus::Ok; }
    // True once a "/" has ended the statement.
    bool slashed() const { return ended_; }
    // The number of lines the statement has consumed from the source.
    int lines_used() const { return lines_used_; }

private:
    enum class Item { Int, Real, Logical, Complex, Text };
    enum class Tok { Value, Null, Stop };
    enum class Kind { Plain, Quoted, Paren };
    Tok next_item(Item item);
    bool fill();
    bool lex_quoted();
    bool lex_paren();
    void lex_plain();
    bool take_text(std::string& s);
    void fail(ReadStatus s) { status_ = s; }

    LineSource* src_ = nullptr;
    std::string rec_;
    std::size_t pos_ = 0;
    bool have_rec_ = false;
    bool internal_ = false;    // one record in hand, no source
    bool ended_ = false;       // "/" met
    bool sep_pending_ = false; // the last value's separator is not consumed yet
    int repeat_left_ = 0;      // for r*v: further items that take the same value
    bool repeat_null_ = false;
    std::string tok_;
    Kind kind_ = Kind::Plain;
    int lines_used_ = 0;
    ReadStatus status_ = ReadStatus::Ok;
};

}  // namespace kesta
