// The numbered message catalogue: fixed-layout console records with integer,
// real and text fields, and an ending (return, continue, or stop the run).
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "run/dims.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"

namespace kesta {

namespace {

// Turns a message number and up to six arguments into console records and then acts on the ending
// attached to that number. OUTMSG has OUTMSG_TEXT write the records, looks the entry up again for
// its ending, and then returns, announces that the run goes on, or shows the caller's data line
// and stops the run. Text flows from find_entry through write_records, which splits it at line
// ends, to write_record_fields, which replaces the braces by way of render_field and passes one
// finished line to write_record. The fields are parsed when a record is written, so a malformed
// entry faults at its first use and not at start-up. DLGTRIES is the state kept between calls:
// OUTMSG raises it for two snapshot messages, and DLGRETRY raises it and chooses between another
// try and a stop.
enum class Ending { RET, CONT, STOP, OFFEND };
using enum Ending;

// One entry: its numbers, its ending and its records, separated by line ends
// ("" is no record at all). A field stands in braces: {i1:4} integer i1 in 4
// columns, {i2:2.2} with at least 2 digits, {x1:F6.2} fixed-point,
// {x1:G10.3} general form, {n1:3} nint(x1), {T} the whole text, {T:34} its first
// 34 characters, {b:11} blanks, {ND1:4} a working dimension; the record {DIM}
// is the dimension report.
struct Entry {
    // Both bounds are inclusive. Most entries serve one number (lo equals hi), while 208 to 214
    // share a single text, so a caller may use any of those seven with the same result.
    Int lo, hi;
    // Read by OUTMSG after the text is out. OUTMSG_TEXT ignores it, so the same number can be
    // shown there without stopping the run.
    Ending ending;
    // Points at a string literal, so it stays valid for the whole run and needs no owner. An empty
    // string writes nothing at all, whereas a single line end would write two blank records.
    const char* text;
};

// Searched from the top, first match wins, so ranges must not overlap. The numbers skipped here
// (41 to 100, 111 to 200, 250, 277 to 300, 322 to 400, 450 and those from 471 up) are redirected
// by serving_number; adding an entry in one of these gaps has no effect until that function lets
// the number through. A field may be used twice, as in 406, where i1 and i2 each appear two times.
constexpr Entry ENTRIES[] = {
    {1, 1, OFFEND, " **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****"},
    {2, 3, OFFEND, " **** INVALID DATA LINE ****"},
    {4, 4, STOP, "\n **** END OF FILE REACHED! **** "},
    {5, 5, STOP, " **** CANNOT READ THE FIRST LINE ( TITLE ) ! **** "},
    {6, 6, OFFEND, " **** YOU HAVE MORE THAN {i1:3} SUBSYSTEMS ! **** \n{DIM}"},
    {7, 7, OFFEND, " **** YOU HAVE OVER {i1:4} NODES IN SUBSYSTEM {i2:3}! ****\n{DIM}"},
    {8, 8, OFFEND, " **** THE INITIAL NODE VOLTS IN SUBSYSTEM {i1:4} ARE NOT ENTERED AS REAL NUMBERS! ****"},
    {9, 9, OFFEND, " **** YOU HAVE OVER {i1:4} +VE BRANCHES IN SUBSYSTEM {i2:3}! ****\n{DIM}"},
    {10, 10, OFFEND, " **** YOU HAVE MORE THAN ONE PARALLEL BRANCH BETWEEN POSITIVE NODES! ****"},
    {11, 11, OFFEND, " **** YOU HAVE RLC PARAMETERS IN SERIES BETWEEN +VE NODES:( ****"},
    {12, 12, OFFEND, " **** ALL R, L AND C VALUES ARE 0.0 FOR THIS BRANCH! ****"},
    {13, 13, OFFEND, " **** YOU HAVE OVER {i1:4} -VE BRANCHES IN SUBSYSTEM {i2:3}! ****\n{DIM}"},
    {14, 14, OFFEND, " **** YOU HAVE RLC PARAMETERS IN SERIES IN A THEV. SOURCE BRANCH! ****"},
    {15, 15, OFFEND, " **** YOU HAVE OVER {i1:4} THEV. SOURCES IN SUBSYSTEM {i2:3}! ****\n{DIM}"},
    {16, 16, OFFEND, " **** YOU HAVE ENTERED INVALID SCREEN PLOT LIMITS! ****"},
    {17, 17, OFFEND, " **** THE RESISTANCE IN A THEVININ SOURCE IS NOT ENTERED AS A REAL NUMBER! ****"},
    {18, 18, OFFEND, " **** AN IMPROPER PRINT STEP HAS BEEN ENTERED! ****"},
    {19, 19, OFFEND, " **** AN IMPROPER FINISH TIME HAS BEEN ENTERED! ****"},
    {20, 20, STOP, "\n **** PROBLEM WRITING TO OUTPUT FILE : {T:15} ! ****"},
    {21, 21, OFFEND, " **** AN IMPROPER TIME STEP HAS BEEN ENTERED! ****"},
    {22, 22, OFFEND, " **** YOU HAVE REFERENCED NODE {i1:4} ON THIS DATA CARD.  ****"},
    {23, 23, OFFEND, " **** YOU HAVE MORE THAN ONE PARALLEL THEVININ SOURCE AT THE SAME NODE! ****"},
    {24, 24, OFFEND, "\n **** INVALID DATA LINE ****\n      CHECK MUTUAL DATA IN SS {i1:4} .\n     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )\n     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )\n     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )"},
    {25, 25, OFFEND, "\n **** YOU HAVE OVER {i1:4} PHASES IN A TRANSFORMER IN SUBSYSTEM {i2:3}! ****\n{DIM}"},
    {26, 26, OFFEND, "\n **** INVALID NUMBER OF TRANSFORMER WINDINGS IN SUBSYSTEM {i1:3}! ****"},
    {27, 27, OFFEND, "\n **** YOU HAVE OVER {i1:4} SETS OF MUTUALLY COUPLED BRANCHES! ****\n{DIM}"},
    {28, 28, OFFEND, "\n **** TRANSFORMER WINDING NODE NUMBERS EXCEED THE NUMBER OF NODES IN SUBSYSTEM # {i1:3}! ****"},
    {29, 29, OFFEND, "\n **** WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM # {i1:3}! ****"},
    {30, 30, OFFEND, "\n **** YOU HAVE OVER {i1:4} DISTRIBUTED TRANSMISSION LINES:( ****\n{DIM}"},
    {31, 31, OFFEND, "\n **** THERE ARE MORE THAN {i1:4} PHASES ON LINE # {i2:4}! ****\n{DIM}"},
    {32, 32, OFFEND, "\n **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE # {i1:4}! ****"},
    {33, 33, OFFEND, "\n **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE # {i1:4}! ****"},
    {34, 34, OFFEND, "\n **** THE FREQUENCY POINTS FOR LINE {i1:3} ARE NOT CORRECT! ****\nCheck the Line/Cable Constants Sub-Page for the Line\nModel Options (Bergeron, Fre-Dep Phase, Fre-Dep Mode)!\nEnsure Fhigh is > Flow!"},
    {35, 35, OFFEND, ""},
    {36, 36, OFFEND, "\n **** {i1:5} TIME STEPS ARE REQUIRED FOR LINE {i2:3}! ****\n       ONLY {i3:4} HAVE BEEN DIMENSIONED!\n{DIM}"},
    {37, 37, OFFEND, "\n **** INVALID DATA LINE ****\n      CHECK DISTRIBUTED TRANSMISSION LINE DATA. \n     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )\n     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )\n     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )"},
    {38, 38, OFFEND, "\n **** YOU HAVE REFERENCED NODE {i1:4} IN YOUR TRANSMISSION LINE DATA! ****\n      THE FIRST CARD FOR SUBSYSTEM {i2:3} SAYS YOU HAVE ONLY {i3:4} NODES!"},
    {39, 39, OFFEND, "\n **** INVALID NODE NUMBERS FOR LINE # {i1:4}! ****"},
    {40, 40, CONT, ""},
    {101, 101, RET, "\n **** NON-VALID RESPONSE ****"},
    {102, 102, RET, "\n **** PLEASE TRY AGAIN ****"},
    {103, 103, RET, "\n **** INPUT FILE {T:10} DOES NOT EXIST! ****\n"},
    {104, 104, CONT, " **** YOU HAVE ASKED FOR MORE THAN THE DIMENSIONED NUMBER OF OUTPUT CHANNELS ({i1:4})! ****"},
    {105, 105, CONT, " **** THE LAST LINE IN THE DATA FILE SHOULD BE VARS! ****"},
    {106, 106, RET, " **** PROBLEM WITH SNAP-SHOT FILE {T:10} ! ****\n      ( DOES THIS FILE EXIST? )"},
    {107, 107, RET, "\n **** INCOMPATIBLE SNAP-SHOT FILE {T:10} ! ****\n      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KESTA!\n      PLEASE TAKE A NEW SNAP-SHOT WITH THIS VERSION"},
    {108, 108, RET, "\n **** THIS IS YOUR LAST CHANCE! ****\n"},
    {109, 109, CONT, " **** CHECK TRAVEL TIME DATA ON LINE {i1:3} MODE {i2:3}! ****"},
    {110, 110, CONT, ""},
    {201, 201, RET, " **** {i1:4} MULTIPLE RUNS ARE COMPLETED ****"},
    {202, 202, RET, " **** MULTIPLE RUN # {i1:4} STARTING ****"},
    {203, 203, RET, "\nNumber of Matrix Switchings in SS# {i1:3} is: {i2:8}"},
    {204, 204, RET, " **** RUN # {i1:4} COMPLETED OUT OF {i2:4} TOTAL ****"},
    {205, 205, RET, "      VAR({i1:4}) IS = {x1:G14.8}"},
    {206, 206, RET, "      OCN({i1:4}) WAS = {x1:G14.8} FOR THIS RUN "},
    {207, 207, RET, "      THE {T}IMUM OCN # SO FAR = {x1:G14.8}."},
    {208, 214, RET, " **** SNAPSHOT WRITTEN TO FILE: {T:32}"},
    {215, 215, RET, "{T}"},
    {216, 216, RET, "\n ****  TIME IS PLOTTED IN MICROSECONDS ****\n"},
    {217, 217, RET, "{b:11}{T:53}"},
    {218, 218, RET, "{x1:F11.6}{T:53}"},
    {219, 219, RET, " => This run is {i1:3}% complete."},
    {220, 220, RET, "\n{b:10}{x1:G10.3}{b:39}{x2:G10.3}"},
    {221, 221, CONT, " **** WARNING!  --- {i1:7} OUTPUT POINTS WILL BE GENERATED! ****"},
    {222, 222, RET, " **** PROBLEM IN READING OFFENDING DATA LINE FROM INPUT FILE! ****"},
    {223, 223, RET, " **** MATRIX TRIANGULARIZED {i1:5}TH TIME IN SUBSYSTEM: {i2:4} ( AT NODE {i3:4} ! ) ****"},
    {224, 224, RET, "Voltage chatter in ss# {i1:3} node# {i2:5}"},
    {225, 225, RET, " **** CHATTER DETECTED IN CURRENT FROM NODE {i1:4} TO GROUND IN SS {i2:3} ! ****"},
    {226, 226, RET, " **** CHATTER DETECTED IN CURRENT FROM NODE {i1:4} TO NODE {i2:4} IN SS {i3:3} ! ****"},
    {227, 227, RET, "Current chatter in ss#{i1:3} br# {i2:5}"},
    {228, 228, CONT, " **** WARNING!  --- {i1:7} OUTPUT POINTS WILL BE GENERATED DURING THE LAST MULTIPLE RUN! ****"},
    {229, 229, CONT, "\n **** WARNING!  --- {i1:7} SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES DURING THE LAST MULTIPLE RUN! ****\n                MORE THAN 10 IS CONSIDERED EXCESSIVE !"},
    {230, 230, CONT, "\n **** WARNING!  --- {i1:7} SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES! ****\n                MORE THAN 10 IS CONSIDERED EXCESSIVE !"},
    {231, 231, RET, "\n\n\n\n--------------------------------------------------------\n    KESTA(tm)  Version {x1:F4.2}\n--------------------------------------------------------"},
    {232, 232, RET, "\n KESTA AC & DC Simulation run on {i1:4}-{i2:2.2}-{i3:2.2}"},
    {233, 233, RET, " The Current Time is  {i1:2.2}:{i2:2.2}:{i3:2.2}\n\n"},
    {234, 234, RET, "\n         Input file: {T:34}"},
    {235, 235, RET, "           Snapshot: {T:20}"},
    {236, 236, RET, "        Output file: {T:34}"},
    {237, 237, RET, "Multiple run output: {T:34}"},
    {238, 238, RET, "\n         Start Date: {i1:4}-{i2:2.2}-{i3:2.2}"},
    {239, 239, RET, "         Start Time: {i1:2.2}:{i2:2.2}:{i3:2.2}"},
    {240, 240, RET, "          Stop Time: {i1:2.2}:{i2:2.2}:{i3:2.2}"},
    {241, 241, RET, "     Total CPU Time: {i1:2.2}:{i2:2.2}:{i3:2.2}"},
    {242, 242, RET, " **** SIN WAVE SIGNAL OF FREQ = {x1:G11.4} & AMPLITUDE {x2:G11.4} ****"},
    {243, 243, RET, " **** SQUARE WAVE SIGNAL OF FREQ = {x1:G11.4} & AMPLITUDE {x2:G11.4} ****"},
    {244, 244, RET, "\n ****{i1:3} HARMONIC FUNCTION GENERATOR BASED ON F ={x1:G11.4} ****"},
    {245, 245, RET, " AND STARTING AT F ={x1:G11.4} HERTZ."},
    {246, 246, RET, " **** EACH HARMONIC HAS AN AMPLITUDE OF {x1:G11.4}"},
    {247, 247, RET, " {i1:2} PERIODS OF {x1:G11.4}SECS START AT TIME ={x2:G11.4}"},
    {248, 248, CONT, " **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****\n      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE"},
    {249, 249, RET, " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM {n1:3} CONNECTED TO BUSSES: {b:1}{i1:3}{b:1}{i2:3}{b:1}{i3:3}"},
    {251, 251, CONT, " PARAMETER XA EXCEEDS RANGE 0.05<XA<0.35"},
    {252, 252, CONT, " PARAMETER XMD EXCEEDS RANGE 0.50<XMD<2.0"},
    {253, 253, CONT, " PARAMETER XKF EXCEEDS RANGE 0.0<XKF<2.0"},
    {254, 254, CONT, " PARAMETER XF EXCEEDS RANGE 0.02<XF<0.4"},
    {255, 255, CONT, " PARAMETER XMQ EXCEEDS RANGE 0.1<XMQ<1.5"},
    {256, 256, CONT, " PARAMETER XKQ EXCEEDS RANGE 0.04<XKQ<0.5"},
    {257, 257, CONT, " PARAMETER RA EXCEEDS RANGE 0.0<RA<0.1"},
    {258, 258, CONT, " PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1"},
    {259, 259, CONT, " PARAMETER RKD EXCEEDS RANGE 0.001<RKD<0.1"},
    {260, 260, CONT, " PARAMETER RKQ EXCEEDS RANGE 0.001<RKQ<0.1"},
    {261, 261, CONT, " DAMPING SHOULD BE IN THE RANGE 0.0<D<0.05"},
    {262, 262, CONT, " CONSPD ARGUMENT VALUE SHOULD BE ENTERED IN RAD/SEC"},
    {263, 263, RET, " FWAV22 MEASURING {x1:F6.2}KV BUS DETECTS{x2:F5.3} PU UNBALANCE"},
    {264, 264, CONT, " ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )"},
    {265, 265, CONT, " ***WARNING*** SUBROUTINE SVG168 REQUIRES THAT SIZE=1.0"},
    {266, 266, CONT, " ***WARNING*** SUBROUTINE SVG81  REQUIRES THAT SIZE=1.0"},
    {267, 267, CONT, " *** CHECK DIODE2 BETWEEN NODES {i1:3} & {i2:3} IN SUBSYSTEM {i3:3}\n MAY BE NUMERICALLY UNSTABLE SINCE IDK = 1"},
    {268, 268, RET, " **** SAFETY TURN OFF IN THYR25 BETWEEN NODES {i1:3} AND {i2:3} IN SS {i3:3} !"},
    {269, 269, CONT, " ***WARNING*** SUBROUTINE TSC123 REQUIRES THAT SIZE=1.0"},
    {270, 270, RET, " **** SCREEN PRINT PLOTTING, MATRIX TRIANGULARIZATION,"},
    {271, 271, RET, " ****  THIS RUN DOES NOT GENERATE ANY OUTPUT!  ****"},
    {272, 272, RET, " ****** TRANSITION TO CONSTANT VOLTAGE IN SARC20! *****"},
    {273, 273, RET, " ****** TRANSITION TO SLOPED REGION IN SARC20! *****"},
    {274, 274, RET, " *** ARC RE-ESTABLISHED AT {x1:F12.6} KV. (SARC20) *** "},
    {275, 275, RET, " *** VIGN = {x1:F12.6}, VP = {x2:F12.6}"},
    {276, 276, RET, " ****** WARNING! TOO MANY POLE/ZEROES FOR THE\nFREQUENCY DEPENDENT LINE MODEL HAVE BEEN ENTERED!\nONLY {i1:3} POINTS WILL BE USED!"},
    {301, 301, RET, "\n IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? \n ENTER 0 FOR DATA,  1 FOR SNAPSHOT:"},
    {302, 302, RET, "\n IS A SNAPSHOT REQUIRED? \n ENTER 0 FOR NO SNAPSHOT,\n       1 FOR A SINGLE SNAP,\n      -1 FOR INCREMENTAL SNAPS TO SAME FILE,\n      -2 FOR INCREMENTAL SNAPS TO NEW FILES:"},
    {303, 303, RET, "\n ENTER INCREMENTAL TIME TO FIRST SNAPSHOT:"},
    {304, 304, RET, "\n ENTER FILENAME FOR END OF RUN SNAPSHOT:"},
    {305, 305, RET, "\n ENTER MAP FILE NAME:"},
    {306, 306, RET, "\n DO YOU WANT TO RE-LABEL THE OUTPUT OF TIME TO START AT 0.0,\n OR DO YOU WANT TIME TO START AT THE SNAPSHOT TIME?\n ( THE VARIABLE 'TIME' IS NOT RE-LABELLED, ONLY THE OUTPUT OF TIME )\n ENTER 0 TO NOT RE-LABEL TIME,\n ENTER 1 TO RE-LABEL TIME TO START FROM 0.0: "},
    {307, 307, RET, "\n IS OUTPUT FILE REQUIRED?\n ENTER 0 FOR NO OUTPUT FILE,\n       1 TO WRITE AN OUTPUT FILE:"},
    {308, 308, RET, "\n ENTER OUTPUT FILE NAME:"},
    {309, 309, RET, "\n TO WRITE A SCREEN PLOT, ENTER 1,\n ENTER 0 TO PREVENT A SCREEN PLOT: "},
    {310, 310, RET, "\n ENTER NUMBER OF RUNS REQUIRED:"},
    {311, 311, RET, " ENTER NUMBER OF FIRST VAR TO BE VARIED, AND IT'S MIN AND MAX VALUES: "},
    {312, 312, RET, " ENTER NUMBER OF SECOND VAR TO BE VARIED, AND IT'S MIN AND MAX VALUES: "},
    {313, 313, RET, " ENTER: 0 FOR RANDOM, 1 FOR SEQUENTIAL VARIATION OF VAR NUMBERS: "},
    {314, 314, RET, " ENTER OUTPUT OCN COLUMN NUMBER ( 1 - {i1:4} ) TO BE MAXIMIZED OR MINIMIZED:"},
    {315, 315, RET, " ENTER: 0 TO MINIMIZE, 1 TO MAXIMIZE +VE OUTPUT:"},
    {316, 316, RET, "\n ONLY THE LAST RUN OF MULTIPLE RUNS CAN PRODUCE A SCREEN PLOT."},
    {317, 317, RET, "\n ENTER FILENAME TO PICK UP SNAPSHOT:"},
    {318, 318, RET, "\n THIS CASE WILL START AT T = {x1:G13.6} SECONDS\n ENTER NEW FINISH TIME:"},
    {319, 319, RET, " {i1:4} OUTPUT CHANNELS WILL BE PRINTED, ENTER NEW NUMBER OF CHANNELS:"},
    {320, 320, RET, " YOU ARE LIMITED TO {i1:4} OUTPUT CHANNELS, TRY AGAIN"},
    {321, 321, RET, " ENTER NUMBER OF VARIABLES TO VARY DURING MULTIPLE RUNS ( 1 OR 2 ):"},
    {401, 402, STOP, "\n **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****\n"},
    {403, 403, STOP, " ** DISCREPANCY FOUND BETWEEN ARRAY DIMENSIONING"},
    {404, 404, STOP, " **** YOU HAVE USED {i1:5} LOCATIONS IN YOUR STOR ARRAY, BUT ONLY {i2:5} ARE DIMENSIONED! ****\n{DIM}"},
    {405, 405, STOP, " **** INTERFACE BRANCH FOR B6P110 VALVE GROUP # {i1:3}IN SUBSYSTEM {i2:3} IS NOT"},
    {406, 406, STOP, " ****{i1:3}BY{i1:3}MATRIX GREATER THAN {i2:3} BY {i2:3}"},
    {407, 407, STOP, " DIAGONAL ELEMENT{i1:3}IN{i2:3}BY{i2:3}MATRIX IS 0"},
    {408, 408, STOP, " **** CHECK INPUT DATA FOR ESYS65 ! ***\n IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !"},
    {409, 409, STOP, " **** CHECK INPUT DATA FOR ESYS65 ! ***\n IMPEDANCE Z0 IS < .001% OF BASE IMPEDANCE !"},
    {410, 410, STOP, " **** CHECK INPUT DATA FOR ESYS65 ! ***\n THE HARMONIC NUMBER RN MUST BE A REAL NUMBER > 2.0 ! "},
    {411, 411, STOP, " **** G6P110 VALVE BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3}"},
    {412, 412, STOP, " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM {n1:3} CONNECTED TO BUSSES: {i1:3}{b:1}{i2:3}{b:1}{i3:3}{b:1}\n PARAMETER X1 MUST BE LESS THEN XD,XD1, AND XD11 !"},
    {413, 413, STOP, " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM {n1:3} CONNECTED TO BUSSES: {i1:3}{b:1}{i2:3}{b:1}{i3:3}{b:1}\n PARAMETERS XD,XD1,AND XD11 MUST OBEY: XD>XD1>XD11 !"},
    {414, 414, STOP, " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM {n1:3} CONNECTED TO BUSSES: {i1:3}{b:1}{i2:3}{b:1}{i3:3}{b:1}\n PARAMETERS XQ,AND XQ11 MUST OBEY: XQ>XQ11 !"},
    {415, 415, STOP, " PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1"},
    {416, 416, STOP, " VOLT BASE TOO LOW AT {x1:G13.8} KV"},
    {417, 417, STOP, " CURRENT BASE TOO LOW AT {x1:G13.8} KA"},
    {418, 418, STOP, " INERTIA MUST BE GREATER THAN 0.0"},
    {419, 419, STOP, " ROTOR SPEED BASE CANNOT BE ZERO"},
    {420, 420, STOP, "\n *************************************************\n ************ ERROR IN FUNCTION Q3PH2! ***********\n   YOU CANNOT MONITOR THE REACTIVE POWER AT GROUND\n BECAUSE THE VOLTAGE IS 0.0!\n PLEASE CORRECT DATA AND DSDYN FILES.\n *************************************************"},
    {421, 421, STOP, "\n *************************************************\n ************ ERROR IN FUNCTION P3PH2! ***********\n   YOU CANNOT MONITOR THE REAL POWER AT GROUND\n BECAUSE THE VOLTAGE IS 0.0!\n PLEASE CORRECT DATA AND DSDYN FILES.\n *************************************************"},
    {422, 422, STOP, "\n **** YOU HAVE EITHER TS, WO OR VR EQUAL ZERO ****\n      IN ARGUMENT OF FWAV22 SUBROUTINE"},
    {423, 423, STOP, " **** ERROR IN SVG168 ****  -   CHECK FREQ VALUE."},
    {424, 424, STOP, " **** ERROR IN SVG168 ****  -   CHECK  VP  VALUE."},
    {425, 425, STOP, " **** ERROR IN SVG81  ****  -   CHECK FREQ VALUE."},
    {426, 426, STOP, " **** ERROR IN SVG81  ****  -   CHECK  VP  VALUE."},
    {427, 427, STOP, " **** SWINT5 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!"},
    {428, 428, STOP, " **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !\n CHECK SWINT5 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {429, 429, STOP, " **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !\n CHECK SWINT5 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {430, 430, STOP, " **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!\n CHECK SWINT5 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {431, 431, STOP, " *** CHECK DIODE2 BETWEEN NODES {i1:3} & {i2:3} IN SUBSYSTEM {i3:3}\n BRANCH INCORRECTLY SPECIFIED!"},
    {432, 432, STOP, " **** THYR25 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!"},
    {433, 433, STOP, " **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !\n CHECK THYR25 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {434, 434, STOP, " **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !\n CHECK THYR25 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {435, 435, STOP, " **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!\n CHECK THYR25 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {436, 436, STOP, " **** IF YOU HAVE TRANSFORMER WINDINGS AT NODE:{i1:3}"},
    {437, 437, STOP, " SUBSYSTEM {i1:3} NEEDS TO BE GROUNDED!"},
    {438, 438, STOP, " **** SUBSYSTEM {i1:3} IS ILL - CONDITIONED!"},
    {439, 439, STOP, " *** ERROR IN TSAT21 IN SUBSYSTEM {i1:4} ! ***"},
    {440, 440, STOP, " **** ERROR IN TSC123 ****  -   CHECK FREQ VALUE."},
    {441, 441, STOP, " **** ERROR IN TSC123 ****  -   CHECK  VP  VALUE."},
    {442, 442, STOP, " **** ERROR IN TSC123 ****  -   NTSC MUST BE > 0!"},
    {443, 443, STOP, " **** SUBROUTINE TURB95 CAN HANDLE FROM 2 TO{i1:5} MASSES"},
    {444, 444, STOP, " **** SUBROUTINE TURB95 NEEDS AT LEAST ONE TURBINE ! ****"},
    {445, 445, STOP, " **** SUBROUTINE TURB95 CANNOT READ YOUR DATA ! ****"},
    {446, 446, STOP, " CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM {i1:3}"},
    {447, 447, STOP, " CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM {i1:3}\n SERIES COMPENSATING RESITOR TOO LARGE!"},
    {448, 448, STOP, " CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM {i1:3}\n REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !"},
    {449, 449, STOP, " **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!\n CHECK VZNINT DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {451, 451, STOP, " CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}"},
    {452, 452, STOP, " CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}\n SERIES COMPENSATING RESITOR TOO LARGE!"},
    {453, 453, STOP, " CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}\n REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !"},
    {454, 454, STOP, " CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}"},
    {455, 455, STOP, " CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}\n SERIES COMPENSATING RESITOR TOO LARGE!"},
    {456, 456, STOP, " CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}\n REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !"},
    {457, 457, STOP, " **** PROBLEM WITH SNAP-SHOT FILE {T:10} ! ****\n      ( HAS THIS FILE BEEN DELETED OR IS IT BEING USED? )"},
    {458, 458, STOP, " **** PROBLEM WITH SNAP-SHOT FILE {T:10} ! ****\n      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KESTA!"},
    {459, 459, STOP, " ************ ERROR IN FUNCTION Q3PH2! ***********\n   YOU CANNOT MONITOR THE REAL POWER THROUGH "},
    {460, 460, STOP, " ************ ERROR IN FUNCTION P3PH2! ***********\n   YOU CANNOT MONITOR THE REAL POWER THROUGH "},
    {461, 461, STOP, " *********** ERROR IN FUNCTION CRMS10! ***********"},
    {462, 462, STOP, " *** SARC20 REQUIRES A RESISTANCE BETWEEN POSITIVE NODES IN BRANCH DATA!"},
    {463, 463, STOP, " **** YOU HAVE EXCEEDED THE MAXIMUM NUMBER OF SWITCH BRANCHES IN SUBSYSTEM {i1:3}!"},
    {464, 470, OFFEND, "{DIM}"},};

// Reached through a record that is exactly {DIM}. It goes through the same field expansion as the
// entries, so the current ND values are read when the report is written. Names and blanks are laid
// out so that the numbers end in one column: "    ND1     " is 12 characters plus a field of 4,
// and "    ND10  " is 10 plus a field of 6, both ending at column 16. The last line has no line
// end, which would add a blank record.
constexpr const char* DIMENSION_REPORT =
    "\n"
    " **** DIMENSIONING EXCEEDED! ****\n"
    "\n"
    "\n"
    "\n"
    " **** KESTA IS CURRENTLY DIMENSIONED AS FOLLOWS: ****\n"
    "\n"
    " VARIABLE   CURRENT         DIMENSIONED                     \n"
    "   NAME      VALUE           QUANTITY                       \n"
    "                                                              \n"
    "    ND1     {ND1:4}    # of Nodes Per Subsystem                \n"
    "    ND2     {ND2:4}    # of Subsystems                         \n"
    "    ND3     {ND3:4}    # of Windings Per Transformer           \n"
    "    ND4     {ND4:4}    # of Transformers                       \n"
    "    ND5     {ND5:4}    # of Phases or Modes Per T-line         \n"
    "    ND6     {ND6:4}    # of T-lines and Cables                 \n"
    "    ND8     {ND8:4}    # of Pole/Zeroes for tline Curve Fit    \n"
    "\n"
    "    ND10  {ND10:6}    # of Stor Locations (STOR)              \n"
    "    ND13    {ND13:4}    # of OCN Output Channels                \n"
    "    ND27  {ND27:6}    # of Logical Stor Locations (STORL)     \n"
    "    ND28  {ND28:6}    # of Integer Stor Locations (STORI)     \n"
    "    ND29  {ND29:6}    # of Real    Stor Locations (STORF)     \n"
    "    ND30  {ND30:6}    # of Complex Stor Locations (STORC)     \n"
    "\n"
    " IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN\n"
    " YOU MAY HAVE SOME CUSTOM MODELS WITH IMPROPER VORIK SCRIPT\n"
    " DIRECTIVES.";

// The entry that serves a number without one of its own.
Int serving_number(Int n) {
    // The gaps in the table are sent to the first entry of a block, mostly the block just below:
    // 0, negative numbers and 41 to 100 go to entry 1, 111 to 200 to entry 101. The ending comes
    // along with the text, so number 60 stops the run as entry 1 does, and number 150 returns as
    // entry 101 does.
    if (n <= 0 || (n >= 41 && n <= 100)) return 1;
    if (n >= 111 && n <= 200) return 101;
    if (n == 250) return 201;
    if (n >= 281 && n <= 300) return 251;
    // Two separate gaps share this target: 277 to 280 lie below the 301 block and 322 to 400 above
    // it. Number 278 is therefore answered with the text of 301.
    if ((n >= 277 && n <= 280) || (n >= 322 && n <= 400)) return 301;
    if (n == 450) return 401;
    // No upper limit, so any number from 471 on gets entry 451 and its STOP ending.
    if (n >= 471) return 451;
    return n;
}

// Maps the number first and then scans the table, so the caller gets a reference into the constant
// table that stays valid. OUTMSG calls this a second time for the ending, which gives the same
// entry because nothing here depends on state.
const Entry& find_entry(Int number) {
    const Int n = serving_number(number);
    for (const Entry& e : ENTRIES)
        if (n >= e.lo && n <= e.hi) return e;
    // Reached when serving_number lets a number through that no range covers, which the present
    // table does not allow. The number as the caller gave it is reported, not the redirected one,
    // widened to the 64-bit type the fault routine takes by address.
    const std::int64_t idx = number;
    program_fault("numbered message without an entry", "OUTMSG", &idx, 1, nullptr, 0);
}

// Bundles the caller's arguments for the rendering functions. The numbers are held by reference
// and the text as a view, so nothing is copied, and a Fields object must not outlive the call that
// built it. An argument is read when its field is rendered; those the entry does not mention are
// not looked at.
struct Fields {
    const Int& i1;
    const Int& i2;
    const Int& i3;
    const Real& x1;
    const Real& x2;
    std::string_view text;
};

// Ends the program with the offending piece of catalogue text, since such a field is a mistake in
// the table and not in the user's data. The view points into the middle of a longer literal and
// has no terminator of its own, so it is copied into a string before c_str is taken.
[[noreturn]] void bad_field(std::string_view field) {
    const std::string name(field);
    program_fault("bad field in the numbered catalogue", name.c_str(), nullptr, 0, nullptr, 0);
}

// Reads a number out of a field specification. The argument field serves the fault report alone,
// so that the message shows the whole field and not just the bad part.
int read_int(std::string_view s, std::string_view field) {
    int v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must fill the whole piece: an empty piece, a value too large for int, or trailing
    // characters such as "4x" all fault instead of being cut short.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) bad_field(field);
    return v;
}

// "w.d" (or "w" when the second part is optional).
void read_width(std::string_view s, std::string_view field, int& w, int& d, bool need_d) {
    // Splits at the first point: "14.8" gives w = 14 and d = 8. A second point stays in the part
    // after the first one and makes read_int fault there.
    const std::size_t dot = s.find('.');
    if (dot == std::string_view::npos) {
        if (need_d) bad_field(field);
        w = read_int(s, field);
        // Zero stands for no second part. For integers this means no minimum digit count, because
        // put_I raises anything below 1 to 1.
        d = 0;
        return;
    }
    w = read_int(s.substr(0, dot), field);
    d = read_int(s.substr(dot + 1), field);
}

// Rounds to the nearest whole number, halves away from zero, and writes it as an integer field:
// 4.5 in 3 columns gives "  5". The catalogue uses it where i1 to i3 are already taken and a
// subsystem number has to travel in x1.
std::string nint_field(Real x, int w) {
    // llround has no defined result for infinity, NaN or values outside its 64-bit range, which
    // ends near 9.22e18. The limit is set a little below that, and anything at or past it fills
    // the field with asterisks like any other number that does not fit.
    if (!std::isfinite(x) || std::fabs(x) >= 9.0e18) return std::string(w, '*');
    return fmt_I(std::llround(x), w);
}

// Takes the inside of a pair of braces, without the braces, and returns the characters that
// replace it. The part before the colon picks the value and the part after it gives the layout.
// Without a colon the whole field is the name and the layout is empty.
std::string render_field(std::string_view field, const Fields& f) {
    const std::size_t colon = field.find(':');
    const std::string_view name = field.substr(0, colon);
    const std::string_view spec = colon == std::string_view::npos ? std::string_view() : field.substr(colon + 1);
    // Handled before the check for an empty layout, as {T} is the one field that may come without
    // one. With a width, longer text is cut to its first characters and shorter text is pushed to
    // the right: {T:10} with "run1.snp" gives two blanks and then the name.
    if (name == "T") return spec.empty() ? std::string(f.text) : fmt_A(f.text, read_int(spec, field));
    if (spec.empty()) bad_field(field);
    int w = 0, d = 0;
    if (name == "i1" || name == "i2" || name == "i3") {
        read_width(spec, field, w, d, false);
        // d is the minimum digit count, so {i2:2.2} writes 7 as "07", as dates and times need. A
        // number wider than its field becomes asterisks: 1234 in {i1:3} gives "***".
        return fmt_I(name == "i1" ? f.i1 : name == "i2" ? f.i2 : f.i3, w, d);
    }
    if (name == "x1" || name == "x2") {
        const Real x = name == "x1" ? f.x1 : f.x2;
        // The first character of the layout is the form letter, so the widths start at the second:
        // "G10.3" is read as w = 10 and d = 3. Taking spec[0] and substr(1) relies on the test for
        // an empty layout above. The decimals are required here, so "F6" alone faults.
        read_width(spec.substr(1), field, w, d, true);
        if (spec[0] == 'F') return fmt_F(x, w, d);
        if (spec[0] == 'G') return fmt_G(x, w, d);
        bad_field(field);
    }
    if (name == "n1") return nint_field(f.x1, read_int(spec, field));
    if (name == "b") return std::string(read_int(spec, field), ' ');
    // Needs at least one character after "ND", which read_int then has to accept as the
    // dimension's index.
    if (name.size() > 2 && name.substr(0, 2) == "ND") {
        const int k = read_int(name.substr(2), field);
        // The index is checked before ND(k) is called, so a mistyped number in the table faults
        // instead of reading a dimension outside 1 to NDIMS.
        if (k < 1 || k > NDIMS) bad_field(field);
        return fmt_I(ND(k), read_int(spec, field));
    }
    // An unknown name ends up here. Since nothing checks the table beforehand, a new field name
    // must be added to the tests above before an entry uses it.
    bad_field(field);
}

// Declared ahead because the two functions call each other: a {DIM} record makes
// write_record_fields write a whole text of its own. The report holds no {DIM}, so the nesting
// goes one level deep; putting one in it would recurse without end.
void write_records(std::string_view text, const Fields& f);

// Builds the complete line in memory and writes it once at the end, so a bad field faults before
// any part of its record is on the console. Records before it in the same entry have been written
// by then.
void write_record_fields(std::string_view rec, const Fields& f) {
    // Recognised when it is the entire record. Inside a longer record it would reach render_field
    // as a name without a layout and fault.
    if (rec == "{DIM}") {
        write_records(DIMENSION_REPORT, f);
        return;
    }
    std::string line;
    std::size_t i = 0;
    while (i < rec.size()) {
        // Copies plain text up to the next opening brace, then the rendered field, and goes on
        // after the closing brace. For " IS {i1:3}% complete." this appends " IS ", three columns
        // of number and then the rest. Rendered text goes into line and is not scanned again, so
        // braces inside the caller's text are harmless when it comes through {T}.
        const std::size_t open = rec.find('{', i);
        if (open == std::string_view::npos) {
            line.append(rec.substr(i));
            break;
        }
        const std::size_t close = rec.find('}', open);
        // An opening brace without a partner cannot be printed as plain text, so a message that
        // should show a literal brace is not possible in this catalogue. A lone closing brace, by
        // contrast, is copied as it stands.
        if (close == std::string_view::npos) bad_field(rec.substr(open));
        line.append(rec.substr(i, open - i));
        line.append(render_field(rec.substr(open + 1, close - open - 1), f));
        i = close + 1;
    }
    write_record(line);
}

// Writes one record per piece between line ends, so n line ends give n + 1 records. "\n ****
// EXECUTION CONTINUING ****\n" becomes a blank record, the text and another blank record, and "\n"
// alone becomes two blank ones.
void write_records(std::string_view text, const Fields& f) {
    // Keeps an empty entry such as 35 or 40 from writing a blank record, which the loop below
    // would do for it.
    if (text.empty()) return;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        // When no line end is left, end is npos and is passed on as the length, which takes the
        // rest of the text. After a trailing line end, start equals the size, which substr
        // accepts, giving the last blank record.
        write_record_fields(text.substr(start, end == std::string_view::npos ? end : end - start), f);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

}  // namespace

// Writes the message without carrying out its ending, so the caller keeps control even for an
// entry marked STOP. OUTMSG builds on it and adds the ending.
void OUTMSG_TEXT(const Int& number, const Int& i1, const Int& i2, const Int& i3, const Real& x1, const Real& x2,
                 std::string_view text) {
    const Fields f{i1, i2, i3, x1, x2, text};
    // The data-file block is recognised by the number as given, before any redirection. Zero,
    // negative numbers and 41 to 100 therefore get this heading too, which fits the entry 1 they
    // are served with.
    if (number <= 100) write_records("\n **** ERROR IN READING OF DATA FILE!  ****", f);
    write_records(find_entry(number).text, f);
}

// The full service: the message, then whatever its ending asks for. The argument text has two
// uses, as the {T} field of an entry and as the data line shown for an OFFEND entry, so callers of
// those numbers should pass the line that was being read.
void OUTMSG(const Int& number, const Int& i1, const Int& i2, const Int& i3, const Real& x1, const Real& x2,
            std::string_view text) {
    const Fields f{i1, i2, i3, x1, x2, text};
    OUTMSG_TEXT(number, i1, i2, i3, x1, x2, text);
    const Entry& e = find_entry(number);
    switch (e.ending) {
        case RET: break;
        // The heading and trailing line end set this notice off with a blank record on both sides.
        case CONT: write_records("\n **** EXECUTION CONTINUING ****\n", f); break;
        case OFFEND:
            write_records("\n **** THE OFFENDING LINE IN THE DATA FILE IS: ****", f);
            // Written directly and not through write_records, because this is user data: a brace
            // in it would be taken for a catalogue field and fault, and the line has to appear
            // exactly as it was given, even when it is empty.
            write_record(text);
            write_records("\n", f);
            [[fallthrough]];
        case STOP:
            // Shared by STOP and, through the fall-through, by OFFEND, so the data line appears
            // before the notice that the run ends. Swapping the two cases would lose this.
            write_records("\n **** EXECUTION TERMINATING  ****\n", f);
            ABORTRUN(Text12("OUTMSG"), 0);
    }
    // Counts a failed snapshot file as a used attempt. Both entries have the RET ending, so
    // control does reach this line for them. The test uses the number as given, and neither of the
    // two is redirected.
    if (number == 106 || number == 107) ++DLGTRIES;
}

// Answers an invalid reply in the dialogue: it uses up one attempt, says that the reply was not
// valid and then either invites another try or ends the run.
void DLGRETRY() {
    ++DLGTRIES;
    // Messages 101, 102 and 402 contain no fields, so these placeholders are not printed; they
    // fill the parameter list.
    const Int zero = 0;
    const Real none = 0.0;
    OUTMSG(101, zero, zero, zero, none, none, "");
    // The count was raised above, so a count of 3 on entry becomes 4 here and selects 402, whose
    // ending is STOP, while 0 to 2 on entry selects 102, which returns. Attempts counted by OUTMSG
    // for messages 106 and 107 draw on the same allowance.
    OUTMSG(DLGTRIES > 3 ? 402 : 102, zero, zero, zero, none, none, "");
}

}  // namespace kesta
