// Fuzz target: the grid file reader, on arbitrary text. The run's sample
// size is taken from the file's first number when it is small, so that most
// inputs get past the sample-size test into the rows. What the reader loads
// is written out with the grid writer and read back.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/grid_file.h"
#include "fuzz/fuzz_support.h"
#include "support/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dfe;
    const std::string text(reinterpret_cast<const char*>(data), size);
    int header = 0;
    if (std::sscanf(text.c_str(), "%i", &header) != 1) header = 0;
    test::ModelSettings m;
    m.samplesize = (header >= 1 && header <= 200) ? header : 10;
    test::set_model(m);

    const std::string name = fuzz::path("grid.txt");
    fuzz::write_file(name, data, size);
    FUZZ_REQUIRE(fuzz::run_quietly([&] { read_ingrid_file(name); }));
    FUZZ_REQUIRE(iter >= 0 && iter <= esfs.rows_held());
    for (int r = 0; r < iter; r++)
        for (int c = 0; c <= samplesize; c++) FUZZ_REQUIRE(std::isfinite(esfs.row(r)[c]));

    // What was loaded is written and loaded again: the same number of rows.
    const int loaded = iter;
    outgridfilename = fuzz::path("written.txt");
    FUZZ_REQUIRE(fuzz::run_quietly([] { write_grid_file(); }));
    iter = 0;
    FUZZ_REQUIRE(fuzz::run_quietly([] { read_ingrid_file(outgridfilename); }));
    FUZZ_REQUIRE(iter == loaded);
    reset_state();
    return 0;
}
