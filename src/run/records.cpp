// The record writer (free-form and fixed-layout fields) and the free-form reader.
// All conversions go through std::to_chars / std::from_chars, which round
// exactly (ties to even on the binary value) and never look at the C locale.
#include "run/records.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kesta {

namespace {

// Large enough for any double in fixed form with up to kMaxDecimals decimals.
constexpr int kMaxDecimals = 400;
// The largest double has 309 digits before the point; with a sign, a point and 400 decimals that
// makes 711 characters, against 738 here. Raising kMaxDecimals enlarges this buffer with it.
constexpr std::size_t kBufSize = 330 + kMaxDecimals + 8;

// The mark for a value that does not fit. It fills the field exactly, so the columns after it stay
// in place.
void stars(std::string& out, int w) {
    if (w > 0) out.append(static_cast<std::size_t>(w), '*');
}

// Appends s right-adjusted in w columns, or w asterisks when it is longer.
void right(std::string& out, std::string_view s, int w) {
    // A width of zero or less writes nothing; it does not mean "as wide as needed". The field
    // writers in this file keep the same rule.
    if (w <= 0) return;
    if (s.size() > static_cast<std::size_t>(w)) return stars(out, w);
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
}

// Infinity and NaN in a field of w columns.
void put_infnan(std::string& out, double v, int w) {
    // NaN is written without a sign, so three columns are enough for it.
    if (std::isnan(v)) return w >= 3 ? right(out, "NaN", w) : stars(out, w);
    const bool neg = std::signbit(v);
    // The long and short forms with their sign take 9 and 4 columns, without it 8 and 3. Minus
    // infinity in 6 columns gives "  -Inf", in 3 columns "***".
    const int full = neg ? 9 : 8, shortw = neg ? 4 : 3;
    if (w >= full) return right(out, neg ? "-Infinity" : "Infinity", w);
    if (w >= shortw) return right(out, neg ? "-Inf" : "Inf", w);
    stars(out, w);
}

// The nd significant digits of a > 0 (finite) and the decimal exponent x of the
// rounded value (a ~ d.ddd x 10^x).
struct SciDigits {
    char digits[kMaxDecimals + 2];
    int n = 0;
    int x = 0;
};
// Lets to_chars do the rounding and takes its text apart. The exponent is thus the one after
// rounding: 9.996 with 3 digits comes back as 1.00e+01, so the digits are 100 and x is 1, and the
// callers choose their layout from that.
bool sci_digits(double a, int nd, SciDigits& s) {
    if (nd < 1 || nd > kMaxDecimals) return false;
    char buf[kBufSize];
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, nd - 1);
    if (r.ec != std::errc()) return false;
    const char* p = buf;
    s.n = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') s.digits[s.n++] = *p;
    int x = 0;
    // to_chars writes a sign after the 'e' in any case, plus included, so one character can be
    // skipped after looking for the minus.
    ++p;  // 'e'
    const bool neg = p < r.ptr && *p == '-';
    ++p;
    for (; p < r.ptr; ++p) x = x * 10 + (*p - '0');
    s.x = neg ? -x : x;
    return true;
}

// The exponent part of an E/ES/G field (see the header); false when it does not fit.
bool exponent_part(char* buf, int& len, int x, int e) {
    const int ax = x < 0 ? -x : x;
    int nd = e;
    len = 0;
    if (e <= 0) {
        // Without a given exponent width the part takes four characters either way: "E+05" up to
        // 99, and "+123" from 100 to 999, where the letter gives up its place to the third digit.
        // put_G counts on this width of four.
        if (ax > 999) return false;
        nd = ax <= 99 ? 2 : 3;
        if (nd == 2) buf[len++] = 'E';
    } else {
        // Bounds both the power of ten below and the text: letter, sign and 12 digits make 14
        // characters, within the 16 the caller provides.
        if (e > 12) return false;
        std::int64_t lim = 1;
        for (int k = 0; k < e; ++k) lim *= 10;
        if (ax >= lim) return false;
        buf[len++] = 'E';
    }
    buf[len++] = x < 0 ? '-' : '+';
    // Fills the digits from the right, which also puts in the leading zeros: 5 with three digits
    // becomes "005".
    for (int k = nd - 1, v = ax; k >= 0; --k, v /= 10) buf[len + k] = static_cast<char>('0' + v % 10);
    len += nd;
    return true;
}

