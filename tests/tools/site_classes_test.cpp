// dfescan-sfs sites on a hand-made reference and annotation
// (tests/tools/data/sites). ref.fa holds seqB (60 bases) and then seqA (80);
// positions below are 0-based, "0" 0-fold, "4" 4-fold, "-" neither.
//
// seqB, plus strand:
//   plus1   [10,25)  ATG GCT TGG AAA TAA: 000 004 000 00-, terminal stop
//   split   [30,36) [40,45), frame 2: skips "cc" at 30,31, then GGC at
//           32-34 (004), CTG split as 35 | 40,41 (-04), gca at 42-44 (004,
//           soft-masked)
//   masked  [50,56)  GNT GCA: the first codon is skipped, GCA at 53-55 (004)
// seqA:
//   minus   minus strand, [16,24) then [7,12), frame 1: the reverse
//           complement reads (G) ATG AAA CCC TGA; 23 is skipped, ATG at
//           22,21,20 (000), AAA at 19,18,17 (00-), CCC split as 16 | 11,10
//           (004), TGA at 9,8,7 the terminal stop
//   agreeA  [30,39)  GCT GGA CCT                      004 004 004
//   agreeB  [30,42)  GCT GGA CCT GTA, the same frame: 004 004 004 004
//   badlength [31,39) 8 bases: skipped (in another frame than agreeA/B)
//   disagreeA [50,59) GAT GGC AAA: 00- 004 00-
//   disagreeB [51,60) ATG GCA AAC: 000 004 00-
//     50 0; 51 0/0; 52 -/0 dropped; 53 0/0; 54 0/0; 55 4/0 dropped;
//     56 0/4 dropped; 57 0/0; 58 -/0 dropped; 59 -
//   stop    [70,79)  ATG TAA GCC: internal stop, skipped
#include <gtest/gtest.h>

#include <filesystem>

#include "tool_run.h"

namespace dfetools::test {
namespace {

const std::string kData = std::string(DFESCAN_TOOLS_DATA) + "/sites";
const std::string kBin = DFESCAN_SFS_BINARY;

const std::string kZeroB = "seqB\t10\t15\nseqB\t16\t21\nseqB\t32\t34\nseqB\t40\t41\nseqB\t42\t44\nseqB\t53\t55\n";
const std::string kZeroA =
    "seqA\t11\t12\nseqA\t16\t17\nseqA\t18\t23\n"                        // minus
    "seqA\t30\t32\nseqA\t33\t35\nseqA\t36\t38\nseqA\t39\t41\n"          // agreeA, agreeB
    "seqA\t50\t52\nseqA\t53\t55\nseqA\t57\t58\n";                       // disagreeA, disagreeB
const std::string kFourB = "seqB\t15\t16\nseqB\t34\t35\nseqB\t41\t42\nseqB\t44\t45\nseqB\t55\t56\n";
const std::string kFourA = "seqA\t10\t11\nseqA\t32\t33\nseqA\t35\t36\nseqA\t38\t39\nseqA\t41\t42\n";
const std::string kHeader =
    "class\tsites\ttranscripts_used\ttranscripts_skipped\tsites_dropped_conflict\tcodons_skipped_not_acgt\n";

class SiteClasses : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        std::filesystem::copy_file(kData + "/ref.fa", dir / "ref.fa");
        gtf = read_text(kData + "/annotation.gtf");
    }
    // Runs the command on a copy of `gtf`, with the given FASTA and GTF
    // paths (empty: the copies in the scratch folder).
    ToolResult sites(const std::string& extra, std::string fasta = "", std::string annotation = "") {
        write_text(dir / "a.gtf", gtf);
        if (fasta.empty()) fasta = (dir / "ref.fa").string();
        if (annotation.empty()) annotation = (dir / "a.gtf").string();
        return run(kBin,
                   "sites --fasta " + fasta + " --gtf " + annotation + " --out " + (dir / "out").string() + extra);
    }
    std::string gtf;
};

