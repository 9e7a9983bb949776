#include "site.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dfetools {

const char* skip_label(Skip reason) {
    switch (reason) {
    case Skip::None: return "used";
    case Skip::NotSnp: return "not a SNP (indel, symbolic or no ALT)";
    case Skip::MultiAllelic: return "multi-allelic";
    case Skip::NoClass: return "in neither site class";
    case Skip::BothClasses: return "in both site classes";
    case Skip::AncestralUnknown: return "ancestral allele unknown";
    case Skip::AncestralMismatch: return "ancestral allele matches neither allele";
    case Skip::TooFewCalls: return "called in fewer than n chromosomes";
    }
    return "?";
}

namespace {

// C(a, b) exactly while it stays below 2^53 (every partial product
// C(a, i) (a - i) is divisible by i + 1); -1 once it would not.
double exact_choose(int a, int b) {
    if (b < 0 || b > a) return 0;
    if (b > a - b) b = a - b;
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 53;
    std::uint64_t c = 1;
    for (int i = 0; i < b; i++) {
        const auto factor = static_cast<std::uint64_t>(a - i);
        if (c > UINT64_MAX / factor) return -1;
        c = c * factor / static_cast<std::uint64_t>(i + 1);
        if (c >= kLimit) return -1;
    }
    return static_cast<double>(c);
}

long double log_choose(int a, int b) {
    return std::lgamma(static_cast<long double>(a) + 1) - std::lgamma(static_cast<long double>(b) + 1) -
           std::lgamma(static_cast<long double>(a - b) + 1);
}

bool is_base(const std::string& allele) {
    if (allele.size() != 1) return false;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(allele[0])));
    return c == 'A' || c == 'C' || c == 'G' || c == 'T';
}

bool same_base(const std::string& a, const std::string& b) {
    return a.size() == 1 && b.size() == 1 &&
           std::toupper(static_cast<unsigned char>(a[0])) == std::toupper(static_cast<unsigned char>(b[0]));
}

SiteClass classify(const ParsedRecord& rec, const SiteRules& rules, bool* both) {
    *both = false;
    bool neutral, selected;
    if (rules.neutral_bed && rules.selected_bed) {
        neutral = rules.neutral_bed->contains(rec.chrom, rec.pos0);
        selected = rules.selected_bed->contains(rec.chrom, rec.pos0);
    } else {
        neutral = rec.has_tag && rec.tag_value == rules.neutral_value;
        selected = rec.has_tag && rec.tag_value == rules.selected_value;
    }
    if (neutral && selected) *both = true;
    if (neutral) return SiteClass::Neutral;
    if (selected) return SiteClass::Selected;
    return SiteClass::None;
}

// The index (0 REF, 1 ALT) of the ancestral allele, or a Skip reason.
int ancestral_index(const ParsedRecord& rec, const SiteRules& rules, Skip* why) {
    if (rules.polarise == Polarise::Outgroup) {
        int allele = -1;
        for (int a : rec.outgroup) {
            if (a < 0 || a > 1) continue;  // missing, or an index the record does not define
            if (allele >= 0 && a != allele) {
                *why = Skip::AncestralUnknown;  // heterozygous outgroup
                return -1;
            }
            allele = a;
        }
        if (allele < 0) *why = Skip::AncestralUnknown;
        return allele;
    }
    const std::string& aa = rec.ancestral_info;
    if (!rec.has_ancestral_info || aa.empty() || aa == "." || aa == "-" || same_base(aa, "N")) {
        *why = Skip::AncestralUnknown;
        return -1;
    }
    // Lower case (often written for a low-confidence call) is accepted.
    if (same_base(aa, rec.alleles[0])) return 0;
    if (same_base(aa, rec.alleles[1])) return 1;
    *why = Skip::AncestralMismatch;
    return -1;
}

}  // namespace

double hypergeometric(int m, int k, int n, int j) {
    if (j < 0 || j > n || j > k || n - j > m - k) return 0;
    const double a = exact_choose(k, j), b = exact_choose(m - k, n - j), c = exact_choose(m, n);
    if (a >= 0 && b >= 0 && c >= 0) return (a * b) / c;
    return static_cast<double>(std::exp(log_choose(k, j) + log_choose(m - k, n - j) - log_choose(m, n)));
}

SiteOutcome assess_site(const ParsedRecord& rec, const SiteRules& rules) {
    SiteOutcome out;
    if (rec.alleles.size() > 2) {
        out.skip = Skip::MultiAllelic;
        return out;
    }
    if (rec.alleles.size() < 2 || !is_base(rec.alleles[0]) || !is_base(rec.alleles[1])) {
        out.skip = Skip::NotSnp;
        return out;
    }
    bool both = false;
    out.site_class = classify(rec, rules, &both);
    if (both) {
        out.skip = Skip::BothClasses;
        out.site_class = SiteClass::None;
        return out;
    }
    if (out.site_class == SiteClass::None) {
        out.skip = Skip::NoClass;
        return out;
    }
    // Folded spectra count the ALT allele and fold afterwards; the folding
    // makes the choice of allele irrelevant.
    int derived = 1;
    if (!rules.folded) {
        Skip why = Skip::None;
        const int ancestral = ancestral_index(rec, rules, &why);
        if (ancestral < 0) {
            out.skip = why;
            return out;
        }
        derived = 1 - ancestral;
    }
    int m = 0, k = 0;
    for (int a : rec.calls) {
        if (a < 0 || a > 1) continue;  // missing, or an index the record does not define
        m++;
        if (a == derived) k++;
    }
    out.called = m;
    if (m < rules.n || rules.n < 1) {
        out.skip = Skip::TooFewCalls;
        return out;
    }
    // Down-projection: the site adds P(j of n sampled copies are derived)
    // to bin j; with m = n this is 1 in bin k.
    out.bins.assign(static_cast<std::size_t>(rules.n) + 1, 0.0);
    for (int j = 0; j <= rules.n; j++) {
        const double p = hypergeometric(m, k, rules.n, j);
        if (p == 0) continue;
        const int bin = rules.folded ? std::min(j, rules.n - j) : j;
        out.bins[static_cast<std::size_t>(bin)] += p;
    }
    return out;
}

}  // namespace dfetools
