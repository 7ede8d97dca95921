// The line set-up of one TLINES: or GLOBAL_TLINES: section: each entry becomes a
// row of TLINETAB and a line of its family, is stamped into the conductance
// matrices of its end subsystems, and the section's items get their start states.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <utility>

#include "input/input.hpp"
#include "models/lines/bergeron.hpp"
#include "models/lines/entries.hpp"
#include "models/lines/fredep.hpp"
#include "models/lines/frephase.hpp"
#include "models/lines/lines.hpp"
#include "models/lines/mfdtd.hpp"
#include "models/lines/setup.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

using namespace lines;

namespace {

Counts load_counts() {
    return Counts{NTLMODAL,   NTLPHASE,  NTLMFDTD,    NTLMODES,    NTRAVWAVES, NTRANSFORMS,
                  NTRANSPOLES, NATTPOLES, NSURGEPOLES, NTLPCOND,   NTLFCOND};
}

// Ends the section: the items this call added get their start states, and the
// counts are published.
void close_out(const Counts& c) {
    NTLMFDTD = c.mfdtd;
    NTLMODAL = c.modal;
    NTLPHASE = c.phase;
    for (Int j = NTLMODES + 1; j <= c.modes; ++j) {
        TLVPH1(j) = TLVPH2(j) = TLLAG1(j) = TLLAG2(j) = TLIHIS1(j) = TLIHIS2(j) = 0.0;
        TLBUFPTR(j) = 1;
    }
    for (Int k = NATTPOLES + 1; k <= c.attpoles; ++k) TLATTS1(k) = TLATTS2(k) = Complex(0.0);
    for (Int k = NSURGEPOLES + 1; k <= c.surgepoles; ++k) TLZCS1(k) = TLZCS2(k) = Complex(0.0);
    for (Int k = NTRAVWAVES + 1; k <= c.travwaves; ++k) TLWAVE1(k) = TLWAVE2(k) = TLVHIS1(k) = TLVHIS2(k) = 0.0;
    NTRAVWAVES = c.travwaves;
    NTRANSFORMS = c.transforms;
    NATTPOLES = c.attpoles;
    NTRANSPOLES = c.transpoles;
    NSURGEPOLES = c.surgepoles;
    NTLMODES = c.modes;
    NTLPCOND = c.pcond;
    NTLFCOND = c.fcond;
}

// A port number asked on the console of a stand-alone run, in every run; only
// run 1's answer is kept (it names the connection for the process). An answer
// that is no number leaves 0, which the coupling refuses before any socket.
void ask_port(const char* prompt, const Text200& name, Int& port) {
    (FreeRecord() << prompt << name.trimmed()).write();
    std::fflush(stdout);
    std::string line;
    Int answer = 0;
    if (std::getline(std::cin, line)) {
        ListRead rd(line);
        rd >> answer;
        if (!rd.ok()) answer = 0;
    }
    if (FIRSTRUN) port = answer;
}

// One entry of the section.
class Entry {
public:
    Entry(Int pagebase, Int pagessbase, Int pagecscs, Int pagecscr, Counts& c)
        : rd_("Line/Cable Name: "), pagebase_(pagebase), pagessbase_(pagessbase), cscs_(pagecscs), cscr_(pagecscr),
          c_(c) {}

