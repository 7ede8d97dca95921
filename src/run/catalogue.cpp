// The message template catalogue: its table, the placeholder formatter (printf
// style conversions done here, locale-independent: no template ever reaches a
// printf format) and the choice between console and front end.
#include "run/catalogue.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "run/link_port.hpp"
#include "run/messages.hpp"
#include "run/stops.hpp"

namespace kesta {

namespace {

// ---- The table ---------------------------------------------------------------

struct Tmpl {
    // Position in the row, counted from 1. Slot 0 belongs to the row's name and slot N + 1 to the
    // closing null, so a template's column must lie between 1 and N.
    int column;
    const char* text;
};

// A row of n columns: the name, n templates (empty where none is given), null.
template <std::size_t N>
constexpr std::array<const char*, N + 2> make_row(const char* name, std::initializer_list<Tmpl> given) {
    // Two slots beyond the templates: the name in front and the null behind.
    std::array<const char*, N + 2> r{};
    r[0] = name;
    // Unused columns get an empty text, not null, because the catalogue counts a row's columns up
    // to its first null. A null left in a gap would hide the templates behind it.
    for (std::size_t k = 1; k <= N; ++k) r[k] = "";
    // The rows are constexpr, so a column beyond the array is refused when the table is compiled.
    for (const Tmpl& t : given) r[static_cast<std::size_t>(t.column)] = t.text;
    // Written last, after the templates, so the row ends in null whatever was placed before.
    r[N + 1] = nullptr;
    return r;
}

// Row 1. A conversion such as "[I%02d]" turns 7 into "07", and "[R%.2f]" turns 4.5 into "4.50".
constexpr auto ROW_GENERAL = make_row<4>(
    "general", {
                   {1, "----------------------------------------------------\n"},
                   {2, "  KESTA(tm)  Version [R%.2f]\n"},
                   {3, "\n KESTA AC & DC Simulation run on [I%02d]-[I%02d]-[I%04d]\n"},
                   {4, " The current time is  [I%02d]:[I%02d]:[I%02d]\n\n\n"},
               });

// Row 2, the one row with fatal columns. Columns 1 to 5 can be shown without ending the run, while
// those from 10 on throw after they are shown. Columns 32 and 33 fall in the 30 to 39 band, so
// columns 2 and 3 are printed around them as advice. A new message's column number therefore
// decides how it behaves.
constexpr auto ROW_DATA_ERRS = make_row<72>(
    "data_errs",
    {
        {1, "*** Error in reading of data file! ***\n"},
        {2, "*** Invalid data line ***\n"},
        {3, "    (Did you remember the terminating '/' at the end of all data lines?)\n"
            "    (Did you place a 'C' or 'c' at the beginning of comment cards?)\n"
            "    (Did you place an 'O' where a '0' should have been?)\n"},
        {4, "*** The offending line in the data file is: ***\n--> [S72]\n"},
        {5, "\n*** Problem in reading offending data line from input file! ***\n\n"},
        {10, "*** You have more than [I] subsystems! ***\n"},
        {11, "*** You have over [I] nodes in subsystem [I]! ***\n"},
        {12, "*** You have over [I] +'ve branches in subsystem [I]! ***\n"},
        {13, "*** You have over [I] -'ve branches in subsystem [I]! ***\n"},
        {14, "*** You have over [I] thevinin sources in subsystem [I]! ***\n"},
        {15, "*** You have over [I] phases in transformer in subsystem [I] ! ***\n"},
        {16, "*** You have over [I] sets of mutually coupled branches! ***\n"},
        {17, "*** You have over [I] distributed transmission lines! ***\n"},
        {18, "*** There are more than [I] phases on line #[I]! ***\n"},
        {19, "*** [I] time-steps are required for line #[I]! ***\n    Only [I] have been dimensioned!\n"},
        {32, "    Check mutual data in subsystem #[I].\n"},
        {33, "    Check distributed transmission line data.\n"},
        {40, "*** Maximum of 200 sequential comment lines are allowed ****\n"},
        {43, "*** The initial node volts in subsystem [I] are not entered as real numbers! ***\n"},
        {44, "*** You have more than one parallel branch between positive nodes! ***\n"},
        {45, "*** You have RLC parameters in series between +'ve nodes! ***\n"},
        {46, "*** All R, L and C values are 0.0 for this branch! ***\n"},
        {47, "*** You have RLC parameters in a thevinin source branch! ***\n"},
        {48, "*** You have entered invalid screen plot limits! ***\n"},
        {49, "*** The resistance in a thevinin source is not entered as a real number. ***\n"
             "    (Note: Thevinin source data should be in the form:  IFR R L C ES EC /)\n"},
        {50, "*** An improper print-step has been entered! ***\n    (PRINT must be > DELT)\n"
             "    (Did you remember to enter a title?)\n"},
        {51, "*** An improper finish time has been entered! ***\n    (FINTIM must be > DELT)\n"},
        {53, "*** An improper time-step has been entered! ***\n    (DELT must be > 0.0)\n"},
        {54, "*** You have referenced node [I] on this data card. ***\n"
             "    The first card for subsystem [I] says you have only [I] nodes!\n"},
        {55, "*** You have more than one parallel thevinin source at the same node! ***\n"},
        {56, "*** Invalid number of transformer windings in subsystem #[I]! ***\n"},
        {57, "*** Transformer winding node numbers exceed the number of nodes in subsystem #[I]! ***\n"},
        {58, "*** Winding node numbers are negative or are both 0 in transformer in subsystem #[I]! ***\n"},
        {59, "*** Invalid subsystem number on sending end of line #[I]! ***\n"},
        {60, "*** Invalid subsystem number on receiving end of line #[I]! ***\n"},
        {61, "*** The frequency points for line #[I] are not correct! ***\n"},
        {63, "*** You have referenced node #[I] in your transmission line data! ***\n"
             "    The first card for subsystem #[I] says you have only [I] nodes!\n"},
        {64, "*** Invalid node numbers for line #[I]! ***\n"},
        {70, "*** End of file reached! ***\n"},
        {71, "*** Cannot read the first line (Title)! ***\n"},
        {72, "*** Problem writing to output file: '[S34]'! ***\n"},
    });

// Row 3. The columns not listed, such as 7 to 9, are valid numbers with an empty text: asking for
// one prints nothing.
constexpr auto ROW_WARNINGS = make_row<16>(
    "warnings",
    {
        {1, "*** Non-valid response ***\n"},
        {2, "*** Please try again ***\n"},
        {3, "*** Input file '[S34]' cannot be read! ***\n    (File may not exist, or read access denied.)\n"},
        {4, "*** You have asked for more than the dimensioned number of output channels [I]! ***\n"
            "    Only the maximum will be provided.\n"
            "    Please ensure that no OCN number greater than [I] is referenced!\n"},
        {5, "*** Unable to read snap-shot file '[S10]'! ***\n    (Does this file exist?)\n"
            "    Please re-enter snap-file name:\n"},
        {6, "*** This is your last chance! ***\n"},
        {10, "*** The last line in the data file should be VARs! ***\n    They have been assumed to be 0.0!\n"},
        {11, "*** Check travel time data on line #[I], mode [I]! ***\n"
             "    The travel time is less than one time-step for this mode!\n"
             "    It has been changed to one time-step.\n"},
        {15, "*** Problem with snap-shot file '[S10]'! ***\n"
             "    This snapshot was written with a different version of KESTA!\n"
             "    Please re-enter snap-file name:\n"},
        {16, "*** Finish time is before start time\n    Please re-enter the finish time.\n"},
    });

// Row 4. In column 5 "[S3]imum" keeps the first three characters of its text argument, so
// "maximum" and "max" both give "maximum".
constexpr auto ROW_MULTIRUN = make_row<9>(
    "multirun",
    {
        {1, "\n*** Multiple run #[I] starting ****\n\n"},
        {2, "\n*** Run #[I] completed out of [I] total ***\n\n"},
        {3, "      VAR([I]) is = [R]\n"},
        {4, "      OCN([I]) was = [R] for this run\n"},
        {5, "      The [S3]imum OCN # so far = [R].\n      This was generated during run #[I]\n\n\n"},
        {6, "\n*** [I] multiple runs are completed. ***\n    Now to generate output for the optimal run.\n\n"},
        {7, "Multiple run output: m-[S34]\n"},
        {8, "*** WARNING!  --- [I] output points will be generated during the last multiple run! ****\n"
            "                More than 2000 points is considered excessive!\n"},
        {9, "*** WARNING!  --- [I] Snap files will be written to different files during the last multiple "
            "run! ***\n                More than 10 is considered excessive !\n"},
    });

// Row 5. A "%" outside brackets, as in column 20, is plain text and is copied as it stands. In
// column 31 "%#+-10.3g" keeps trailing zeros, shows a plus sign and pads on the right to ten
// characters: 1.5 becomes "+1.50" and five blanks. Columns 40 to 43, 70 and 80 to 86 can also go
// to the front end, so a change to their placeholders changes what is sent there.
constexpr auto ROW_RUNINFO = make_row<87>(
    "runinfo",
    {
        {1, "***  Note: Time is measured in microseconds ***\n"},
        {10, "*** WARNING!  --- [I] output points will be generated! ***\n"
             "                More than 2000 points is considered excessive!\n"},
        {11, "*** WARNING!  --- [I] snap files will be written to different files! ***\n"
             "                More than 10 is considered excessive!\n"},
        {20, "***  This run is [I%3d]% completed ***\n"},
        {21, "*** Snapshot written in file: [S32] ***\n"},
        {22, "*** Matrix triangularized [I]th time in subsystem: [I] (at node #[I]!) ***\n"},
        {30, "[S72]\n"},
        {31, "\n           [R%#+-10.3g]                                       [R%#+-10.3g]\n"},
        {32, "           [S53]\n"},
        {33, "[R%11.6f][S53]\n"},
        {40, "*** Chatter detected in voltage at node [I] in SS [I]! ***\n"},
        {41, "*** Chatter detected in current from node [I] to ground in SS [I]! ***\n"},
        {42, "*** Chatter detected in current from node [I] to node [I] in SS [I]! ***\n"},
        {43, "*** Chatter detected in current from node [I] to node [I] in SS [I] ***\n      (-'ve branch #[I])\n"},
        {70, "\n*** Subsystem [I] matrix was triangularized [I] times ***\n"},
        {80, "\n\n         Input file: [S34]\n"},
        {81, "           Snapshot: [S34]\n"},
        {82, "     Output file [I%2d]: [S34]\n"},
        {83, "\n         Start Date: [I%02d]-[I%02d]-[I%04d]\n"},
        {84, "         Start Time: [I%02d]:[I%02d]:[I%02d]\n"},
        {85, "          Stop Time: [I%02d]:[I%02d]:[I%02d]\n"},
        {86, "     Total CPU Time: [I%02d]:[I%02d]:[I%02d].[I%03d]\n\n"},
        {87, "       Elapsed Time: [I%02d]:[I%02d]:[I%02d]\n\n"},
    });

// Row 6. A bare "[R]" is converted as "%g" with six significant digits and no trailing zeros, so
// 60.0 is shown as "60".
constexpr auto ROW_CSMF = make_row<7>(
    "csmf",
    {
        {1, "*** Sin wave signal of FREQ = [R] & amplitude [R] ***\n"},
        {2, "*** Square wave signal of FREQ = [R] & amplitude [R] ***\n"},
        {3, "*** [I] harmonic function generator based on F = [R] ***\n"},
        {4, "    and starting at F = [R] hertz.\n"},
        {5, "*** Each harmonic has an amplitude of [R] ***\n"},
        {6, "    [I] periods of [R] secs start at TIME = [R]\n"},
        {7, "*** You have a mistake in the SGEN11 arguments! ***\n    SGEN11 is therefore inoperative for this case ***\n"},
    });

// Arguments beyond this count are ignored, both on the console and towards the front end.
constexpr int MAX_ARGS = 10;        // arguments collected per message
// A longer code is cut here before it is parsed, so its conversion may lose its type letter and be
// reported as unsupported.
constexpr int MAX_CODE = 31;        // characters of a placeholder code
// Applies after the placeholder's own length, so "[S]" without a length is bounded too.
constexpr int MAX_TEXT_ARG = 255;   // characters of a converted text argument
// The number buffer in to_chars_str is sized from this limit, so raising it means enlarging that
// buffer as well.
constexpr int MAX_FIELD = 255;      // width or precision a conversion may ask

// ---- Conversions -------------------------------------------------------------

struct ConvSpec {
    // The defaults describe a bare conversion. A fresh object is needed for each parse, since the
    // parser sets flags but does not clear them.
    bool minus = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    // Kept apart from 0 because the two differ: "%f" means six decimals, "%.0f" means none.
    int prec = -1;  // none
    char type = 0;
};

// Reads a decimal field of a conversion; false when it is out of bounds.
bool read_count(std::string_view s, std::size_t& i, int& value) {
    // Leaves i behind the digits, where the caller goes on parsing.
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    value = 0;
    // No digits is valid and gives 0, so "%.f" means precision 0, as in printf.
    if (i == start) return true;
    // from_chars reports a number too large for an int as an error, so a very long run of digits
    // is refused instead of wrapping. 255 passes and 256 fails.
    auto r = std::from_chars(s.data() + start, s.data() + i, value);
    return r.ec == std::errc() && value <= MAX_FIELD;
}

// Parses "%" flags width .precision length type; false for anything else.
bool parse_conv(std::string_view s, ConvSpec& c) {
    // The conversion may be partly filled in when the result is false, so c is meaningful only
    // after true.
    if (s.empty() || s[0] != '%') return false;
    std::size_t i = 1;
    // Flags come in any order and may repeat. Zeros in front of the width are taken here, so
    // "%02d" gives the zero flag and width 2, while the 0 in "%10d" stays part of the width.
    for (; i < s.size(); ++i) {
        const char f = s[i];
        if (f == '-') c.minus = true;
        else if (f == '+') c.plus = true;
        else if (f == ' ') c.space = true;
        else if (f == '#') c.alt = true;
        else if (f == '0') c.zero = true;
        else break;
    }
    if (!read_count(s, i, c.width)) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!read_count(s, i, c.prec)) return false;
    }
    while (i < s.size() && (s[i] == 'h' || s[i] == 'l' || s[i] == 'L')) ++i;
    // Exactly one character, the type, must remain. This refuses "%5", which has no type, "%dx",
    // which has text behind it, and "%*d", since a width taken from an argument is not supported.
    if (i + 1 != s.size()) return false;
    c.type = s[i];
    return true;
}

