/*
 * Sums the per-site contributions of a variant file into two spectra, neutral and selected.
 * Options and header are checked first and turned into a fixed set of rules. Then each record is
 * unpacked into one reused ParsedRecord, and assess_site either gives a reason to skip it or a
 * class and bins to add. Optional bootstrap blocks are fed from the same loop. Output is built
 * only after the input has ended without a read error, so a damaged file stops the run before
 * anything is written.
 */
#include "vcf_to_sfs.h"

#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>

#include "spectrum_io.h"
#include "tool_error.h"

namespace dfetools {

namespace {

// One deleter for the three htslib handles; the overload is chosen by pointer type, so early
// throws release whatever is open.
struct HtsCloser {
    void operator()(htsFile* f) const { hts_close(f); }
    void operator()(bcf_hdr_t* h) const { bcf_hdr_destroy(h); }
    void operator()(bcf1_t* r) const { bcf_destroy(r); }
};

// Buffers that htslib's getters grow with realloc.
template <typename T>
struct HtsBuffer {
    // Null with size 0 makes the getter allocate on its first call; later calls reuse the buffer
    // and grow it when needed.
    T* data = nullptr;
    int size = 0;
    ~HtsBuffer() { std::free(data); }
};

// Gives the sample's column index in the header, or a negative number when the name is absent,
// which callers must test for.
int sample_index(const bcf_hdr_t* hdr, const std::string& name) {
    return bcf_hdr_id2int(hdr, BCF_DT_SAMPLE, name.c_str());
}

// Takes one name per line, trimmed of outer blanks and tabs; blank lines and lines starting with #
// are passed over. Spaces inside a name stay. Order is kept and duplicates are not removed here,
// since the caller rejects them by sample index.
std::vector<std::string> read_sample_list(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw ToolError("cannot open sample list " + path);
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file, which would otherwise become part of
        // the name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto last = line.find_last_not_of(" \t");
        names.push_back(line.substr(first, last - first + 1));
    }
    if (names.empty()) throw ToolError("sample list " + path + " names no sample");
    return names;
}

// The INFO tag `tag` must be declared with one of the given types.
int info_tag_type(const bcf_hdr_t* hdr, const std::string& tag, const std::string& what) {
    const int id = bcf_hdr_id2int(hdr, BCF_DT_ID, tag.c_str());
    // An unknown name gives a negative id, which this test also rejects, as it does a name
    // declared only as FORMAT or FILTER.
    if (!bcf_hdr_idinfo_exists(hdr, BCF_HL_INFO, id))
        throw ToolError("INFO tag " + tag + " (" + what + ") is not declared in the VCF header");
    const int type = static_cast<int>(bcf_hdr_id2type(hdr, BCF_HL_INFO, id));
    if (type != BCF_HT_STR && type != BCF_HT_INT)
        throw ToolError("INFO tag " + tag + " (" + what + ") must be of type String or Integer");
    return type;
}

// The first value of an INFO tag as text; false when the record lacks it.
bool info_value(const bcf_hdr_t* hdr, bcf1_t* rec, const std::string& tag, int type, std::string* out) {
    if (type == BCF_HT_STR) {
        HtsBuffer<char> buf;
        const int r = bcf_get_info_string(hdr, rec, tag.c_str(), &buf.data, &buf.size);
        if (r <= 0) return false;
        *out = std::string(buf.data, static_cast<std::size_t>(r));
        const auto nul = out->find('\0');
        // The returned length may take in a terminating NUL, which would make equal-looking texts
        // compare unequal.
        if (nul != std::string::npos) out->resize(nul);
        // Keeps the first of several values: "A,G" becomes "A".
        const auto comma = out->find(',');
        if (comma != std::string::npos) out->resize(comma);
        return true;
    }
    HtsBuffer<int32_t> buf;
    const int r = bcf_get_info_int32(hdr, rec, tag.c_str(), &buf.data, &buf.size);
    // A tag that is present but holds the missing value counts as absent. Out is left unchanged
    // whenever the result is false.
    if (r <= 0 || buf.data[0] == bcf_int32_missing) return false;
    *out = std::to_string(buf.data[0]);
    return true;
}

}  // namespace

