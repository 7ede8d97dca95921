// The dimension data area: required amounts and working dimensions.
#pragma once

#include "run/types.hpp"

namespace kesta {

inline constexpr int NDIMS = 70;
// NDUSE(k): the amount the case requires (read from DIMENSIONS:).
inline FVec<Int, NDIMS> NDUSE;
// ND(k): the working dimension actually allocated; fixed after the first run.
inline FVec<Int, NDIMS> ND;

// The index k of each dimension, named after its DIMENSIONS: key ('-' as '_').
// Network and case layout.
inline constexpr int ND_NODES = 1;       // nodes per subsystem
inline constexpr int ND_SUBSYS = 2;
inline constexpr int ND_WINDINGS = 3;    // windings per transformer
inline constexpr int ND_TRAFOS = 4;
inline constexpr int ND_SUBSYSPAGE = 7;  // page subsystems
inline constexpr int ND_UMEC = 9;        // UMEC transformer storage (sizes no array)
inline constexpr int ND_BRANCHES = 15;   // branches per subsystem
inline constexpr int ND_SPARSITY = 19;   // sparsity entries of a subsystem matrix
inline constexpr int ND_NNODES = 21;     // node-map entries
inline constexpr int ND_NPAGES = 22;
// Storage families, variables, constants, channels and front-end arrays.
inline constexpr int ND_STOR = 10;
inline constexpr int ND_VARS = 11;
inline constexpr int ND_CONS = 12;
inline constexpr int ND_OCNS = 13;
inline constexpr int ND_CX = 16;
inline constexpr int ND_CXMAP = 17;
inline constexpr int ND_DX = 18;  // DX_ARRAY: no key of its own
inline constexpr int ND_STOL = 23;
inline constexpr int ND_STOI = 24;
inline constexpr int ND_STOF = 25;
inline constexpr int ND_STOC = 26;
inline constexpr int ND_STORL = 27;
inline constexpr int ND_STORI = 28;
inline constexpr int ND_STORF = 29;
inline constexpr int ND_STORC = 30;
inline constexpr int ND_TX = 37;
inline constexpr int ND_TXRX = 38;
inline constexpr int ND_STXFRL = 51;
inline constexpr int ND_STXFRI = 52;
inline constexpr int ND_STXFRF = 59;
inline constexpr int ND_STXFRC = 60;
inline constexpr int ND_RTCL = 61;
inline constexpr int ND_RTCI = 62;
inline constexpr int ND_RTCF = 63;
inline constexpr int ND_RTCC = 64;
// Modal lines (Bergeron and frequency-dependent).
inline constexpr int ND_MAXMODES = 5;
inline constexpr int ND_TLINES = 6;
inline constexpr int ND_MAXPOLES = 8;
inline constexpr int ND_TRAVWAVES = 31;
inline constexpr int ND_TRANSFORMS = 32;
inline constexpr int ND_TRANSPOLES = 33;
inline constexpr int ND_ATTPOLES = 34;
inline constexpr int ND_SURGEPOLES = 35;
inline constexpr int ND_NUMMODES = 36;
// Phase-domain lines.
inline constexpr int ND_TLINES_PH = 41;
inline constexpr int ND_NUMMODES_PH = 42;
inline constexpr int ND_MAXMODES_PH = 43;
inline constexpr int ND_TRAVWAVES_PH = 44;
inline constexpr int ND_PROP_PH = 45;
inline constexpr int ND_HSERC_PH = 46;
inline constexpr int ND_YCSERC_PH = 47;
inline constexpr int ND_XHK_PH = 48;
inline constexpr int ND_MAXPOLES_PH = 49;
// MFDTD lines, all line entries, KOB line ends and the signals sent through lines.
inline constexpr int ND_TLINES_MFDTD = 53;
inline constexpr int ND_NUMMODES_MFDTD = 54;
inline constexpr int ND_MAXMODES_MFDTD = 55;
inline constexpr int ND_MAXPOLES_MFDTD = 56;
inline constexpr int ND_MAXINC_MFDTD = 57;
inline constexpr int ND_TLINES_TOTAL = 58;
inline constexpr int ND_KOB_SERVERS = 69;
inline constexpr int ND_KOB_CLIENTS = 70;
inline constexpr int ND_CSCS = 14;  // control signals sent through lines
inline constexpr int ND_CSCR = 20;  // control signals received through lines
// Front-end monitor lists (sized by MONALLOC, not by DIMENSIONS:).
inline constexpr int ND_MONBUS = 50;
inline constexpr int ND_MONBRG = 65;
inline constexpr int ND_MONLEN1 = 66;
inline constexpr int ND_MONLEN2 = 67;
inline constexpr int ND_MONLEN3 = 68;

// Fixed lengths of the front end's lists: watched variables, push buttons
// pressed in one step.
inline constexpr Int MAXMONVAR = 2048;
inline constexpr Int MAXBUTTON = 100;

}  // namespace kesta