    void read() {
        const std::string rec1 = rd_.text();
        header_ = header_marker(rec1);
        if (header_) {
            read_head();
            if (h_.kob == kClient) return client_end();
        } else {
            h_.keyword = rec1;
        }
        rd_.show("'" + h_.line_name() + "'");
        dispatch();
    }

private:
    // Records 2 to 6, the checks of the ends and their nodes (header form).
    void read_head() {
        const Int nmax = TLENODE1.extent(1);
        Text72 copy2, copy3, copy4;
        rd_.next();
        rd_.list([&](ListRead& in) { in >> h_.n >> h_.kob; });
        copy2 = CURLINE;
        check_kob_kind(rd_, h_.kob);
        auto read_end = [&](Int& ss, FArray<Int, 1>& nodes, Int* sig) {
            rd_.next();
            rd_.list([&](ListRead& in) {
                in >> ss;
                Int unused = 0;
                for (Int k = 1; k <= h_.n; ++k) in >> (k <= nmax ? nodes(k) : unused);
                for (int k = 0; k < 4; ++k) in >> sig[k];
            });
        };
        read_end(h_.ss1, TLENODE1, h_.sig1);
        copy3 = copy4 = CURLINE;
        const Int nn = std::min(h_.n, nmax);
        if (h_.kob == kServer) ++KOBSREAD;
        if (h_.kob == kClient) ++KOBCREAD;
        if (h_.kob == kOrdinary) {
            read_end(h_.ss2, TLENODE2, h_.sig2);
            copy4 = CURLINE;
        } else {
            h_.ss2 = h_.ss1;
            for (Int k = 1; k <= nn; ++k) TLENODE2(k) = TLENODE1(k);
        }
        name_field(rd_.text(), "TLINE-INPUT-DATA", h_.infile);
        const std::string rec6 = rd_.text();
        h_.has_output = name_field(rec6, "TLINE-OUTPUT-DATA", h_.outfile);
        if (h_.has_output && h_.kob != kClient) {
            page_file_ = DATAFNAME;
            DATAFNAME = Text72(h_.outfile);
            OPENFILE1(1);
            opened_ = true;
            h_.keyword = rd_.text();
        } else if (!h_.has_output) {
            h_.keyword = rec6;
        }
        rd_.show("'" + h_.line_name() + "'");

        auto report = [&](const Text72& copy, Int msg, Int i1, Int i2) {
            CURLINE = copy;
            rd_.name_line();
            line_msg(msg, i1, i2);
        };
        if (h_.n < 0 || h_.n > ND(ND_MAXMODES)) report(copy2, 31, ND(ND_MAXMODES), c_.modal);
        CURLINE = copy3;
        DSLINTSSN(pagessbase_, h_.ss1, h_.ss2);
        // Subsystem 0 would reach the network as an index below its arrays.
        if (h_.ss1 < 1 || h_.ss1 > ND(ND_SUBSYS)) report(copy3, 32, c_.modal, 0);
        if (h_.kob == kClient) {
            fits(rd_, "KOB-CLIENTS", KOBCREAD, ND(ND_KOB_CLIENTS));
            KOBCSS(KOBCREAD) = h_.ss1;
        }
        if (h_.ss2 < 1 || h_.ss2 > ND(ND_SUBSYS)) report(copy4, 33, c_.modal, 0);
        for (Int k = 1; k <= h_.n; ++k) {
            Int node1 = TLENODE1(k), node2 = TLENODE2(k);
            map_end_nodes(rd_, true, pagebase_, h_.ss1, h_.ss2, c_.modal + 1, node1, node2);
            if (h_.kob == kClient) KOBCNODE(k, KOBCREAD) = node1;
            TLENODE1(k) = node1;
            TLENODE2(k) = node2;
        }
        rd_.set_named();
    }