// Fixed form of a finite value with d decimals: the digits of to_chars, a point
// even when d is 0, and the zero before the point dropped when w needs it.
void fixed_field(std::string& out, double v, int w, int d) {
    if (w <= 0) return;
    if (d < 0 || d > kMaxDecimals) return stars(out, w);
    char buf[kBufSize];
    // One character is held back from to_chars so that the point for d = 0 can still be added
    // behind its output.
    auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed, d);
    if (r.ec != std::errc()) return stars(out, w);
    if (d == 0) *r.ptr++ = '.';
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    if (s.size() > static_cast<std::size_t>(w) && d > 0) {
        // "0.50" -> ".50", "-0.50" -> "-.50"
        const std::size_t z = s[0] == '-' ? 1 : 0;
        if (s.size() > z + 1 && s[z] == '0' && s[z + 1] == '.') {
            // The minus is written over the zero and the view moved up by one, so the text is
            // shortened in place without copying.
            if (z == 1) buf[1] = '-';
            s = std::string_view(buf + 1, s.size() - 1);
        }
    }
    right(out, s, w);
}

// E (scale 0: 0.dddd) or ES (one digit before the point) of a finite value.
void exp_field(std::string& out, double v, int w, int d, int e, bool es) {
    if (w <= 0) return;
    // The E form needs at least one decimal to show a digit, the ES form can do with none. The
    // upper limit leaves room for the extra leading digit of ES.
    if (d < (es ? 0 : 1) || d > kMaxDecimals - 1) return stars(out, w);
    const double a = std::fabs(v);
    SciDigits s;
    const int nd = es ? d + 1 : d;
    if (a == 0) {
        s.n = nd;
        for (int k = 0; k < nd; ++k) s.digits[k] = '0';
        // Zero has no leading digit to derive an exponent from. The E form prints x + 1, so -1
        // here makes both forms show an exponent of zero.
        s.x = es ? 0 : -1;
    } else if (!sci_digits(a, nd, s)) {
        return stars(out, w);
    }
    char ebuf[16];
    int elen = 0;
    // The E form starts with "0.", which moves the point one place left and raises the exponent by
    // one: 1234.5 is 1.2345 x 10^3 but is written 0.12345E+04.
    if (!exponent_part(ebuf, elen, es ? s.x : s.x + 1, e)) return stars(out, w);
    char buf[kBufSize];
    int n = 0;
    if (std::signbit(v)) buf[n++] = '-';
    const int lead = n;
    if (es) {
        buf[n++] = s.digits[0];
        buf[n++] = '.';
        for (int k = 1; k < s.n; ++k) buf[n++] = s.digits[k];
    } else {
        buf[n++] = '0';
        buf[n++] = '.';
        for (int k = 0; k < s.n; ++k) buf[n++] = s.digits[k];
    }
    for (int k = 0; k < elen; ++k) buf[n++] = ebuf[k];
    std::string_view str(buf, static_cast<std::size_t>(n));
    // Closes the gap from lead on, behind a possible minus: "-0.12E+04" in 8 columns becomes
    // "-.12E+04". The ES form has no such spare digit and goes to asterisks.
    if (!es && n > w) {  // drop the optional zero before the point
        for (int k = lead; k + 1 < n; ++k) buf[k] = buf[k + 1];
        str = std::string_view(buf, static_cast<std::size_t>(n - 1));
    }
    right(out, str, w);
}

}  // namespace

// ---- Fixed fields --------------------------------------------------------

