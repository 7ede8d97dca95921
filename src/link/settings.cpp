// Start-up settings from the front end.
#include "link/settings.hpp"

#include <cstdio>
#include <new>
#include <string>

#include "link/link.hpp"
#include "run/catalogue.hpp"
#include "run/inputpos.hpp"
#include "run/records.hpp"
#include "run/stops.hpp"
#include "run/storage_model.hpp"

namespace kesta {

namespace {

constexpr Int FE = 0;  // the front-end link

void warn(std::string_view text) {
    FreeRecord r;
    r << text;
    r.write();
}

}  // namespace

void start_defaults(bool console) {
    STARTMODE = "DATA";
    STARTFILE = "datafile";
    RELABELT = false;
    FINTIM = 0.5;
    NOCN = 10;
    OUTREQ = false;
    OUTFNAME = "out";
    PLOTREQ = false;
    SNAPREQ = false;
    TSNAP = 1e6;
    SNAPINTV = 1e6;
    SNAPNEWF = false;
    SNAPONESTEP = false;
    SNAPATEND = false;
    if (console) {
        SNAPFNAME = "snap";
    } else {
        SNAPFNAME = "snap.snp";
        RTSNAPFNAME = "runtime.snp";
    }
    MRUNMODE = false;
    MRUNOPEN = false;
    NRUNS = 1;
    MRUNFNAME = "mrun";
    MSROLE = 0;
    FEQUIET = false;
    SNAPALLOW = 0;
}

namespace {

Int get_int() { return LinkNextInt(FE); }
Real get_real() { return LinkNextReal(FE); }

// Whether n items of the given size can still be in the present frame; a count
// beyond it is a bad frame, never a reason to allocate.
bool fits(Int n, Int size) {
    return TheExchange && n >= 0 && n <= TheExchange->Reader().Remaining() / size;
}

void dx_array() {
    const Int n = get_int();
    if (DX_ARRAY.allocated()) {
        warn("Warning: a second DX array from VORIK is ignored.");
        for (Int k = 1; k <= n && !LinkBroken(FE); ++k) get_real();
        return;
    }
    if (n > 0 && !fits(n, 8)) {
        // More values than the frame can hold: read to its end, where the link fails.
        for (Int k = 1; k <= n && !LinkBroken(FE); ++k) get_real();
        return;
    }
    NDUSE(ND_DX) = n;
    if (!DX_ARRAY.allocate(std::max<Int>(n, 0))) return;
    for (Int k = 1; k <= n; ++k) DX_ARRAY(k) = get_real();
}

void snapshot_request() {
    LinkGetText(FE, SNAPFNAME);
    const Real t = get_real();
    const Int m = get_int();
    // A time of 0 asks for one step after the start. The case's time step is
    // known only once the case is loaded; the driver adds it then.
    SNAPONESTEP = (t == 0.0);
    TSNAP = t < 0.0 ? 1e12 + FINTIM : t;
    SNAPREQ = true;
    if (m <= 0) {
        SNAPINTV = 1e12 + FINTIM;
        SNAPNEWF = false;
    } else {
        SNAPINTV = TSNAP;
        SNAPNEWF = (m == 2);
    }
}

void multirun() {
    const Int n = get_int();
    LinkGetText(FE, MRUNFNAME);
    if (n > 1) {
        MRUNMODE = true;
        NRUNS = n;
    } else if (n < 1) {
        MRUNMODE = true;
        MRUNOPEN = true;
        NRUNS = 2;
    }
}

bool monitor_sized = false;
const bool monitor_restorable = on_restore_start([] { monitor_sized = false; });

// Monitor sizes come from outside: every list must stay within 16 MiB and each
// reply (8 bytes of length and code, then its reals) within one frame.
bool monitor_sizes_bounded(const Int (&v)[5]) {
    constexpr std::int64_t kListMax = std::int64_t{16} << 20;
    for (const TableRequest& t : monitor_request(v[0], v[1], v[2], v[3], v[4]))
        if (t.bytes > kListMax) return false;
    const auto reply = [](Int n, std::int64_t per) { return 8 + per * std::max<Int>(n, 0); };
    return reply(v[0], 8) <= ExchangeFrame::MaxLength && reply(v[1], 24) <= ExchangeFrame::MaxLength;
}

// The settings of this file and of settings.hpp, back to the process start.
void restore_settings() {
    monitor_sized = false;
    MAPFNAME = Text34();
    SNAPFNAME = Text34("snap.snp");
    RTSNAPFNAME = Text34("runtime.snp");
    MONBUSROW = 0;
    MONGRPROW = 1;
}
const bool restorable = on_restore_start(&restore_settings);

void monitor_sizes() {
    Int v[5];
    for (Int& x : v) x = get_int();
    if (monitor_sized) {
        warn("Warning: the monitor sizes from VORIK came a second time; they are ignored.");
        return;
    }
    if (LinkBroken(FE)) return;
    if (!monitor_sizes_bounded(v)) {
        warn("Warning: the monitor sizes from VORIK are too large; nothing is monitored.");
        return;
    }
    try {
        MONALLOC(v[0], v[1], v[2], v[3], v[4]);
    } catch (const std::bad_alloc&) {
        MONFREE();
        NMONBUS = NMONBRG = NMONLEN1 = NMONLEN2 = NMONLEN3 = 0;
        warn("Warning: the monitor sizes from VORIK cannot be allocated; nothing is monitored.");
        return;
    }
    monitor_sized = true;
    MONBUSV.fill(0.0);
    MONBUS.fill(0);
    MONBUSND.fill(0);
    MONGRPBUS.fill(0);
    MONGRPL1.fill(0);
    MONGRPL2.fill(0);
    MONGRPL3.fill(0);
    MONGRPV.fill(0.0);
}

void monitor_bus() {
    const Int ss = get_int();
    const Int n = get_int();
    Int slot[3] = {0, 0, 0};
    for (Int k = 1; k <= n && !LinkBroken(FE); ++k) {
        slot[(k - 1) % 3] = get_int();
    }
    ++MONBUSROW;
    if (!monitor_sized || MONBUSROW > NMONBUS) return;
    if (n < 0 || n > 3) {
        FreeRecord r;
        r << "Warning: monitored bus" << MONBUSROW << " has" << n << " nodes (at most 3); it is ignored.";
        r.write();
        return;
    }
    MONBUS(MONBUSROW, 1) = ss;
    MONBUS(MONBUSROW, 2) = n;
    for (Int j = 1; j <= 3; ++j) MONBUSND(MONBUSROW, j) = slot[j - 1];
}

// Reads one list of a group node: a count, then that many entries of width ints;
// the k-th is stored while k is within the list's longest length.
template <class Store>
void group_list(Int width, Int longest, bool keep, Store store) {
    const Int c = get_int();
    for (Int k = 1; k <= c && !LinkBroken(FE); ++k) {
        Int e[2] = {0, 0};
        for (Int w = 0; w < width; ++w) e[w] = get_int();
        if (keep && k <= longest) store(k, e);
    }
}

void monitor_group() {
    const Int b = get_int();
    const Int g = MONGRPROW;
    const bool bus_known = monitor_sized && b >= 1 && b <= NMONBUS;
    const Int c = bus_known ? MONBUS(b, 2) : 3;
    bool keep = monitor_sized && g >= 1 && g <= NMONBRG;
    if (keep && !bus_known) {
        FreeRecord r;
        r << "Warning: monitored branch group" << g << " names bus" << b << ", which is not monitored; it is ignored.";
        r.write();
        keep = false;
    }
    if (keep) MONGRPBUS(g) = b;
    for (Int j = 1; j <= c && !LinkBroken(FE); ++j) {
        group_list(1, NMONLEN1, keep, [&](Int k, const Int* e) { MONGRPL1(g, j, k) = e[0]; });
        group_list(2, NMONLEN2, keep, [&](Int k, const Int* e) {
            MONGRPL2(g, j, k, 1) = e[0];
            MONGRPL2(g, j, k, 2) = e[1];
        });
        group_list(2, NMONLEN3, keep, [&](Int k, const Int* e) {
            MONGRPL3(g, j, k, 1) = e[0];
            MONGRPL3(g, j, k, 2) = e[1];
        });
    }
    ++MONGRPROW;
}

// Applies one start-up message; false after ST_END.
bool apply(Int code) {
    switch (code) {
        case ST_DXARRAY: dx_array(); break;
        case ST_DATAFILE:
            LinkGetText(FE, STARTFILE);
            STARTMODE = "DATA";
            RELABELT = false;
            MAPFNAME = STARTFILE;
            break;
        case ST_SNAPFILE:
            LinkGetText(FE, STARTFILE);
            RELABELT = (get_int() == 1);
            FINTIM = get_real();
            STARTMODE = "SNAP";
            break;
        case ST_NOOUTPUT: OUTREQ = false; break;
        case ST_OUTFILE:
            LinkGetText(FE, OUTFNAME);
            OUTREQ = true;
            break;
        case ST_NOSNAP:
            SNAPREQ = false;
            TSNAP = 1e6;
            SNAPINTV = 1e6;
            SNAPNEWF = false;
            SNAPONESTEP = false;
            break;
        case ST_SNAPSHOT: snapshot_request(); break;
        case ST_MULTIRUN: multirun(); break;
        case ST_MONSIZES: monitor_sizes(); break;
        case ST_MONBUS: monitor_bus(); break;
        case ST_END: return false;
        case ST_MONGROUP: monitor_group(); break;
        case ST_ROLE: MSROLE = get_int(); break;
        case ST_OPTIONS:
            FEQUIET = (get_int() != 0);
            SNAPALLOW = get_int();
            break;
        default: break;  // no meaning at start-up: dropped
    }
    return true;
}

}  // namespace

bool start_file_readable() {
    const std::string name(STARTFILE.trimmed());
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

void REC_SETTINGS() {
    start_defaults(false);
    // A front end that has gone ends the process with status 1.
    for (;;) {
        if (!LinkReceive(FE, true)) throw StandaloneStop{1};
        if (!apply(get_int())) break;
        if (LinkBroken(FE)) throw StandaloneStop{1};
    }
    if (STARTMODE == std::string_view("DATA")) {
        if (!start_file_readable()) CatalogMessage(3, 3, STARTFILE);
        return;
    }
    Logical ok;
    Real start = 0.0;
    SNAP_OK(ok, start);
    LinkPutInt(FE, RP_SNAPSTART);
    LinkPutReal(FE, start);
    LinkSend(FE);
}

}  // namespace kesta