    // The next row of TLINETAB with its control-signal ranges.
    Int new_row(Int model) {
        const Int r = ++TLINECNT;
        fits(rd_, "TLINES-TOTAL", r, ND(ND_TLINES_TOTAL));
        TLINETAB(r, kModel) = model;
        TLINETAB(r, kKob) = h_.kob;
        TLINETAB(r, kCount) = header_ ? h_.n : 0;
        const Int* sig[2] = {h_.sig1, h_.sig2};
        for (int end = 0; end < 2; ++end) {
            const Int col = end == 0 ? kSend1 : kSend2;
            // Wide: the page's offset may carry a start beyond every dimension.
            const std::int64_t send = std::int64_t{sig[end][0]} + cscs_, recv = std::int64_t{sig[end][2]} + cscr_;
            for (auto [start, count, key, nd] : {std::tuple{send, sig[end][1], "CSCS", ND(ND_CSCS)},
                                                 std::tuple{recv, sig[end][3], "CSCR", ND(ND_CSCR)}}) {
                if (start < 1 || count < 0) rd_.bad_record();
                fits(rd_, key, std::int64_t{start} + count - 1, nd);
            }
            TLINETAB(r, col) = static_cast<Int>(send);
            TLINETAB(r, col + 1) = sig[end][1];
            TLINETAB(r, col + 2) = static_cast<Int>(recv);
            TLINETAB(r, col + 3) = sig[end][3];
        }
        // Each step copies an ordinary line's received counts from the other end's
        // send slots.
        if (h_.kob == kOrdinary) {
            fits(rd_, "CSCS", std::int64_t{TLINETAB(r, kSend2)} + TLINETAB(r, kRecv1 + 1) - 1, ND(ND_CSCS));
            fits(rd_, "CSCS", std::int64_t{TLINETAB(r, kSend1)} + TLINETAB(r, kRecv2 + 1) - 1, ND(ND_CSCS));
        }
        TLINENAME(r) = Text200(h_.line_name());
        return r;
    }

    // The next entry of a line family (count, at most nd entries) and its row of
    // TLINETAB, which names the entry and its first conductor or mode.
    std::pair<Int, Int> family_row(Int& count, Int nd, Int model, Int offset) {
        const Int e = ++count;
        if (e > nd) {
            if (header_) rd_.name_line("Line Name: ");
            line_msg(30, nd);
        }
        const Int r = new_row(model);
        TLINETAB(r, kIndex) = e;
        TLINETAB(r, kOffset) = offset;
        return {e, r};
    }

    // A KOB client end: its row only; the model lives in the other case.
    void client_end() {
        new_row(kClientRow);
        const Int r = TLINECNT;
        if (!FECONNECT) {
            fits(rd_, "KOB-CLIENTS", std::int64_t{NKOBSERV} + KOBCREAD, static_cast<Int>(KOBHOST.extent(1)));
            KOBHOST(NKOBSERV + KOBCREAD) = "localhost";
            ask_port("Enter port number for KOB client ", TLINENAME(r), KOBCPORT(KOBCREAD));
        }
    }

    void dispatch() {
        const ModelKind kind = keyword_model(h_.keyword);
        if (kind == kFrePhase) return phase_line();
        if (kind == kMfdtd) return mfdtd_entry();
        const auto [m, r] = family_row(c_.modal, ND(ND_TLINES), kind, c_.modes);
        TLSS1(m) = h_.ss1;
        TLSS2(m) = h_.ss2;
        TLNCOND(m) = h_.n;
        TLINFLEN(m) = false;
        TLFREDEP(m) = kind == kFreDep ? 1 : 0;
        TLMNAME(m) = Text200(h_.infile);
        signals_and_port(r);
        const Int c0 = c_.modes, t0 = c_.transforms;
        if (header_) {
            fits(rd_, "NUMMODES", std::int64_t{c0} + h_.n, ND(ND_NUMMODES));
            for (Int k = 1; k <= h_.n; ++k) {
                TLNODE1(c0 + k) = TLENODE1(k);
                TLNODE2(c0 + k) = TLENODE2(k);
            }
        }
        EntryContext ctx;
        ctx.pagebase = pagebase_;
        ctx.pagessbase = pagessbase_;
        ctx.header = header_;
        ctx.b = m;
        if (kind == kFreDep) {
            fredep_setup(rd_, ctx, c_);
        } else {
            bergeron_setup(rd_, ctx, c_);
        }
        terminal_conductance(r, m, c0, t0);
    }