// The letter fixes the kind of argument, so the conversion type has to agree with it: "[I%f]" is
// refused here and does not reach the integer formatter.
bool type_fits(char letter, char type) {
    switch (letter) {
        case 'I': return type == 'd' || type == 'i';
        case 'R': return std::string_view("fFeEgG").find(type) != std::string_view::npos;
        case 'S': return type == 's';
        default: return false;
    }
}

// Places the sign and body in the field width: left-justified, zero-filled or
// right-justified.
std::string pad_field(const ConvSpec& c, std::string_view sign, std::string_view body, bool zero_ok) {
    // The sign comes separately from the body so that zeros can go between the two: width 4 with
    // the zero flag turns -5 into "-005".
    const std::size_t len = sign.size() + body.size();
    // Compared before subtracting because the lengths are unsigned. A body longer than the width
    // is kept whole, not cut.
    const std::size_t fill = static_cast<std::size_t>(c.width) > len ? c.width - len : 0;
    std::string out;
    // Tested first, so left-justification overrides the zero flag.
    if (c.minus) {
        out.append(sign).append(body).append(fill, ' ');
    } else if (c.zero && zero_ok) {
        // Callers pass zero_ok as false where zeros would mislead: for text, for inf and nan, and
        // for integers with an explicit precision.
        out.append(sign).append(fill, '0').append(body);
    } else {
        out.append(fill, ' ').append(sign).append(body);
    }
    return out;
}

