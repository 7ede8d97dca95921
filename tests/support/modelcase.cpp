/*
 * Turns a small network description and a test's callables into a complete driver run in a
 * temporary folder, and reports whether it stopped and what it printed. ModelCase writes the map
 * and page files and registers plain functions that forward to the callables in ROUTINES; the
 * settings routine names the start, and simulate_in calls SIMULATE with the console captured.
 * ROUTINES is shared by the whole program, so only one ModelCase can be in use at a time. Its
 * prepare step must come before the simulation, as it restores the process-start state and
 * installs the case.
 */
#include "support/modelcase.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <utility>

#include "link/link.hpp"
#include "models/models.hpp"
#include "run/catalogue.hpp"
#include "run/driver/case_table.hpp"
#include "run/driver/driver.hpp"
#include "run/stops.hpp"

namespace kesta::test {

namespace {

// The routines of the case being run; the case table takes plain functions.
struct Routines {
    std::function<void()> begin, out_begin, dynamics, output, each_step;
};
Routines ROUTINES;

// Calling an empty std::function would throw, so a routine the test did not give is passed over.
void call(const std::function<void()>& f) {
    if (f) f();
}
void case_dyn_begin() { call(ROUTINES.begin); }
void case_out_begin() { call(ROUTINES.out_begin); }
void case_station_dyn() { call(ROUTINES.dynamics); }
void case_station_out() {
    call(ROUTINES.output);
    call(ROUTINES.each_step);
}

// The shortest text that reads back as the same value.
std::string real_text(Real v) {
    char buf[32];
    // to_chars ignores the locale and writes no terminating NUL, so the length comes from r.ptr. A
    // value of 50e-6 becomes 5e-05.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Counts the lines that hold more than blanks. On a blank line the search stops at the newline
// itself or finds nothing, and neither is below end, so a text of two records with an empty line
// between them gives 2.
Int record_count(const std::string& recs) {
    Int n = 0;
    std::size_t pos = 0;
    while (pos < recs.size()) {
        std::size_t end = recs.find('\n', pos);
        if (end == std::string::npos) end = recs.size();
        if (recs.find_first_not_of(" \t\r", pos) < end) ++n;
        pos = end + 1;
    }
    return n;
}

// Each storage family at the map reader's headroom alone; a test's own line for a
// family comes later and replaces it.
const std::string FAMILY_DEFAULTS =
    " STOR = 0\n STORL = 0\n STORI = 0\n STORF = 0\n STORC = 0\n RTCL = 0\n RTCI = 0\n RTCF = 0\n RTCC = 0\n"
    " STXFRL = 0\n STXFRI = 0\n STXFRF = 0\n STXFRC = 0\n";

// Both the MAP: lines and the files written by prepare take their names from here, so the two stay
// in step.
std::string page_name(Int s) { return "p" + std::to_string(s) + ".dta"; }

}  // namespace

namespace {

// The driver run in the folder, stand-alone or connected; a stop comes back as stopped.
ModelRun simulate_in(const std::filesystem::path& dir, bool connected) {
    const auto old = std::filesystem::current_path();
    // The map, page and snapshot files are named without a folder, so the run has to take place
    // inside dir.
    std::filesystem::current_path(dir);
    ModelRun r;
    StdoutCapture cap;
    cap.start();
    try {
        SIMULATE(connected, connected, HostName, HostPort);
    } catch (const StandaloneStop&) {
        r.stopped = true;
    } catch (const FatalCatalogError&) {
        r.stopped = true;
    }
    // The capture ends after the handlers, so a stopped run still returns its console text, which
    // stops_with searches.
    r.out = cap.stop();
    std::filesystem::current_path(old);
    return r;
}

}  // namespace

ModelRun simulate_map_in(const TempDir& dir, Int runs) { return simulate_map_in(dir.path(), runs); }

ModelRun simulate_map_in(const std::filesystem::path& dir, Int runs) {
    static Int g_runs = 1;  // the settings routine is a plain function
    g_runs = runs;
    DRIVERSERVICES.settings_alone = [] {
        STARTMODE = "DATA";
        STARTFILE = "case.map";
        NRUNS = g_runs;
    };
    return simulate_in(dir, false);
}

ModelCase::ModelCase(ModelNet net) : net_(std::move(net)) {
    // Leaves exactly one text per subsystem: missing ones become empty, surplus ones are dropped,
    // and a negative count is taken as zero. The pages prepare writes then match those map_text
    // names.
    net_.branches.resize(static_cast<std::size_t>(std::max<Int>(net_.subsystems, 0)));
}

// The callables often refer to a test's local variables, so they are dropped here rather than left
// in ROUTINES beyond the test.
ModelCase::~ModelCase() { ROUTINES = {}; }

ModelCase& ModelCase::begin(std::function<void()> f) {
    ROUTINES.begin = std::move(f);
    return *this;
}
ModelCase& ModelCase::out_begin(std::function<void()> f) {
    ROUTINES.out_begin = std::move(f);
    return *this;
}
ModelCase& ModelCase::dynamics(std::function<void()> f) {
    ROUTINES.dynamics = std::move(f);
    return *this;
}
ModelCase& ModelCase::output(std::function<void()> f) {
    ROUTINES.output = std::move(f);
    return *this;
}
ModelCase& ModelCase::each_step(std::function<void()> f) {
    ROUTINES.each_step = std::move(f);
    return *this;
}

// The dimensions follow from the network: one subsystem of 2 nodes gives NNODES = 1 * (2 + 2) + 2
// = 6. The test's own lines come last in their section.
std::string ModelCase::map_text(Int nsteps) const {
    const Int nss = std::max<Int>(net_.subsystems, 0);
    // BRANCHES is the largest record count of any one page, not the sum, and at least 1 even when
    // no page has a record.
    Int nbr = 1;
    for (const std::string& b : net_.branches) nbr = std::max(nbr, record_count(b));
    // A case without subsystems has no nodes either.
    std::string m = "DIMENSIONS:\n NODES = " + std::to_string(nss > 0 ? net_.nodes : 0) +
                    "\n SUBSYS = " + std::to_string(nss) + "\n SUBSYSPAGE = 1\n NNODES = " + std::to_string(nss * (net_.nodes + 2) + 2) +
                    "\n NPAGES = " + std::to_string(std::max<Int>(nss, 1)) + "\n BRANCHES = " + std::to_string(nbr) +
                    "\n OCNS = 1\n" + FAMILY_DEFAULTS + net_.dimensions;
    // The times are derived from step counts: with delt = 50e-6, 100 steps and print_every = 4,
    // the print step is about 0.0002 and the finish time about 0.005. A print interval below one
    // step is raised to one.
    m += "PARAMETERS:\n TIME_STEP = " + real_text(net_.delt) + "\n PRINT_STEP = " +
         real_text(net_.delt * std::max<Int>(net_.print_every, 1)) + "\n FINISH_TIME = " +
         real_text(nsteps * net_.delt) + "\n" + net_.parameters;
    if (nss > 0) {
        m += "SUBSYSDIM:\n " + std::to_string(nss);
        for (Int s = 1; s <= nss; ++s) m += " " + std::to_string(net_.nodes);
        m += "\n";
    }
    // Each section lists the page's nodes in order, so the mapping is one to one; subsystem 1 with
    // 2 nodes gets the line " 1 2 1 2".
    for (Int s = 1; s <= nss; ++s) {
        m += "MAP: " + page_name(s) + "\n " + std::to_string(s) + " " + std::to_string(net_.nodes);
        for (Int k = 1; k <= net_.nodes; ++k) m += " " + std::to_string(k);
        m += "\n 0 0\n";
    }
    return m + "ENDCASE:\n";
}

void ModelCase::prepare(const TempDir& dir, Int nsteps) const {
    dir.write("case.map", map_text(nsteps));
    for (Int s = 1; s <= static_cast<Int>(net_.branches.size()); ++s) {
        const std::string& b = net_.branches[static_cast<std::size_t>(s - 1)];
        // A subsystem without records still gets its page file, holding only ENDPAGE, because the
        // map names it.
        dir.write(page_name(s), (b.empty() ? std::string() : "BRANCHES:\n" + b) + "ENDPAGE\n");
    }
    // The restore comes first, since the services and the case table have to be installed on top
    // of the process-start state.
    RESTORE_START();
    install_model_services();
    register_case({case_dyn_begin, case_out_begin, case_station_dyn, case_station_out});
}

ModelRun ModelCase::run(Int nsteps) {
    // The folder object lives until the function returns, so the files are there for the whole
    // run.
    TempDir dir;
    prepare(dir, nsteps);
    return simulate_map_in(dir);
}

ContinuedRuns ModelCase::run_continued(Int nsteps, Int at, int port) {
    static Real g_tsnap = 0.0, g_fintim = 0.0;  // the settings routines are plain functions
    g_tsnap = at * net_.delt;
    // This is the time of the remaining steps alone, not the end time of the whole run. With
    // nsteps = 10, at = 4 and delt = 50e-6, the snapshot time is about 0.0002 and this is about
    // 0.0003.
    g_fintim = (nsteps - at) * net_.delt;
    TempDir dir;
    prepare(dir, nsteps);
    DRIVERSERVICES.settings_alone = [] {
        STARTMODE = "DATA";
        STARTFILE = "case.map";
        NRUNS = 1;
        SNAPREQ = true;
        TSNAP = g_tsnap;
        SNAPINTV = 1e6;
        SNAPNEWF = false;
        SNAPFNAME = "snap";
    };
    ContinuedRuns r;
    r.whole = simulate_in(dir.path(), false);
    // The continued run then keeps its defaults, not stopped and without output, so a test should
    // check whole first.
    if (r.whole.stopped) return r;
    // Puts the program back to its start state as prepare does, but without writing the files
    // again; the folder still holds the snapshot. ROUTINES is left alone, so the same callables
    // serve the second run.
    RESTORE_START();
    install_model_services();
    register_case({case_dyn_begin, case_out_begin, case_station_dyn, case_station_out});
    DRIVERSERVICES.settings_alone = [] {
        STARTMODE = "SNAP";
        STARTFILE = "snap";
        NRUNS = 1;
        Logical ok;
        Real start = 0.0;
        SNAP_OK(ok, start);
        FINTIM = g_fintim;
    };
    r.continued = port != 0 ? simulate_connected_in(dir.path(), port) : simulate_in(dir.path(), false);
    return r;
}

ModelRun ModelCase::run_connected(Int nsteps, int port) {
    TempDir dir;
    prepare(dir, nsteps);
    return simulate_connected_in(dir.path(), port);
}

ModelRun simulate_connected_in(const std::filesystem::path& dir, int port) {
    // If the connection cannot be opened, the driver is not run at all, and the result is stopped
    // with empty output.
    if (!FrontEndOpen("127.0.0.1", port)) return ModelRun{.stopped = true};
    HostGiven = true;
    // The template catalogue, as the process entry builds it for a connected start.
    MessageCatalog catalog(CatalogTable);
    TheCatalog = &catalog;
    const ModelRun r = simulate_in(dir, true);
    // The catalogue is a local object, so the global pointer to it is cleared before the function
    // returns.
    TheCatalog = nullptr;
    FrontEndClose();
    HostGiven = false;  // the next run of the test program starts stand-alone
    return r;
}

::testing::AssertionResult stops_with(const ModelNet& net, std::function<void()> call, const std::string& message,
                                      const std::string& routine, std::function<void()> begin) {
    // The checks go from general to particular: that the run stopped, that the message was
    // written, and that the named routine ended it. Each failure carries the whole console text.
    ModelCase c(net);
    if (begin) c.begin(std::move(begin));
    c.dynamics(std::move(call));
    const ModelRun run = c.run(2);
    if (!run.stopped) return ::testing::AssertionFailure() << "the run did not stop:\n" << run.out;
    if (run.out.find(message) == std::string::npos)
        return ::testing::AssertionFailure() << "no \"" << message << "\" in:\n" << run.out;
    if (run.out.find("ERROR: Abnormal termination of KESTA by " + routine) == std::string::npos)
        return ::testing::AssertionFailure() << "not stopped by " << routine << ":\n" << run.out;
    return ::testing::AssertionSuccess();
}

}  // namespace kesta::test
