// The values of variable address words, and the reports the run loop sends to
// the front end: watched values, progress, monitors, the TX array, push buttons
// and the user text messages.
#include <algorithm>

#include "link/link.hpp"
#include "link/runtime.hpp"
#include "run/convert.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Int FE = 0;                // the front-end link
constexpr std::int64_t kMaxValues = 65536;  // values of one RP_VALUES

// Elements of a list of n held from the 1-based index i on; 0 when i lies outside.
std::int64_t held_from(std::int64_t n, std::int64_t i) { return i >= 1 && i <= n ? n - i + 1 : 0; }

// Subsystem columns that may be read of a per-subsystem array.
template <class A>
std::int64_t subsystems_of(const A& a) {
    return std::min<std::int64_t>(NSUBSYS, a.extent(2));
}

template <class A>
auto element_or_zero(const A& a, std::int64_t i) {
    using T = std::remove_cvref_t<decltype(a.all()[0])>;
    return i >= 1 && i <= a.size() ? a.all()[static_cast<std::size_t>(i - 1)] : T{};
}

Real node_or_branch(const FArray<Real, 2>& a, std::int64_t i, std::int64_t ss) {
    if (i < 1 || i > a.extent(1) || ss < 1 || ss > subsystems_of(a)) return 0.0;
    return a(i, ss);
}

}  // namespace

Int VARCOUNT(const Int& word, const Int& count) {
    if (count <= 0) return count;
    const VarAddrFields f = SplitVarAddr(word);
    std::int64_t held = kMaxValues;  // the time, and a type above 11: one item per value
    switch (f.type) {
        case VT_NOVALUE: return count;
        case VT_STOL: held = held_from(STOL.size(), f.index); break;
        case VT_STOI: held = held_from(STOI.size(), f.index); break;
        case VT_STOF:
        case VT_STOF2: held = held_from(STOF.size(), f.index); break;
        case VT_OCN: held = held_from(OCN.size(), f.index); break;
        case VT_VAR: held = held_from(VAR.size(), f.index); break;
        case VT_CON: held = held_from(CON.size(), f.index); break;
        case VT_VNODE:
            held = std::min(held_from(VNODE.extent(1), f.index), held_from(subsystems_of(VNODE), f.index2));
            break;
        case VT_CBR:
        case VT_CBRNEG:
            held = std::min(held_from(CBR.extent(1), f.index), held_from(subsystems_of(CBR), f.index2));
            break;
        default: break;
    }
    return static_cast<Int>(std::min({static_cast<std::int64_t>(count), held, kMaxValues}));
}

void PUTVARVALUE(const Int& word, const Int& k) {
    const VarAddrFields f = SplitVarAddr(word);
    const std::int64_t i = static_cast<std::int64_t>(f.index) + k;
    const std::int64_t ss = static_cast<std::int64_t>(f.index2) + k;
    switch (f.type) {
        case VT_TIME: {
            const Real steps = RELABELT ? static_cast<Real>(NSTEP) - IIISNP : static_cast<Real>(NSTEP);
            LinkPutReal(FE, DELT * steps);
            break;
        }
        case VT_STOL: LinkPutInt(FE, element_or_zero(STOL, i) ? 1 : 0); break;
        case VT_STOI: LinkPutInt(FE, element_or_zero(STOI, i)); break;
        case VT_STOF:
        case VT_STOF2: LinkPutReal(FE, element_or_zero(STOF, i)); break;
        case VT_NOVALUE: break;
        case VT_OCN: LinkPutReal(FE, element_or_zero(OCN, i)); break;
        case VT_VAR: LinkPutReal(FE, element_or_zero(VAR, i)); break;
        case VT_CON: LinkPutReal(FE, element_or_zero(CON, i)); break;
        case VT_VNODE: LinkPutReal(FE, node_or_branch(VNODE, i, ss)); break;
        case VT_CBR: LinkPutReal(FE, node_or_branch(CBR, i, ss)); break;
        case VT_CBRNEG: LinkPutReal(FE, -node_or_branch(CBR, i, ss)); break;  // a current of +0 reads -0
        default: LinkPutReal(FE, 0.0); break;
    }
}

void SEND_MONVALS() {
    LinkPutInt(FE, RP_MONVALUES);
    const auto list = MONVAR.all();
    const std::size_t n = std::clamp<std::size_t>(static_cast<std::size_t>(std::max<Int>(NMONVAR, 0)), 0, list.size());
    for (std::size_t k = 0; k < n; ++k) PUTVARVALUE(list[k], 0);
    LinkSend(FE);
}

