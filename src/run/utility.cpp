#include "run/utility.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "run/records.hpp"

namespace kesta {

namespace {

// Schrage's factors of the modulus by the multiplier 16807.
constexpr Int kQuotient = 127773;
constexpr Int kRemainder = 2836;

// The saved Gaussian deviate, shared by every caller whatever its seed.
Real saved_deviate = 0.0;
bool have_saved = false;

// RANDVAL2's own seed.
Int private_seed = 0;
bool private_seeded = false;

// The clock TimeOfDay reads; nullptr for the system clock.
FText<10> (*day_clock)() = nullptr;

// One step of the generator, free of overflow: seed := 16807 seed mod (2^31 - 1).
Int next_seed(Int seed) {
    const Int k = seed / kQuotient;
    Int s = 16807 * (seed - kQuotient * k) - kRemainder * k;
    if (s <= 0) s += RAND_MODULUS;
    return s;
}

// The polar method with one saved deviate, truncated at b standard deviations.
Real gauss_draw(Int& seed, Real b) {
    b = std::clamp(b, 1.0, 10.0);
    for (;;) {
        Real g;
        if (have_saved) {
            g = saved_deviate;
            have_saved = false;
        } else {
            Real u1, u2, r;
            do {
                // 0 and 2^31 - 1 map to 2^31 - 1 for ever: every pair would be refused.
                if (seed == 0 || seed == RAND_MODULUS) CLOCKSEED(seed);
                seed = next_seed(seed);
                u1 = 2.0 * seed / RAND_MODULUS - 1.0;
                seed = next_seed(seed);
                u2 = 2.0 * seed / RAND_MODULUS - 1.0;
                r = u1 * u1 + u2 * u2;
            } while (r >= 1.0 || r <= 0.0);
            const Real f = std::sqrt(-2.0 * std::log(r) / r);
            saved_deviate = u1 * f;
            have_saved = true;
            g = u2 * f;
        }
        // Redrawn only beyond b deviations: a width that is not a number is never
        // exceeded, so the draw ends (with a value that is not one) instead of
        // drawing for ever.
        if (!(std::fabs(g) > b)) return g / b;
    }
}

// Steps 2 to 4 of RANDVAL, on a seed already set.
void randval_draw(Int& seed, Int mode, Real low, Real high, Real b, Real& value) {
    if (mode == 0) {
        value = (high - low) * UNIFORM(seed) + low;
    } else if (mode == 1) {
        const Real x = gauss_draw(seed, b);
        value = (high - low) * 0.5 * (x + 1.0) + low;
    }
}

std::tm local_now(Int& millisecond) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto since = now.time_since_epoch();
    millisecond = static_cast<Int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since - std::chrono::duration_cast<std::chrono::seconds>(since))
            .count());
    if (millisecond < 0) millisecond += 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Writes v with at least w digits (leading zeros) at p; returns the end.
char* put_digits(char* p, int v, int w) {
    char buf[16];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n < w) buf[n++] = '0';
    while (n > 0) *p++ = buf[--n];
    return p;
}

}  // namespace

Int clockseed_of(Int mo, Int d, Int h, Int mi, Int s, Int ms) {
    Int n = ((((s * 59 + mi) * 23 + h) * 31 + d) * 12 + mo) * 70 + ms;
    if (n % 2 == 0) n -= 1;
    return n;
}

void CLOCKSEED(Int& seed) {
    Int ms = 0;
    const std::tm tm = local_now(ms);
    // A leap second (60) is counted as 59 so the seed stays below the modulus.
    seed = clockseed_of(tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), ms);
}

Real UNIFORM(Int& seed) {
    seed = next_seed(seed);
    return static_cast<Real>(seed) / RAND_MODULUS;
}

Real GAUSSDEV(Int& seed, const Real& width) { return gauss_draw(seed, width); }

void RANDVAL(Int& seed, const Int& mode, const Real& low, const Real& high, const Real& width, Real& value) {
    if (seed == 0) CLOCKSEED(seed);
    randval_draw(seed, mode, low, high, width, value);
}

