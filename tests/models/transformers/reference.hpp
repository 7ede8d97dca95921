// Dense reference algebra for the transformer tests, written apart from the code
// under test: Gauss-Jordan inversion with partial pivoting.
#pragma once

#include <cmath>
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

}  // namespace kesta::test