// A minus wins over the plus flag, and plus wins over the space flag.
std::string_view sign_of(bool negative, const ConvSpec& c) {
    if (negative) return "-";
    if (c.plus) return "+";
    if (c.space) return " ";
    return "";
}

std::string format_int(std::int64_t v, const ConvSpec& c) {
    // Negated as an unsigned number, since the most negative 64-bit value has no positive
    // counterpart and negating it as signed would overflow.
    const std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    char buf[32];
    std::string digits;
    // As in printf, the value 0 with precision 0 has no digits at all, leaving just the sign and
    // the padding.
    if (!(c.prec == 0 && mag == 0)) {
        auto r = std::to_chars(buf, buf + sizeof buf, mag);
        digits.assign(buf, r.ptr);
    }
    // For integers the precision is a minimum digit count: 7 with "%.3d" becomes "007".
    if (c.prec > 0 && digits.size() < static_cast<std::size_t>(c.prec)) digits.insert(0, c.prec - digits.size(), '0');
    return pad_field(c, sign_of(v < 0, c), digits, c.prec < 0);
}

std::string to_chars_str(double x, std::chars_format f, int prec) {
    // The longest result is a fixed one, about 565 characters with the point; callers pass
    // absolute values, so no sign is added.
    char buf[700];  // 309 integer digits and 255 decimals at most
    auto r = std::to_chars(buf, buf + sizeof buf, x, f, prec);
    return std::string(buf, r.ptr);
}