void put_I(std::string& out, std::int64_t value, int w, int m) {
    if (w <= 0) return;
    if (m < 1) m = 1;
    const bool neg = value < 0;
    // Negating in unsigned arithmetic is defined for the smallest 64-bit value too, whose
    // magnitude has no signed counterpart.
    std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, mag);
    const int nd = static_cast<int>(r.ptr - digits);
    // The sign comes on top of the minimum digits: -7 with m = 2 needs three columns, and in four
    // gives " -07".
    const int body = (nd > m ? nd : m) + (neg ? 1 : 0);
    if (body > w) return stars(out, w);
    out.append(static_cast<std::size_t>(w - body), ' ');
    if (neg) out.push_back('-');
    if (m > nd) out.append(static_cast<std::size_t>(m - nd), '0');
    out.append(digits, r.ptr);
}

void put_F(std::string& out, double value, int w, int d) {
    if (!std::isfinite(value)) return put_infnan(out, value, w);
    fixed_field(out, value, w, d);
}

void put_E(std::string& out, double value, int w, int d, int e) {
    if (!std::isfinite(value)) return put_infnan(out, value, w);
    exp_field(out, value, w, d, e, false);
}

void put_ES(std::string& out, double value, int w, int d, int e) {
    if (!std::isfinite(value)) return put_infnan(out, value, w);
    exp_field(out, value, w, d, e, true);
}

// Chooses between fixed and exponent form by the size of the rounded value, keeping d significant
// digits in both. The fixed form leaves blanks where the exponent would stand, so that a column of
// mixed values lines up.
void put_G(std::string& out, double value, int w, int d, int e) {
    if (!std::isfinite(value)) return put_infnan(out, value, w);
    if (w <= 0) return;
    if (d < 1 || d > kMaxDecimals - 1) return stars(out, w);
    const int n = e > 0 ? e + 2 : 4;  // trailing blanks of the fixed form
    int decimals = d - 1;             // zero: d significant digits, "0.00"
    const double a = std::fabs(value);
    if (a != 0) {
        SciDigits s;
        if (!sci_digits(a, d, s)) return stars(out, w);
        // Fixed form covers rounded values from 0.1 to below 10^d. With d = 3, 12.34 has x = 1 and
        // gets one decimal, "12.3"; 999.7 rounds to 1.00 x 10^3, so x = 3 exceeds 2 and it is
        // written as 0.100E+04.
        if (s.x < -1 || s.x > d - 1) return exp_field(out, value, w, d, e, false);
        decimals = d - (s.x + 1);
    }
    if (w - n <= 0) return stars(out, w);
    const std::size_t start = out.size();
    fixed_field(out, value, w - n, decimals);
    // fixed_field has filled just the narrower part with asterisks. That part is removed and the
    // full width marked instead. Reading out[start] is valid because w - n is positive, so at
    // least one character was added.
    if (out[start] == '*') {
        out.resize(start);
        return stars(out, w);
    }
    out.append(static_cast<std::size_t>(n), ' ');
}

// Text is cut or padded and does not turn into asterisks. Padding goes in front, so short text
// stands at the right end of its field.
void put_A(std::string& out, std::string_view text, int w) {
    if (w <= 0) return;
    if (text.size() >= static_cast<std::size_t>(w)) return out.append(text.substr(0, static_cast<std::size_t>(w))), void();
    out.append(static_cast<std::size_t>(w) - text.size(), ' ');
    out.append(text);
}

void put_L(std::string& out, bool value, int w) {
    if (w <= 0) return;
    out.append(static_cast<std::size_t>(w - 1), ' ');
    out.push_back(value ? 'T' : 'F');
}

// These build a single field as a string of its own, by way of the matching put_ function; a width
// of zero or less gives an empty string.
std::string fmt_I(std::int64_t value, int w, int m) { std::string s; put_I(s, value, w, m); return s; }
std::string fmt_F(double value, int w, int d) { std::string s; put_F(s, value, w, d); return s; }
std::string fmt_E(double value, int w, int d, int e) { std::string s; put_E(s, value, w, d, e); return s; }
std::string fmt_ES(double value, int w, int d, int e) { std::string s; put_ES(s, value, w, d, e); return s; }
std::string fmt_G(double value, int w, int d, int e) { std::string s; put_G(s, value, w, d, e); return s; }
std::string fmt_A(std::string_view text, int w) { std::string s; put_A(s, text, w); return s; }
std::string fmt_L(bool value, int w) { std::string s; put_L(s, value, w); return s; }

