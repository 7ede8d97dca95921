// Placeholder bodies so that every layer links; replaced by the record writer and reader.
#include "run/records.hpp"

#include <charconv>

namespace kesta {

FreeRecord::FreeRecord() : line_(" ") {}
FreeRecord& FreeRecord::operator<<(std::string_view text) {
    line_.append(text);
    return *this;
}
FreeRecord& FreeRecord::operator<<(Int value) { return *this << fmt_I(value, 12); }
FreeRecord& FreeRecord::operator<<(Real value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    line_.append(buf, r.ptr);
    return *this;
}
FreeRecord& FreeRecord::operator<<(Logical value) { return *this << (value ? " T" : " F"); }
void FreeRecord::write(std::FILE* out) const { write_record(line_, out); }

void write_record(std::string_view line, std::FILE* out) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
}

std::string fmt_I(std::int64_t value, int w, int) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) > w) return std::string(w, '*');
    return std::string(w - s.size(), ' ') + s;
}
std::string fmt_F(double, int w, int) { return std::string(w, '*'); }
std::string fmt_E(double, int w, int, int) { return std::string(w, '*'); }
std::string fmt_ES(double, int w, int, int) { return std::string(w, '*'); }
std::string fmt_G(double, int w, int, int) { return std::string(w, '*'); }
std::string fmt_A(std::string_view text, int w) {
    if (static_cast<int>(text.size()) >= w) return std::string(text.substr(0, w));
    return std::string(w - text.size(), ' ') + std::string(text);
}
std::string fmt_L(bool value, int w) { return std::string(w - 1, ' ') + (value ? "T" : "F"); }

ListRead::ListRead(LineSource& src) : src_(&src) {}
ListRead::ListRead(std::string_view record) : rec_(record), have_rec_(true) {}
ListRead& ListRead::operator>>(Int&) { status_ = ReadStatus::ConvError; return *this; }
ListRead& ListRead::operator>>(Real&) { status_ = ReadStatus::ConvError; return *this; }
ListRead& ListRead::operator>>(Logical&) { status_ = ReadStatus::ConvError; return *this; }
ListRead& ListRead::operator>>(Complex&) { status_ = ReadStatus::ConvError; return *this; }
ListRead& ListRead::operator>>(std::string&) { status_ = ReadStatus::ConvError; return *this; }

}  // namespace kesta
