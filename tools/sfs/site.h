// One VCF record turned into spectrum contributions. Everything here is a
// pure function of its arguments (no file, no htslib), so the record logic
// can be tested on hand-made records and fuzzed.
#pragma once

#include <string>
#include <vector>

#include "bed.h"

namespace dfetools {

// Why a site was not used. A site is counted under the first reason that
// applies, in this order.
enum class Skip {
    None = 0,
    NotSnp,             // an indel, a symbolic or '*' allele, or no ALT allele
    MultiAllelic,       // more than one ALT allele
    NoClass,            // in neither site class
    BothClasses,        // in both site classes
    AncestralUnknown,   // no ancestral allele (missing AA, '.', 'N'; outgroup missing or heterozygous)
    AncestralMismatch,  // ancestral allele matches neither REF nor ALT
    TooFewCalls,        // called in fewer than n sampled chromosomes
};
constexpr int kSkipReasons = 8;
const char* skip_label(Skip reason);

enum class SiteClass { None, Neutral, Selected };

// The parts of a record that decide its contribution.
struct ParsedRecord {
    std::string chrom;
    long long pos0 = 0;                // 0-based position
    std::vector<std::string> alleles;  // REF first, then the ALT alleles
    bool has_tag = false;              // class tag present
    std::string tag_value;
    bool has_ancestral_info = false;   // INFO ancestral tag present
    std::string ancestral_info;
    std::vector<int> outgroup;         // allele indices of the outgroup sample, -1 missing
    std::vector<int> calls;            // allele indices of every sampled chromosome, -1 missing
};

enum class Polarise { Info, Outgroup };

struct SiteRules {
    int n = 0;            // chromosomes the spectrum is projected to
    bool folded = false;  // minor-allele counts; polarisation is not used
    Polarise polarise = Polarise::Info;
    // Class by BED when both are set, by the tag values otherwise.
    const BedSet* neutral_bed = nullptr;
    const BedSet* selected_bed = nullptr;
    std::string neutral_value, selected_value;
};

struct SiteOutcome {
    Skip skip = Skip::None;
    SiteClass site_class = SiteClass::None;
    int called = 0;            // chromosomes with a call
    std::vector<double> bins;  // entries 0..n; entry 0 collects what is not written
};

// Probability that a sample of n of m chromosomes, k of which carry the
// allele, holds j copies: C(k,j) C(m-k,n-j) / C(m,n).
double hypergeometric(int m, int k, int n, int j);

SiteOutcome assess_site(const ParsedRecord& rec, const SiteRules& rules);

}  // namespace dfetools