void SEND_PERCENT(const Int& first) {
    if (first == 0) {
        LinkPutInt(FE, RP_STATUS);
        LinkPutInt(FE, NSTEP);
        LinkPutReal(FE, TIME);
        LinkSend(FE);
    }
    Int p = 0;  // steps of one per cent
    nint32(0.01 * NSTEPS, p);
    if (FIRSTSTEP) NEXTPERCENT = saturate32(static_cast<std::int64_t>(p) + IIISNP);
    if (FIRSTSTEP || NSTEP >= NEXTPERCENT) {
        // A run without steps to go (a snapshot at or beyond the finish time) is complete.
        Int percent = 100;
        if (NSTEPS > 0) nint32((static_cast<Real>(NSTEP) - IIISNP) * 100.0 / NSTEPS, percent);
        LinkPutInt(FE, RP_PERCENT);
        LinkPutInt(FE, percent);
        LinkSend(FE);
        NEXTPERCENT = saturate32(static_cast<std::int64_t>(NEXTPERCENT) + p);
    }
}

void SEND_MONITOR() {
    if (NMONBUS > 0) {
        LinkPutInt(FE, RP_BUSVOLTS);
        const Int n = std::min<Int>(NMONBUS, static_cast<Int>(MONBUSV.size()));
        for (Int i = 1; i <= n; ++i) LinkPutReal(FE, MONBUSV(i));
        LinkSend(FE);
    }
    if (NMONBRG > 0) {
        LinkPutInt(FE, RP_GROUPFLOWS);
        const Int n = std::min<Int>(NMONBRG, static_cast<Int>(MONGRPV.extent(1)));
        for (Int g = 1; g <= n; ++g)
            for (Int k = 1; k <= 3; ++k) LinkPutReal(FE, MONGRPV(g, k));
        LinkSend(FE);
    }
}

void SEND_TXARRAY() {
    // The TX amount as the map file gave it, not the working size.
    const Int n = static_cast<Int>(std::clamp<std::int64_t>(NDUSE(37), 0, TX.size()));
    LinkPutInt(FE, RP_TXARRAY);
    LinkPutInt(FE, LASTRUN ? 0 : 1);
    LinkPutInt(FE, n);
    for (Int i = 1; i <= n; ++i) LinkPutReal(FE, TX(i));
    LinkSend(FE);
}

void RESET_BUTTON() {
    // Last press first: a control pressed twice gets the value it had before the first.
    for (Int k = std::min<Int>(NBUTTON, static_cast<Int>(BUTTONIX.size())); k >= 1; --k) CX(BUTTONIX(k)) = BUTTONSAV(k);
    NBUTTON = 0;
}

void CLR_MONLIST() {
    NMONVAR = 0;
    MONVAR.fill(0);
}

// ---- User text messages -------------------------------------------------------

namespace {

// Code, id, a, then the message's own item, then the text; connected and not quiet only.
template <class Item>
void user_text(Int code, Int id, Int a, Item item, std::string_view text) {
    if (!FECONNECT || FEQUIET) return;
    LinkPutInt(FE, code);
    LinkPutInt(FE, id);
    LinkPutInt(FE, a);
    item();
    LinkPutText(FE, text);
    LinkSend(FE);
}

void text_real(Int id, Int a, Real x, std::string_view text) {
    user_text(RP_TEXTREAL, id, a, [x] { LinkPutReal(FE, x); }, text);
}
void text_value(Int id, Int a, Real x, std::string_view text) {
    user_text(RP_TEXTVALUE, id, a, [x] { LinkPutRealText(FE, x); }, text);
}
void text_ints(Int id, Int a, Int b, std::string_view text) {
    user_text(RP_TEXTINTS, id, a, [b] { LinkPutInt(FE, b); }, text);
}

}  // namespace

void UMSG_REAL(const Int& a, const Real& x, std::string_view text) { text_real(-1, a, x, text); }
void UMSG_REAL_ID(const Int& id, const Int& a, const Real& x, std::string_view text) { text_real(id, a, x, text); }
void UMSG_TEXTR(const Int& a, const Real& x, std::string_view text) { text_value(-1, a, x, text); }
void UMSG_TEXTR_ID(const Int& id, const Int& a, const Real& x, std::string_view text) { text_value(id, a, x, text); }
void UMSG_INTS(const Int& a, const Int& b, std::string_view text) { text_ints(-1, a, b, text); }
void UMSG_INTS_ID(const Int& id, const Int& a, const Int& b, std::string_view text) { text_ints(id, a, b, text); }

}  // namespace kesta
