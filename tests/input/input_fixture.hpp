// Shared set-up of the case-input tests: a temporary working folder (names stay
// short enough for the 34-character file names), file units opened on it, and
// stdout captured around calls that end in a stop.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "input/input.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::current_path(tmp_.path());
        CURUNIT = REST_UNIT;
        NRUN = 1;
        STARTMODE = "DATA";
        SECTION = "MAINPAGE:";
    }
    void TearDown() override { std::filesystem::current_path(tmp_.path().parent_path()); }

    void write(const std::string& name, const std::string& text) const { tmp_.write(name, text); }
    // Writes the file and opens it on the next unit.
    void open(const std::string& name, const std::string& text) {
        write(name, text);
        DATAFNAME = name;
        OPENFILE();
    }
    // Runs f, which must stop the run; returns what it wrote on stdout.
    template <class F>
    std::string stops(F f) {
        bool stopped = false;
        const std::string out = captured(f, stopped);
        EXPECT_TRUE(stopped) << "no stop; output:\n" << out;
        return out;
    }
    // Runs f, which must return; returns what it wrote on stdout.
    template <class F>
    std::string quiet(F f) {
        bool stopped = false;
        const std::string out = captured(f, stopped);
        EXPECT_FALSE(stopped) << "unexpected stop; output:\n" << out;
        return out;
    }
    template <class F>
    static std::string captured(F f, bool& stopped) {
        StdoutCapture cap;
        cap.start();
        try {
            f();
        } catch (const StandaloneStop&) {
            stopped = true;
        } catch (const FatalCatalogError&) {
            stopped = true;
        }
        return cap.stop();
    }
    // Writes the map file case.map and loads the case from it, as a data start does.
    std::string load_case(const std::string& map) {
        write("case.map", map);
        STARTFILE = "case.map";
        CURUNIT = REST_UNIT;
        return quiet([] { READDATA(); });
    }
    // The same for a case whose loading must stop.
    std::string case_fails(const std::string& map) {
        write("case.map", map);
        STARTFILE = "case.map";
        CURUNIT = REST_UNIT;
        return stops([] { READDATA(); });
    }
    // Allocates the storage arrays from the given amounts (as after DIMENSIONS:).
    static void allocate(std::initializer_list<std::pair<int, Int>> amounts);

    TempDir tmp_;
};

// True when `out` holds the line exactly (a console record, leading blank included).
inline bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace kesta::test
