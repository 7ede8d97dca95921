// PARAMETERS: reader: times and their adjustments, options over all subsystems,
// notices of the first run, and the data errors.
#include <cmath>
#include <string>

#include "input_fixture.hpp"
#include "run/storage_model.hpp"

namespace kesta::test {
namespace {

// Feeds RDPARM the lines of a PARAMETERS: section and checks the times, options and console text
// that result. load() wraps the lines between the section header and ENDCASE: and takes the
// header, after which read() expects a normal return and fails() a stop. RDPARM works on global
// state that outlives a call, so tests with several rows put back the values that a row may leave
// out. Output is mostly compared as a whole, so an extra notice fails a test as surely as a
// missing one.
class Parameters : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        allocate({{2, 3}});
        // Comes after allocate, since the options it resets are kept for each subsystem. The times
        // are then set to -1, which RDPARM treats as not given.
        RESETSTATE();
        DELT = PRINT = FINTIM = -1.0;
        // The name is quoted in the notice about an unresolved parameter.
        DATAFNAME = "case.map";
        USE_SUBSYSDIM = false;
    }
    void load(const std::string& lines) {
        CURUNIT = REST_UNIT;
        open("case.map", "PARAMETERS:\n" + lines + "ENDCASE:\n");
        RDCMNT();
    }
    std::string read(const std::string& lines) {
        load(lines);
        return quiet([] { RDPARM(); });
    }
    // A stop frees the storage and nothing here allocates it again. The rows that call this
    // repeatedly set times only; a row with an option kept for each subsystem would need a new
    // allocate first.
    std::string fails(const std::string& lines) {
        load(lines);
        return stops([] { RDPARM(); });
    }
};

