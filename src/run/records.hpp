// Console and file records: the free-form writer, Fortran-style fixed fields and
// the free-form (list-directed) reader. Every number conversion here is
// independent of the C locale.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "run/types.hpp"

namespace kesta {

// ---- Writing -------------------------------------------------------------

// A free-form output record: one leading blank, texts as they are, every integer
// right-adjusted in 12 columns, reals in the list-directed form.
class FreeRecord {
public:
    FreeRecord();
    FreeRecord& operator<<(std::string_view text);
    FreeRecord& operator<<(const char* text) { return *this << std::string_view(text); }
    template <std::size_t N>
    FreeRecord& operator<<(const FText<N>& t) { return *this << t.view(); }
    FreeRecord& operator<<(Int value);
    FreeRecord& operator<<(Real value);
    FreeRecord& operator<<(Logical value);
    const std::string& str() const { return line_; }
    // Writes the record and its line end to the stream (standard output by default).
    void write(std::FILE* out = stdout) const;

private:
    std::string line_;
};

// Writes one record (the text and a line end).
void write_record(std::string_view line, std::FILE* out = stdout);

// Fixed-layout fields; a value that does not fit its width gives w asterisks.
std::string fmt_I(std::int64_t value, int w, int m = 0);     // Iw, Iw.m
std::string fmt_F(double value, int w, int d);               // Fw.d
std::string fmt_E(double value, int w, int d, int e = 2);    // Ew.d (Ew.dEe)
std::string fmt_ES(double value, int w, int d, int e = 2);   // ESw.d (one digit before the point)
std::string fmt_G(double value, int w, int d, int e = 2);    // Gw.d
std::string fmt_A(std::string_view text, int w);             // Aw: cut or left-padded with blanks
std::string fmt_L(bool value, int w);                        // Lw

// ---- Reading -------------------------------------------------------------

// Where the free-form reader takes its lines from (a file unit, a string in a test).
class LineSource {
public:
    virtual ~LineSource() = default;
    // Gives the next record; false at end of file.
    virtual bool next_line(std::string& line) = 0;
};

enum class ReadStatus { Ok, ConvError, EndOfFile };

// One list-directed read statement: items are taken in order from the current
// record and, while more are asked for, from following records. Values are
// separated by blanks or commas; "/" ends the statement (the remaining items keep
// their values); "r*v" repeats; quoted texts; D or E exponents. After the first
// error, the remaining items are left unchanged and the status stays.
class ListRead {
public:
    // Reads from the source, starting with its next record.
    explicit ListRead(LineSource& src);
    // Reads from a text already in hand (an internal read of one record).
    explicit ListRead(std::string_view record);

    ListRead& operator>>(Int& v);
    ListRead& operator>>(Real& v);
    ListRead& operator>>(Logical& v);
    ListRead& operator>>(Complex& v);
    ListRead& operator>>(std::string& v);  // a text item (quoted or a plain word)
    template <std::size_t N>
    ListRead& operator>>(FText<N>& t) {
        std::string s;
        const bool had = status_ == ReadStatus::Ok && !ended_;
        *this >> s;
        if (had && status_ == ReadStatus::Ok && took_) t = s;
        return *this;
    }
    ReadStatus status() const { return status_; }
    bool ok() const { return status_ == ReadStatus::Ok; }
    // The number of lines the statement has consumed from the source.
    int lines_used() const { return lines_used_; }

private:
    enum class Tok { Value, Null, End };
    Tok next_token(std::string& tok);
    bool fill();

    LineSource* src_ = nullptr;
    std::string rec_;
    std::size_t pos_ = 0;
    bool have_rec_ = false;
    bool ended_ = false;   // "/" met
    bool took_ = false;    // the last item received a value
    int repeat_left_ = 0;  // for r*v
    std::string repeat_tok_;
    bool repeat_null_ = false;
    bool after_value_ = false;
    int lines_used_ = 0;
    ReadStatus status_ = ReadStatus::Ok;
};

}  // namespace kesta
