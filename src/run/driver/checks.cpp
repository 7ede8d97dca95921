// The storage-pointer checks. Models keep their state by position, so every call
// must advance each running pointer by the same count in every step; these checks
// catch a pointer that moved differently, and a family used beyond its dimension.
#include <algorithm>

#include "input/input.hpp"
#include "network/gmstore.hpp"
#include "run/checks.hpp"
#include "run/driver/driver.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"

namespace kesta {

namespace {

// A pointer watched by a check: its report label, and whether its report line
// is free-form (the case-code pointers) instead of fixed.
struct Watched {
    const char* label;
    const Int* ptr;
    bool free_form;
};

// The record of one check: taken at its first call of the process, never cleared.
// `recorded` counts the pointers that have their reference (all of them after the
// first call, but on a snapshot start see CHKNEXC_SNAPSTART).
template <std::size_t N>
struct PointerRecord {
    std::size_t recorded = 0;
    std::array<Int, N> value{};
};

void free_line(std::string_view text) {
    FreeRecord r;
    r << text;
    r.write();
}

void report_corrupt(const char* what, std::span<const Watched> ptrs, std::span<const Int> recorded,
                    std::size_t vorik_from) {
    free_line(std::string(51, '*'));
    free_line("ERROR: Storage Pointers have become Corrupt!");
    free_line("This usually occurs when user-written subroutines");
    free_line(what);
    free_line("when using IF/ELSE/ENDIF logic.");
    free_line("It also occurs when using invalid snapshot files!");
    free_line("");
    free_line("User Pointer values:");
    FixedRecord f;
    f.text(" Values At:    TIME=0     ").G(TIME, 18, 6).text(" Sec.");
    f.write();
    for (std::size_t k = 0; k < ptrs.size(); ++k) {
        if (k == vorik_from) write_record("VORIK Pointer values:");
        if (ptrs[k].free_form) {
            FreeRecord r;
            r << ptrs[k].label << recorded[k] << *ptrs[k].ptr;
            r.write();
        } else {
            f.clear();
            f.text(ptrs[k].label).I(recorded[k], 8).I(*ptrs[k].ptr, 8);
            f.write();
        }
    }
    free_line("Check user-written models to ensure these pointers");
    free_line("are incremented by the same amount each time step.");
    write_record("");
}

// Compares the pointers that have their reference with it; the first `take` that
// have none take theirs now.
template <std::size_t N>
void check_pointers(PointerRecord<N>& rec, const std::array<Watched, N>& ptrs, const char* what,
                    std::size_t vorik_from, const char* name, std::size_t take = N) {
    // Those without a reference take it first, so every pointer is compared in
    // one loop of fixed length.
    for (std::size_t k = rec.recorded; k < N; ++k) rec.value[k] = *ptrs[k].ptr;
    bool same = true;
    for (std::size_t k = 0; k < N; ++k) same &= rec.value[k] == *ptrs[k].ptr;
    rec.recorded = std::max(rec.recorded, take);
    if (same) return;
    report_corrupt(what, ptrs, rec.value, vorik_from);
    ABORTRUN(Text12(name), 0);
}

PointerRecord<4> txfr_record;
PointerRecord<4> rtc_record;
PointerRecord<13> nexc_record;

void restore_records() {
    txfr_record = {};
    rtc_record = {};
    nexc_record = {};
}
const bool restorable = on_restore_start(&restore_records);

// One family against its dimension: the amount its pointer reached (0 where the
// pointers are not compared) and the highest index an access reached outside it.
struct FamilyUse {
    const char* name;
    Int used;
    std::int64_t reached;
    Int dim;
};

// True when the family fits; otherwise its report.
bool fits(const FamilyUse& u) {
    const std::int64_t need = std::max<std::int64_t>(u.used, u.reached);
    if (need <= u.dim) return true;
    dimension_report(u.name, need);
    return false;
}

}  // namespace

void CHKSTOR() {
    NDUSE(ND_SUBSYS) = NSUBSYS;
    // The nodes in use: the largest subsystem, by its branches or by its SUBSYSDIM:
    // size. A snapshot records this as its NODES, and its own SUBSYSDIM: and the map's
    // NODES are read back against it, so a node that no branch touches counts too.
    Int maxbus = 0;
    for (Int s = 1; s <= NSUBSYS; ++s) {
        maxbus = std::max(maxbus, NBUS(s));
        if (s <= SSDIM.extent(1)) maxbus = std::max(maxbus, SSDIM(s));
    }
    NDUSE(ND_NODES) = maxbus;
    NDUSE(ND_TRAFOS) = NTRFTOT;
    Int maxwdg = 0;
    for (Int t = 1; t <= NTRFTOT; ++t) maxwdg = std::max(maxwdg, TRNWDG(t));
    NDUSE(ND_WINDINGS) = maxwdg;
    // The modal lines in use: a snapshot holds that many, and its reader takes the
    // count from TLINES, which the map file may give with room to spare.
    NDUSE(ND_TLINES) = NTLMODAL;

    NDUSE(ND_STOR) = NEXC;
    NDUSE(ND_STORL) = NSTORL - 1;
    NDUSE(ND_STORI) = NSTORI - 1;
    NDUSE(ND_STORF) = NSTORF - 1;
    NDUSE(ND_STORC) = NSTORC - 1;
    NDUSE(ND_STXFRL) = NSTXFRL - 1;
    NDUSE(ND_STXFRI) = NSTXFRI - 1;
    NDUSE(ND_STXFRF) = NSTXFRF - 1;
    NDUSE(ND_STXFRC) = NSTXFRC - 1;
    NDUSE(ND_RTCL) = NRTCL - 1;
    NDUSE(ND_RTCI) = NRTCI - 1;
    NDUSE(ND_RTCF) = NRTCF - 1;
    NDUSE(ND_RTCC) = NRTCC - 1;

    // Every overflow is reported before the one stop: the pointers' amounts of STOR
    // and STORx, and every family's record of an access outside it.
    const FamilyUse uses[] = {
        {"STOR", NEXC, STOR.overflow(), ND(ND_STOR)},
        {"STORL", NSTORL - 1, STORL.overflow(), ND(ND_STORL)},
        {"STORI", NSTORI - 1, STORI.overflow(), ND(ND_STORI)},
        {"STORF", NSTORF - 1, STORF.overflow(), ND(ND_STORF)},
        {"STORC", NSTORC - 1, STORC.overflow(), ND(ND_STORC)},
        {"RTCL", 0, RTCL.overflow(), ND(ND_RTCL)},
        {"RTCI", 0, RTCI.overflow(), ND(ND_RTCI)},
        {"RTCF", 0, RTCF.overflow(), ND(ND_RTCF)},
        {"RTCC", 0, RTCC.overflow(), ND(ND_RTCC)},
        {"STOL", 0, STOL.overflow(), ND(ND_STOL)},
        {"STOI", 0, STOI.overflow(), ND(ND_STOI)},
        {"STOF", 0, STOF.overflow(), ND(ND_STOF)},
        {"STOC", 0, STOC.overflow(), ND(ND_STOC)},
        {"STXFRL", 0, STXFRL.overflow(), ND(ND_STXFRL)},
        {"STXFRI", 0, STXFRI.overflow(), ND(ND_STXFRI)},
        {"STXFRF", 0, STXFRF.overflow(), ND(ND_STXFRF)},
        {"STXFRC", 0, STXFRC.overflow(), ND(ND_STXFRC)},
    };
    bool ok = true;
    for (const FamilyUse& u : uses) ok = fits(u) && ok;
    if (ok) return;
    free_line("The storage is set by VORIK by adding up");
    free_line("the storage requirements as specified by");
    free_line("the #STORAGE: syntax in each component.");
    ABORTRUN(Text12("CHKSTOR"), 0);
}

bool FAMILY_OVERRUN() {
    return (STOR.overflow() | STORL.overflow() | STORI.overflow() | STORF.overflow() | STORC.overflow() |
            RTCL.overflow() | RTCI.overflow() | RTCF.overflow() | RTCC.overflow() | STOL.overflow() |
            STOI.overflow() | STOF.overflow() | STOC.overflow() | STXFRL.overflow() | STXFRI.overflow() |
            STXFRF.overflow() | STXFRC.overflow()) != 0;
}

void CHKTXFRS() {
    static const std::array<Watched, 4> ptrs{{{"  NSTXFRL  = ", &NSTXFRL, false},
                                              {"  NSTXFRI  = ", &NSTXFRI, false},
                                              {"  NSTXFRF  = ", &NSTXFRF, false},
                                              {"  NSTXFRC  = ", &NSTXFRC, false}}};
    check_pointers(txfr_record, ptrs, "incorrectly increment NSTXFRx pointers", ptrs.size(), "CHKTXFRS");
}

void CHKNRTC() {
    static const std::array<Watched, 4> ptrs{{{"  NRTCL  = ", &NRTCL, false},
                                              {"  NRTCI  = ", &NRTCI, false},
                                              {"  NRTCF  = ", &NRTCF, false},
                                              {"  NRTCC  = ", &NRTCC, false}}};
    check_pointers(rtc_record, ptrs, "incorrectly increment NRTCx pointers", ptrs.size(), "CHKNRTC");
}

namespace {

// The pointers CHKNEXC watches; the last four are moved by the case's module walk.
const std::array<Watched, 13>& nexc_pointers() {
    static const std::array<Watched, 13> ptrs{{{"  NEXC    = ", &NEXC, false},
                                               {"  NSTORC  = ", &NSTORC, false},
                                               {"  NSTORF  = ", &NSTORF, false},
                                               {"  NSTORI  = ", &NSTORI, false},
                                               {"  NSTORL  = ", &NSTORL, false},
                                               {"  NSTOL   = ", &NSTOL, false},
                                               {"  NSTOI   = ", &NSTOI, false},
                                               {"  NSTOF   = ", &NSTOF, false},
                                               {"  NSTOC   = ", &NSTOC, false},
                                               {"  NVAR    = ", &NVAR, false},
                                               {"  NNODE   = ", &NNODE, true},
                                               {"  NSUBS   = ", &NSUBS, true},
                                               {"  NTXFR   = ", &NTXFR, true}}};
    return ptrs;
}
constexpr std::size_t kWalkPointers = 4;
constexpr const char* kNexcWhat = "incorrectly increment NEXCx or NSTORx pointers";

}  // namespace

void CHKNEXC() { check_pointers(nexc_record, nexc_pointers(), kNexcWhat, 5, "CHKNEXC"); }

void CHKNEXC_SNAPSTART() {
    check_pointers(nexc_record, nexc_pointers(), kNexcWhat, 5, "CHKNEXC", nexc_pointers().size() - kWalkPointers);
}

void CHK_NEXC() { free_line("WARNING: CHK_NEXC is not implemented"); }

}  // namespace kesta
