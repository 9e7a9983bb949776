// dfescan-sfs: site classes from a reference and its annotation, spectrum
// files from a VCF, and conversion to and from the one-population .fs
// format.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dfescan_version.h"
#include "fs_format.h"
#include "site_classes.h"
#include "spectrum_io.h"
#include "tool_error.h"
#include "vcf_to_sfs.h"

namespace {

// The same text serves --help, on standard output with exit status 0, and a malformed command
// line, on standard error with status 1.
const char* const kUsage =
    "Usage:\n"
    "  dfescan-sfs sites --fasta REF.fa --gtf ANNOTATION.gtf [--chrom NAME] [--force] --out PREFIX\n"
    "      writes PREFIX.0fold.bed, PREFIX.4fold.bed and PREFIX.sites.tsv; --force goes on when\n"
    "      so many transcripts have internal stops that the reference seems not to match\n"
    "  dfescan-sfs vcf --vcf FILE --n N\n"
    "                  (--neutral-bed FILE --selected-bed FILE |\n"
    "                   --class-tag TAG --neutral-value V --selected-value V)\n"
    "                  [--ancestral info:AA | --ancestral sample:NAME]\n"
    "                  [--samples FILE] [--folded] --out PREFIX\n"
    "                  [--bootstrap-blocks SIZE --replicates R [--seed S]]\n"
    "      writes PREFIX.neutral.sfs and PREFIX.selected.sfs (bins 1..N) and\n"
    "      PREFIX.sites (the number of sites of each class, for --neutral-data); with\n"
    "      --bootstrap-blocks, R replicates made of blocks of SIZE bases drawn with\n"
    "      replacement (seed S, default 1), one spectrum a line, in\n"
    "      PREFIX.boot.neutral.sfs and PREFIX.boot.selected.sfs, and their numbers\n"
    "      of sites in PREFIX.boot.sites\n"
    "  dfescan-sfs to-fs --n N IN OUT.fs     spectrum file to .fs\n"
    "  dfescan-sfs from-fs IN.fs OUT         .fs to spectrum file\n"
    "  dfescan-sfs --help | --version\n";

// Thrown for a command line of the wrong shape: an unknown, repeated or missing option, or a wrong
// number of arguments. It carries no message because main answers it with the whole usage text; a
// bad value goes out as a ToolError instead, which names the option.
struct UsageError {};

// The text must be used up to its end, so "12x" is refused because `end` stops at the x. No errno
// check is needed: on overflow strtol returns LONG_MAX or LONG_MIN, and both fall outside 1 to
// 1000000. The upper bound also keeps the cast to int exact.
int parse_n(const std::string& text) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 1 || v > 1000000)
        throw dfetools::ToolError("--n must be a whole number of at least 1, not '" + text + "'");
    return static_cast<int>(v);
}

// Binary mode hands the bytes to the parser unchanged, line endings included. An empty file gives
// an empty string, not an error, and is left for the caller's parser to judge.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw dfetools::ToolError("cannot open " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A whole number in [lo, hi], the whole text, for the option `name`.
unsigned long long parse_count(const std::string& name, const std::string& text, unsigned long long lo,
                               unsigned long long hi) {
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an older error would otherwise be
    // taken for one of this call.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // The first character must be a digit because strtoull also takes leading blanks and a sign:
    // "-1" would wrap to the largest value, which the range for --seed admits. Overflow returns
    // that same value, so only errno tells it from a seed really given as the maximum.
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || v < lo || v > hi)
        throw dfetools::ToolError(name + " must be a whole number from " + std::to_string(lo) + " to " +
                                  std::to_string(hi) + ", not '" + text + "'");
    return v;
}

int run_vcf(const std::vector<std::string>& args) {
    dfetools::VcfOptions opt;
    bool have_n = false;
    // These texts are kept aside until the loop ends, since whether they may be given at all
    // depends on one another, whatever their order on the command line.
    std::string block_text, replicates_text, seed_text;
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        if (a == "--folded") {
            // A flag takes no value and leaves the loop body before `given` is consulted, so it
            // does its own check for repetition.
            if (opt.folded) throw UsageError{};
            opt.folded = true;
            continue;
        }
        // Each option only chooses where its value goes; one assignment below then stores it. The
        // address of `n_text` doubles as the mark that the option was --n, whose value is
        // converted at once.
        std::string* target = nullptr;
        std::string n_text;
        if (a == "--vcf") target = &opt.vcf;
        else if (a == "--n") target = &n_text;
        else if (a == "--neutral-bed") target = &opt.neutral_bed;
        else if (a == "--selected-bed") target = &opt.selected_bed;
        else if (a == "--class-tag") target = &opt.class_tag;
        else if (a == "--neutral-value") target = &opt.neutral_value;
        else if (a == "--selected-value") target = &opt.selected_value;
        else if (a == "--ancestral") target = &opt.ancestral;
        else if (a == "--samples") target = &opt.samples_file;
        else if (a == "--out") target = &opt.out_prefix;
        else if (a == "--bootstrap-blocks") target = &block_text;
        else if (a == "--replicates") target = &replicates_text;
        else if (a == "--seed") target = &seed_text;
        else throw UsageError{};
        // Every option at most once: a second value would silently replace the first.
        if (i + 1 >= args.size() || !given.insert(a).second) throw UsageError{};
        *target = args[++i];
        if (target == &n_text) {
            opt.n = parse_n(n_text);
            have_n = true;
        }
    }
    if (opt.vcf.empty() || !have_n || opt.out_prefix.empty()) throw UsageError{};
    // The first test compares two truth values, so it holds when exactly one of the pair was
    // given. An option given with an empty value counts here as not given.
    if (block_text.empty() != replicates_text.empty() || (!seed_text.empty() && block_text.empty()))
        throw dfetools::ToolError("--bootstrap-blocks and --replicates go together, and --seed needs them");
    if (!block_text.empty()) {
        // Up to 10^12 bases: longer than any genome, yet far from overflow.
        opt.bootstrap.block_size = static_cast<long long>(parse_count("--bootstrap-blocks", block_text, 1, 1000000000000ULL));
        opt.bootstrap.replicates = static_cast<int>(parse_count("--replicates", replicates_text, 1, 1000000));
        // Without --seed the value already in `opt` stands. Any unsigned 64-bit number is
        // accepted, 0 included.
        if (!seed_text.empty())
            opt.bootstrap.seed = parse_count("--seed", seed_text, 0, std::numeric_limits<unsigned long long>::max());
    }
    dfetools::vcf_to_sfs(opt, std::cerr);
    return 0;
}

