// dfescan-sfs vcf on small hand-written VCF files (tests/tools/data):
// expected spectra worked out by hand from the genotypes, the summary
// counts, and every bad-input error.
//
// small.vcf, samples A B C D and the outgroup OUT (ingroup.txt lists A..D,
// so n = 8 is every ingroup chromosome):
//   1:100  A>G AA=A CLASS=neu  1 ALT copy            -> neutral bin 1
//   1:200  C>T AA=T CLASS=neu  3 REF (derived) copies -> neutral bin 3
//   1:300  G>A AA=g CLASS=sel  4 ALT copies (phased)  -> selected bin 4
//   1:400  T>C AA=T CLASS=sel  8 ALT copies           -> selected bin 8
//   1:500  A>C CLASS=sel       one sample missing: 6 calls
//   1:600  AA=.                unknown ancestral (OUT is 0/0)
//   1:700  AA=C                matches neither allele (OUT is 0/1)
//   1:800  an indel; 1:900 multi-allelic; 1:1000 no CLASS tag
//   1:1100 C>T AA=C CLASS=sel  1 ALT copy             -> selected bin 1
//   2:50   C>G CLASS=other     2 ALT copies
#include <gtest/gtest.h>

#include "tool_run.h"

namespace dfetools::test {
namespace {

const std::string kData = DFESCAN_TOOLS_DATA;
const std::string kBin = DFESCAN_SFS_BINARY;
const std::string kTag = " --class-tag CLASS --neutral-value neu --selected-value sel";
const std::string kBed = " --neutral-bed " + kData + "/neutral.bed --selected-bed " + kData + "/selected.bed";
const std::string kIngroup = " --samples " + kData + "/ingroup.txt";

std::string summary(int read, int neutral, int selected, int not_snp, int multi, int neither, int both,
                    int unknown, int mismatch, int few) {
    return "sites read: " + std::to_string(read) + "\nsites used: " + std::to_string(neutral + selected) +
           " (neutral " + std::to_string(neutral) + ", selected " + std::to_string(selected) + ")\n" +
           "skipped, not a SNP (indel, symbolic or no ALT): " + std::to_string(not_snp) + "\n" +
           "skipped, multi-allelic: " + std::to_string(multi) + "\n" +
           "skipped, in neither site class: " + std::to_string(neither) + "\n" +
           "skipped, in both site classes: " + std::to_string(both) + "\n" +
           "skipped, ancestral allele unknown: " + std::to_string(unknown) + "\n" +
           "skipped, ancestral allele matches neither allele: " + std::to_string(mismatch) + "\n" +
           "skipped, called in fewer than n chromosomes: " + std::to_string(few) + "\n";
}

using SfsFromVcf = ScratchTest;

TEST_F(SfsFromVcf, SpectraAndSummaries) {
    struct Case {
        const char* what;
        std::string args;
        std::vector<double> neutral, selected;
        std::string summary;
        std::string sites;  // x.sites: the BED positions, or the records used
    };
    const double w = 1.0 / 28;  // C(8,6) = 28: projections from 8 to 6 chromosomes
    const Case cases[] = {
        {"tag classes, INFO/AA", "--n 8" + kTag + kIngroup,
         {1, 0, 1, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 0, 0, 0, 1},
         summary(12, 2, 3, 1, 1, 2, 0, 1, 1, 1), "selected = 3\nneutral = 2\n"},
        // BED: 1:200 is at 0-based 199, inside [0,200); 1:1000 is in both
        // files; 1:1100 in neither; 2:50 neutral with 2 derived copies.
        {"BED classes", "--n 8" + kBed + kIngroup,
         {1, 1, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 1},
         summary(12, 3, 2, 1, 1, 1, 1, 1, 1, 1),
         // neutral.bed covers 200 + 101 + 10 positions on 1 and 1 on 2,
         // selected.bed 200 + 1 + 50; the 10 of [990, 1000) are in both.
         "selected = 241\nneutral = 302\n"},
        // OUT is left out of the sample by itself; it polarises 1:600 (A
        // ancestral, one derived copy) and leaves 1:700 unknown (0/1).
        {"outgroup polarisation", "--n 8" + kTag + " --ancestral sample:OUT",
         {2, 0, 1, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 0, 0, 0, 1},
         summary(12, 3, 3, 1, 1, 2, 0, 1, 0, 1), "selected = 3\nneutral = 3\n"},
        // n = 6: every site with at least 6 calls is projected,
        // k derived of m adds C(k,j) C(m-k,6-j) / C(m,6) to bin j.
        // 1:100 (m 8, k 1): 21/28 in bin 1; 1:200 (k 3): 3, 15, 10 /28 in
        // bins 1..3; 1:300 (k 4): 6, 16, 6 /28 in bins 2..4; 1:400: bin 6;
        // 1:500 (m 6, k 1): bin 1; 1:1100 (k 1): 21/28 in bin 1.
        {"projection with missing data", "--n 6" + kTag + kIngroup,
         {24 * w, 15 * w, 10 * w, 0, 0, 0}, {1 + 21 * w, 6 * w, 16 * w, 6 * w, 0, 1},
         summary(12, 2, 4, 1, 1, 2, 0, 1, 1, 0), "selected = 4\nneutral = 2\n"},
        // Folded: minor-allele counts in bins 1..n/2, zeros above; the
        // site fixed for ALT (1:400) has no minor allele; AA is not used,
        // so 1:600 and 1:700 (2 ALT copies) count too.
        {"folded", "--n 8 --folded" + kTag + kIngroup,
         {2, 1, 1, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 0, 0, 0, 0},
         summary(12, 4, 3, 1, 1, 2, 0, 0, 0, 1), "selected = 3\nneutral = 4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run(kBin, "vcf --vcf " + kData + "/small.vcf " + c.args + " --out " + (dir / "x").string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.summary);
        EXPECT_EQ(read_text(dir / "x.sites"), c.sites);
        const auto neutral = read_numbers(dir / "x.neutral.sfs");
        const auto selected = read_numbers(dir / "x.selected.sfs");
        ASSERT_EQ(neutral.size(), c.neutral.size());
        ASSERT_EQ(selected.size(), c.selected.size());
        for (std::size_t j = 0; j < neutral.size(); j++) {
            EXPECT_NEAR(neutral[j], c.neutral[j], 1e-15) << "neutral bin " << j + 1;
            EXPECT_NEAR(selected[j], c.selected[j], 1e-15) << "selected bin " << j + 1;
        }
    }
}

TEST_F(SfsFromVcf, HaploidAndDiploidTogether) {
    // H1 H2 H3 haploid, D1 diploid. 1:10 has calls 1 0 . 0/1: m 4, k 2.
    // 1:20 has 0 0 1 1/1: m 5, k 3, projected to 4: 3/5 in bin 2, 2/5 in bin 3.
    const auto r = run(kBin, "vcf --vcf " + kData + "/mixed_ploidy.vcf --n 4" + kTag + " --out " + (dir / "m").string());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto neutral = read_numbers(dir / "m.neutral.sfs");
    ASSERT_EQ(neutral.size(), 4u);
    EXPECT_DOUBLE_EQ(neutral[0], 0);
    EXPECT_DOUBLE_EQ(neutral[1], 1.6);
    EXPECT_DOUBLE_EQ(neutral[2], 0.4);
    EXPECT_DOUBLE_EQ(neutral[3], 0);
}

TEST_F(SfsFromVcf, BadInputLeavesNoOutput) {
    write_text(dir / "text.txt", "this is not a VCF\n");
    write_text(dir / "unknown.txt", "A\nZZ\n");
    write_text(dir / "with-outgroup.txt", "A\nOUT\n");
    write_text(dir / "empty.bed", "");
    write_text(dir / "headers.bed", "track name=x\n# comment\n1\t10\t10\n");
    const std::string vcf = " --vcf " + kData + "/small.vcf";
    struct Case {
        const char* what;
        std::string args;
        std::string message;  // a part of the error line
    };
    const Case cases[] = {
        {"no such file", " --vcf " + (dir / "missing.vcf").string() + " --n 4" + kTag, "cannot open"},
        {"not a VCF", " --vcf " + (dir / "text.txt").string() + " --n 4" + kTag, "is not a VCF or BCF file"},
        {"unknown sample", vcf + " --n 2" + kTag + " --samples " + (dir / "unknown.txt").string(),
         "sample ZZ"},
        {"outgroup also sampled", vcf + " --n 2" + kTag + " --ancestral sample:OUT --samples " +
                                      (dir / "with-outgroup.txt").string(),
         "is the outgroup"},
        {"unknown outgroup", vcf + " --n 2" + kTag + " --ancestral sample:NOPE", "outgroup sample NOPE"},
        {"n above twice the samples", vcf + " --n 9" + kTag + kIngroup,
         "--n 9 is larger than the number of chromosomes"},
        {"n above the chromosomes of haploid samples", " --vcf " + kData + "/mixed_ploidy.vcf --n 6" + kTag,
         "--n 6 is larger than the number of chromosomes (5"},
        {"class tag not declared", vcf + " --n 2 --class-tag FOO --neutral-value a --selected-value b",
         "INFO tag FOO"},
        {"ancestral tag not declared", vcf + " --n 2" + kTag + " --ancestral info:XX", "INFO tag XX"},
        {"bad ancestral form", vcf + " --n 2" + kTag + " --ancestral outgroup", "--ancestral must be"},
        {"malformed BED", vcf + " --n 2 --neutral-bed " + kData + "/bad.bed --selected-bed " + kData +
                              "/selected.bed",
         "bad.bed, line 1"},
        {"both class forms", vcf + " --n 2" + kTag + kBed, "give either"},
        {"only one BED", vcf + " --n 2 --neutral-bed " + kData + "/neutral.bed", "give either"},
        {"n zero", vcf + " --n 0" + kTag, "--n must be"},
        // A class file with no interval (empty, or headers and empty intervals only).
        {"empty BED", vcf + " --n 2 --neutral-bed " + (dir / "empty.bed").string() + " --selected-bed " + kData +
                          "/selected.bed",
         "empty.bed holds no interval"},
        {"BED of headers only", vcf + " --n 2 --neutral-bed " + kData + "/neutral.bed --selected-bed " +
                                    (dir / "headers.bed").string(),
         "headers.bed holds no interval"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run(kBin, "vcf" + c.args + " --out " + (dir / "out").string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("dfescan-sfs: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        for (const auto& name : listing())
            EXPECT_EQ(name.rfind("out", 0), std::string::npos) << "left behind: " << name;
    }
    // An output folder that does not exist: nothing is written anywhere.
    const auto r = run(kBin, "vcf" + vcf + " --n 2" + kTag + " --out " + (dir / "nofolder" / "x").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

TEST_F(SfsFromVcf, UsageOnBadCommandLines) {
    const std::string vcf = "vcf --vcf " + kData + "/small.vcf --out " + (dir / "u").string();
    const std::string cases[] = {
        "", "frobnicate", vcf + kTag + " --n", vcf + kTag + " --n 4 --bogus", vcf + kTag,  // no --n
        // an option given twice
        vcf + kTag + " --n 4 --n 2", vcf + kTag + " --n 4 --folded --folded", vcf + kTag + " --n 4 --out v",
        vcf + kTag + " --n 4 --class-tag X",
        "to-fs --n 4 a", "from-fs a", "to-fs 4 a b",
        "sites --fasta a --gtf b", "sites --fasta a --fasta b --gtf c --out d", "sites --fasta a --gtf b --out",
        "sites --fasta a --gtf b --out c --bogus",
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args);
        const auto r = run(kBin, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("Usage:", 0), 0u) << r.err;
    }
    const auto help = run(kBin, "vcf --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage:", 0), 0u);
}

}  // namespace
}  // namespace dfetools::test
