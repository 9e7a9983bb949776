// Fuzz target: the neutral spectrum and SNP file readers, on the same
// arbitrary text, with a sample size of 20 (as in the example) and the
// treatment of the divergence bin chosen by the input's length.
#include <cmath>
#include <cstdint>

#include "files/spectrum_files.h"
#include "fuzz/fuzz_support.h"
#include "support/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dfe;
    test::ModelSettings m;
    m.samplesize = 20;
    m.fixed = static_cast<int>(size % 4);
    test::set_model(m);

    const std::string name = fuzz::path("spectrum.txt");
    fuzz::write_file(name, data, size);

    if (fuzz::run_quietly([&] { read_neut_sfs_file(name); })) {
        for (int j = 1; j <= samplesize; j++)
            FUZZ_REQUIRE(std::isfinite(neut_exp_sfs[j]) && !(neut_exp_sfs[j] < 0));
    }
    if (fuzz::run_quietly([&] { read_snp_file(name); })) {
        for (int j = 1; j <= samplesize; j++) FUZZ_REQUIRE(std::isfinite(sfs[j]) && !(sfs[j] < 0));
        FUZZ_REQUIRE(tot_snps > 0);
    }
    reset_state();
    return 0;
}
