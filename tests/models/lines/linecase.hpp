// Line cases for the tests: a map file, its pages and line-constants files in a
// temporary folder, run stand-alone through the case table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "models/models.hpp"
#include "network/network.hpp"
#include "run/run.hpp"
#include "run/driver/case_table.hpp"
#include "run/storage_model.hpp"
#include "run/types.hpp"
#include "support/modelcase.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {

inline std::function<void()> LINE_DYN, LINE_STEP_SEEN;

// A case whose pages hold `nodes` nodes in each of `subsystems` subsystems: page node
// (s - 1) nodes + k is node k of subsystem s, and page-local subsystem s is s. DELT
// 50 us, INTERPOLATE and REMOVE_CHATTER off unless params say otherwise. Pages are
// case.dta, and with pages = 2 also case2.dta, mapped alike.
struct LineCase {
    TempDir dir;
    Int subsystems = 2;
    Int nodes = 1;
    Int pages = 1;
    Real delt = 50e-6;
    std::string dims;    // further DIMENSIONS: lines
    std::string params = " INTERPOLATE = NO\n REMOVE_CHATTER = NO\n";
    std::string offsets2 = "0 0";  // control-signal offsets of the second page
    // The SUBSYSDIM: section's counts in place of `nodes` for each subsystem; "" for
    // no section.
    std::optional<std::string> subsysdim;

    void file(const std::string& name, const std::string& text) const { dir.write(name, text); }

    std::string map(Int nsteps) const {
        const std::string n = std::to_string(subsystems), nn = std::to_string(nodes);
        std::string m = "DIMENSIONS:\n NODES = " + nn + "\n SUBSYS = " + n + "\n SUBSYSPAGE = " + std::to_string(pages * subsystems) +
                        "\n NNODES = " + std::to_string(pages * (subsystems * nodes + 2)) + "\n NPAGES = " +
                        std::to_string(pages) + "\n BRANCHES = 4\n OCNS = 1\n CSCS = 4\n CSCR = 4\n" + dims;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", delt);
        m += "PARAMETERS:\n TIME_STEP = " + std::string(buf) + "\n PRINT_STEP = " + buf + "\n FINISH_TIME = ";
        std::snprintf(buf, sizeof buf, "%.17g", nsteps * delt);
        m += std::string(buf) + "\n" + params;
        if (!subsysdim) {
            m += "SUBSYSDIM:\n " + n;
            for (Int s = 1; s <= subsystems; ++s) m += " " + nn;
            m += "\n";
        } else if (!subsysdim->empty()) {
            m += "SUBSYSDIM:\n " + *subsysdim + "\n";
        }
        m += "SUBS:\n " + std::to_string(pages * subsystems);
        for (Int p = 1; p <= pages; ++p)
            for (Int s = 1; s <= subsystems; ++s) m += " " + std::to_string(s);
        m += "\n";
        for (Int p = 1; p <= pages; ++p) {
            m += std::string("MAP: ") + (p == 1 ? "case.dta" : "case2.dta") + "\n 0 " +
                 std::to_string(subsystems * nodes);
            for (Int s = 1; s <= subsystems; ++s)
                for (Int k = 1; k <= nodes; ++k) m += " " + std::to_string(k);
            m += "\n 0 " + n;
            for (Int s = 1; s <= subsystems; ++s)
                for (Int k = 1; k <= nodes; ++k) m += " " + std::to_string(s);
            m += "\n " + (p == 1 ? std::string("0 0") : offsets2) + "\n";
        }
        return m + "ENDCASE:\n";
    }

    // Runs steps 0 .. nsteps of the page texts (their sections, ENDPAGE added).
    ModelRun run(const std::string& page, Int nsteps, const std::string& page2 = "", Int runs = 1) const {
        prepare(page, nsteps, page2);
        ModelRun r = simulate_map_in(dir, runs);
        LINE_DYN = LINE_STEP_SEEN = nullptr;
        return r;
    }

    // The same under a front end on the loopback port, which names case.map.
    ModelRun run_connected(const std::string& page, Int nsteps, int port) const {
        prepare(page, nsteps, "");
        ModelRun r = simulate_connected_in(dir.path(), port);
        LINE_DYN = LINE_STEP_SEEN = nullptr;
        return r;
    }

private:
    void prepare(const std::string& page, Int nsteps, const std::string& page2) const {
        file("case.map", map(nsteps));
        file("case.dta", page + "ENDPAGE\n");
        if (pages > 1) file("case2.dta", page2 + "ENDPAGE\n");
        RESTORE_START();
        install_model_services();
        register_case({[] {}, [] {}, [] { if (LINE_DYN) LINE_DYN(); }, [] { if (LINE_STEP_SEEN) LINE_STEP_SEEN(); }});
    }
};