VcfSummary vcf_to_sfs(const VcfOptions& opt, std::ostream& log) {
    if (opt.n < 1) throw ToolError("--n must be at least 1");
    // One BED file is enough to set this, so that a lone --neutral-bed reaches the check below and
    // is refused for lacking its partner.
    const bool by_bed = !opt.neutral_bed.empty() || !opt.selected_bed.empty();
    const bool by_tag = !opt.class_tag.empty();
    // Equal flags mean that both ways of giving the class were used, or neither.
    if (by_bed == by_tag || (by_bed && (opt.neutral_bed.empty() || opt.selected_bed.empty())) ||
        (by_tag && (opt.neutral_value.empty() || opt.selected_value.empty())))
        throw ToolError("give either --neutral-bed and --selected-bed, or --class-tag with "
                        "--neutral-value and --selected-value");
    if (by_tag && opt.neutral_value == opt.selected_value)
        throw ToolError("--neutral-value and --selected-value must differ");

    SiteRules rules;
    rules.n = opt.n;
    rules.folded = opt.folded;
    std::string ancestral_tag, outgroup_name;
    // The length test refuses a bare "info:" with no tag after it; "info:AA" gives the tag "AA".
    if (opt.ancestral.rfind("info:", 0) == 0 && opt.ancestral.size() > 5) {
        rules.polarise = Polarise::Info;
        ancestral_tag = opt.ancestral.substr(5);
    } else if (opt.ancestral.rfind("sample:", 0) == 0 && opt.ancestral.size() > 7) {
        rules.polarise = Polarise::Outgroup;
        outgroup_name = opt.ancestral.substr(7);
    } else {
        throw ToolError("--ancestral must be info:TAG or sample:NAME, not '" + opt.ancestral + "'");
    }

    // Declared at function level because rules keeps pointers to them, which must stay valid
    // through the whole record loop.
    BedSet neutral_bed, selected_bed;
    if (by_bed) {
        neutral_bed = BedSet::read(opt.neutral_bed);
        selected_bed = BedSet::read(opt.selected_bed);
        rules.neutral_bed = &neutral_bed;
        rules.selected_bed = &selected_bed;
    } else {
        rules.neutral_value = opt.neutral_value;
        rules.selected_value = opt.selected_value;
    }

    // htslib would print its own line for a file it cannot open; the
    // message below says the same once.
    const enum htsLogLevel log_level = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    // Cleared so that the message cannot report an error from some earlier call, and copied right
    // after the open, before restoring the log level can change it.
    errno = 0;
    std::unique_ptr<htsFile, HtsCloser> fp(hts_open(opt.vcf.c_str(), "r"));
    const int open_errno = errno;
    hts_set_log_level(log_level);
    if (!fp)
        throw ToolError("cannot open " + opt.vcf + (open_errno ? std::string(": ") + std::strerror(open_errno) : ""));
    // htslib can open other formats too, such as alignments, so the detected format is tested
    // before a variant header is read.
    const htsExactFormat format = hts_get_format(fp.get())->format;
    if (format != vcf && format != bcf) throw ToolError(opt.vcf + " is not a VCF or BCF file");
    std::unique_ptr<bcf_hdr_t, HtsCloser> hdr(bcf_hdr_read(fp.get()));
    if (!hdr) throw ToolError(opt.vcf + ": cannot read the VCF header");

    const int tag_type = by_tag ? info_tag_type(hdr.get(), opt.class_tag, "site class") : 0;
    // Folded spectra do not look up the ancestral tag, so it need not be declared then; type 0
    // turns the lookup off in the record loop.
    const int aa_type = (rules.polarise == Polarise::Info && !opt.folded)
                            ? info_tag_type(hdr.get(), ancestral_tag, "ancestral allele")
                            : 0;

    int outgroup = -1;
    if (rules.polarise == Polarise::Outgroup) {
        // The outgroup sample must exist even when the spectrum is folded.
        outgroup = sample_index(hdr.get(), outgroup_name);
        if (outgroup < 0) throw ToolError("outgroup sample " + outgroup_name + " is not in " + opt.vcf);
    }
    const int total_samples = bcf_hdr_nsamples(hdr.get());
    std::vector<int> chosen;
    if (opt.samples_file.empty()) {
        // By default the sample is everyone but the outgroup, whose alleles must not count towards
        // the spectrum.
        for (int s = 0; s < total_samples; s++)
            if (s != outgroup) chosen.push_back(s);
    } else {
        std::set<int> seen;
        for (const auto& name : read_sample_list(opt.samples_file)) {
            const int s = sample_index(hdr.get(), name);
            if (s < 0) throw ToolError("sample " + name + " (in " + opt.samples_file + ") is not in " + opt.vcf);
            if (s == outgroup) throw ToolError("sample " + name + " is the outgroup and cannot also be sampled");
            // A sample listed twice would have its chromosomes counted twice.
            if (!seen.insert(s).second) throw ToolError("sample " + name + " is listed twice in " + opt.samples_file);
            chosen.push_back(s);
        }
    }
    // No sample carries more than two chromosomes here (haploid or diploid).
    if (static_cast<long long>(opt.n) > 2LL * static_cast<long long>(chosen.size()))
        throw ToolError("--n " + std::to_string(opt.n) + " is larger than the number of chromosomes (" +
                        std::to_string(chosen.size()) + " samples hold at most " +
                        std::to_string(2 * chosen.size()) + ")");

    VcfSummary summary;
    // One entry more than n, so that bin j sits at index j; entry 0 stays 0.
    std::vector<double> neutral(static_cast<std::size_t>(opt.n) + 1, 0.0);
    std::vector<double> selected = neutral;
    std::unique_ptr<bcf1_t, HtsCloser> rec(bcf_init());
    HtsBuffer<int32_t> gt;
    bool ploidy_checked = false;
    ParsedRecord parsed;
    std::unique_ptr<BlockBootstrap> blocks;
    // A null pointer means no bootstrap, and the later steps test for it.
    if (opt.bootstrap.block_size > 0) blocks = std::make_unique<BlockBootstrap>(opt.bootstrap, opt.n);
    int r;
    // bcf_read gives 0 for a record, -1 at the end of input and less on an error, which is told
    // apart after the loop.
    while ((r = bcf_read(fp.get(), hdr.get(), rec.get())) == 0) {
        summary.read++;
        if (bcf_unpack(rec.get(), BCF_UN_ALL) != 0)
            throw ToolError(opt.vcf + ": cannot parse the record at line or entry " + std::to_string(summary.read));
        parsed.chrom = bcf_seqname_safe(hdr.get(), rec.get());
        parsed.pos0 = rec->pos;
        // Called for every record read, including those skipped further down.
        if (blocks) blocks->saw(parsed.chrom, parsed.pos0);
        parsed.alleles.clear();
        for (int a = 0; a < rec->n_allele; a++) parsed.alleles.emplace_back(rec->d.allele[a]);
        // A "." as the second allele stands for no alternate, so only the reference allele is
        // left.
        if (parsed.alleles.size() == 2 && parsed.alleles[1] == ".") parsed.alleles.pop_back();
        // When has_tag is false, tag_value may still hold the text of an earlier record, so it has
        // meaning only together with the flag. The same goes for ancestral_info.
        parsed.has_tag = by_tag && info_value(hdr.get(), rec.get(), opt.class_tag, tag_type, &parsed.tag_value);
        parsed.has_ancestral_info =
            aa_type != 0 && info_value(hdr.get(), rec.get(), ancestral_tag, aa_type, &parsed.ancestral_info);

        parsed.calls.clear();
        parsed.outgroup.clear();
        // Zero or negative when the record has no genotypes; calls and outgroup then stay empty as
        // cleared above.
        const int ngt = bcf_get_genotypes(hdr.get(), rec.get(), &gt.data, &gt.size);
        if (ngt > 0 && total_samples > 0) {
            // The array holds an equal number of slots per sample, the largest ploidy in the
            // record. With 3 samples and 6 values ploidy is 2, and sample 2 has slots 4 and 5.
            const int ploidy = ngt / total_samples;
            auto alleles_of = [&](int s, std::vector<int>* into) {
                for (int i = 0; i < ploidy; i++) {
                    const int32_t v = gt.data[s * ploidy + i];
                    // A sample with fewer alleles than ploidy is padded with this mark, so a
                    // haploid call in a diploid record adds one entry, not two.
                    if (v == bcf_int32_vector_end) break;
                    // Missing alleles stay in the list as -1, so the list's length still counts
                    // the chromosomes, called or not.
                    into->push_back(bcf_gt_is_missing(v) ? -1 : bcf_gt_allele(v));
                }
            };
            for (int s : chosen) alleles_of(s, &parsed.calls);
            if (outgroup >= 0) alleles_of(outgroup, &parsed.outgroup);
            if (!ploidy_checked) {
                // The chromosomes of the first record with genotypes, called or not.
                ploidy_checked = true;
                // The earlier limit assumed two chromosomes per sample. Ten haploid samples with
                // --n 15 pass that limit of 20 but stop here, where only 10 are found.
                if (static_cast<int>(parsed.calls.size()) < opt.n)
                    throw ToolError("--n " + std::to_string(opt.n) +
                                    " is larger than the number of chromosomes (" +
                                    std::to_string(parsed.calls.size()) + " at " + parsed.chrom + ":" +
                                    std::to_string(parsed.pos0 + 1) + ")");
            }
        }

        const SiteOutcome site = assess_site(parsed, rules);
        if (site.skip != Skip::None) {
            // The reason itself is the index into the counters, so each skipped record is counted
            // under one reason.
            summary.skipped[static_cast<std::size_t>(site.skip)]++;
            continue;
        }
        auto& target = site.site_class == SiteClass::Neutral ? neutral : selected;
        (site.site_class == SiteClass::Neutral ? summary.used_neutral : summary.used_selected)++;
        // Bins 1 to n are added, so site.bins must reach index n.
        for (std::size_t j = 1; j < target.size(); j++) target[j] += site.bins[j];
        if (blocks) blocks->add(site.site_class == SiteClass::Neutral, parsed.chrom, parsed.pos0, site.bins);
    }
    // Reached with -1 at a normal end. The number named is one past the last record read
    // successfully.
    if (r < -1) throw ToolError(opt.vcf + ": cannot read record " + std::to_string(summary.read + 1) + " (damaged or not VCF)");

    // The numbers of sites of each class: the positions of its BED file (less
    // those in both classes, which are skipped), or the records of the class
    // that passed the filters in --class-tag mode.
    if (by_bed) {
        // Each class is counted without the positions it shares with the other: if the neutral
        // file covers 100 positions and 10 are also selected, 90 are counted. These totals do not
        // depend on how many records the input had.
        summary.sites_neutral = neutral_bed.positions(&selected_bed);
        summary.sites_selected = selected_bed.positions(&neutral_bed);
    } else {
        summary.sites_neutral = summary.used_neutral;
        summary.sites_selected = summary.used_selected;
    }
    const std::string sites = "selected = " + std::to_string(summary.sites_selected) +
                              "\nneutral = " + std::to_string(summary.sites_neutral) + "\n";
    std::vector<std::pair<std::string, std::string>> outputs = {
        {opt.out_prefix + ".neutral.sfs", spectrum_text(neutral)},
        {opt.out_prefix + ".selected.sfs", spectrum_text(selected)},
        {opt.out_prefix + ".sites", sites}};
    if (blocks) {
        if (by_bed) blocks->count_sites_from_beds(neutral_bed, selected_bed);
        for (auto& f : blocks->files(opt.out_prefix)) outputs.push_back(std::move(f));
    }
    // The spectra, site counts and replicates go in one call, so that a failure while writing any
    // temporary keeps every target as it was.
    write_files_atomically(outputs);

    log << "sites read: " << summary.read << "\n";
    log << "sites used: " << summary.used_neutral + summary.used_selected << " (neutral "
        << summary.used_neutral << ", selected " << summary.used_selected << ")\n";
    for (int s = 1; s < kSkipReasons; s++)
        log << "skipped, " << skip_label(static_cast<Skip>(s)) << ": " << summary.skipped[static_cast<std::size_t>(s)] << "\n";
    if (blocks)
        log << "bootstrap: " << opt.bootstrap.replicates << " replicates of " << blocks->blocks()
            << " blocks of " << opt.bootstrap.block_size << " bases, seed " << opt.bootstrap.seed << "\n";
    return summary;
}

}  // namespace dfetools
