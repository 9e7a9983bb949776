// The record logic of dfescan-sfs on hand-made records.
#include "site.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dfetools {
namespace {

// Checks the probability of j derived copies when n are drawn without replacement from m, of which
// k are derived. The first row is C(1,1) C(7,5) / C(8,6) = 21/28, and the second, with j = 0, is
// its complement C(7,6) / 28 = 7/28.
TEST(Hypergeometric, HandComputedValues) {
    struct Case {
        int m, k, n, j;
        double p;  // C(k,j) C(m-k,n-j) / C(m,n), worked out by hand
    };
    // With m = n nothing is left out, so j = k has probability 1 and any other j has 0. The
    // impossible rows must give exactly 0: j = 4 exceeds k = 3, and with k = 7 of 8 a draw of 6
    // holds at least 5 derived copies, so j = 0 can't occur.
    const Case cases[] = {
        {8, 1, 6, 1, 21.0 / 28},  {8, 1, 6, 0, 7.0 / 28},  {8, 3, 6, 2, 15.0 / 28},
        {8, 4, 6, 3, 16.0 / 28},  {5, 3, 4, 3, 2.0 / 5},   {6, 2, 6, 2, 1.0},
        {6, 2, 6, 1, 0.0},        {8, 3, 6, 4, 0.0},        {8, 7, 6, 0, 0.0},  // impossible j
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "m=" << c.m << " k=" << c.k << " n=" << c.n << " j=" << c.j);
        // Exact binomials: the ratio is one correctly rounded division.
        EXPECT_DOUBLE_EQ(hypergeometric(c.m, c.k, c.n, c.j), c.p);
    }
}

TEST(Hypergeometric, LargeCountsSumToOne) {
    // C(400, 100) is far beyond 2^53, so the log-gamma path is taken.
    double sum = 0;
    // j from 0 to 100 covers every possible outcome, since both 137 and 400 - 137 = 263 are at
    // least n = 100.
    for (int j = 0; j <= 100; j++) sum += hypergeometric(400, 137, 100, j);
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // Mean of the hypergeometric: n k / m.
    double mean = 0;
    // The sum alone would still be 1 if the probabilities sat at the wrong j; the mean, here
    // 34.25, catches such a shift. Weighting by j up to 100 also magnifies rounding, hence the
    // looser tolerance.
    for (int j = 0; j <= 100; j++) mean += j * hypergeometric(400, 137, 100, j);
    EXPECT_NEAR(mean, 100.0 * 137 / 400, 1e-9);
}

// Builds an A/G record that passes the checks under tag_rules, so a test changes just the field it
// is about. Calls hold one allele index per sequence copy: 0 is REF, 1 is ALT, -1 is missing.
ParsedRecord snp(std::vector<int> calls, std::string aa = "A", std::string cls = "neu") {
    ParsedRecord r;
    r.chrom = "1";
    r.pos0 = 99;
    r.alleles = {"A", "G"};
    r.has_tag = true;
    r.tag_value = cls;
    r.has_ancestral_info = true;
    r.ancestral_info = aa;
    r.calls = std::move(calls);
    return r;
}

// Sets class selection by tag value and leaves the BED pointers and the polarisation mode at their
// defaults. "neu" must match the default class in snp(), or its records would be skipped as
// NoClass.
SiteRules tag_rules(int n, bool folded = false) {
    SiteRules rules;
    rules.n = n;
    rules.folded = folded;
    rules.neutral_value = "neu";
    rules.selected_value = "sel";
    return rules;
}