std::string format_real(double x, const ConvSpec& c) {
    // The work is done in lower case and the letters are raised at the end, so each pair such as
    // 'e' and 'E' shares one branch.
    const bool upper = c.type == 'F' || c.type == 'E' || c.type == 'G';
    const char type = static_cast<char>(upper ? c.type - 'A' + 'a' : c.type);
    std::string body;
    bool finite = std::isfinite(x);
    // Digits come from the absolute value and the sign from the sign bit, which is how a negative
    // zero keeps its minus.
    const double ax = std::fabs(x);
    if (!finite) {
        body = std::isnan(x) ? "nan" : "inf";
    } else if (type == 'f') {
        body = to_chars_str(ax, std::chars_format::fixed, c.prec < 0 ? 6 : c.prec);
        // The '#' flag asks for a decimal point even without decimals: 3 with "%#.0f" becomes
        // "3.".
        if (c.alt && body.find('.') == std::string::npos) body += '.';
    } else if (type == 'e') {
        body = to_chars_str(ax, std::chars_format::scientific, c.prec < 0 ? 6 : c.prec);
        // The point belongs before the exponent, so 3 with "%#.0e" becomes "3.e+00".
        if (c.alt && body.find('.') == std::string::npos) body.insert(body.find('e'), ".");
    } else {  // g
        // For 'g' the precision counts significant digits, and 0 is treated as 1.
        const int p = c.prec < 0 ? 6 : (c.prec == 0 ? 1 : c.prec);
        // A trial scientific conversion finds the exponent after rounding, which decides the
        // notation. With four digits 9.9996 rounds to "1.000e+01", so the exponent is 1 although
        // the value is below 10.
        body = to_chars_str(ax, std::chars_format::scientific, p - 1);
        const std::size_t epos = body.find('e');
        int x10 = 0;
        const char* ebeg = body.data() + epos + 1;
        // from_chars accepts a leading minus but not a plus.
        if (*ebeg == '+') ++ebeg;
        std::from_chars(ebeg, body.data() + body.size(), x10);
        // Fixed notation is used for exponents from -4 up to p - 1, with the decimals that leave p
        // significant digits. Continuing the example, 4 - 1 - 1 = 2 decimals give "10.00", which
        // is then stripped to "10".
        if (p > x10 && x10 >= -4) body = to_chars_str(ax, std::chars_format::fixed, p - 1 - x10);
        // Zeros are stripped from the mantissa alone, leaving the exponent intact: 0.00001234 goes
        // from "1.23400e-05" to "1.234e-05".
        std::size_t mant_end = body.find('e');
        if (mant_end == std::string::npos) mant_end = body.size();
        const bool has_point = body.find('.') != std::string::npos;
        // The test for a point protects whole numbers: "100" at three digits must not lose its
        // zeros.
        if (!c.alt && has_point) {
            std::size_t cut = mant_end;
            while (cut > 0 && body[cut - 1] == '0') --cut;
            if (cut > 0 && body[cut - 1] == '.') --cut;
            body.erase(cut, mant_end - cut);
        } else if (c.alt && !has_point) {
            body.insert(mant_end, ".");
        }
    }
    if (upper)
        for (char& ch : body)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    // Infinity and nan are padded with blanks even when the zero flag is set.
    return pad_field(c, sign_of(std::signbit(x), c), body, finite);
}

