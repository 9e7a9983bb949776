// The ways of getting the input of dfescan-sfs wrong, through the binary:
// each row gives its message and status, a refused row leaves no output
// file behind, and a row that is accepted gives the same site classes as
// the correct input. The reference and annotation are the hand-made ones
// of site_classes_test.cpp (tests/tools/data/sites): ref.fa holds seqB
// (60 bases, offset 20) and then seqA (80 bases, offset 103), 20 bases a
// line.
#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tool_run.h"

namespace dfetools::test {
namespace {

namespace fs = std::filesystem;

const std::string kData = std::string(DFESCAN_TOOLS_DATA) + "/sites";
const std::string kBin = DFESCAN_SFS_BINARY;

// A CDS line of the hand-made annotation's kind.
std::string cds(const std::string& chrom, int start, int end, char strand, int frame, const std::string& id) {
    return chrom + "\tt\tCDS\t" + std::to_string(start) + "\t" + std::to_string(end) + "\t.\t" + strand + "\t" +
           std::to_string(frame) + "\ttranscript_id \"" + id + "\";\n";
}

// `count` transcripts over [70,79) of seqA, ATG TAA GCC: an internal stop.
std::string stops(int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += cds("seqA", 71, 79, '+', 0, "stop" + std::to_string(i));
    return text;
}

// `count` transcripts that translate, all over agreeA's [30,39).
std::string good(int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += cds("seqA", 31, 39, '+', 0, "good" + std::to_string(i));
    return text;
}

// Writes `text` compressed with bgzip.
void write_bgzf(const fs::path& p, const std::string& text) {
    BGZF* f = bgzf_open(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(bgzf_write(f, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(bgzf_close(f), 0);
}

enum class Outcome {
    Refused,      // status 1, no output file
    SameAsCorrect,  // status 0, the three files of the correct input
    Written,      // status 0, files written (another annotation than the correct one)
};

class InputMistakes : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        annotation = read_text(kData + "/annotation.gtf");
        reference = read_text(kData + "/ref.fa");
    }
    // Runs sites on ref.fa and a.gtf of the scratch folder.
    ToolResult sites(const std::string& extra) {
        return run(kBin, "sites --fasta " + (dir / "ref.fa").string() + " --gtf " + (dir / "a.gtf").string() +
                             " --out " + (dir / "out").string() + extra);
    }
    std::string outputs() {
        return read_text(dir / "out.0fold.bed") + "|" + read_text(dir / "out.4fold.bed") + "|" +
               read_text(dir / "out.sites.tsv");
    }
    void remove_outputs() {
        for (const char* s : {".0fold.bed", ".4fold.bed", ".sites.tsv"}) fs::remove(dir / ("out" + std::string(s)));
    }
    std::string annotation, reference;
};

TEST_F(InputMistakes, SiteClasses) {
    // The site classes of the correct input (site_classes_test.cpp checks them
    // against the hand-made values).
    write_text(dir / "ref.fa", reference);
    write_text(dir / "a.gtf", annotation);
    const auto correct = sites("");
    ASSERT_EQ(correct.status, 0) << correct.err;
    const std::string expected = outputs();

    // Frames of the later CDS: "split" (seqB [30,36) [40,45), frame 2)
    // must have frame 2 on its second part, "minus" likewise.
    std::string split_bad_frame = annotation;
    const std::string second_split = "41\t45\t.\t+\t", second_minus = "8\t12\t.\t-\t";
    split_bad_frame[split_bad_frame.find(second_split) + second_split.size()] = '0';
    std::string all_bad_frames = split_bad_frame;
    all_bad_frames[all_bad_frames.find(second_minus) + second_minus.size()] = '0';
    std::string lower_case = annotation;
    for (std::size_t at; (at = lower_case.find("\tCDS\t")) != std::string::npos;) lower_case.replace(at, 5, "\tcds\t");

    struct Case {
        const char* what;
        std::string gtf;
        std::string args;
        Outcome outcome;
        std::string message;  // a part of standard error ("" when nothing is said)
        std::function<void(const fs::path&)> prepare = nullptr;  // after ref.fa and a.gtf are written
    };
    const Case cases[] = {
        // Annotations that give no coding transcript.
        {"empty GTF", "", "", Outcome::Refused, "holds no annotation lines: it is empty or has only comment lines"},
        {"header only", "#!genome-build x\n#!genome-version y\n", "", Outcome::Refused, "holds no annotation lines"},
        {"no CDS lines",
         "seqA\tt\ttranscript\t31\t39\t.\t+\t.\ttranscript_id \"x\";\nseqA\tt\texon\t31\t39\t.\t+\t.\ttranscript_id \"x\";\n",
         "", Outcome::Refused, "has no CDS lines (features seen: transcript, exon)"},
        {"no CDS on --chrom", cds("seqA", 31, 39, '+', 0, "a"), " --chrom seqB", Outcome::Refused,
         "has no CDS lines on --chrom seqB"},
        {"every transcript skipped", cds("seqA", 71, 79, '+', 0, "stop"), "", Outcome::Refused,
         "no coding transcript of"},
        {"feature names in lower case", lower_case, "", Outcome::SameAsCorrect, ""},

        // A reference that does not match: internal stops in at least 20
        // transcripts that are at least 5% of them.
        {"31 of 40 with internal stops", annotation + stops(30), "", Outcome::Refused,
         "31 of the 40 coding transcripts have an internal stop codon: the reference does not seem to match"},
        {"the same with --force", annotation + stops(30), " --force", Outcome::Written,
         "(--force: written anyway)"},
        {"20 of 400: 5%", good(380) + stops(20), "", Outcome::Refused, "20 of the 400 coding transcripts"},
        {"20 of 401: below 5%", good(381) + stops(20), "", Outcome::Written, "skipped, internal stop codon: 20\n"},
        {"19 of 28: fewer than 20", annotation + stops(18), "", Outcome::Written,
         "skipped, internal stop codon: 19\n"},

        // Frames.
        {"a later frame disagrees", split_bad_frame, "", Outcome::Written,
         "skipped, a CDS frame disagrees with the coding length before it: 1\n"},
        {"every later frame disagrees", all_bad_frames, "", Outcome::SameAsCorrect,
         "in 2 of the 2 transcripts with more than one CDS a later CDS has a frame other"},

        // Files of other kinds.
        {"GFF3 by its header", "##gff-version 3\n" + annotation, "", Outcome::Refused,
         "GFF3 is not read; convert it to GTF first, for example with 'gffread "},
        {"GFF3 by its attributes", "seqA\tt\tCDS\t31\t39\t.\t+\t0\tID=cds1;Parent=tx1\n", "", Outcome::Refused,
         "GFF3 is not read; convert it to GTF first"},
        {"xz-compressed GTF", std::string("\xfd" "7zXZ\x00\x00\x04junk", 13), "", Outcome::Refused,
         "is compressed with xz, which is not read: decompress it first, for example 'xz -dc "},
        {"byte-order mark", "\xEF\xBB\xBF" + annotation, "", Outcome::SameAsCorrect, ""},
        {"track and browser lines", "browser position seqA:1-80\ntrack name=genes\n" + annotation, "",
         Outcome::SameAsCorrect, ""},

        // The FASTA and its index.
        {"a sequence name twice", annotation, "", Outcome::Refused,
         "holds the sequence name 'seqB' twice: sequence names must be unique",
         [&](const fs::path& d) { write_text(d / "ref.fa", reference + ">seqB again\nACGT\n"); }},
        {"FASTA with a byte-order mark", annotation, "", Outcome::Refused, "starts with a byte-order mark",
         [&](const fs::path& d) { write_text(d / "ref.fa", "\xEF\xBB\xBF" + reference); }},
        {"index older than the FASTA", annotation, "", Outcome::SameAsCorrect,
         "rebuilt the FASTA index: " + (dir / "ref.fa.fai").string() + " is older than the FASTA",
         [&](const fs::path& d) {
             write_text(d / "ref.fa.fai", "seqB\t60\t20\t20\t21\nseqA\t80\t103\t20\t21\n");
             fs::last_write_time(d / "ref.fa.fai", fs::last_write_time(d / "ref.fa") - std::chrono::hours(1));
         }},
        // An index of another version of the file: seqA once was 60 bases.
        {"index lengths disagree", annotation, "", Outcome::SameAsCorrect,
         "does not fit the FASTA (the sequence seqA is longer than the index's length 60)",
         [&](const fs::path& d) { write_text(d / "ref.fa.fai", "seqB\t60\t20\t20\t21\nseqA\t60\t103\t20\t21\n"); }},
        {"index offsets disagree", annotation, "", Outcome::SameAsCorrect,
         "does not fit the FASTA (no header line ends where the sequence seqA begins)",
         [&](const fs::path& d) { write_text(d / "ref.fa.fai", "seqB\t60\t20\t20\t21\nseqA\t80\t104\t20\t21\n"); }},
        {"FASTA compressed with bgzip", annotation, "", Outcome::SameAsCorrect, "",
         [&](const fs::path& d) { write_bgzf(d / "ref.fa", reference); }},
        // Indexed once (REF.fa.fai and REF.fa.gzi), then the .fai replaced.
        {"the same with an index of other offsets", annotation, "", Outcome::SameAsCorrect,
         "does not fit the FASTA (no header line ends where the sequence seqA begins)",
         [&](const fs::path& d) {
             write_bgzf(d / "ref.fa", reference);
             const std::string index = kBin + " sites --fasta " + (d / "ref.fa").string() + " --gtf " +
                                       (d / "a.gtf").string() + " --out " + (d / "first").string() + " 2>/dev/null";
             ASSERT_EQ(std::system(index.c_str()), 0);
             ASSERT_TRUE(fs::exists(d / "ref.fa.gzi"));
             for (const char* s : {".0fold.bed", ".4fold.bed", ".sites.tsv"}) fs::remove(d / ("first" + std::string(s)));
             write_text(d / "ref.fa.fai", "seqB\t60\t20\t20\t21\nseqA\t80\t104\t20\t21\n");
         }},
        {"FASTA compressed with gzip", annotation, "", Outcome::Refused, "compressed with gzip, not bgzip",
         [&](const fs::path& d) {
             write_text(d / "plain", reference);
             ASSERT_EQ(std::system(("gzip -c " + (d / "plain").string() + " > " + (d / "ref.fa").string()).c_str()), 0);
             fs::remove(d / "plain");
         }},
        // Not a duplicate: the sequences are listed in another order.
        {"index in another order", annotation, "", Outcome::SameAsCorrect, "rebuilt the FASTA index",
         [&](const fs::path& d) { write_text(d / "ref.fa.fai", "seqA\t80\t103\t20\t21\nseqB\t60\t20\t20\t21\n"); }},
        {"a fitting index is kept", annotation, "", Outcome::SameAsCorrect, "",
         [&](const fs::path& d) { write_text(d / "ref.fa.fai", "seqB\t60\t20\t20\t21\nseqA\t80\t103\t20\t21\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_outputs();
        fs::remove(dir / "ref.fa.fai");
        fs::remove(dir / "ref.fa.gzi");
        write_text(dir / "ref.fa", reference);
        write_text(dir / "a.gtf", c.gtf);
        if (c.prepare) c.prepare(dir);
        const auto r = sites(c.args);
        if (!c.message.empty()) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("dfescan-sfs: "), std::string::npos) << r.err;
        }
        switch (c.outcome) {
        case Outcome::Refused:
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("dfescan-sfs: error: "), std::string::npos) << r.err;
            for (const auto& name : listing())
                EXPECT_NE(name.rfind("out", 0), 0u) << "left behind: " << name;
            break;
        case Outcome::SameAsCorrect:
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(outputs(), expected);
            break;
        case Outcome::Written:
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(fs::exists(dir / "out.sites.tsv"));
            break;
        }
        // No temporary index is left beside the FASTA.
        for (const auto& name : listing()) EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
    }
}

// An index that must be rebuilt in a folder that cannot be written: the
// message gives the command, unless the index only bears an older date and
// fits the FASTA. Permissions do not bind root, so the test needs another
// user.
TEST_F(InputMistakes, StaleIndexInAReadOnlyFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write to any folder";
    const fs::path ro = dir / "ro";
    fs::create_directory(ro);
    write_text(ro / "ref.fa", reference);
    write_text(dir / "a.gtf", annotation);
    auto sites_in_ro = [&](const std::string& index, bool dated_before) {
        fs::permissions(ro, fs::perms::owner_all);
        write_text(ro / "ref.fa.fai", index);
        if (dated_before)
            fs::last_write_time(ro / "ref.fa.fai", fs::last_write_time(ro / "ref.fa") - std::chrono::hours(1));
        fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
        const auto r = run(kBin, "sites --fasta " + (ro / "ref.fa").string() + " --gtf " +
                                     (dir / "a.gtf").string() + " --out " + (dir / "out").string());
        fs::permissions(ro, fs::perms::owner_all);
        return r;
    };
    // Lengths of another version of the file: refused with the command.
    auto r = sites_in_ro("seqB\t60\t20\t20\t21\nseqA\t60\t103\t20\t21\n", false);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("and it cannot be built again there (the folder is not writable): build it with "
                         "'samtools faidx " + (ro / "ref.fa").string() + "'"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.sites.tsv"));
    // Dated before the FASTA but fitting it: used, with a warning.
    r = sites_in_ro("seqB\t60\t20\t20\t21\nseqA\t80\t103\t20\t21\n", true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("is older than the FASTA, but it fits the sequences and the folder is not writable"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(dir / "out.sites.tsv"));
}

// from-fs cannot carry a mask into a spectrum file: what became of masked
// entries is said on standard error, and the bins are written whatever the
// mask says.
TEST_F(InputMistakes, MaskedFsEntries) {
    struct Case {
        const char* what;
        std::string fs;
        std::string said;      // a part of standard error
        std::string not_said;  // no line of this kind
    };
    const std::string entry_n = "entry 4 of " + (dir / "in.fs").string() +
                                " (fixed in the sample) is masked there but written as bin 4, which dfescan reads "
                                "as the divergence count: fit with fixed = 0 to leave it out of the likelihood";
    const Case cases[] = {
        {"entry n masked", "5 unfolded\n0 1 2 3 9\n1 0 0 0 1\n", entry_n, "entries"},
        {"an interior entry masked", "5 unfolded\n0 1 2 3 9\n0 0 1 0 0\n",
         "entries 2 of " + (dir / "in.fs").string() + " are masked there but written as they are", "entry 4"},
        // A folded file: fixed = 3 leaves bin n out already.
        {"folded, entry n masked", "5 folded\n0 1 2 3 9\n1 0 0 0 1\n", "is folded: fit it with fixed = 3",
         "entry 4"},
        {"no mask line", "5 unfolded\n0 1 2 3 9\n", "", "masked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(dir / "in.fs", c.fs);
        const auto r = run(kBin, "from-fs " + (dir / "in.fs").string() + " " + (dir / "out.sfs").string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_text(dir / "out.sfs"), "1\n2\n3\n9\n");
        if (!c.said.empty()) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(r.err.find(c.not_said), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace dfetools::test
