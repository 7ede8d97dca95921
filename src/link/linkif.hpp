// The flat routines through which the engine's routines use the front-end link
// (handle 0 is the only link), the conversions between blank-padded fields and
// NUL-ended texts, the argument-kind conversions of the message catalogue, the
// bit-field extractor of the variable address word and the computer name.
#pragma once

#include <string_view>

#include "run/types.hpp"

namespace kesta {

// Link routines. Without a front-end link (or for a handle other than 0) they do
// nothing: sends give 0, receives and polls false, reads leave their output.
Int LinkSend(const Int& h);
Logical LinkReceive(const Int& h, const Logical& wait);
void LinkGetInt(const Int& h, Int& value);
void LinkGetReal(const Int& h, Real& value);
// Next text item into a field of n characters: blank-padded, or cut to n.
void LinkGetText(const Int& h, const Int& n, char* field);
template <std::size_t N>
void LinkGetText(const Int& h, FText<N>& field) {
    LinkGetText(h, static_cast<Int>(N), field.c.data());
}
// The next int or real item as a value (0 when there is none).
Int LinkNextInt(const Int& h);
Real LinkNextReal(const Int& h);
void LinkPutInt(const Int& h, const Int& value);
void LinkPutReal(const Int& h, const Real& value);
void LinkPutRealText(const Int& h, const Real& value);  // the real as a "%.4g" text
// The text up to its first NUL (at most 511 bytes of it), then a NUL. A padded
// field is passed trimmed, or whole where its blanks travel.
void LinkPutText(const Int& h, std::string_view text);
Logical LinkPoll(const Int& h);
// True when the link failed or the peer closed it: no caller may wait on it again.
Logical LinkBroken(const Int& h);

// n below 1: copies src with its NUL. Otherwise copies up to src's NUL or n
// characters, then fills the rest of the n-character field with blanks.
void TextToPadded(char* dest, const char* src, const Int& n);
// n 0 or below: copies src with its NUL. Otherwise copies at most n characters,
// stopping at a NUL; when all n were copied the trailing blanks go; a NUL ends
// the result (dest holds n + 1 bytes).
void PaddedToText(char* dest, const char* src, const Int& n);

// Kind 2: a 2-byte integer, else 4 bytes. Kind 4: a 4-byte real, else 8 bytes.
Int GetIntArg(const void* value, const Int& kind);
void SetIntArg(void* dest, const Int& kind, const Int& value);
Real GetRealArg(const void* value, const Int& kind);
void SetRealArg(void* dest, const Int& kind, const Real& value);

// (value >> (shift mod 32), arithmetic) AND (2^(width mod 32) - 1).
Int ExtractBits(const Int& value, const Int& shift, const Int& width);

// The fields of a variable address word.
struct VarAddrFields {
    Int type = 0;
    Int index = 0;   // types 1 to 8; the first index for types 9 to 11
    Int index2 = 0;  // the second index for types 9 to 11
};
VarAddrFields SplitVarAddr(const Int& word);

// Writes the host name (at most 15 characters) into the start of the field and
// adds no NUL; leaves the field unchanged when the name cannot be had.
void ComputerName(char* field, std::size_t n);
template <std::size_t N>
void ComputerName(FText<N>& field) {
    ComputerName(field.c.data(), N);
}

}  // namespace kesta
