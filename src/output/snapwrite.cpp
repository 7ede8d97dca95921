// The snapshot writer. Every real carries 17 significant digits, which is what an
// 8-byte real needs to read back unchanged, so a run continued from a snapshot
// goes on exactly as the run that wrote it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "input/dimensions.hpp"
#include "input/units.hpp"
#include "output/snapfields.hpp"
#include "output/snaplayout.hpp"
#include "output/snapshot.hpp"
#include "run/messages.hpp"
#include "run/upcalls.hpp"

namespace kesta {

namespace {

using snap::Run;

// Writes the layout's lines to one stream; the line buffer is kept between lines.
class Writer {
public:
    static constexpr bool writing = true;
    explicit Writer(std::FILE* out) : out_(out) { line_.reserve(600); }

    // Values written as one array, in the form F (see snapfields.hpp).
    template <class T, class F = snap::FormOf<T>>
    class Group {
    public:
        // The group holds the writer by reference and builds its text in the writer's own line
        // buffer. Finish one group with done() before calling any other writing method, because
        // those clear or overwrite the same buffer.
        explicit Group(Writer& w) : w_(w) {}
        void operator()(const T& v) {
            // A full line goes out only when a further value arrives, so an array that exactly
            // fills its last line leaves no empty line behind. With four values to a line, eight
            // values give one flush here, at the fifth, and one in done().
            if (in_line_ == F::per_line) flush();
            F::put(w_.line_, v, in_line_ == 0);
            ++in_line_;
            ++total_;
        }
        void operator()(Run<T> r) {
            for (std::int64_t k = 0; k < r.n; ++k) (*this)(r[k]);
        }
        void done() {
            // An array with no values still produces one empty line, so the number of records does
            // not drop to zero for an empty array.
            if (in_line_ > 0 || total_ == 0) flush();
        }

    private:
        void flush() {
            w_.emit();
            w_.line_.clear();
            in_line_ = 0;
        }
        Writer& w_;
        int in_line_ = 0;
        std::int64_t total_ = 0;
    };

    template <class T>
    Group<T> group() {
        line_.clear();
        return Group<T>(*this);
    }
    template <class T>
    void array(Run<T> r) {
        form<snap::FormOf<T>>(r);
    }
    void exps(Run<Real> r) { form<snap::ExpForm>(r); }
    void free_logicals(Run<Logical> r) { form<snap::FreeLogicalForm>(r); }
    // One complex value to a line, real part first. Unlike the arrays that go through form(), an
    // empty run writes no line at all.
    void exp_pairs(Run<Complex> r) {
        for (std::int64_t k = 0; k < r.n; ++k) {
            line_.clear();
            snap::put_exp(line_, r[k].real());
            snap::put_exp(line_, r[k].imag());
            emit();
        }
    }
    void names(Run<Text200> r) {
        for (std::int64_t k = 0; k < r.n; ++k) {
            line_.assign(1, ' ');
            line_.append(r[k].view());
            emit();
        }
    }
    // Channel descriptions stand from column 1, without their trailing blanks.
    void channel_names(Run<Text200> r) {
        for (std::int64_t k = 0; k < r.n; ++k) {
            line_.assign(r[k].trimmed());
            emit();
        }
    }
    // One row of digits per node, 255 digits to a line.
    void digit_rows(const SpView& sp, Int n) {
        for (Int k = 1; k <= n; ++k) {
            line_.clear();
            for (Int i = 1; i <= n; ++i) {
                // The test stands before the push, so a row of exactly 255 digits stays on one
                // line. With n = 300 each row takes two lines, of 255 and 45 digits, and the next
                // node starts on a fresh line.
                if (line_.size() == snap::kDigitsPerLine) emit(), line_.clear();
                line_.push_back(sp.test(k, i) ? '1' : '0');
            }
            emit();
        }
    }
    // The front end's start values: written when it sent any.
    void dx_array() { snap::family(*this, "!DX_ARRAY:", DX_ARRAY, NDUSE(18)); }

    void blank() {
        line_.clear();
        emit();
    }
    // Each text becomes a line of its own behind one leading blank. The unnamed flag has no effect
    // when writing.
    void label(std::initializer_list<std::string_view> texts, bool = false) {
        for (std::string_view t : texts) {
            line_.assign(1, ' ');
            line_.append(t);
            emit();
        }
    }
    void count(const Int& v, std::string_view text) {
        line_.assign(1, ' ');
        put_I(line_, v, 12);
        line_.append(text);
        emit();
    }
    void flag(const Logical& v, std::string_view text) {
        line_.assign(v ? "  T" : "  F");
        line_.append(text);
        emit();
    }
    void text(std::string_view t) {
        line_.assign(t);
        emit();
    }
    // The checks do nothing when writing; they are here so that code handed a Writer can call
    // them.
    void check(Int, Int, Int, const char*) {}
    template <class T>
    void check_values(Run<T>, Int, Int, const char*) {}

private:
    template <class F, class T>
    void form(Run<T> r) {
        line_.clear();
        Group<T, F> g(*this);
        g(r);
        g.done();
    }
    void emit() { write_record(line_, out_); }