// Writes a real for free-form output in 26 columns with 17 significant digits, enough to read the
// same double back. The fixed form uses 21 columns and 5 blanks, the width of an exponent such as
// E+000. For 1.5, x is 0, so 16 decimals follow the point.
void put_free_real(std::string& out, double value) {
    constexpr int kWidth = 26, kFixedWidth = 21, kDigits = 17;
    if (!std::isfinite(value)) return put_infnan(out, value, kWidth);
    const double a = std::fabs(value);
    int decimals = kDigits - 1;
    if (a != 0) {
        SciDigits s;
        sci_digits(a, kDigits, s);
        if (s.x < -1 || s.x > kDigits - 1) return exp_field(out, value, kWidth, kDigits - 1, 3, true);
        decimals = kDigits - (s.x + 1);
    }
    fixed_field(out, value, kFixedWidth, decimals);
    out.append(static_cast<std::size_t>(kWidth - kFixedWidth), ' ');
}

// ---- Records -------------------------------------------------------------

FreeRecord::FreeRecord() : line_(" ") {}
FreeRecord& FreeRecord::operator<<(std::string_view text) {
    line_.append(text);
    return *this;
}
FreeRecord& FreeRecord::operator<<(char c) {
    line_.push_back(c);
    return *this;
}
FreeRecord& FreeRecord::operator<<(Int value) {
    put_I(line_, value, 12);
    return *this;
}
FreeRecord& FreeRecord::operator<<(Real value) {
    put_free_real(line_, value);
    return *this;
}
FreeRecord& FreeRecord::operator<<(Logical value) {
    line_.append(value ? " T" : " F");
    return *this;
}
// Back to the single leading blank that a new record starts with. Writing leaves the line as it
// is, so a record that is used again has to be cleared first.
void FreeRecord::clear() { line_.assign(1, ' '); }
void FreeRecord::write(std::FILE* out) const { write_record(line_, out); }

void FixedRecord::write(std::FILE* out) const { write_record(line_, out); }

// Adds the line end itself, so callers pass lines without one. The length is given explicitly, and
// the view needs no terminator.
void write_record(std::string_view line, std::FILE* out) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
}

// ---- Reading -------------------------------------------------------------

bool TextLines::next_line(std::string& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::size_t stop = end;
    // Takes off one carriage return, for text with two-character line ends. The comparison with
    // pos_ keeps an empty line from looking at the character before it.
    if (stop > pos_ && text_[stop - 1] == '\r') --stop;
    line.assign(text_.substr(pos_, stop - pos_));
    // Steps past the line end. Text that ends with one leaves pos_ at the size, so no extra empty
    // line is reported.
    pos_ = end + 1;
    return true;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (upper(a[k]) != upper(b[k])) return false;
    return true;
}

bool parse_int(std::string_view t, Int& v) {
    std::size_t k = 0;
    bool neg = false;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) neg = t[k++] == '-';
    if (k == t.size()) return false;
    std::int64_t mag = 0;
    for (; k < t.size(); ++k) {
        if (!is_digit(t[k])) return false;
        mag = mag * 10 + (t[k] - '0');
        // Stopping here keeps a long row of digits from overflowing mag. The limit itself is let
        // through because it is valid with a minus sign; the range test after the loop settles the
        // rest.
        if (mag > std::int64_t{1} << 31) return false;
    }
    if (neg) mag = -mag;
    if (mag > std::numeric_limits<Int>::max() || mag < std::numeric_limits<Int>::min()) return false;
    v = static_cast<Int>(mag);
    return true;
}

