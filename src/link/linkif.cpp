/*
 * Engine calls by handle are turned into calls on TheExchange, with a missing link giving a
 * neutral result instead of an error. Puts pass through put_link, which first lets the foundation
 * finish its own open message, while gets, polls and sends go straight to the exchange. A message
 * is therefore a run of puts closed by LinkSend, and a read is LinkReceive followed by gets in the
 * order the peer wrote the items. The remaining helpers keep no state: they convert padded fields,
 * argument kinds and packed address words.
 */
#include "link/linkif.hpp"

#include <unistd.h>

#include <charconv>
#include <cstring>

#include "link/link.hpp"
#include "run/messages.hpp"

namespace kesta {

namespace {

// The link object of a handle: only 0, the front end, exists.
Exchange* link_of(const Int& h) { return h == 0 ? TheExchange.get() : nullptr; }

// The link of a handle for a put. Every message to the front end starts with a
// put, so a component-message frame the foundation left open goes out first and
// nothing lands inside it.
Exchange* put_link(const Int& h) {
    Exchange* x = link_of(h);
    if (x) fe_start_message();
    return x;
}

// An argument of the message catalogue, by its address (no alignment assumed).
template <class T>
T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void store(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

Int LinkSend(const Int& h) {
    Exchange* x = link_of(h);
    return x ? x->Send() : 0;
}

Logical LinkReceive(const Int& h, const Logical& wait) {
    Exchange* x = link_of(h);
    return x ? x->Receive(wait) : false;
}

void LinkGetInt(const Int& h, Int& value) {
    if (Exchange* x = link_of(h)) value = x->GetInt();
}

void LinkGetReal(const Int& h, Real& value) {
    if (Exchange* x = link_of(h)) value = x->GetDouble();
}

Int LinkNextInt(const Int& h) {
    // Preset because LinkGetInt leaves its output alone when the handle has no link.
    Int v = 0;
    LinkGetInt(h, v);
    return v;
}

Real LinkNextReal(const Int& h) {
    Real v = 0.0;
    LinkGetReal(h, v);
    return v;
}

void LinkGetText(const Int& h, const Int& n, char* field) {
    Exchange* x = link_of(h);
    if (!x) return;
    char buf[ExchangeFrame::TextMax + 1];
    // The item is read even when n is below 1, so the next get starts at the following item. The
    // buffer holds the longest text, 511 bytes, and its NUL.
    x->GetString(buf, sizeof buf);
    if (n >= 1) TextToPadded(field, buf, n);
}

void LinkPutInt(const Int& h, const Int& value) {
    if (Exchange* x = put_link(h)) x->PutInt(value);
}

void LinkPutReal(const Int& h, const Real& value) {
    if (Exchange* x = put_link(h)) x->PutDouble(value);
}

void LinkPutRealText(const Int& h, const Real& value) {
    // "%.4g" without the C locale's say in the decimal point.
    char buf[32];
    // Four significant digits: 1234.56 goes out as 1235 and 0.5 as 0.5. The result has no NUL, so
    // its length comes from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 4);
    LinkPutText(h, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void LinkPutText(const Int& h, std::string_view text) {
    if (Exchange* x = put_link(h)) {
        // Cut at the NUL first, so the 511-byte limit counts only bytes that travel; without a
        // NUL, find gives npos and the whole text stays.
        text = text.substr(0, text.find('\0'));
        x->PutString(text.substr(0, ExchangeFrame::TextMax));
    }
}

Logical LinkPoll(const Int& h) {
    Exchange* x = link_of(h);
    return x ? x->Poll() : false;
}

Logical LinkBroken(const Int& h) {
    Exchange* x = link_of(h);
    return x ? x->Broken() : false;
}

void TextToPadded(char* dest, const char* src, const Int& n) {
    if (n < 1) {
        std::strcpy(dest, src);
        return;
    }
    Int k = 0;
    for (; k < n && src[k] != '\0'; ++k) dest[k] = src[k];
    for (; k < n; ++k) dest[k] = ' ';
}

void PaddedToText(char* dest, const char* src, const Int& n) {
    if (n <= 0) {
        std::strcpy(dest, src);
        return;
    }
    Int k = 0;
    for (; k < n && src[k] != '\0'; ++k) dest[k] = src[k];
    // Blanks go only from a completely filled field: with n = 4, "AB" and two blanks gives "AB",
    // but "AB", a blank and a NUL keeps its blank.
    if (k == n) {
        while (k > 0 && dest[k - 1] == ' ') --k;
    }
    dest[k] = '\0';
}

Int GetIntArg(const void* value, const Int& kind) {
    return kind == 2 ? load<std::int16_t>(value) : load<Int>(value);
}

void SetIntArg(void* dest, const Int& kind, const Int& value) {
    if (kind == 2) {
        // Only the low 16 bits are kept, so 70000 is stored as 4464.
        store(dest, static_cast<std::int16_t>(value));
    } else {
        store(dest, value);
    }
}

Real GetRealArg(const void* value, const Int& kind) {
    return kind == 4 ? load<float>(value) : load<Real>(value);
}

void SetRealArg(void* dest, const Int& kind, const Real& value) {
    if (kind == 4) {
        store(dest, static_cast<float>(value));
    } else {
        store(dest, value);
    }
}

Int ExtractBits(const Int& value, const Int& shift, const Int& width) {
    const auto s = static_cast<unsigned>(shift) % 32u;
    const auto w = static_cast<unsigned>(width) % 32u;
    // Unsigned arithmetic keeps a width of 31 in range; a width of 32 wraps to 0 and gives an
    // empty mask. The mask also removes the sign bits that the shift brings in.
    const std::uint32_t mask = (std::uint32_t{1} << w) - 1u;
    return static_cast<Int>(static_cast<std::uint32_t>(value >> s) & mask);
}

VarAddrFields SplitVarAddr(const Int& word) {
    VarAddrFields f;
    // Seven bits leave the word's sign bit out of the type. For example, 9 * 2^24 + 2 * 2^16 + 5
    // splits into type 9, index 5 and index2 2.
    f.type = ExtractBits(word, 24, 7);
    if (f.type >= 9 && f.type <= 11) {
        f.index = ExtractBits(word, 0, 16);
        f.index2 = ExtractBits(word, 16, 8);
    } else {
        f.index = ExtractBits(word, 0, 24);
    }
    return f;
}

void ComputerName(char* field, std::size_t n) {
    // Zero-filled with the last byte held back, so strlen finds a NUL even if the name was cut.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return;
    const std::size_t len = std::strlen(name);
    // A name longer than 15 characters is dropped whole, not shortened.
    if (len == 0 || len > 15) return;
    std::memcpy(field, name, std::min(len, n));
}

}  // namespace kesta