void RANDVAL2(const Int& mode, const Real& low, const Real& high, const Real& width, Real& value) {
    if (!private_seeded) {
        CLOCKSEED(private_seed);
        private_seeded = true;
    }
    randval_draw(private_seed, mode, low, high, width, value);
}

std::time_t build_time_of(const char* date, const char* time) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char name[4] = {};
    int day = 1, year = 1970, hh = 0, mm = 0, ss = 0;
    std::sscanf(date, "%3s %d %d", name, &day, &year);
    std::sscanf(time, "%d:%d:%d", &hh, &mm, &ss);
    int month = -1;
    for (int m = 0; m < 12; ++m) {
        if (std::strcmp(name, kMonths[m]) == 0) {
            month = m;
            break;
        }
    }
    if (month < 0) {
        std::fprintf(stderr, "WARNING: wrong time stamp '%s' in code!\n", date);
        month = 0;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hh;
    tm.tm_min = mm;
    tm.tm_sec = ss;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::time_t BuildTime() { return build_time_of(__DATE__, __TIME__); }

void MakeBuildStamp(char* text, int length) {
    const std::time_t t = BuildTime();
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32] = "Build# ";
    char* p = stamp + 7;
    const int year = tm.tm_year + 1900;
    // "%4d": a year below 1000 is right-adjusted in four columns.
    for (int w = year < 10 ? 3 : year < 100 ? 2 : year < 1000 ? 1 : 0; w > 0; --w) *p++ = ' ';
    p = put_digits(p, year, 1);
    p = put_digits(p, tm.tm_mon + 1, 2);
    p = put_digits(p, tm.tm_mday, 2);
    const int n = static_cast<int>(p - stamp);
    for (int i = 0; i < length; ++i) text[i] = i < n ? stamp[i] : ' ';
}

void LocalDateTime(Int& year, Int& month, Int& day, Int& hour, Int& minute, Int& second) {
    Int ms = 0;
    const std::tm tm = local_now(ms);
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    hour = tm.tm_hour;
    minute = tm.tm_min;
    second = tm.tm_sec;
}

FText<10> TimeOfDay() {
    if (day_clock) return day_clock();
    Int ms = 0;
    const std::tm tm = local_now(ms);
    char t[10];
    char* p = put_digits(t, tm.tm_hour, 2);
    p = put_digits(p, tm.tm_min, 2);
    p = put_digits(p, tm.tm_sec, 2);
    *p++ = '.';
    put_digits(p, ms, 3);
    return FText<10>(std::string_view(t, 10));
}

void replace_day_clock(FText<10> (*clock)()) { day_clock = clock; }

void ProcessorTime(Int& hours, Int& minutes, Int& seconds, Int& milliseconds) {
    const std::clock_t c = std::clock();
    const long long ms = c == static_cast<std::clock_t>(-1) ? 0 : static_cast<long long>(c) * 1000 / CLOCKS_PER_SEC;
    hours = static_cast<Int>(ms / 3600000);
    minutes = static_cast<Int>(ms / 60000 % 60);
    seconds = static_cast<Int>(ms / 1000 % 60);
    milliseconds = static_cast<Int>(ms % 1000);
}

Text72 ITOCHAR(const Int& i) {
    FreeRecord r;
    r << i;
    const std::string& s = r.str();
    return Text72(std::string_view(s).substr(std::min(s.find_first_not_of(' '), s.size())));
}

Text72 BLANK72() { return Text72(); }

Logical NOTBLANK72(const Text72& text) {
    for (char ch : text.c)
        if (ch != ' ') return true;
    return false;
}

Real ROUNDSIG(const Real& x) {
    const Real ax = std::fabs(x);
    if (!(ax >= 1e-30) || std::isinf(ax)) return x;  // tiny, infinite or not a number
    const int k = static_cast<int>(std::round(std::log10(ax))) - 7;
    const Real q = std::pow(10.0, k);
    return std::copysign(q * std::round(ax / q), x);
}

int TrimmedLength(const char* text, int count) {
    for (int n = count; n >= 1; --n)
        if (text[n - 1] != ' ') return n;
    return 0;
}

void restore_utility_state() {
    saved_deviate = 0.0;
    have_saved = false;
    private_seed = 0;
    private_seeded = false;
    day_clock = nullptr;
}

}  // namespace kesta