std::string format_text(std::string_view t, const ConvSpec& c) {
    // For text the precision is a maximum length, applied on top of the length already taken from
    // the placeholder's size digits.
    if (c.prec >= 0 && t.size() > static_cast<std::size_t>(c.prec)) t = t.substr(0, c.prec);
    return pad_field(c, "", t, false);
}

// Problems with a placeholder appear inside the message itself, for example "<Invalid arg for
// 'I4'>", so the rest of the text is still printed and formatting does not fail.
std::string bracketed(std::string_view what, std::string_view code) {
    std::string s(what);
    s.append(" '").append(code).append("'>");
    return s;
}
std::string invalid_arg(std::string_view code) { return bracketed("<Invalid arg for", code); }
std::string unsupported(std::string_view code) { return bracketed("<Format code not support", code); }

// One placeholder filled with its argument.
std::string format_arg(const CatalogPlaceholder& ph, const CatalogArg& a) {
    // Checked before anything is converted. It limits the letter to I, R or S, which lets the last
    // case below stand for 'S', and it lets the later parse_conv calls go without a test. An empty
    // "[]" has no letter and ends here too.
    if (!catalog_conversion_valid(ph.letter, ph.conv)) return unsupported(ph.code);
    ConvSpec c;
    using K = CatalogArg::Kind;
    switch (ph.letter) {
        case 'I': {
            // Size 2 asks for a 16-bit integer; no size or a different one asks for an Int. The
            // match is strict, so a 16-bit argument for a plain "[I]" is reported, not widened.
            const K want = ph.size == 2 ? K::Int2 : K::Int4;
            // The kind must be checked before the value is read, since an argument holds a single
            // pointer whose type depends on its kind.
            if (a.kind() != want) return invalid_arg(ph.code);
            parse_conv(ph.conv.empty() ? "%d" : ph.conv, c);
            return format_int(want == K::Int2 ? a.int2() : a.int4(), c);
        }
        case 'R': {
            // Size 4 asks for a single-precision value; no size or a different one asks for a
            // Real.
            const K want = ph.size == 4 ? K::Real4 : K::Real8;
            if (a.kind() != want) return invalid_arg(ph.code);
            parse_conv(ph.conv.empty() ? "%g" : ph.conv, c);
            return format_real(want == K::Real4 ? static_cast<double>(a.real4()) : a.real8(), c);
        }
        default: {  // 'S'
            if (a.kind() != K::Text) return invalid_arg(ph.code);
            parse_conv(ph.conv.empty() ? "%s" : ph.conv, c);
            // The size digits cut and trim the text first; the conversion's width and precision
            // then work on what is left.
            return format_text(catalog_text_arg(a.text(), ph.size), c);
        }
    }
}

