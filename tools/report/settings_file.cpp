/*
 * Reads the run settings in one forward pass of fixed fscanf formats, then offers lookups that
 * turn a distribution code into display text. Values read early decide what is read next: the
 * epoch count sets how many demography lines follow, and the distribution type sets how many P
 * lines. The order of the reads is therefore part of the format. A mismatch leaves the default in
 * place, except that an unusable sample size or distribution type ends in ToolError.
 */
#include "settings_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "run/settings.h"
#include "state/state.h"
#include "tool_error.h"

namespace dfetools {

namespace {

// unique_ptr skips its deleter for a null pointer, so fclose is not reached when fopen fails.
struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// The second test asks whether the first step stays inside the range. With lo 0 and hi 10, a count
// of 5 steps to 2 and is searched, while a count of 0.5 steps to 20 and leaves lo as the single
// value.
bool SearchRange::searched() const { return hi > lo && lo + (hi - lo) / count <= hi; }

RunSettings read_run_settings(const std::string& path) {
    std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "r"));
    if (!f) throw ToolError("cannot open settings file " + path);
    // A failed match leaves the stream where it stopped, and the next format tries from there. The
    // newline at the end of a format skips any run of white space, blank lines included.
    std::FILE* in = f.get();
    RunSettings s;
    // The same formats the program reads with; results are not tested there
    // either, and a line that does not match leaves its value as it was.
    (void)std::fscanf(in, "fixed = %i\n", &s.fixed);
    (void)std::fscanf(in, "poisson = %i\n", &s.poisson);
    (void)std::fscanf(in, "samplesize = %i\n", &s.samplesize);
    (void)std::fscanf(in, "Ne = %lf\n", &s.Ne);
    (void)std::fscanf(in, "THETA = %lf\n", &s.THETA);
    (void)std::fscanf(in, "tdiv = %lf\n", &s.tdiv);
    (void)std::fscanf(in, "num_epochs = %i\n", &s.num_epochs);
    // The fallback also bounds the loop below: 4 epochs give 2 * 3 = 6 lines, exactly the size of
    // kRanges and demography, and 1 epoch gives none.
    if (s.num_epochs < 1 || s.num_epochs > 4) s.num_epochs = 1;
    static const char* const kRanges[] = {"TAU = %lf %lf %lf\n",    "OMEGA = %lf %lf %lf\n",
                                          "TAU_B = %lf %lf %lf\n",  "OMEGA_B = %lf %lf %lf\n",
                                          "TAU_B2 = %lf %lf %lf\n", "OMEGA_B2 = %lf %lf %lf\n"};
    // Each epoch after the first brings two lines, so 3 epochs read TAU, OMEGA, TAU_B and OMEGA_B
    // into slots 0 to 3.
    for (int k = 0; k < 2 * (s.num_epochs - 1); k++) {
        SearchRange& r = s.demography[k];
        (void)std::fscanf(in, kRanges[k], &r.lo, &r.hi, &r.count);
    }
    (void)std::fscanf(in, "distrib = %i\n", &s.distrib);
    s.num_dims = dfe::num_dims_of(s.distrib);
    // An unmatched samplesize line is caught here too, since the field starts at 0.
    if (s.samplesize < 1) throw ToolError(path + ": no usable samplesize");
    // A negative dimension count marks an unknown type.
    if (s.num_dims < 0) throw ToolError(path + ": distribution type " + std::to_string(s.distrib) + " not recognized");
    for (int d = 0; d < s.num_dims; d++) {
        SearchRange& r = s.p[d];
        (void)std::fscanf(in, "P %lf %lf %lf\n", &r.lo, &r.hi, &r.count);
        s.minp[d] = r.lo;
    }
    // Integration lines begin with 'I'; the line that ends them may be the
    // read_in_snps line.
    char line[128];
    bool have_snps_line = false;
    // fgets consumes the line that ends the pieces, so a line starting with 'r' has to be decoded
    // from the buffer; fscanf could not read it again.
    for (int k = 0; k < dfe::kSettingsPieces; k++) {
        if (!std::fgets(line, sizeof line, in)) break;
        if (line[0] != 'I') {
            if (line[0] == 'r') {
                // In "read_in_snps = 0" the digit stands at index 15. A shorter line or another
                // character there gives 1.
                s.read_in_snps = (std::strlen(line) > 15 && line[15] == '0') ? 0 : 1;
                have_snps_line = true;
            }
            break;
        }
        // A field that does not match keeps the value it had, 0 at first.
        char letter;
        dfe::IntegrationPiece piece{0, 0, 0};
        (void)std::sscanf(line, "%c %d %lf %lf", &letter, &piece.type, &piece.a, &piece.b);
        s.pieces.push_back(piece);
    }
    // Reached with the line still unread when the loop used up its kSettingsPieces lines without
    // meeting another kind.
    if (!have_snps_line) (void)std::fscanf(in, "read_in_snps = %i\n", &s.read_in_snps);
    (void)std::fscanf(in, "run_type = %i\n", &s.run_type);
    return s;
}

// The index d is not checked against the table, so callers must keep it below the number of names
// for that type. Types with one name ignore d.
const char* param_name(int code, int d) {
    static const char* const k2[] = {"neutral fraction", "location"};
    static const char* const k3[] = {"neutral fraction", "fraction at p2", "p2 location", "p3 location"};
    static const char* const kNormal[] = {"mean", "sd", "weight", "location"};
    static const char* const kGamma[] = {"shape", "scale", "shift"};
    static const char* const k7[] = {"shape", "scale", "beneficial share"};
    static const char* const kLog[] = {"log-mean", "log-sd", "shift"};
    static const char* const k11[] = {"mean 1", "mean 2", "sd 1", "sd 2", "weight 1"};
    static const char* const k12[] = {"rate", "neutral fraction", "fraction outside"};
    static const char* const k13[] = {"fraction at -500", "fraction at -50", "fraction at -5", "upper end"};
    static const char* const k17[] = {"mass at 0", "location", "mass at location"};
    static const char* const k22[] = {"rate", "lethal share", "beneficial share"};
    switch (code) {
    case 1: return "location";
    case 2: return k2[d];
    case 3: return k3[d];
    case 4: case 5: case 14: return kNormal[d];
    case 6: case 8: return kGamma[d];
    case 7: return k7[d];
    case 9: case 10: return kLog[d];
    case 11: return k11[d];
    case 12: return k12[d];
    case 13: return k13[d];
    case 16: return "neutral fraction";
    case 17: return k17[d];
    case 22: return k22[d];
    default: return "p";
    }
}

const char* family_name(int code) {
    switch (code) {
    case 0: return "all neutral";
    case 1: return "point mass";
    case 2: return "neutral + point mass";
    case 3: return "three point masses";
    case 4: return "normal";
    case 5: return "normal + outside class";
    case 6: return "gamma";
    case 7: return "gamma, both signs";
    case 8: return "shifted gamma";
    case 9: return "lognormal";
    case 10: return "shifted lognormal";
    case 11: return "two normals";
    case 12: return "exponential + neutral";
    case 13: return "masses + triangle";
    case 14: return "normal + point mass";
    case 16: return "neutral mass";
    case 17: return "two point masses";
    case 22: return "two-sided exponential";
    default: return "unknown";
    }
}

}  // namespace dfetools