// A real constant: [sign] mantissa [exponent], the exponent a letter E, D or Q
// with an optional sign, or a sign alone; or Inf, Infinity, NaN, NaN(...).
bool parse_real(std::string_view t, Real& v) {
    std::size_t k = 0;
    bool neg = false;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) neg = t[k++] == '-';
    const std::string_view rest = t.substr(k);
    if (equals_nocase(rest, "INF") || equals_nocase(rest, "INFINITY")) {
        v = neg ? -std::numeric_limits<Real>::infinity() : std::numeric_limits<Real>::infinity();
        return true;
    }
    if (equals_nocase(rest.substr(0, 3), "NAN") &&
        (rest.size() == 3 || (rest[3] == '(' && rest.back() == ')'))) {
        v = std::numeric_limits<Real>::quiet_NaN();
        return true;
    }
    // Normalised copy for from_chars: digits, '.', 'e', exponent sign and digits.
    char buf[512];
    std::size_t n = 0;
    // Overlong constants are refused before anything is copied. The spare room covers the 'e' that
    // is added when the exponent is a bare sign.
    if (t.size() + 2 > sizeof buf) return false;
    int mant_digits = 0, first_nz = 0, point_at = -1, pos_in_mant = 0;
    bool seen_nz = false;
    for (; k < t.size() && (is_digit(t[k]) || t[k] == '.'); ++k) {
        if (t[k] == '.') {
            if (point_at >= 0) return false;
            point_at = pos_in_mant;
        } else {
            if (!seen_nz && t[k] != '0') {
                seen_nz = true;
                first_nz = pos_in_mant;
            }
            ++mant_digits;
            ++pos_in_mant;
        }
        buf[n++] = t[k];
    }
    if (mant_digits == 0) return false;
    long long ex = 0;
    if (k < t.size()) {
        const char c = upper(t[k]);
        // The letter is passed over, a bare sign is left for the code below, and both become 'e':
        // "1.5D3" is handed on as 1.5e3 and "2-3" as 2e-3.
        if (c == 'E' || c == 'D' || c == 'Q') ++k;
        else if (c != '+' && c != '-') return false;
        buf[n++] = 'e';
        bool eneg = false;
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) {
            eneg = t[k] == '-';
            buf[n++] = t[k++];
        }
        if (k == t.size()) return false;
        for (; k < t.size(); ++k) {
            if (!is_digit(t[k])) return false;
            // Stops growing after six digits, which keeps ex from overflowing and is still far
            // outside the range of a double. The digits themselves go on into buf.
            if (ex < 100000) ex = ex * 10 + (t[k] - '0');
            buf[n++] = t[k];
        }
        if (eneg) ex = -ex;
    }
    double x = 0;
    const auto r = std::from_chars(buf, buf + n, x, std::chars_format::general);
    if (r.ptr != buf + n) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // A zero mantissa is zero whatever its exponent, as in 0E999.
        if (!seen_nz) {
            x = 0;
        } else {
            // Decimal magnitude of the leading digit decides: overflow is bad data,
            // underflow reads as zero.
            const long long lead = (point_at < 0 ? pos_in_mant : point_at) - first_nz - 1 + ex;
            // "1E400" gives 1 - 0 - 1 + 400 = 400 and is refused. "0.001E-400" has one digit
            // before the point and its first non-zero at position 3, so 1 - 3 - 1 - 400 = -403 and
            // it reads as zero.
            if (lead >= 0) return false;
            x = 0;
        }
    } else if (r.ec != std::errc()) {
        return false;
    }
    // The sign is kept out of the conversion and applied here, so "-0" yields a negative zero.
    v = neg ? -x : x;
    return true;
}

bool parse_logical(std::string_view t, Logical& v) {
    std::size_t k = 0;
    if (k < t.size() && t[k] == '.') ++k;
    if (k == t.size()) return false;
    const char c = upper(t[k]);
    // The first letter after an optional point decides and the rest is ignored, so T, .TRUE. and
    // true read alike.
    if (c != 'T' && c != 'F') return false;
    v = Logical(c == 'T');
    return true;
}

