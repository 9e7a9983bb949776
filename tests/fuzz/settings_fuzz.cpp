// Fuzz target: the settings reader, on arbitrary settings text. The other
// names of the command line point at a small valid grid, so that the input
// grid and SNP switches lead somewhere real.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "run/settings.h"
#include "run/reset_state.h"
#include "spectrum/cache.h"
#include "state/state.h"

namespace {

// A grid of one row for samplesize 10: the coefficient -1 and ten counts.
const char* const kGrid = "10\n1\n-1\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";

// The sample size the settings reader will see: its first three reads,
// repeated on the same text. Used only to keep inputs that ask for arrays
// of billions of entries out of the fuzzer's memory limit.
int leading_samplesize(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (!f) return 0;
    int fixed = 0, poisson = 0, n = 0;
    (void)std::fscanf(f, "fixed = %i\n", &fixed);
    (void)std::fscanf(f, "poisson = %i\n", &poisson);
    (void)std::fscanf(f, "samplesize = %i\n", &n);
    std::fclose(f);
    return n;
}

bool finite_settings() {
    using namespace dfe;
    const double values[] = {Ne,        THETA,       tdiv,        minTAU,       maxTAU,
                             stepTAU,   minOMEGA,    maxOMEGA,    stepOMEGA,    minTAU_B,
                             maxTAU_B,  stepTAU_B,   minOMEGA_B,  maxOMEGA_B,   stepOMEGA_B,
                             minTAU_B2, maxTAU_B2,   stepTAU_B2,  minOMEGA_B2,  maxOMEGA_B2,
                             stepOMEGA_B2};
    for (double v : values)
        if (!std::isfinite(v)) return false;
    for (int d = 0; d < num_dims; d++)
        if (!std::isfinite(minp[d]) || !std::isfinite(maxp[d]) || !std::isfinite(step[d]))
            return false;
    for (int k = 0; k < num_pieces; k++)
        if (!std::isfinite(min_int[k]) || !std::isfinite(max_int[k])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dfe;
    static const bool ready = [] {
        for (const char* name : {"a3", "a4", "a5", "a6"}) fuzz::write_file(fuzz::path(name), kGrid);
        return true;
    }();
    (void)ready;

    const std::string settings = fuzz::path("settings.txt");
    fuzz::write_file(settings, data, size);
    const int n = leading_samplesize(settings);
    if (n > 100000) return -1;

    reset_state();
    Startup st;
    st.args = {"dfescan",         settings,         fuzz::path("out.txt"), fuzz::path("a3"),
               fuzz::path("a4"), fuzz::path("a5"), fuzz::path("a6")};
    const bool completed = fuzz::run_quietly([&] { read_settings(st); });
    if (completed) {
        FUZZ_REQUIRE(samplesize >= 1 && Ne >= 1 && THETA >= 0 && tdiv > 0);
        FUZZ_REQUIRE(finite_settings());
        FUZZ_REQUIRE(num_dims >= 0 && num_dims <= 5);
        FUZZ_REQUIRE(num_pieces >= 0 && num_pieces <= kSettingsPieces);
        for (int k = 0; k < num_pieces; k++) FUZZ_REQUIRE(int_type[k] >= 1 && int_type[k] <= 4);
        FUZZ_REQUIRE(run_type >= 1 && run_type <= 5);
        FUZZ_REQUIRE(iter >= 0 && iter <= esfs.rows_held());
    }
    if (outfile) std::fclose(outfile);
    outfile = nullptr;
    reset_state();
    return 0;
}