// Front-end forwarding -------------------------------------------------------

bool forwarded(Int row, Int column) {
    // The public message number: row 5, column 40 is 5040.
    const Int n = row * 1000 + column;
    return n == 1002 || (n >= 5040 && n <= 5043) || n == 5070 || (n >= 5080 && n <= 5086);
}

// Sends the message's number and its raw values, not the finished text. The order of the items is
// part of the exchange: the catalogue code, row, column, then the arguments. Numbers outside the
// fixed set return before a message is started.
void ForwardCatalogMessage(Int row, Int column, std::string_view text, std::span<const CatalogArg> args) {
    if (!forwarded(row, column)) return;
    using K = CatalogArg::Kind;
    fe_start_message();
    fe_put_int(RP_CATALOG);
    fe_put_int(row);
    fe_put_int(column);
    if (column == 0) fe_put_text(text);
    const auto phs = catalog_placeholders(text);
    // Argument k is paired with placeholder k. An argument digit is not followed here, and none of
    // the forwarded templates has one.
    const std::size_t count = std::min<std::size_t>({phs.size(), args.size(), MAX_ARGS});
    // The front end reads items by the template's letters, so an argument of the
    // wrong kind still sends an item of the placeholder's kind (zero or empty).
    for (std::size_t k = 0; k < count; ++k) {
        const CatalogArg& a = args[k];
        switch (phs[k].letter) {
            case 'I':
                // Either integer width is accepted whatever the size digits say, unlike the strict
                // match on the console.
                fe_put_int(a.kind() == K::Int4 ? a.int4() : a.kind() == K::Int2 ? a.int2() : 0);
                break;
            case 'R':
                fe_put_real(a.kind() == K::Real8 ? a.real8() : a.kind() == K::Real4 ? a.real4() : 0.0);
                break;
            case 'S':
                fe_put_text(a.kind() == K::Text ? catalog_text_arg(a.text(), phs[k].size) : std::string());
                break;
            default: break;
        }
    }
    fe_send();
}

