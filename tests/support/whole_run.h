// Test support: whole runs of the program in a folder of their own, from a
// settings text made of a few named pieces, and readers of what they leave.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/errors.h"

namespace dfe::test {

struct RunResult {
    int status = -1;
    std::string said;
    std::vector<std::string> lines;         // of the output file
    std::map<std::string, std::string> files;  // what the run left, by name
    std::string value(const std::string& key) const {
        for (const auto& l : lines)
            if (l.rfind(key, 0) == 0) return l.substr(key.size());
        return "";
    }
};

struct RunSetup {
    int fixed = 0;
    int poisson = 1;
    int samplesize = 10;
    double Ne = 40;
    double THETA = 100;
    std::string demography = "num_epochs = 1\n";
    std::string distribution = "distrib = 0\n";
    int read_in_snps = 1;
    int run_type = 1;
    int output_grids = 0;
    int iters = 1;
    std::string snps, neutral;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// Runs dfescan [options] settings out [snps] [grid] neutral in a folder of
// its own, with --surface surface.tsv.
inline RunResult run_program(const RunSetup& s, const std::vector<std::string>& options) {
    std::string name = (std::filesystem::temp_directory_path() / "dfescan-run-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(name.data());
    std::ofstream(dir / "settings.txt")
        << "fixed = " << s.fixed << "\npoisson = " << s.poisson << "\nsamplesize = " << s.samplesize
        << "\nNe = " << s.Ne << "\nTHETA = " << s.THETA << "\ntdiv = 5\n"
        << s.demography << s.distribution << "read_in_snps = " << s.read_in_snps
        << "\nrun_type = " << s.run_type << "\ninput_grids = 0\noutput_grids = " << s.output_grids
        << "\nnum_iters = " << s.iters << "\n";
    std::ofstream(dir / "snps.sfs") << s.snps;
    std::ofstream(dir / "neut.sfs") << s.neutral;
    std::string cmd = "cd " + dir.string() + " && " + DFESCAN_BINARY + " --surface surface.tsv";
    for (const auto& o : options) cmd += " " + o;
    cmd += " settings.txt out.txt";
    if (s.read_in_snps) cmd += " snps.sfs";
    if (s.output_grids) cmd += " out.grid";
    cmd += " neut.sfs >stdout.txt 2>/dev/null";
    RunResult r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.said = slurp(dir / "stdout.txt");
    std::ifstream in(dir / "out.txt");
    for (std::string line; std::getline(in, line);) r.lines.push_back(line);
    for (const char* f : {"surface.tsv", "out.grid"})
        if (std::filesystem::exists(dir / f)) r.files[f] = slurp(dir / f);
    std::filesystem::remove_all(dir);
    return r;
}

// The "expected sfs[j]=" values of a report run (run type 1 without data).
inline std::vector<double> reported_spectrum(const RunResult& r, int n) {
    std::vector<double> v(static_cast<std::size_t>(n) + 1, 0.0);
    for (int j = 1; j <= n; j++) v[static_cast<std::size_t>(j)] = std::stod(r.value(format("expected sfs[%d]=", j)));
    return v;
}

inline std::string spectrum_text(const std::vector<double>& v, double factor = 1) {
    std::string t;
    for (std::size_t j = 1; j < v.size(); j++) t += format("%.17g\n", factor * v[j]);
    return t;
}

// Surface rows as numbers (the header dropped; the phase column reads as 0),
// only those of `phase` when one is given.
inline std::vector<std::vector<double>> surface_rows(const std::string& text,
                                                     const std::string& phase = "") {
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::vector<double> row;
        std::string field;
        bool wanted = true;
        for (int c = 0; std::getline(f, field, '\t'); c++) {
            if (c == 1 && !phase.empty() && field != phase) wanted = false;
            row.push_back(c == 1 ? 0.0 : std::strtod(field.c_str(), nullptr));
        }
        if (wanted) rows.push_back(row);
    }
    return rows;
}

}  // namespace dfe::test
