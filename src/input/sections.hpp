// Section readers of the page data files and of the map file's case-wide sections,
// and the bracketed model data blocks.
#pragma once

#include <span>

#include "run/types.hpp"

namespace kesta {

// VOLTAGES: initial voltages of the current page's nodes.
void RDVOLTS(const Int& pagebase);
// BRANCHES: the page's R-L-C, source, switch and ideal branches.
void RDBRS(const Int& pagebase);
// RADIOLINKS: the radio-link table TXRX.
void SET_RADIO();
// STOL:/STOI:/STOF:/STOC: initial values of the module signal arrays.
void RDSTOX();
// CX:/CXMAP: initial control values and their map.
void RDCXMAPPING();

// A bracketed block of n X-Y pairs; x and y hold at least n entries.
void READXY(const Int& n, std::span<Real> x, std::span<Real> y);
// A bracketed block of nr rows of nc values into a matrix of leading dimension 100.
inline constexpr Int READMATX_LD = 100;
void READMATX(const Int& nr, const Int& nc, std::span<Real> a);

}  // namespace kesta