TEST_F(Parameters, TimesAreAdjustedToEachOther) {
    struct Case {
        const char* lines;
        Real delt, print, fintim;
        const char* out;
    };
    // The order of the lines matters. In the first row the step of 5e-5 is known when the print
    // step of 1e-5 is read, and it is raised silently; in the second it is not yet known, so the
    // change comes at the end with a notice. The fourth row raises a finish time of 1e-4 to the
    // print step of 2e-4. The last has no print step, so the unset -1 becomes the time step.
    const Case cases[] = {
        {" TIME_STEP = 5e-5\n PRINT_STEP = 1e-5\n FINISH_TIME = 0.1\n", 5e-5, 5e-5, 0.1, ""},
        {" PRINT_STEP = 1e-5\n TIME_STEP = 5e-5\n FINISH_TIME = 0.1\n", 5e-5, 5e-5, 0.1,
         " ***WARN*** Print time has been adjusted to DELT\n"
         " WARNING: Print time has been adjusted to    5.0000000000000002E-005\n"},
        {" TIME_STEP = 5e-5\n PRINT_STEP = -1\n FINISH_TIME = 0.1\n", 5e-5, 5e-5, 0.1,
         " ***WARN*** Negative print-step, timestep would be used as print step\n"},
        {" TIME_STEP = 1e-4\n PRINT_STEP = 2e-4\n FINISH_TIME = 1e-4\n", 1e-4, 2e-4, 2e-4,
         " ***WARN*** Finish time has been adjusted to PrintTime\n"
         " WARNING: Finish time has been adjusted to    2.0000000000000001E-004\n"},
        {" TIME_STEP = 1e-4\n START_TIME = -1\n FINISH_TIME = 1\n", 1e-4, 1e-4, 1,
         " ***WARN*** WARNING!: Negative start time\n"
         " ***WARN*** Print time has been adjusted to DELT\n"
         " WARNING: Print time has been adjusted to    1.0000000000000000E-004\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Without this the second row would find the time step of the first and print no notice.
        DELT = PRINT = FINTIM = -1.0;
        EXPECT_EQ(read(c.lines), c.out);
        EXPECT_EQ(DELT, c.delt);
        EXPECT_EQ(PRINT, c.print);
        EXPECT_EQ(FINTIM, c.fintim);
        // The reader stops on the next header and leaves it in SECTION for its caller.
        EXPECT_EQ(SECTION.trimmed(), "ENDCASE:");
    }
}

TEST_F(Parameters, OptionsCoverEverySubsystem) {
    // Values are case-sensitive, so the lower-case "no" for DETECT_CHATTER is reported and the
    // option stays on, while the quotes around 'NO' are dropped. An unquoted title ends at its
    // first blank.
    const std::string out = read(
        " TIME_STEP = 1e-4\n PRINT_STEP = 1e-4\n FINISH_TIME = 1\n"
        " CHATTER_LEVEL = 0.02\n SHORT_CIRCUIT = 0.01\n INTERPOLATE = NO\n REMOVE_CHATTER = YES\n"
        " DETECT_CHATTER = no\n EXTRAPOLATE = 'NO'\n SOLUTION = TRAPEZOIDAL\n"
        " PRINT_DIMENSIONS = YES\n PRINT_DIMENSIONS = NO\n ECHO_DATA = NO\n USE_SUBSYSDIM = YES\n"
        " SCREEN_PMAX = 5.5\n SCREEN_PMIN =\n SNAP_TIME = 0.25\n SNAP_IIISNP = 40\n TITLE = Two words\n");
    const std::string want =
        " Disabling network interpolation.\n"
        " Unknown option for DETECT_CHATTER: no\n"
        " Disabling source extrapolation.\n"
        " Solution Method: Trapezoidal Integration\n";
    EXPECT_EQ(out, want);
    for (Int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(CHATTER_LEVEL(k), 0.02);
        // The reciprocal is stored: 1 / 0.01 = 100.
        EXPECT_EQ(SHORT_CIRCUIT(k), 100.0);
        EXPECT_FALSE(INTERPOLATE(k));
        EXPECT_TRUE(REMOVE_CHATTER(k));
        EXPECT_TRUE(DETECT_CHATTER(k));
        EXPECT_FALSE(EXTRAPOLATE(k));
        EXPECT_EQ(SOLUTION(k), 0);
    }
    // The later NO does not take back the YES.
    EXPECT_TRUE(PRINT_DIMENSIONS);
    EXPECT_FALSE(ECHO_DATA);
    EXPECT_TRUE(USE_SUBSYSDIM);
    EXPECT_EQ(SCREEN_PMAX, 5.5);
    // An empty value gives -2.0, not 0.
    EXPECT_EQ(SCREEN_PMIN, -2.0);
    // SNAP_TIME is stored in TIME itself.
    EXPECT_EQ(TIME, 0.25);
    EXPECT_EQ(IIISNP, 40);
    EXPECT_EQ(TITLE.trimmed(), "Two");
}

TEST_F(Parameters, ValuesAtTheirLimits) {
    const std::string times = " TIME_STEP = 1e-4\n PRINT_STEP = 1e-4\n FINISH_TIME = 1\n";
    struct Case {
        const char* lines;
        Real chatter, short_circuit;
        const char* title;
        bool subsysdim;
        const char* out;
    };
    // A chatter level of 0 or below becomes 0.001. A short circuit value of 1e-9 would give 1 /
    // 1e-9 = 1e9, but 1e8 is stored, the same value as in the rows that do not set it. Quotes keep
    // the blanks and the comma of a title. An unknown name is reported and reading goes on.
    const Case cases[] = {
        {" CHATTER_LEVEL = 0\n SHORT_CIRCUIT = 1e-9\n TITLE =\n", 0.001, 1e8, "***Blank_Title***", false, ""},
        {" CHATTER_LEVEL = -3\n TITLE = 'My case, two'\n USE_SUBSYSDIM = MAYBE\n", 0.001, 1e8, "My case, two",
         false, " Unknown option for USE_SUBSYSDIM: MAYBE\n"},
        {" FOO = 1\n", 0.001, 1e8, "**Untitled**", false,
         " ***WARN*** RDPARM: Unresolved parameter in Map/Snap file\n"
         " WARNING: RDPARM: Unresolved parameter: FOO\n"
         " in data file: case.map                          \n"
         " ... continuing reading data\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The last row gives no title and must find this one unchanged.
        TITLE = "**Untitled**";
        EXPECT_EQ(read(times + c.lines), c.out);
        EXPECT_EQ(CHATTER_LEVEL(2), c.chatter);
        EXPECT_EQ(SHORT_CIRCUIT(3), c.short_circuit);
        EXPECT_EQ(TITLE.trimmed(), c.title);
        EXPECT_EQ(bool(USE_SUBSYSDIM), c.subsysdim);
    }
}

TEST_F(Parameters, UnknownSolutionMethodWarnsInTheFirstRunOnly) {
    const std::string lines = " TIME_STEP = 1e-4\n PRINT_STEP = 1e-4\n FINISH_TIME = 1\n SOLUTION = GEAR\n";
    const std::string want =
        " ***WARN*** Unrecognized Solution Method, Defaulting to Trapezoidal\n"
        " ################## WARNING ##################\n"
        " Unrecognized Solution Method: GEAR                          \n"
        " Defaulting to trapezoidal integration method.\n"
        " #############################################\n";
    EXPECT_EQ(read(lines), want);
    // Notices belong to the first run. The second read also turns interpolation off, which prints
    // a line in run 1, and yet has to be silent while both settings still take effect.
    NRUN = 2;
    EXPECT_EQ(read(lines + " INTERPOLATE = NO\n"), "");
    EXPECT_EQ(SOLUTION(1), 0);
    EXPECT_FALSE(INTERPOLATE(1));
}

TEST_F(Parameters, BadValuesStopTheRun) {
    struct Case {
        const char* lines;
        const char* line;
    };
    // Infinity and NaN get their own message, apart from zero and negative times. The last row has
    // two valid times, but 1e3 / 1e-9 makes 1e12 steps. The row with only a finish time prints the
    // default step as a warning and still stops.
    const Case cases[] = {
        {" TIME_STEP = 0\n", " ERROR: Undefined, Zero or Negative time-step"},
        {" TIME_STEP = -1e-5\n", " ERROR: Undefined, Zero or Negative time-step"},
        {" TIME_STEP = 1e-5\n FINISH_TIME = 0\n", " ERROR: Undefined, Zero or Negative finish time"},
        {" SNAP_TIME = -1\n", " ERROR!: Negative snap time"},
        {" SNAP_IIISNP = -1\n", " ERROR: Negative snap time"},
        {" FINISH_TIME = 1\n", " WARNING: Using default time step of 50 usec."},
        {" TIME_STEP = fast\n", " Error while reading data from line:"},
        {" TIME_STEP = Inf\n", " ERROR: Time value is not a finite number: TIME_STEP"},
        {" TIME_STEP = 1e-5\n FINISH_TIME = NaN\n", " ERROR: Time value is not a finite number: FINISH_TIME"},
        {" TIME_STEP = 1e-9\n FINISH_TIME = 1e3\n",
         " ERROR: Finish time    1000.0000000000000      is too many time steps of    1.0000000000000001E-009"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Rows that leave a time out must see it as not given, not as the value of the row before.
        DELT = PRINT = FINTIM = -1.0;
        const std::string out = fails(c.lines);
        EXPECT_TRUE(has_line(out, c.line)) << out;
    }
}

TEST_F(Parameters, SectionOutOfPlaceStops) {
    CURUNIT = REST_UNIT;
    // Opened directly because load() would put the right header in front.
    open("case.map", "SUBS:\n");
    RDCMNT();
    const std::string out = stops([] { RDPARM(); });
    EXPECT_TRUE(has_line(out, " Expecting section PARAMETERS: in map/snap file.")) << out;
    EXPECT_TRUE(has_line(out, " Instead found section: SUBS:")) << out;
}

}  // namespace
}  // namespace kesta::test