void ShowCatalogMessage(Int row, Int column, const char* text, std::span<const CatalogArg> args) {
    // A null text means the template is looked up. Without a catalogue, or with a number outside
    // the table, nothing is shown and the call simply returns.
    if (!text) text = TheCatalog ? TheCatalog->Get(row, column) : nullptr;
    if (!text) return;
    // The link decides alone: once connected, a message that is not in the forwarded set does not
    // fall back to the console.
    if (fe_linked()) {
        ForwardCatalogMessage(row, column, text, args);
        return;
    }
    const std::string out = format_catalog_text(text, args);
    // Written by length and not as a format, so a "%" in a template or argument has no special
    // meaning.
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

// The order here gives the row numbers: the first entry is row 1, the sixth is row 6. Inserting a
// row in the middle would renumber those behind it, and a further row needs a larger array in
// CatalogTableDef to keep the closing null.
const CatalogTableDef CatalogTable = {
    "kesta",
    {ROW_GENERAL.data(), ROW_DATA_ERRS.data(), ROW_WARNINGS.data(), ROW_MULTIRUN.data(), ROW_RUNINFO.data(),
     ROW_CSMF.data(), nullptr},
};

// Keeps a pointer to the table and not a copy, so the table must outlive the catalogue.
MessageCatalog::MessageCatalog(const CatalogTableDef& table) : table_(&table) {
    for (const char* const* row : table.rows) {
        if (!row) break;
        Int n = 0;
        while (row[n + 1]) ++n;
        counts_.push_back(n);
    }
}

const char* MessageCatalog::Get(Int row, Int column) const {
    // The row is tested before counts_ is indexed with it. Column 0 is refused because that entry
    // is the row's name, not a template.
    if (row < 1 || row > rows() || column < 1 || column > counts_[row - 1]) return nullptr;
    return table_->rows[row - 1][column];
}

// The code and conv of each result are views into the text, so the text must outlive the list.
// format_catalog_text walks the text by the same rules and takes these results in step, so the two
// scans have to change together.
std::vector<CatalogPlaceholder> catalog_placeholders(std::string_view text) {
    std::vector<CatalogPlaceholder> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '[') continue;
        if (i + 1 < text.size() && text[i + 1] == '[') {
            // Steps over the second bracket, so it is not mistaken for the start of a placeholder.
            ++i;
            continue;
        }
        const std::size_t close = text.find(']', i + 1);
        if (close == std::string_view::npos) break;
        CatalogPlaceholder ph;
        std::size_t b = i + 1;
        // One digit from 1 to 9 in front of the letter picks the argument. "[2I%03d]" gives
        // argument 2, letter I, no size and conversion "%03d"; in "[S34]" the digits follow the
        // letter and give size 34.
        if (b < close && text[b] >= '1' && text[b] <= '9') ph.argdigit = text[b++] - '0';
        ph.code = text.substr(b, std::min<std::size_t>(close - b, MAX_CODE));
        if (!ph.code.empty()) {
            ph.letter = ph.code[0];
            std::size_t k = 1;
            while (k < ph.code.size() && ph.code[k] >= '0' && ph.code[k] <= '9') ++k;
            // Digits too large for an int leave the size at 0, as if none had been given.
            if (k > 1) std::from_chars(ph.code.data() + 1, ph.code.data() + k, ph.size);
            ph.conv = ph.code.substr(k);
        }
        // An empty "[]" is listed as well, which keeps the list in step with the formatter.
        out.push_back(ph);
        i = close;
    }
    return out;
}

bool catalog_conversion_valid(char letter, std::string_view conv) {
    if (letter != 'I' && letter != 'R' && letter != 'S') return false;
    // An empty conversion stands for the letter's default: "%d", "%g" or "%s".
    if (conv.empty()) return true;
    ConvSpec c;
    return parse_conv(conv, c) && type_fits(letter, c.type);
}

