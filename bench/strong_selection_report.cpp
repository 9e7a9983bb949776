// The cost of integration pieces that reach strong selection.
//
// One likelihood assembly (every bin integrated over every piece) from an
// empty cache on one thread, for a gamma distribution of -gamma with shape
// 0.14 and scale 13,500 (n 20, THETA 1000, size 0.4826 until a change to the
// reference size 0.1775 ago), with the pieces
//   to -1e4:          midinf (-1e4, -1), midpnt (-1, 0)
//   to -1e6, midinf:  midinf (-1e6, -1e4), then the same two
//   to -1e6, midpnt:  midpnt (-1e6, -1e4), then the same two
// For each piece it prints the coefficients whose spectra the piece computed
// (cache rows added), the most Romberg stages any bin of it took (from the
// number of integrand calls) and its time.
//
// Usage: dfescan_strong_selection_report MODE NE [midpnt]
//   MODE default or accurate; NE the grid. The default leaves out the third
//   set of pieces unless "midpnt" asks for it: there its bin 2 over
//   (-1e6, -1e4) meets no Romberg test for a long time (not in 120 s at
//   Ne 1000), each stage computing three times the coefficients of the last.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "likelihood/romberg.h"
#include "numeric/errors.h"
#include "spectrum/cache.h"
#include "spectrum/prefetch.h"
#include "state/state.h"
#include "support/model.h"

namespace dfe {
namespace {

struct Piece {
    int type;
    double a, b;
};

long g_calls = 0;
double counted(double gamma) {
    g_calls++;
    return expectedsfs1(gamma);
}

// The number of stages m whose points 3^(m-1) a Romberg integration of
// `calls` integrand calls reached.
int stages_of(long calls) {
    int m = 1;
    for (long p = 1; p < calls; p *= 3) m++;
    return m;
}

void run(const char* title, const std::vector<Piece>& pieces, int level, double ne) {
    test::ModelSettings m;
    m.samplesize = 20;
    m.Ne = ne;
    m.THETA = 1000;
    m.distrib = 6;
    m.num_dims = 2;
    test::set_model(m);
    accurate_level = level;
    num_threads = 1;
    OMEGA = 0.4826;
    TAU = 0.1775;
    param[0] = 0.14;
    param[1] = 13500;
    std::string said;
    MessageCapture quiet(&said);
    std::printf("%s (%s, Ne %g)\n", title, level ? "--accurate" : "default", ne);
    double total = 0;
    for (const Piece& p : pieces) {
        const int before = iter;
        int most = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (currj = 0; currj <= samplesize; currj++) {
            g_calls = 0;
            qromo1(counted, stage_of_type(p.type), p.a, p.b, prefetch_spectrum_rows);
            if (currj > 0) most = std::max(most, stages_of(g_calls));
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += s;
        std::printf("  %s (%g, %g): %d coefficients, at most %d stages, %.2f s\n",
                    p.type == 1 ? "midpnt" : "midinf", p.a, p.b, iter - before, most, s);
    }
    std::printf("  all pieces: %d coefficients, %.2f s\n", iter, total);
    stop_prefetch_workers();
}

}  // namespace
}  // namespace dfe

int main(int argc, char** argv) {
    using dfe::Piece;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s default|accurate NE [midpnt]\n", argv[0]);
        return 2;
    }
    const int level = std::strcmp(argv[1], "accurate") == 0 ? 2 : 0;
    const double ne = std::atof(argv[2]);
    const std::vector<Piece> to_1e4 = {{2, -1e4, -1}, {1, -1, 0}};
    std::vector<Piece> midinf = {{2, -1e6, -1e4}}, midpnt = {{1, -1e6, -1e4}};
    midinf.insert(midinf.end(), to_1e4.begin(), to_1e4.end());
    midpnt.insert(midpnt.end(), to_1e4.begin(), to_1e4.end());
    dfe::run("pieces to -1e4", to_1e4, level, ne);
    dfe::run("pieces to -1e6, midinf", midinf, level, ne);
    if (level || (argc > 3 && std::strcmp(argv[3], "midpnt") == 0))
        dfe::run("pieces to -1e6, midpnt", midpnt, level, ne);
    return 0;
}
