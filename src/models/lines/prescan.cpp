// The line pre-scan of a first data-start run: counts the lines, modes, travelling
// wave slots and transformation terms of each line section, so that the line keys
// of DIMENSIONS: can be raised before anything is allocated, and counts the modes
// shorter than one time step for the set-up's report.
#include <algorithm>
#include <cmath>
#include <vector>

#include "input/input.hpp"
#include "models/lines/bergeron.hpp"
#include "models/lines/entries.hpp"
#include "models/lines/fredep.hpp"
#include "models/lines/frephase.hpp"
#include "models/lines/lines.hpp"
#include "models/lines/mfdtd.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"
#include "run/storage_model.hpp"

namespace kesta {

using namespace lines;

namespace {

// Raises a key to a count; a DIMENSIONS: value above it stands.
void raise(int k, Int count) { NDUSE(k) = std::max(NDUSE(k), count); }

void long_travel_warning() {
    compwarn_lines(0, 0, {"Very large travel time observed in " + std::string(DATAFNAME.trimmed())});
}

// The buffer of b steps of a mode or a delay group: the warning of a very large
// one, the short-mode count; returns its length.
Int count_buffer(Real b, const LineOptions& opt) {
    if (b > 1000000.0) {
        compwarn_lines(0, 0,
                       {"Very large travelling wave buffer requested by " + std::string(DATAFNAME.trimmed()),
                        ". This can lead to memory allocation problems and can be ",
                        "mitigated by increasing the time step"});
    }
    if (b < 1.0) {
        ++NSHORTLN;
        if (b < 0.8) SHORTFLG = true;
    }
    return mode_delay(b, opt).n;
}

// The buffer of one modal mode: its length in NTRAVWAVES, and the short-mode count.
void count_mode(Real t_ms, const LineOptions& opt) {
    if (t_ms >= 1000.0) long_travel_warning();
    const Int n = count_buffer(travel_steps(t_ms), opt);
    NTRAVWAVES = static_cast<Int>(std::min<std::int64_t>(std::int64_t{NTRAVWAVES} + n, INT32_MAX));
}

// The pre-scan's own totals of the phase-domain packed arrays over the sections of
// a case (the pre-scan runs in the first run only).
struct PhaseTotals {
    std::int64_t ycserc = 0, xhk = 0, hserc = 0, prop = 0, travwaves = 0;
};
PhaseTotals g_phase;
const bool restorable = on_restore_start([] { g_phase = {}; });

Int clamp(std::int64_t v) { return static_cast<Int>(std::min<std::int64_t>(v, INT32_MAX)); }

// Counts a FRE-PHASE data block as the set-up reads it.
class CountSink {
public:
    explicit CountSink(EntryReader& rd) : rd_(rd) {}
    Int conductors(Int n) {
        nonnegative(n);
        nc_ = n;
        raise(ND_MAXMODES_PH, n);
        NDUSE(ND_NUMMODES_PH) = clamp(std::int64_t{NDUSE(ND_NUMMODES_PH)} + n);
        return n;
    }
    Int yc_poles(Int, Int n) {
        nonnegative(n);
        raise(ND_MAXPOLES_PH, n);
        g_phase.ycserc += std::int64_t{nc_} * n;
        return n;
    }
    void yc_pole(Int, Int, Complex) {}
    void yc_residue(Int, Int, Int, Complex) {}
    void d(Int, Int, Real) {}
    // The groups' delays and pole counts are kept as the file gives them: the count
    // read first sizes nothing, so that a count beyond the file's records ends at
    // its end.
    Int groups(Int ng) {
        nonnegative(ng);
        raise(ND_MAXMODES_PH, ng);  // the group arrays are as long as the conductor ones
        tau_.clear();
        poles_.clear();
        return ng;
    }
    void delay(Int, Real tau) {
        if (tau >= 1.0) long_travel_warning();
        tau_.push_back(tau);
    }
    Int h_poles(Int, Int n) {
        nonnegative(n);
        raise(ND_MAXPOLES_PH, n);
        g_phase.xhk += std::int64_t{nc_} * n;
        poles_.push_back(n);
        return n;
    }
    void h_pole(Int, Int, Complex) {}
    Int h_pole_count(Int g) const { return poles_[static_cast<std::size_t>(g - 1)]; }
    void h_element(Int, Int, Int) {}
    void h_residue(Int, Int, Complex) { ++g_phase.hserc; }
    // The rings: one slot more than the longest group delay, per conductor.
    void buffers(const LineOptions& opt) {
        Int longest = 0;
        for (Real tau : tau_) {
            longest = std::max(longest, count_buffer(group_steps(tau), opt));
            g_phase.prop += std::int64_t{nc_} * nc_;
        }
        g_phase.travwaves += (std::int64_t{longest} + 1) * nc_;
    }

private:
    void nonnegative(Int n) const {
        if (n < 0) rd_.bad_record();
    }
    EntryReader& rd_;
    Int nc_ = 0;
    std::vector<Real> tau_;
    std::vector<Int> poles_;
};

void count_frephase(EntryReader& rd) {
    ++NTLPHASE;
    const LineOptions opt = read_options(rd);
    CountSink sink(rd);
    read_frephase_block(rd, sink);
    sink.buffers(opt);
}

void count_bergeron(EntryReader& rd, Int& n, bool header) {
    ++NTLMODAL;
    const BergeronHead h = read_bergeron_head(rd);
    if (!header) n = h.n;
    const LineOptions opt = read_options(rd);
    for (Int m = 1; m <= n; ++m) {
        ++NTLMODES;
        const BergeronMode md = read_bergeron_mode(rd, n, nullptr);
        count_mode(md.t, opt);
        NTRANSFORMS += n;
    }
}

// A FRE-DEP line: its modes, their buffers and the poles of their fits (read as
// the set-up reads them, so that a record out of place is a data error here too).
void count_fredep(EntryReader& rd, Int& n, bool header) {
    ++NTLMODAL;
    rd.backspace();
    std::string keyword;
    Int nn = 0, unused = 0, ss1 = 0, ss2 = 0;
    rd.list([&](ListRead& in) { in >> keyword >> nn >> unused >> ss1 >> ss2; });
    if (!header) {
        n = nn;
        const Real none = 0.0;
        const Int modal = NTLMODAL, zero = 0;
        if (ss1 < 0) OUTMSG(32, modal, zero, zero, none, none, CURLINE.view());
        if (ss2 < 0) OUTMSG(33, modal, zero, zero, none, none, CURLINE.view());
    }
    const LineOptions opt = read_options(rd);
    for (Int m = 1; m <= n; ++m) {
        ++NTLMODES;
        Int node1 = 0, node2 = 0;
        Real t = 0.0;
        rd.next();
        rd.list([&](ListRead& in) { in >> node1 >> node2 >> t; });
        count_mode(t, opt);
        // The surge impedance, the propagation function, then n transformation terms
        // (counted wide: n may be the largest count there is).
        for (std::int64_t f = 0; f < std::int64_t{n} + 2; ++f) {
            const FitHead h = read_fit_head(rd, header);
            raise(ND_MAXPOLES, h.np);
            skip_fit_values(rd, header, h);
            if (f == 0) NSURGEPOLES += h.np;
            if (f == 1) NATTPOLES += h.np;
        }
        NTRANSFORMS += n;
    }
}

// One entry; n: its conductor count.
void count_entry(Int& n) {
    EntryReader rd("TLine Name:");
    const std::string rec1 = rd.text();
    const bool header = header_marker(rec1);
    std::string keyword = rec1;
    bool opened = false;
    const Text72 page_file = DATAFNAME;
    Int kob = kOrdinary;
    if (header) {
        rd.next();
        rd.list([&](ListRead& in) { in >> n >> kob; });
        check_kob_kind(rd, kob);
        rd.text();
        if (kob == kOrdinary) rd.text();
        if (kob == kServer) ++NKOBSERV;
        if (kob == kClient) ++NKOBCLNT;
        rd.text();
        const std::string rec6 = rd.text();
        std::string name;
        if (name_field(rec6, "TLINE-OUTPUT-DATA", name)) {
            rd.show(name);
            rd.set_named();
            if (kob != kClient) {
                DATAFNAME = Text72(name);
                OPENFILE1(1);
                opened = true;
                keyword = rd.text();
            }
        } else {
            keyword = rec6;
        }
        if (n < 0) {
            rd.name_line("Line Name:");
            const Real none = 0.0;
            const Int nd5 = ND(ND_MAXMODES), modal = NTLMODAL, zero = 0;
            OUTMSG(31, nd5, modal, zero, none, none, CURLINE.view());
        }
        if (kob == kClient) return;
    }
    const ModelKind kind = keyword_model(keyword);
    if (kind == kFreDep) {
        count_fredep(rd, n, header);
    } else if (kind == kFrePhase) {
        count_frephase(rd);
    } else if (kind == kMfdtd) {
        count_mfdtd(rd, keyword);
    } else {
        count_bergeron(rd, n, header);
    }
    if (opened) {
        CLOSEFILE();
        DATAFNAME = page_file;  // later reports name the page file again
    }
}

}  // namespace

void DSLINTDIM() {
    RDCMNT();
    if (!in_line_section()) return;
    if (NTLMODAL + NTLPHASE == 0) {
        NSHORTLN = 0;
        SHORTFLG = false;
    }
    for (;;) {
        Int n = 0;
        count_entry(n);
        raise(ND_MAXMODES, n);
        RDCMNT();
        if (!in_line_section()) break;
    }
    // The caller looks at the header that ended the section, as RDCMNT left it.
    raise(ND_TLINES, NTLMODAL);
    raise(ND_TRAVWAVES, NTRAVWAVES);
    raise(ND_TRANSFORMS, NTRANSFORMS);
    raise(ND_TRANSPOLES, NTRANSPOLES);
    raise(ND_ATTPOLES, NATTPOLES);
    raise(ND_SURGEPOLES, NSURGEPOLES);
    raise(ND_NUMMODES, NTLMODES);
    raise(ND_TLINES_PH, NTLPHASE);
    raise(ND_YCSERC_PH, clamp(g_phase.ycserc));
    raise(ND_XHK_PH, clamp(g_phase.xhk));
    raise(ND_HSERC_PH, clamp(g_phase.hserc));
    raise(ND_PROP_PH, clamp(g_phase.prop));
    raise(ND_TRAVWAVES_PH, clamp(g_phase.travwaves));
    raise(ND_TLINES_MFDTD, NTLMFDTD);
    raise(ND_TLINES_TOTAL, NTLMODAL + NTLPHASE + NTLMFDTD + NKOBCLNT);
    raise(ND_KOB_SERVERS, NKOBSERV);
    raise(ND_KOB_CLIENTS, NKOBCLNT);
}

}  // namespace kesta