int run_sites(const std::vector<std::string>& args) {
    dfetools::SitesOptions opt;
    for (std::size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        if (a == "--force") {
            if (opt.force) throw UsageError{};
            opt.force = true;
            continue;
        }
        std::string* target = nullptr;
        if (a == "--fasta") target = &opt.fasta;
        else if (a == "--gtf") target = &opt.gtf;
        else if (a == "--chrom") target = &opt.chrom;
        else if (a == "--out") target = &opt.out_prefix;
        else throw UsageError{};
        // A repeated option shows by its target being filled already. That works only because
        // empty values are refused here and the option strings start out empty; accepting an empty
        // value would let a second one through.
        if (i + 1 >= args.size() || !target->empty() || args[i + 1].empty()) throw UsageError{};
        *target = args[++i];
    }
    // --chrom may be left out: an empty name means every sequence.
    if (opt.fasta.empty() || opt.gtf.empty() || opt.out_prefix.empty()) throw UsageError{};
    dfetools::site_classes(opt, std::cerr);
    return 0;
}

int run_to_fs(const std::vector<std::string>& args) {
    // The order is fixed as --n N IN OUT, and N is parsed first because reading the spectrum needs
    // it.
    if (args.size() != 4 || args[0] != "--n") throw UsageError{};
    const int n = parse_n(args[1]);
    const auto bins = dfetools::read_spectrum_file(args[2], n);
    // Reading and conversion are finished before this call, so an input that fails to parse leaves
    // OUT untouched.
    dfetools::write_files_atomically({{args[3], dfetools::fs_text(bins)}});
    return 0;
}

int run_from_fs(const std::vector<std::string>& args) {
    // rfind with position 0 can match only at the start, so this tests for a leading "--" and
    // keeps a mistyped option from being used as a file name. A file really named so can be given
    // as ./--name.
    if (args.size() != 2 || args[0].rfind("--", 0) == 0 || args[1].rfind("--", 0) == 0) throw UsageError{};
    const auto fs = dfetools::parse_fs(slurp(args[0]), args[0]);
    dfetools::write_files_atomically({{args[1], dfetools::spectrum_text(fs.bins)}});
    if (fs.folded)
        std::cerr << "dfescan-sfs: " << args[0] << " is folded: fit it with fixed = 3\n";
    // The mask cannot travel into a spectrum file: say what became of the
    // masked entries and which setting leaves them out.
    const std::size_t n = fs.bins.size() - 1;
    std::string interior;
    for (std::size_t j = 1; j < n; j++)
        if (fs.masked[j]) interior += (interior.empty() ? "" : ", ") + std::to_string(j);
    if (!interior.empty())
        std::cerr << "dfescan-sfs: entries " << interior << " of " << args[0]
                  << " are masked there but written as they are: no setting leaves a bin below " << n
                  << " out of the fit\n";
    // For a folded spectrum the advice is fixed = 3, given above, so the advice on fixed = 0 would
    // contradict it.
    if (fs.masked[n] && !fs.folded)
        std::cerr << "dfescan-sfs: entry " << n << " of " << args[0] << " (fixed in the sample) is masked there "
                  << "but written as bin " << n << ", which dfescan reads as the divergence count: fit with "
                  << "fixed = 0 to leave it out of the likelihood (fixed = 1 and 2 use it)\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help and version are looked for in every argument before any command runs, so they win even
    // where an option's value was expected.
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--version") {
            std::cout << "dfescan-sfs " DFESCAN_VERSION "\n";
            return 0;
        }
    }
    try {
        if (args.empty()) throw UsageError{};
        // This must be a copy: the erase that follows shifts the arguments down, and a reference
        // would then show the next one.
        const std::string command = args[0];
        args.erase(args.begin());
        if (command == "sites") return run_sites(args);
        if (command == "vcf") return run_vcf(args);
        if (command == "to-fs") return run_to_fs(args);
        if (command == "from-fs") return run_from_fs(args);
        throw UsageError{};
    } catch (const UsageError&) {
        std::cerr << kUsage;
        return 1;
    } catch (const dfetools::ToolError& e) {
        std::cerr << "dfescan-sfs: error: " << e.what() << "\n";
        return 1;
    }
}