std::string catalog_text_arg(std::string_view text, int length) {
    std::string_view t = text;
    // The cut comes first, so a null character beyond the placeholder's length has no effect.
    if (length > 0 && t.size() > static_cast<std::size_t>(length)) t = t.substr(0, length);
    const std::size_t nul = t.find('\0');
    // Text ended by a null inside the length keeps its trailing blanks. Text without one is
    // treated as a blank-padded field and trimmed, but only when a length was given: "AB   CD"
    // with length 5 is cut to "AB   " and becomes "AB".
    if (nul != std::string_view::npos) {
        t = t.substr(0, nul);
    } else if (length > 0) {
        const std::size_t last = t.find_last_not_of(' ');
        t = last == std::string_view::npos ? std::string_view() : t.substr(0, last + 1);
    }
    if (t.size() > static_cast<std::size_t>(MAX_TEXT_ARG)) t = t.substr(0, MAX_TEXT_ARG);
    return std::string(t);
}

std::string format_catalog_text(std::string_view text, std::span<const CatalogArg> args) {
    const auto phs = catalog_placeholders(text);
    // The placeholder count is a bound too, so an argument digit above the number of placeholders
    // is reported even if that argument was passed.
    const std::size_t count = std::min<std::size_t>({phs.size(), args.size(), MAX_ARGS});
    std::string out;
    std::size_t next = 0;  // placeholder index
    std::size_t argno = 1;  // running argument number
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch != '[') {
            out += ch;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '[') {
            out += '[';
            ++i;
            continue;
        }
        const std::size_t close = text.find(']', i + 1);
        // Text from an unclosed bracket onwards is dropped. A "]" on its own is copied like any
        // other character.
        if (close == std::string_view::npos) break;
        const CatalogPlaceholder& ph = phs[next++];
        // A digit chooses the argument directly, so "[2I] [1I]" with 7 and 9 gives "9 7".
        const std::size_t n = ph.argdigit ? static_cast<std::size_t>(ph.argdigit) : argno;
        if (n <= count) {
            out += format_arg(ph, args[n - 1]);
            // Numbering goes on from the argument just used, so a plain placeholder after "[2I]"
            // takes argument 3. A failed placeholder leaves the number unchanged.
            argno = n + 1;
        } else {
            out += invalid_arg(ph.code);
        }
        i = close;
    }
    return out;
}

void RaiseCatalogMessage(const Int& row, const Int& column, std::span<const CatalogArg> args) {
    const char* text = nullptr;  // the template unless the caller gives the text
    // Owns the caller's text with an ending null. It is declared out here because text points into
    // it until the message has been shown.
    std::string given;
    if (column == 0 && !args.empty()) {
        if (args[0].kind() == CatalogArg::Kind::Text) {
            // Stops at the first null character; without one the whole text is taken.
            given = std::string(args[0].text().substr(0, args[0].text().find('\0')));
            text = given.c_str();
        }
        // The first argument is dropped even if it is not text, so the rest line up with the
        // placeholders. In that case text stays null, column 0 has no template and nothing is
        // shown.
        args = args.subspan(1);
    }
    // Messages outside row 2, and columns up to 9 of row 2 apart from 0, return normally to the
    // caller.
    if (row != 2 || (column != 0 && column <= 9)) {
        ShowCatalogMessage(row, column, text, args);
        return;
    }
    // A fatal data error: the reading-error header, the advice on invalid data
    // lines around columns 30 to 39, then back to the process entry.
    const bool invalid_line = column >= 30 && column <= 39;
    // For column 32 the order is 2/1, 2/2, 2/32, 2/3 and then the throw of 2032. When the front
    // end is connected none of these is forwarded, but the throw still happens.
    ShowCatalogMessage(2, 1, nullptr, {});
    if (invalid_line) ShowCatalogMessage(2, 2, nullptr, {});
    ShowCatalogMessage(row, column, text, args);
    if (invalid_line) ShowCatalogMessage(2, 3, nullptr, {});
    // Flushed before the throw, so the explanation is out however the process ends.
    std::fflush(stdout);
    throw FatalCatalogError{2000 + column};
}

}  // namespace kesta
