/*
 * Turns a settings name into snapshot file names, all sharing the stem from snap_base except the
 * literal start name.
 */
#include "run/snapfiles.hpp"

#include "run/records.hpp"

namespace kesta {

std::string snap_base(const Text34& name) {
    const std::string_view text = name.trimmed();
    const std::size_t slash = text.find_last_of('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view last = text.substr(start).substr(0, 28);
    // Searching only the last component keeps dots in folders: "out.d/run.a" gives "out.d/run".
    // With no match, npos makes substr keep everything.
    const std::size_t end = last.find_first_of(" .");
    return std::string(text.substr(0, start)) + std::string(last.substr(0, end));
}

std::string snap_single_name(const Text34& name) { return snap_base(name) + ".snp"; }

std::string snap_numbered_name(const Text34& name, Int number) {
    // Width 2 with at least 2 digits pads with zero, so 7 gives "_07".
    return snap_base(name) + "_" + fmt_I(number, 2, 2) + ".snp";
}

std::string snap_start_name(const Text34& name) {
    if (name == "input_snap") return "input_snap";
    return snap_single_name(name);
}

}  // namespace kesta