// A real with all its digits, for data files.
inline std::string num(Real x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// A header-form entry of one line between page nodes a and b, its data in file.
inline std::string header_entry(const std::string& name, Int n, const std::string& end1, const std::string& end2,
                                Int kob = 0) {
    std::string e = "VORIK Line Constants\n " + std::to_string(n) + " " + std::to_string(kob) + "\n" + end1 + "\n";
    if (kob == 0) e += end2 + "\n";
    return e + "TLINE-INPUT-DATA  " + name + ".tli\nTLINE-OUTPUT-DATA " + name + ".tlo\n";
}

// A Bergeron data block: record 1 and one mode record per mode (travel time ms, Zc,
// R1, R2 and the transformation row).
inline std::string bergeron_block(Int n, const std::string& tail, const std::vector<std::string>& modes,
                                  const std::string& options = "") {
    std::string b = " " + std::to_string(n) + " 0 0 0 " + tail + "\n" + options;
    for (const std::string& m : modes) b += " 0 0 " + m + "\n";
    return b;
}

// The lattice of a lossless line of n whole steps between a source e(k) behind rs
// and a far end that reflects with gl: the wave f leaving end 1, V1 = f + its
// echo, V2 = (1 + gl) f delayed.
struct Lattice {
    std::vector<Real> v1, v2;
    Lattice(Real zc, Int n, Real rs, Real gl, Int steps, const std::function<Real(Int)>& e) {
        const Real gs = (rs - zc) / (rs + zc);
        std::vector<Real> f(static_cast<std::size_t>(steps + 1));
        auto at = [&](Int k) { return k < 0 ? 0.0 : f[static_cast<std::size_t>(k)]; };
        for (Int k = 0; k <= steps; ++k) {
            f[static_cast<std::size_t>(k)] = e(k) * zc / (rs + zc) + gs * gl * at(k - 2 * n);
            v1.push_back(at(k) + gl * at(k - 2 * n));
            v2.push_back((1 + gl) * at(k - n));
        }
    }
};
inline Real reflection(Real r, Real zc) { return (r - zc) / (r + zc); }
inline Real unit_step(Int) { return 1.0; }

// The step response at t of n(s) / (s m(s)), n and m quadratics {s^2, s, 1} whose
// m has two distinct roots: the residues at 0 and at the roots of m.
inline Real quadratic_step(const std::array<Real, 3>& n, const std::array<Real, 3>& m, Real t) {
    auto at = [](const std::array<Real, 3>& c, Complex s) { return (c[0] * s + c[1]) * s + c[2]; };
    const Complex root = std::sqrt(Complex(m[1] * m[1] - 4 * m[0] * m[2]));
    Complex v = n[2] / m[2];
    for (const Complex s : {(-m[1] + root) / (2 * m[0]), (-m[1] - root) / (2 * m[0])})
        v += at(n, s) / (s * (2 * m[0] * s + m[1])) * std::exp(s * t);
    return v.real();
}
// d + r/(s - q) + conj(r)/(s - conj q) times (s - q)(s - conj q), as {s^2, s, 1};
// pole_pair is (s - q)(s - conj q) itself.
inline std::array<Real, 3> pair_times_poles(Real d, Complex q, Complex r) {
    const Real b1 = -2 * q.real(), b0 = std::norm(q);
    return {d, d * b1 + 2 * r.real(), d * b0 - 2 * (r * std::conj(q)).real()};
}
inline std::array<Real, 3> pole_pair(Complex q) { return {1.0, -2 * q.real(), std::norm(q)}; }

// The console answers of a stand-alone build/kesta: data start, no snapshot, the
// map, the runs, output "line", no plot; then a port for every run.
inline std::string answers(Int runs, const std::vector<int>& ports) {
    std::string a = "0\n0\ncase.map\n" + std::to_string(runs) + "\n1\nline\n0\n";
    for (int p : ports) a += std::to_string(p) + "\n";
    return a;
}

// Writes a one-subsystem case of n nodes for build/kesta: every node a channel.
inline void write_process_case(const LineCase& c, const std::string& page, Int steps, Int channels) {
    std::string map = replaced_once(c.map(steps), " OCNS = 1\n", " OCNS = " + std::to_string(channels) + "\n");
    std::string list = "OCNList:\n";
    for (Int k = 1; k <= channels; ++k) list += "V" + std::to_string(k) + "  node voltage\n";
    map = replaced_once(map, "MAP:", list + "MAP:");
    c.file("case.map", map);
    c.file("case.dta", page + "ENDPAGE\n");
}

// The channels of every step of a ".out" file.
inline std::vector<std::vector<Real>> out_values(const std::filesystem::path& file) {
    std::vector<std::vector<Real>> rows;
    const std::vector<std::string> lines = lines_of(read_file(file));
    for (std::size_t k = 1; k < lines.size(); ++k) {
        std::istringstream fields(lines[k]);
        std::vector<Real> row;
        Real t = 0, v = 0;
        fields >> t;
        while (fields >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

// The console of the test process answers the port prompts of the engine run here.
struct ConsoleAnswers {
    std::istringstream in;
    std::streambuf* old;
    // The stream's state goes with it: an earlier end of input must not stay.
    explicit ConsoleAnswers(const std::string& text) : in(text), old(std::cin.rdbuf(in.rdbuf())) { std::cin.clear(); }
    ~ConsoleAnswers() {
        std::cin.rdbuf(old);
        std::cin.clear();
    }
};

// What a run saw after every step.
struct Trace {
    std::vector<Real> v1, v2, i1, i2;
};

// a x + b y, term by term.
inline std::array<Real, 3> sum_of(Real a, const std::array<Real, 3>& x, Real b, const std::array<Real, 3>& y) {
    return {a * x[0] + b * y[0], a * x[1] + b * y[1], a * x[2] + b * y[2]};
}
// The largest miss of both ends of a trace against e1 and e2 times their step
// responses n(s)/(s m1(s)) and n(s)/(s m2(s)), step k taken at k dt + shift.
inline Real worst_step_miss(const Trace& t, const std::array<Real, 3>& n, const std::array<Real, 3>& m1, Real e1,
                            const std::array<Real, 3>& m2, Real e2, Real dt, Real shift) {
    Real worst = 0;
    for (std::size_t k = 0; k < t.v1.size(); ++k) {
        const Real tk = static_cast<Real>(k) * dt + shift;
        worst = std::max({worst, std::abs(t.v1[k] - e1 * quadratic_step(n, m1, tk)),
                          std::abs(t.v2[k] - e2 * quadratic_step(n, m2, tk))});
    }
    return worst;
}


// 1 V behind rs at page node 1, rl at page node 2.
inline std::string two_ends(const std::string& rs, const std::string& rl) {
    return "BRANCHES:\n 0 1 RE " + rs + " 1.0\n 2 0 R " + rl + "\n";
}
// A TLINES: section of one header-form line from page node 1 to page node 2.
inline std::string one_line(const std::string& name = "l1") {
    return "TLINES:\n" + header_entry(name, 1, " 1 1 /", " 2 2 /");
}

// Each expected line appears in the output, in this order.
inline void expect_lines_in_order(const std::string& out, const std::vector<std::string>& want) {
    const std::vector<std::string> got = lines_of(out);
    auto it = got.begin();
    for (const std::string& w : want) {
        it = std::find(it, got.end(), w);
        ASSERT_NE(it, got.end()) << "missing line '" << w << "' in:\n" << out;
        ++it;
    }
}

// The end voltages and currents of row 1 after every step of a run that must
// neither warn nor stop.
inline Trace run_traced(const LineCase& c, const std::string& page, Int steps, const std::string& page2 = "",
                        Int runs = 1, Int far_ss = 2) {
    Trace t;
    LINE_STEP_SEEN = [&t, far_ss] {
        t.v1.push_back(VNODE(1, 1));
        t.v2.push_back(VNODE(1, far_ss));
        t.i1.push_back(TLENDCUR(1, 1, 1));
        t.i2.push_back(TLENDCUR(1, 2, 1));
    };
    const ModelRun r = c.run(page, steps, page2, runs);
    EXPECT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(r.out.find("***WARN"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("***ERROR"), std::string::npos) << r.out;
    return t;
}

// The two conductors' end voltages (V1 of both, then V2 of both) after every step
// of a run of a two-conductor line whose data file l2.tlo holds `file`.
inline std::vector<std::array<Real, 4>> two_conductor_traces(const std::string& page, const std::string& file,
                                                             Int steps) {
    std::vector<std::array<Real, 4>> seen;
    LineCase c;
    c.nodes = 2;
    c.file("l2.tlo", file);
    LINE_STEP_SEEN = [&seen] { seen.push_back({VNODE(1, 1), VNODE(2, 1), VNODE(1, 2), VNODE(2, 2)}); };
    const ModelRun r = c.run(page, steps);
    EXPECT_FALSE(r.stopped) << r.out;
    return seen;
}

}  // namespace kesta::test