    // The control-signal check of an ordinary line, and a server end's port.
    void signals_and_port(Int r) {
        if (h_.kob == kOrdinary && (h_.sig1[1] != h_.sig2[3] || h_.sig1[3] != h_.sig2[1])) {
            const Int id = 0;
            COMPWARN(id, id, 1, std::string("Control Signal Transfer Dimension mismatch in line/cable ") +
                                    std::string(TLINENAME(r).trimmed()));
        }
        if (h_.kob == kServer && !FECONNECT) {
            fits(rd_, "KOB-SERVERS", KOBSREAD, ND(ND_KOB_SERVERS));
            KOBHOST(KOBSREAD) = "localhost";
            ask_port("Enter port number for KOB server ", TLINENAME(r), KOBSPORT(KOBSREAD));
        }
    }

    // A phase-domain line: its row, its family entries, its data block, and its
    // terminal conductance (TLPG of the step).
    void phase_line() {
        const Int c0 = c_.pcond, n = header_ ? h_.n : 0;
        const auto [l, r] = family_row(c_.phase, ND(ND_TLINES_PH), kFrePhase, c0);
        TLPSS1(l) = h_.ss1;
        TLPSS2(l) = h_.ss2;
        TLPNCOND(l) = n;
        TLPINFLEN(l) = false;
        TLPNAME(l) = Text200(h_.infile);
        signals_and_port(r);
        fits(rd_, "NUMMODES-PH", std::int64_t{c0} + n, ND(ND_NUMMODES_PH));
        for (Int k = 1; k <= n; ++k) {
            TLPNODE1(c0 + k) = TLENODE1(k);
            TLPNODE2(c0 + k) = TLENODE2(k);
        }
        EntryContext ctx;
        ctx.header = header_;
        ctx.b = l;
        frephase_setup(rd_, ctx, c_);
        stamp_line(r, n, TLPSS1(l), TLPSS2(l), TLPNODE1, TLPNODE2, c0);
        c_.pcond += n;
    }

    // An MFDTD line: its family entry, its block, and its terminal matrix, which
    // the block leaves in TLWGMAT.
    void mfdtd_entry() {
        const Int c0 = c_.fcond;
        const auto [f, r] = family_row(c_.mfdtd, ND(ND_TLINES_MFDTD), kMfdtd, c0);
        TLFSS1(f) = h_.ss1;
        TLFSS2(f) = h_.ss2;
        TLFNCOND(f) = h_.n;
        TLFINFLEN(f) = false;
        TLFNAME(f) = Text200(h_.infile);
        signals_and_port(r);
        if (header_) {
            fits(rd_, "NUMMODES-MFDTD", std::int64_t{c0} + h_.n, ND(ND_NUMMODES_MFDTD));
            for (Int k = 1; k <= h_.n; ++k) {
                TLFNODE1(c0 + k) = TLENODE1(k);
                TLFNODE2(c0 + k) = TLENODE2(k);
            }
        }
        mfdtd_setup(rd_, h_.keyword, f);
        c_.fcond += TLFNCOND(f);
        stamp_line(r, TLFNCOND(f), TLFSS1(f), TLFSS2(f), TLFNODE1, TLFNODE2, c0);
    }

    // The line's terminal conductance matrix M = T diag(g) T^T, stamped into the
    // conductance store of each end subsystem and kept in TLIFMAT.
    void terminal_conductance(Int r, Int b, Int c0, Int t0) {
        const Int n = TLNCOND(b);
        auto t = [&](Int row, Int col) { return TLTI(t0 + (row - 1) * n + col); };
        for (Int p = 1; p <= n; ++p)
            for (Int q = 1; q <= n; ++q) {
                TLWGMAT(p, q) = p == q ? TLGMODE(c0 + p) : 0.0;
                TLWPROD(p, q) = t(p, q) * TLGMODE(c0 + q);
            }
        for (Int p = 1; p <= n; ++p)
            for (Int q = 1; q <= n; ++q) {
                Real s = 0.0;
                for (Int a = 1; a <= n; ++a) s += TLWPROD(p, a) * t(q, a);
                TLWGMAT(p, q) = s;
            }
        stamp_line(r, n, TLSS1(b), TLSS2(b), TLNODE1, TLNODE2, c0);
    }