std::string_view trim_blanks(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && is_blank(s[a])) ++a;
    while (b > a && is_blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

bool parse_complex(std::string_view inner, Complex& v) {
    // Splits at the first comma. A second one stays in the imaginary part, where parse_real
    // rejects it. The target is set once both parts are good.
    const std::size_t comma = inner.find(',');
    if (comma == std::string_view::npos) return false;
    Real re = 0, im = 0;
    if (!parse_real(trim_blanks(inner.substr(0, comma)), re)) return false;
    if (!parse_real(trim_blanks(inner.substr(comma + 1)), im)) return false;
    v = Complex(re, im);
    return true;
}

}  // namespace

// Keeps the address of the source, which has to outlive this reader.
ListRead::ListRead(LineSource& src) : src_(&src) {}
ListRead::ListRead(std::string_view record) : rec_(record), have_rec_(true), internal_(true) {}

bool ListRead::fill() {
    // An internal reader has its one record and no source, so the test order matters: src_ is not
    // touched for it.
    if (internal_ || !src_->next_line(rec_)) {
        have_rec_ = false;
        return false;
    }
    ++lines_used_;
    pos_ = 0;
    have_rec_ = true;
    return true;
}

// Forgets the rest of the current record and any repeat count, but does not move the source back.
// An internal reader has no record after this; the other overload gives it a new one.
void ListRead::restart() {
    pos_ = 0;
    have_rec_ = false;
    ended_ = sep_pending_ = repeat_null_ = false;
    repeat_left_ = 0;
    lines_used_ = 0;
    status_ = ReadStatus::Ok;
}

void ListRead::restart(std::string_view record) {
    restart();
    rec_.assign(record);
    have_rec_ = true;
    internal_ = true;
}

ListRead& ListRead::finish() {
    // A read without items still uses up one record, as a way of skipping a line. If an item has
    // already fetched one, nothing more is read.
    if (status_ == ReadStatus::Ok && !internal_ && lines_used_ == 0 && !fill()) fail(ReadStatus::EndOfFile);
    return *this;
}

// Finds the next value for one item. Value means tok_ and kind_ hold it, Null that the variable
// keeps what it had, Stop that a slash or a failure ended the read, after which later items stop
// at once.
ListRead::Tok ListRead::next_item(Item item) {
    if (status_ != ReadStatus::Ok || ended_) return Tok::Stop;
    // A repeated value is served from tok_ without scanning, and converted afresh for the type of
    // the item now being read.
    if (repeat_left_ > 0) {
        --repeat_left_;
        return repeat_null_ ? Tok::Null : Tok::Value;
    }
    // Find the start of the next value, passing over its separator.
    for (;;) {
        if (!have_rec_ && !fill()) {
            fail(ReadStatus::EndOfFile);
            return Tok::Stop;
        }
        while (pos_ < rec_.size() && is_blank(rec_[pos_])) ++pos_;
        if (pos_ >= rec_.size()) {
            have_rec_ = false;
            if (internal_) {
                fail(ReadStatus::EndOfFile);
                return Tok::Stop;
            }
            continue;
        }
        const char c = rec_[pos_];
        if (c == ',') {
            ++pos_;
            // The first comma after a value is its separator, a further one marks an empty place:
            // "1,,3" gives 1, a null and 3. The flag survives the change of record, so a comma
            // opening the next line still belongs to the value before it.
            if (sep_pending_) {
                sep_pending_ = false;
                continue;
            }
            return Tok::Null;
        }
        if (c == '/') {
            ended_ = true;
            return Tok::Stop;
        }
        break;
    }
    // A repeat count r* before the constant.
    int r = 1;
    std::size_t k = pos_;
    while (k < rec_.size() && is_digit(rec_[k])) ++k;
    if (k > pos_ && k < rec_.size() && rec_[k] == '*') {
        Int count = 0;
        if (!parse_int(std::string_view(rec_).substr(pos_, k - pos_), count) || count < 1) {
            fail(ReadStatus::ConvError);
            return Tok::Stop;
        }
        r = count;
        pos_ = k + 1;
        // "3*" followed by a separator stands for three nulls: this one and two left over.
        if (pos_ >= rec_.size() || ends_value(rec_[pos_])) {
            repeat_null_ = true;
            repeat_left_ = r - 1;
            sep_pending_ = true;
            return Tok::Null;
        }
    }
    const char c = rec_[pos_];
    // Quotes and parentheses have their special meaning just for the item type that wants them.
    // Elsewhere they are read as plain characters, and the conversion then fails.
    if (item == Item::Text && (c == '\'' || c == '"')) {
        if (!lex_quoted()) return Tok::Stop;
    } else if (item == Item::Complex && c == '(') {
        if (!lex_paren()) return Tok::Stop;
    } else {
        lex_plain();
    }
    repeat_null_ = false;
    repeat_left_ = r - 1;
    sep_pending_ = true;
    return Tok::Value;
}

