// Dense reference algebra for the model tests, written apart from the code
// under test: Gauss-Jordan inversion with partial pivoting, the fundamental phasor.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <vector>

namespace kesta::test {

using Mat = std::vector<std::vector<double>>;

inline Mat inverse(Mat a) {
    const std::size_t n = a.size();
    Mat x(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) x[i][i] = 1;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        std::swap(a[c], a[p]);
        std::swap(x[c], x[p]);
        const double d = a[c][c];
        for (std::size_t k = 0; k < n; ++k) a[c][k] /= d, x[c][k] /= d;
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (std::size_t k = 0; k < n; ++k) a[r][k] -= f * a[c][k], x[r][k] -= f * x[c][k];
        }
    }
    return x;
}

// The fundamental phasor of one cycle of samples.
inline std::complex<double> fundamental(const std::vector<double>& x) {
    const double n = static_cast<double>(x.size());
    std::complex<double> s = 0;
    for (std::size_t k = 0; k < x.size(); ++k)
        s += x[k] * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) / n);
    return 2.0 / n * s;
}

}  // namespace kesta::test