    // TLWGMAT into the ends' conductance stores (the far end of a server end lies
    // in the other case) and into TLIFMAT; the line-constants file is closed.
    void stamp_line(Int r, Int n, Int ss1, Int ss2, const FArray<Int, 1>& nodes1, const FArray<Int, 1>& nodes2,
                    Int c0) {
        if (header_ && opened_) {
            CLOSEFILE();
            DATAFNAME = page_file_;  // later reports name the page file again
        }
        stamp(ss1, nodes1, c0, n);
        if (h_.kob != kServer) stamp(ss2, nodes2, c0, n);
        for (Int i = 1; i <= n; ++i)
            for (Int j = 1; j <= n; ++j) TLIFMAT(i, j, r) = TLWGMAT(i, j);
    }

    void stamp(Int ss, const FArray<Int, 1>& nodes, Int c0, Int n) {
        if (n < 1) return;
        if (!GMSTORE_READY()) {
            (FreeRecord() << "Line " << std::string(rd_.shown()) << " in SS " << ss
                          << " needs the network matrices, but no SUBSYSDIM: section has created them")
                .write();
            ABORTRUN(Text12("DSLINT"), 1);
        }
        GmView gm;
        GETGM(ss, gm);
        for (Int k = 1; k <= n; ++k) {
            if (nodes(c0 + k) > gm.extent()) {
                (FreeRecord() << "Node " << nodes(c0 + k) << " of line " << std::string(rd_.shown())
                              << " is above the matrix size of SS " << ss << ":" << gm.extent())
                    .write();
                ABORTRUN(Text12("DSLINT"), 1);
            }
        }
        stamp_terminal(ss, &nodes(c0 + 1) - 1, n, [](Int j, Int k) { return TLWGMAT(j, k); });
    }

    EntryReader rd_;
    EntryHead h_;
    Text72 page_file_;
    bool header_ = false, opened_ = false;
    Int pagebase_, pagessbase_, cscs_, cscr_;
    Counts& c_;
};

}  // namespace

void DSLINTSSN(const Int& pagessbase, Int& ss1, Int& ss2) {
    if (!(SECTION == "TLINES:")) return;
    if (ss1 >= 1 && ss2 >= 1) {
        // The page's subsystem numbers index the SUBS: table; one beyond it names no subsystem.
        for (const Int ss : {ss1, ss2}) {
            const std::int64_t at = std::int64_t{pagessbase} + ss;
            if (at < 1 || at > PAGESUBS.extent(1)) {
                (FreeRecord() << "ERROR: DSLINT: Page subsystem number in TLine data beyond the SUBS: table:" << ss)
                    .write();
                ABORTRUN(Text12("DSLINTSSN"), 1);
            }
        }
        ss1 = PAGESUBS(pagessbase + ss1);
        ss2 = PAGESUBS(pagessbase + ss2);
        CHECKSSN(ss1);
        CHECKSSN(ss2);
        return;
    }
    if (ss1 == 0 || ss2 == 0) {
        (FreeRecord() << "ERROR: DSLINT: Zero subsystem number in TLine data").write();
        ABORTRUN(Text12("DSLINTSSN"), 1);
    }
    CHECKSSN(ss1);
    CHECKSSN(ss2);
}

void DSLINT(Int& pagebase, Int& pagessbase, Int& pagecscs, Int& pagecscr) {
    COMPINST = 0;
    COMPMOD = 0;
    // One call reads one section: a switch to the other kind ends it, so that the
    // map reader calls again with that section's page arguments.
    const Text72 section = SECTION;
    RDCMNT();
    if (!in_line_section() || !(SECTION == section)) return;
    CURLINE = Text72();
    Counts c = load_counts();
    for (;;) {
        Entry(pagebase, pagessbase, pagecscs, pagecscr, c).read();
        RDCMNT();
        if (!(SECTION == section)) break;
    }
    close_out(c);
}

}  // namespace kesta