bool ListRead::lex_quoted() {
    const char q = rec_[pos_++];
    kind_ = Kind::Quoted;
    tok_.clear();
    for (;;) {
        if (pos_ >= rec_.size()) {
            if (!fill()) {  // the text goes on in the next record, the record end not part of it
                fail(ReadStatus::EndOfFile);
                return false;
            }
            continue;
        }
        const char c = rec_[pos_++];
        if (c != q) {
            tok_.push_back(c);
        } else if (pos_ < rec_.size() && rec_[pos_] == q) {
            tok_.push_back(q);
            ++pos_;
        } else {
            return true;
        }
    }
}

bool ListRead::lex_paren() {
    ++pos_;
    kind_ = Kind::Paren;
    tok_.clear();
    for (;;) {
        if (pos_ >= rec_.size()) {
            if (!fill()) {
                fail(ReadStatus::EndOfFile);
                return false;
            }
            // The record end counts as a blank, so a constant may be broken around its comma but
            // not within a number.
            tok_.push_back(' ');
            continue;
        }
        const char c = rec_[pos_++];
        if (c == ')') return true;
        tok_.push_back(c);
    }
}

void ListRead::lex_plain() {
    kind_ = Kind::Plain;
    const std::size_t start = pos_;
    while (pos_ < rec_.size() && !ends_value(rec_[pos_])) ++pos_;
    // Not empty here, since next_item has already ruled out a separator at pos_. Unquoted text
    // ends at a blank, comma or slash, so "a/b" yields "a".
    tok_.assign(rec_, start, pos_ - start);
}

ListRead& ListRead::operator>>(Int& v) {
    // The kind is tested because a repeated value may have been read for another type: the second
    // item of 2*'7' is still quoted text and is refused as a number.
    if (next_item(Item::Int) == Tok::Value && (kind_ != Kind::Plain || !parse_int(tok_, v))) fail(ReadStatus::ConvError);
    return *this;
}

ListRead& ListRead::operator>>(Real& v) {
    if (next_item(Item::Real) == Tok::Value && (kind_ != Kind::Plain || !parse_real(tok_, v))) fail(ReadStatus::ConvError);
    return *this;
}

ListRead& ListRead::operator>>(Logical& v) {
    if (next_item(Item::Logical) == Tok::Value && (kind_ != Kind::Plain || !parse_logical(tok_, v)))
        fail(ReadStatus::ConvError);
    return *this;
}

ListRead& ListRead::operator>>(Complex& v) {
    if (next_item(Item::Complex) == Tok::Value && (kind_ != Kind::Paren || !parse_complex(tok_, v)))
        fail(ReadStatus::ConvError);
    return *this;
}

bool ListRead::take_text(std::string& s) {
    if (next_item(Item::Text) != Tok::Value) return false;
    if (kind_ == Kind::Paren) {  // a repeated complex value cannot be a text
        fail(ReadStatus::ConvError);
        return false;
    }
    s = tok_;
    return true;
}

ListRead& ListRead::operator>>(std::string& v) {
    // The result is not needed: on a null, a stop or a failure v keeps its old content, and
    // failures are held in the reader's status.
    take_text(v);
    return *this;
}

}  // namespace kesta