    std::FILE* out_;
    std::string line_;
};

std::FILE* stream_of(const Int& unit, const char* routine) {
    std::FILE* out = unit_stream(unit);
    if (!out) {
        const std::int64_t u = unit, none = 0;
        program_fault("unit not open for writing", routine, &u, 1, &none, 1);
    }
    return out;
}

// Everything written so far must have reached the file; else the section's message
// and the stop.
void written(std::FILE* out, const char* routine, const char* message) {
    // The flush comes first because a buffered write can fail as late as this, on a full disk for
    // example. ferror then also catches a failure from an earlier write, since the stream's error
    // mark stays set.
    if (std::fflush(out) == 0 && !std::ferror(out)) return;
    COMPMSG(0, 0, 2, 1, message);
    ABORTRUN(Text12(routine), 0);
}

constexpr const char* kSnapFailed = "Error occurred while writing snap file";

// The snapshot under construction: written under a temporary name beside its own
// and renamed only when complete, so a failure leaves the previous snapshot whole.
class SnapFile {
public:
    // temp_ is built from target_, so target_ must stay declared ahead of it. The name is passed
    // to OPENFILE1 through DATAFNAME, and the unit is taken from CURUNIT straight afterwards,
    // before anything else can change it.
    explicit SnapFile(std::string target) : target_(std::move(target)), temp_(target_ + ".tmp") {
        DATAFNAME = temp_;
        OPENFILE1(3);
        unit_ = CURUNIT;
    }
    SnapFile(const SnapFile&) = delete;
    SnapFile& operator=(const SnapFile&) = delete;
    ~SnapFile() {
        if (committed_) return;
        // CLOSEFILE takes no unit, so it is called only while CURUNIT is still this file's;
        // otherwise another file could be closed instead.
        if (open_ && CURUNIT == unit_) CLOSEFILE();
        std::remove(temp_.c_str());
    }
    Int unit() const { return unit_; }
    const std::string& target() const { return target_; }
    void commit() {
        // Cleared before the close is tried, so that the destructor does not close the file a
        // second time if a later step fails. committed_ is set only after the rename, so until
        // then the destructor still removes the temporary file.
        open_ = false;
        if (!close_written_file()) fail();
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail();
        committed_ = true;
    }

private:
    [[noreturn]] void fail() {
        COMPMSG(0, 0, 2, 1, kSnapFailed);
        ABORTRUN(Text12("WRITESNP"), 0);
    }
    std::string target_, temp_;
    Int unit_ = 0;
    bool open_ = true;
    bool committed_ = false;
};

// Only fills the record, replacing what it held; the caller writes it out.
void yes_no(FreeRecord& r, std::string_view key, bool v) {
    r.clear();
    r << key << "'" << (v ? "YES" : "NO") << "'";
}

}  // namespace

void WRITELINE(const Int& unit) {
    std::FILE* out = stream_of(unit, "WRITELINE");
    write_record("!" + std::string(55, '='), out);
    if (std::fflush(out) == 0 && !std::ferror(out)) return;
    (FreeRecord() << "Error occurred while writing to UNIT=" << unit).write();
    ABORTRUN(Text12("WRITELINE"), 0);
}

void WRITEPARM(const Int& unit) {
    std::FILE* out = stream_of(unit, "WRITEPARM");
    auto real_line = [out](std::string_view label, Real v) {
        std::string line(label);
        snap::put_real(line, v);
        write_record(line, out);
    };
    FreeRecord r;
    write_record("", out);
    (r << "PARAMETERS:").write(out);
    r.clear();
    (r << " TITLE          = " << "'" << TITLE.view().substr(0, 50) << "'").write(out);
    real_line(" VERSION        = ", VERSION);
    real_line(" TIME_STEP      = ", DELT);
    real_line(" PRINT_STEP     = ", PRINT);
    real_line(" SNAP_TIME      = ", TIME);
    // While RTSNAP is set the step number written is one below NSTEP: 119 when NSTEP is 120.
    // WRITESNP turns away such a snapshot when NSTEP is below 1, so the number in its files does
    // not become negative this way.
    write_record(" " + std::string(" SNAP_IIISNP    = ") + fmt_I(RTSNAP ? NSTEP - 1 : NSTEP, 12), out);
    real_line(" SCREEN_PMAX    = ", SCREEN_PMAX);
    real_line(" SCREEN_PMIN    = ", SCREEN_PMIN);
    if (NSUBSYS >= 1) {
        real_line(" CHATTER_LEVEL  = ", CHATTER_LEVEL(1));
        // The stored value is the reciprocal of the one written: 2000 is written as 0.0005. A
        // stored value of 1e-10 or less, zero included, is written as 1e-05, which also avoids a
        // division by zero.
        real_line(" SHORT_CIRCUIT  = ", SHORT_CIRCUIT(1) > 1e-10 ? 1.0 / SHORT_CIRCUIT(1) : 1e-05);
        r.clear();
        (r << " SOLUTION       = " << "'TRAPEZOIDAL'").write(out);
        for (auto [key, flag] : {std::pair{" DETECT_CHATTER = ", &DETECT_CHATTER}, {" REMOVE_CHATTER = ", &REMOVE_CHATTER},
                                 {" INTERPOLATE    = ", &INTERPOLATE}, {" EXTRAPOLATE    = ", &EXTRAPOLATE}}) {
            yes_no(r, key, (*flag)(1));
            r.write(out);
        }
    }
    yes_no(r, " USE_SUBSYSDIM   = ", USE_SUBSYSDIM);
    r.write(out);
    r.clear();
    (r << "END:").write(out);
    write_record("", out);
    written(out, "WRITEPARM", "Error occurred while writing parameters to file");
}

void WRITESSYSDIM() {
    std::FILE* out = stream_of(CURUNIT, "WRITESSYSDIM");
    Writer w(out);
    w.blank();
    w.label({"SUBSYSDIM:"});
    auto g = w.group<Int>();
    // The count and the entries form one array, so the first entry follows the count on the same
    // line. With ND(2) = 0 the line holds just the 0.
    g(ND(2));
    g(snap::first_n(SSDIM, ND(2)));
    g.done();
    w.blank();
    written(out, "WRITESSYSDIM", "Error occurred while writing subsystem parameters to file");
}

void WRITESTORS() {
    std::FILE* out = stream_of(CURUNIT, "WRITESTORS");
    Writer w(out);
    snap::storage_arrays(w);
    written(out, "WRITESTORS", "Error occurred while writing STORs to file");
}

void WRITEMAP() {
    std::FILE* out = stream_of(CURUNIT, "WRITEMAP");
    Writer w(out);
    // A push button holds its pressed value for one step, and the next step
    // releases it; a run started from this file has no press to release, so the
    // file holds the released values (last press first, as the release goes).
    const Int pressed = std::min<Int>(NBUTTON, static_cast<Int>(BUTTONIX.size()));
    std::array<Real, MAXBUTTON> held;
    // The order matters when two presses share a CX slot. Say the slot held 0, press 1 saved 0 and
    // set 1, and press 2 saved 1: going from 2 down to 1 ends with 0, whereas going upward would
    // leave 1 in the file.
    for (Int k = pressed; k >= 1; --k) {
        held[static_cast<std::size_t>(k - 1)] = CX(BUTTONIX(k));
        CX(BUTTONIX(k)) = BUTTONSAV(k);
    }
    snap::node_map(w);
    // Runs in the opposite order to the loop above, so a slot shared by several presses ends with
    // the value it had on entry. It comes before the stream check, so the run has its pressed
    // values back even when writing failed.
    for (Int k = 1; k <= pressed; ++k) CX(BUTTONIX(k)) = held[static_cast<std::size_t>(k - 1)];
    written(out, "WRITEMAP", "Error occurred while writing Node Map to file");
}

void WRITESNP() {
    COMPINST = 0;
    COMPMOD = 0;
    // Returns before snap_write_name is called, so a refused snapshot uses up no file number and
    // creates no temporary file.
    if (RTSNAP && NSTEP < 1) {
        COMPWARN(0, 0, 1, "Snapshot not written: no time step has been completed yet");
        return;
    }
    // Opening the file also leaves CURUNIT on it. The section writers without a unit argument
    // write to CURUNIT, so it must not change before the last of them is done.
    SnapFile file(snap_write_name());
    const Int unit = file.unit();
    std::FILE* out = stream_of(unit, "WRITESNP");
    Writer w(out);

    w.text("! KESTA SNAP-SHOT - Version, Time, Delt");
    std::string line;
    for (Real v : {VERSION, TIME, DELT}) {
        if (!line.empty()) line.push_back(' ');
        snap::put_real(line, v);
    }
    w.text(line);
    w.text("! " + std::string(TITLE.view().substr(0, 60)));
    WRITELINE(unit);
    WRITEDIM(unit);
    written(out, "WRITESNP", kSnapFailed);
    WRITEPARM(unit);
    WRITESSYSDIM();
    WRITESTORS();
    WRITEMAP();
    w.label({"MAP_UPDATE:", MAPFNAME.view()});
    written(out, "WRITESNP", kSnapFailed);
    if (NSUBSYS > 0) snap::network(w);
    WRITELINE(unit);
    w.label({"! End of Snap-shot"});
    written(out, "WRITESNP", kSnapFailed);
    // Everything after this line counts on a complete file under its final name. A failure inside
    // commit stops the run, so TSNAP does not move on and no success line is printed.
    file.commit();

    // A snapshot taken while RTSNAP is set leaves the timed schedule alone. For a timed one with
    // TSNAP = 0.5 and SNAPINTV = 0.25, the next is due at 0.75.
    if (!RTSNAP) TSNAP += SNAPINTV;
    (FreeRecord() << "Snapshot: Time: " << fmt_G(TIME, 15, 8) << "  File: " << Text34(file.target()).view()).write();
}

// Must run before a lower layer calls either service through UPCALLS.
void install_snapshots() {
    UPCALLS.WRITEPARM = WRITEPARM;
    UPCALLS.WRITESNP = WRITESNP;
}

}  // namespace kesta