TEST_F(SiteClasses, HandMadeAnnotation) {
    struct Case {
        const char* what;
        std::string more_gtf, args;
        std::string zero, four, table;
    };
    const std::string both_rows = "0fold\t37\t8\t2\t4\t1\n4fold\t10\t8\t2\t2\t1\n";
    const Case cases[] = {
        // Sequences in FASTA order (seqB first), merged intervals.
        {"whole annotation", "", "", kZeroB + kZeroA, kFourB + kFourA, both_rows},
        {"--chrom seqA", "", " --chrom seqA", kZeroA, kFourA, "0fold\t20\t5\t2\t4\t0\n4fold\t5\t5\t2\t2\t0\n"},
        {"--chrom seqB", "", " --chrom seqB", kZeroB, kFourB, "0fold\t17\t3\t0\t0\t1\n4fold\t5\t3\t0\t0\t1\n"},
        // A transcript on two sequences is skipped with --chrom too, and
        // a sequence left out need not be in the FASTA.
        {"--chrom with a transcript on two sequences",
         "seqB\tt\tCDS\t11\t16\t.\t+\t0\ttranscript_id \"twoseqs\";\n"
         "seqA\tt\tCDS\t31\t39\t.\t+\t0\ttranscript_id \"twoseqs\";\n"
         "chr9\tt\tCDS\t1\t3\t.\t+\t0\ttranscript_id \"elsewhere\";\n",
         " --chrom seqB", kZeroB, kFourB, "0fold\t17\t3\t1\t0\t1\n4fold\t5\t3\t1\t0\t1\n"},
        // Transcripts whose CDS lie on two strands, on two sequences, or
        // overlap each other are skipped; the sites stay as they were.
        {"inconsistent transcripts",
         "seqB\tt\tCDS\t11\t25\t.\t+\t0\ttranscript_id \"twostrands\";\n"
         "seqB\tt\tCDS\t31\t36\t.\t-\t0\ttranscript_id \"twostrands\";\n"
         "seqB\tt\tCDS\t11\t16\t.\t+\t0\ttranscript_id \"twoseqs\";\n"
         "seqA\tt\tCDS\t31\t39\t.\t+\t0\ttranscript_id \"twoseqs\";\n"
         "seqA\tt\tCDS\t31\t36\t.\t+\t0\ttranscript_id \"overlap\";\n"
         "seqA\tt\tCDS\t34\t39\t.\t+\t0\ttranscript_id \"overlap\";\n",
         "", kZeroB + kZeroA, kFourB + kFourA, "0fold\t37\t8\t5\t4\t1\n4fold\t10\t8\t5\t2\t1\n"},
        // A transcript in another frame over plus1, [14,20) CTT GGA (004
        // 004), disagrees at 15 (plus1 4), 16 and 19 (plus1 0). Its line
        // ends with a tab, which is allowed.
        {"a third transcript",
         "seqB\tt\tCDS\t15\t20\t.\t+\t0\ttranscript_id \"shifted\";\t\n", "",
         "seqB\t10\t15\nseqB\t17\t19\nseqB\t20\t21\n" + kZeroB.substr(kZeroB.find("seqB\t32")) + kZeroA,
         kFourB.substr(kFourB.find("seqB\t34")) + kFourA, "0fold\t35\t9\t2\t7\t1\n4fold\t9\t9\t2\t5\t1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gtf = read_text(kData + "/annotation.gtf") + c.more_gtf;
        const auto r = sites(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_text(dir / "out.0fold.bed"), c.zero);
        EXPECT_EQ(read_text(dir / "out.4fold.bed"), c.four);
        EXPECT_EQ(read_text(dir / "out.sites.tsv"), kHeader + c.table);
    }
    // The index was built beside the FASTA.
    EXPECT_TRUE(std::filesystem::exists(dir / "ref.fa.fai"));
}

TEST_F(SiteClasses, SummaryAndCompressedAnnotation) {
    write_text(dir / "a.gtf", gtf);
    ASSERT_EQ(std::system(("gzip -c " + (dir / "a.gtf").string() + " > " + (dir / "a.gtf.gz").string()).c_str()), 0);
    const auto r = run(kBin, "sites --fasta " + (dir / "ref.fa").string() + " --gtf " + (dir / "a.gtf.gz").string() +
                                 " --out " + (dir / "z").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(dir / "z.0fold.bed"), kZeroB + kZeroA);
    EXPECT_EQ(r.err,
              "coding transcripts: 10\n"
              "transcripts used: 8\n"
              "skipped, coding length not a multiple of 3: 1\n"
              "skipped, internal stop codon: 1\n"
              "skipped, CDS on two sequences or strands, or overlapping: 0\n"
              "codons skipped, a base other than A, C, G, T: 1\n"
              "0-fold sites: 37 (dropped, transcripts disagree: 4)\n"
              "4-fold sites: 10 (dropped, transcripts disagree: 2)\n");
}

TEST_F(SiteClasses, BadInputLeavesNoOutput) {
    const std::string good = gtf;
    struct Case {
        const char* what;
        std::string gtf, args;
        std::string message;  // a part of the error line
        std::string fasta = "", annotation = "";
    };
    write_text(dir / "text.fa", "just words\n");
    const Case cases[] = {
        {"no FASTA", good, "", "cannot open FASTA file", (dir / "none.fa").string()},
        {"not FASTA", good, "", "cannot index", (dir / "text.fa").string()},
        {"no GTF", good, "", "cannot open GTF file", "", (dir / "none.gtf").string()},
        {"sequence not in the FASTA", good + "chr9\tt\tCDS\t1\t3\t.\t+\t0\ttranscript_id \"x\";\n", "",
         "a.gtf, line 17: sequence 'chr9' is not in"},
        {"CDS beyond the sequence", good + "seqA\tt\tCDS\t70\t81\t.\t+\t0\ttranscript_id \"x\";\n", "",
         "a.gtf, line 17: the CDS ends at 81, beyond the end of seqA (80 bases)"},
        {"eight columns", "# c\nseqA\tt\texon\t1\t3\t.\t+\t.\n", "", "a.gtf, line 2: expected 9 tab-separated"},
        {"start after end", "seqA\tt\tCDS\t9\t3\t.\t+\t0\ttranscript_id \"x\";\n", "", "a.gtf, line 1: start and end"},
        {"no strand", "seqA\tt\tCDS\t1\t3\t.\t.\t0\ttranscript_id \"x\";\n", "", "needs strand + or -"},
        {"no frame", "seqA\tt\tCDS\t1\t3\t.\t+\t.\ttranscript_id \"x\";\n", "", "needs frame 0, 1 or 2"},
        {"no transcript_id", "seqA\tt\tCDS\t1\t3\t.\t+\t0\tgene_id \"g\"; Parent=x\n", "", "needs a transcript_id"},
        {"--chrom not in the FASTA", good, " --chrom seqC", "--chrom seqC: no such sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gtf = c.gtf;
        const auto r = sites(c.args, c.fasta, c.annotation);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("dfescan-sfs: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        for (const auto& name : listing())
            EXPECT_EQ(name.rfind("out", 0), std::string::npos) << "left behind: " << name;
    }
}

// The bundled example: its simulator placed every neutral record on a
// 4-fold and every selected one on a 0-fold position, by its own reading
// of the genetic code, and tagged them so. Classes by BED from the
// reference must give the spectra the tags give.
TEST_F(SiteClasses, BundledExample) {
    const std::string ex = std::string(DFESCAN_EXAMPLES) + "/vcf";
    std::filesystem::copy_file(ex + "/reference.fa", dir / "reference.fa");
    const std::string out = " --out " + (dir / "ex").string();
    auto r = run(kBin, "sites --fasta " + (dir / "reference.fa").string() + " --gtf " + ex + "/annotation.gtf" + out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("transcripts used: 80\n"), std::string::npos) << r.err;
    const std::string vcf = "vcf --vcf " + ex + "/example.vcf --n 20";
    r = run(kBin, vcf + " --neutral-bed " + (dir / "ex.4fold.bed").string() + " --selected-bed " +
                      (dir / "ex.0fold.bed").string() + " --out " + (dir / "bed").string());
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(kBin, vcf + " --class-tag CLASS --neutral-value neutral --selected-value selected --out " +
                      (dir / "tag").string());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* cls : {".neutral.sfs", ".selected.sfs"}) {
        SCOPED_TRACE(cls);
        const std::string by_bed = read_text(dir / ("bed" + std::string(cls)));
        EXPECT_FALSE(by_bed.empty());
        EXPECT_EQ(by_bed, read_text(dir / ("tag" + std::string(cls))));
    }
}

}  // namespace
}  // namespace dfetools::test