TEST(AssessSite, SkipReasonsInOrder) {
    struct Case {
        const char* what;
        ParsedRecord rec;
        Skip expected;
    };
    ParsedRecord multi = snp({0, 1, 0, 0});
    multi.alleles = {"AT", "G", "C"};  // an indel allele too: multi-allelic is reported first
    ParsedRecord indel = snp({0, 1, 0, 0}, "A", "nothing");
    indel.alleles = {"AT", "A"};  // not a SNP wins over the missing class
    ParsedRecord no_alt = snp({0, 0, 0, 0});
    no_alt.alleles = {"A"};
    ParsedRecord star = snp({0, 1, 0, 0});
    star.alleles = {"A", "*"};
    // The tag value stays "neu", so the skip has to come from the flag and not from the text;
    // no_aa below works the same way with its "A".
    ParsedRecord no_tag = snp({0, 1, 0, 0});
    no_tag.has_tag = false;
    ParsedRecord no_aa = snp({0, 1, 0, 0});
    no_aa.has_ancestral_info = false;
    // The rules ask for n = 4 and the records hold four calls, so a single missing or out-of-range
    // call leaves 3 and is enough for TooFewCalls.
    const Case cases[] = {
        {"multi-allelic", multi, Skip::MultiAllelic},
        {"indel", indel, Skip::NotSnp},
        {"no ALT", no_alt, Skip::NotSnp},
        {"star allele", star, Skip::NotSnp},
        {"other class value", snp({0, 1, 0, 0}, "A", "other"), Skip::NoClass},
        {"no class tag", no_tag, Skip::NoClass},
        {"no AA tag", no_aa, Skip::AncestralUnknown},
        {"AA dot", snp({0, 1, 0, 0}, "."), Skip::AncestralUnknown},
        {"AA N", snp({0, 1, 0, 0}, "n"), Skip::AncestralUnknown},
        {"AA neither allele", snp({0, 1, 0, 0}, "T"), Skip::AncestralMismatch},
        // The ancestral check comes before the call count.
        {"AA unknown and too few calls", snp({0, 1, -1, -1}, "."), Skip::AncestralUnknown},
        {"too few calls", snp({0, 1, -1, 0}), Skip::TooFewCalls},
        {"allele index beyond ALT counts as missing", snp({0, 1, 2, 0}), Skip::TooFewCalls},
        {"lower-case AA is accepted", snp({0, 1, 0, 0}, "g"), Skip::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(assess_site(c.rec, tag_rules(4)).skip, c.expected);
    }
}

TEST(AssessSite, PolarisationAndFolding) {
    struct Case {
        const char* what;
        ParsedRecord rec;
        SiteRules rules;
        std::vector<double> bins;  // entries 0..n
    };
    // The ancestral info is switched off so that only the outgroup can decide. With ALT ancestral,
    // the three REF copies among 0, 0, 1, 0 are the derived ones, which gives bin 3.
    ParsedRecord outgroup_alt = snp({0, 0, 1, 0}, "");
    outgroup_alt.has_ancestral_info = false;
    outgroup_alt.outgroup = {1, 1};  // outgroup homozygous ALT: REF is derived
    SiteRules by_outgroup = tag_rules(4);
    by_outgroup.polarise = Polarise::Outgroup;
    // Two different outgroup alleles name no single ancestral state, so this record yields no bins
    // and is checked apart from the table, after the loop.
    ParsedRecord outgroup_het = outgroup_alt;
    outgroup_het.outgroup = {0, 1};
    ParsedRecord outgroup_haploid_missing = outgroup_alt;
    outgroup_haploid_missing.outgroup = {-1, 0};  // one call left: REF is ancestral
    // Projection row: j = 2 gives C(3,2) C(2,2) / 5 = 0.6 and j = 3 gives C(3,3) C(2,1) / 5 = 0.4,
    // while j = 1 would need 3 of only 2 other copies. Folded results keep n + 1 entries, with
    // those above n/2 at zero.
    const Case cases[] = {
        {"AA = REF: ALT copies", snp({0, 1, 1, 0}), tag_rules(4), {0, 0, 1, 0, 0}},
        {"AA = ALT: REF copies", snp({0, 1, 1, 1}, "G"), tag_rules(4), {0, 1, 0, 0, 0}},
        {"every copy derived goes to bin n", snp({1, 1, 1, 1}), tag_rules(4), {0, 0, 0, 0, 1}},
        {"outgroup ALT", outgroup_alt, by_outgroup, {0, 0, 0, 1, 0}},
        {"outgroup partly missing", outgroup_haploid_missing, by_outgroup, {0, 1, 0, 0, 0}},
        // Folded: ALT count k folds to min(k, n - k); AA plays no part.
        {"folded, minor is ALT", snp({0, 1, 0, 0}, "."), tag_rules(4, true), {0, 1, 0, 0, 0}},
        {"folded, minor is REF", snp({1, 1, 0, 1}, "T"), tag_rules(4, true), {0, 1, 0, 0, 0}},
        {"folded middle bin", snp({1, 1, 0, 0}), tag_rules(4, true), {0, 0, 1, 0, 0}},
        {"folded, fixed ALT lands in bin 0", snp({1, 1, 1, 1}), tag_rules(4, true), {1, 0, 0, 0, 0}},
        // m = 5, k = 3 projected to n = 4: C(3,j) C(2,4-j) / 5.
        {"projection", snp({1, 1, 1, 0, 0}), tag_rules(4), {0, 0, 0.6, 0.4, 0}},
        // Folded projection: j = 2 stays, j = 3 folds onto 1.
        {"folded projection", snp({1, 1, 1, 0, 0}), tag_rules(4, true), {0, 0.4, 0.6, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SiteOutcome out = assess_site(c.rec, c.rules);
        ASSERT_EQ(out.skip, Skip::None);
        // Must be fatal: the loop below indexes both vectors by the expected size.
        ASSERT_EQ(out.bins.size(), c.bins.size());
        for (std::size_t j = 0; j < c.bins.size(); j++) EXPECT_DOUBLE_EQ(out.bins[j], c.bins[j]) << "bin " << j;
    }
    EXPECT_EQ(assess_site(outgroup_het, by_outgroup).skip, Skip::AncestralUnknown);
}

TEST(AssessSite, BedClassesAreHalfOpen) {
    BedSet neutral, selected;
    neutral.add("1", 10, 20);
    neutral.add("1", 15, 30);  // overlaps: merged to [10, 30)
    neutral.finish();
    selected.add("1", 30, 31);
    selected.add("2", 0, 5);
    selected.finish();
    SiteRules rules = tag_rules(2);
    // The rules hold pointers, so both sets must outlive them, and the later change to `selected`
    // is seen without setting the rules again.
    rules.neutral_bed = &neutral;
    rules.selected_bed = &selected;
    struct Case {
        const char* chrom;
        long long pos0;
        Skip skip;
        SiteClass cls;
    };
    // 29 and 30 straddle the boundary: the neutral interval ends before 30, where the selected one
    // starts, so neither position is in both sets. Chromosome 3 is in neither set.
    const Case cases[] = {
        {"1", 9, Skip::NoClass, SiteClass::None},      {"1", 10, Skip::None, SiteClass::Neutral},
        {"1", 25, Skip::None, SiteClass::Neutral},     {"1", 29, Skip::None, SiteClass::Neutral},
        {"1", 30, Skip::None, SiteClass::Selected},    {"1", 31, Skip::NoClass, SiteClass::None},
        {"2", 4, Skip::None, SiteClass::Selected},     {"3", 4, Skip::NoClass, SiteClass::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chrom << ":" << c.pos0);
        // Two valid calls match n = 2, so the class alone decides the outcome.
        ParsedRecord rec = snp({0, 1});
        rec.chrom = c.chrom;
        rec.pos0 = c.pos0;
        rec.has_tag = false;  // ignored in BED mode
        const SiteOutcome out = assess_site(rec, rules);
        EXPECT_EQ(out.skip, c.skip);
        EXPECT_EQ(out.site_class, c.cls);
    }
    // Position 12 already lies in the neutral interval [10,30), so this makes the two sets
    // overlap. finish() is called again after the late add, before the set is queried.
    selected.add("1", 12, 13);
    selected.finish();
    ParsedRecord both = snp({0, 1});
    both.pos0 = 12;
    EXPECT_EQ(assess_site(both, rules).skip, Skip::BothClasses);
}

}  // namespace
}  // namespace dfetools
