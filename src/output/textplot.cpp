#include "output/textplot.hpp"

#include <cmath>
#include <string>

#include "input/casedata.hpp"
#include "run/convert.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"
#include "run/storage_model.hpp"

namespace kesta {

namespace {

constexpr int kCols = 51;          // plot columns
constexpr Int kPlotted = 10;       // channels drawn
constexpr Real kMicro = 1e-6;      // below this step the time is plotted in microseconds
constexpr std::string_view kMarks = "1234567890";

bool g_plot_header = true;  // once per process, not per run

Int g_progress_run = 0;     // the run the threshold belongs to
Int g_progress_next = 0;    // steps since the run's start at which to report next

const bool restorable = on_restore_start([] {
    g_plot_header = true;
    g_progress_run = g_progress_next = 0;
});

// The plot column (1..51) of a value.
int plot_column(Real v, Real scale) {
    Real x = (v - SCREEN_PMIN) * scale;
    if (std::isnan(x)) return 1;
    x = std::clamp(x, -60.0, 60.0);
    const int col = static_cast<int>(x + 0.5) + 1;  // truncated toward zero
    return std::clamp(col, 1, kCols);
}

}  // namespace

void TEXTPLOT() {
    if (FECONNECT) return;  // the front end draws its own plots
    const bool micro = DELT < kMicro;
    if (g_plot_header) {
        g_plot_header = false;
        OUTMSG(215, 0, 0, 0, 0.0, 0.0, TITLE.view());
        if (micro) OUTMSG(216, 0, 0, 0, 0.0, 0.0, "");
        OUTMSG(220, 0, 0, 0, SCREEN_PMIN, SCREEN_PMAX, "");
        OUTMSG(217, 0, 0, 0, 0.0, 0.0, "I" + std::string(kCols, '-') + "I");
    }
    FText<kCols + 2> row;
    row[0] = 'I';
    row[kCols + 1] = 'I';
    const Real scale = 50.0 / (SCREEN_PMAX - SCREEN_PMIN);
    const Int m = std::min<Int>(NOCN, kPlotted);
    for (Int j = 1; j <= m; ++j) {
        row[static_cast<std::size_t>(plot_column(OCN(j), scale))] = kMarks[static_cast<std::size_t>(j - 1)];
    }
    const Real t = micro ? TIME * 1e6 : TIME;
    OUTMSG(218, 0, 0, 0, t, 0.0, row.view());
}

void PROGRESS(const Logical& connected) {
    if (connected) return;
    const Int tenth = nint(0.1 * NSTEPS);
    if (NRUN != g_progress_run) {
        g_progress_run = NRUN;
        g_progress_next = tenth;
    }
    const Int done = NSTEP - IIISNP;
    if (done < g_progress_next) return;
    // A run without steps to go (a snapshot taken at or beyond the finish time) is complete.
    const Int percent = NSTEPS > 0 ? nint(100.0 * done / NSTEPS) : 100;
    OUTMSG(219, percent, 0, 0, 0.0, 0.0, "");
    g_progress_next += tenth;
}

}  // namespace kesta
