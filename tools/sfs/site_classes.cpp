#include "site_classes.h"

#include <htslib/faidx.h>
#include <htslib/hts.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>

#include "bed.h"
#include "genetic_code.h"
#include "gtf.h"
#include "spectrum_io.h"
#include "tool_error.h"

namespace dfetools {

CodingSites classify_coding(const std::string& coding, const std::vector<long long>& positions, int frame) {
    CodingSites out;
    const long long length = static_cast<long long>(coding.size()) - frame;
    if (length < 0 || length % 3 != 0) {
        out.skip = TranscriptSkip::BadLength;
        return out;
    }
    const std::size_t codons = static_cast<std::size_t>(length / 3);
    out.sites.reserve(static_cast<std::size_t>(length));
    for (std::size_t c = 0; c < codons; c++) {
        const std::size_t at = static_cast<std::size_t>(frame) + 3 * c;
        const int codon = codon_index(coding.c_str() + at);
        if (codon < 0) {
            out.codons_not_acgt++;
            continue;
        }
        if (amino_acid(codon) == '*') {
            if (c + 1 == codons) break;  // the terminal stop gives no sites
            out.skip = TranscriptSkip::InternalStop;
            out.sites.clear();
            out.codons_not_acgt = 0;
            return out;
        }
        for (int p = 0; p < 3; p++) {
            const int same = synonymous_changes(codon, p);
            const Fold fold = same == 0 ? Fold::Zero : same == 3 ? Fold::Four : Fold::Other;
            out.sites.emplace_back(positions[at + static_cast<std::size_t>(p)], fold);
        }
    }
    return out;
}

namespace {

struct FaiCloser {
    void operator()(faidx_t* f) const { fai_destroy(f); }
};

char complement(char b) {
    switch (b) {
        case 'A': return 'T';
        case 'C': return 'G';
        case 'G': return 'C';
        case 'T': return 'A';
        case 'a': return 't';
        case 'c': return 'g';
        case 'g': return 'c';
        case 't': return 'a';
        default: return 'N';
    }
}

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens the FASTA through its index, building the index beside it when it
// is missing.
std::unique_ptr<faidx_t, FaiCloser> open_reference(const std::string& path) {
    {
        std::ifstream probe(path);
        if (!probe) throw ToolError("cannot open FASTA file " + path + ": " + std::strerror(errno));
    }
    const std::string index = path + ".fai";
    const bool had_index = ::access(index.c_str(), F_OK) == 0;
    // htslib would print its own lines on failure; the messages below say
    // what to do instead.
    const enum htsLogLevel level = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    std::unique_ptr<faidx_t, FaiCloser> fai(fai_load3(path.c_str(), nullptr, nullptr, FAI_CREATE));
    hts_set_log_level(level);
    if (fai) return fai;
    if (had_index) throw ToolError("cannot read the FASTA index " + index + " (remove it to have it built again)");
    if (::access(folder_of(path).c_str(), W_OK) != 0)
        throw ToolError(path + " has no index " + index + " and it cannot be built there (the folder is not "
                        "writable): build it with 'samtools faidx " + path + "' as a user who may write there, "
                        "or copy the FASTA to a writable folder");
    throw ToolError("cannot index " + path + ": it must be FASTA, plain or compressed with bgzip, with lines of "
                    "one length within each sequence");
}

// The bases of [start, end) on `chrom`.
std::string fetch(const faidx_t* fai, const std::string& chrom, long long start, long long end) {
    hts_pos_t got = 0;
    std::unique_ptr<char, decltype(&std::free)> s(faidx_fetch_seq64(fai, chrom.c_str(), start, end - 1, &got),
                                                  &std::free);
    if (!s || got != end - start)
        throw ToolError("cannot read " + chrom + ":" + std::to_string(start + 1) + "-" + std::to_string(end) +
                        " from the FASTA file");
    return std::string(s.get(), static_cast<std::size_t>(got));
}

std::string count_row(const char* name, long long sites, const SitesSummary& s, long long conflict) {
    return std::string(name) + "\t" + std::to_string(sites) + "\t" + std::to_string(s.used) + "\t" +
           std::to_string(s.transcripts - s.used) + "\t" + std::to_string(conflict) + "\t" +
           std::to_string(s.codons_not_acgt) + "\n";
}

}  // namespace

SitesSummary site_classes(const SitesOptions& opt, std::ostream& log) {
    auto fai = open_reference(opt.fasta);
    std::vector<std::string> names;
    std::map<std::string, long long> lengths;
    for (int i = 0; i < faidx_nseq(fai.get()); i++) {
        names.emplace_back(faidx_iseq(fai.get(), i));
        lengths[names.back()] = faidx_seq_len(fai.get(), names.back().c_str());
    }
    if (!opt.chrom.empty() && !lengths.count(opt.chrom))
        throw ToolError("--chrom " + opt.chrom + ": no such sequence in " + opt.fasta);

    const auto keep = [&](const std::string& chrom) { return opt.chrom.empty() || chrom == opt.chrom; };
    const auto check = [&](const GtfCds& cds, long long line_no) {
        const auto it = lengths.find(cds.chrom);
        const std::string where = opt.gtf + ", line " + std::to_string(line_no) + ": ";
        if (it == lengths.end())
            throw ToolError(where + "sequence '" + cds.chrom + "' is not in " + opt.fasta);
        if (cds.end > it->second)
            throw ToolError(where + "the CDS ends at " + std::to_string(cds.end) + ", beyond the end of " +
                            cds.chrom + " (" + std::to_string(it->second) + " bases)");
    };
    const std::vector<Transcript> transcripts = read_transcripts(opt.gtf, keep, check);

    SitesSummary summary;
    summary.transcripts = static_cast<long long>(transcripts.size());
    std::map<std::string, std::vector<const Transcript*>> on_sequence;
    for (const Transcript& t : transcripts) {
        if (t.inconsistent)
            summary.inconsistent++;
        else
            on_sequence[t.chrom].push_back(&t);
    }

    BedSet zero, four;
    std::string coding;
    std::vector<long long> positions;
    // One sequence at a time: every (position, class) that a used
    // transcript gives, packed as 4 * position + class so that sorting
    // groups a position's entries and orders them by class.
    std::vector<long long> given;
    for (const auto& [chrom, list] : on_sequence) {
        given.clear();
        for (const Transcript* t : list) {
            coding.clear();
            positions.clear();
            for (const auto& [start, end] : t->parts) {
                const std::string bases = fetch(fai.get(), chrom, start, end);
                if (t->strand == '+') {
                    coding += bases;
                    for (long long p = start; p < end; p++) positions.push_back(p);
                } else {
                    for (auto b = bases.rbegin(); b != bases.rend(); ++b) coding += complement(*b);
                    for (long long p = end - 1; p >= start; p--) positions.push_back(p);
                }
            }
            const CodingSites sites = classify_coding(coding, positions, t->frame);
            if (sites.skip == TranscriptSkip::BadLength) {
                summary.bad_length++;
                continue;
            }
            if (sites.skip == TranscriptSkip::InternalStop) {
                summary.internal_stop++;
                continue;
            }
            summary.used++;
            summary.codons_not_acgt += sites.codons_not_acgt;
            for (const auto& [pos, fold] : sites.sites) given.push_back(4 * pos + static_cast<long long>(fold));
        }
        std::sort(given.begin(), given.end());
        // A position keeps its class only when every transcript that
        // classified it agrees: its first and last entries are equal.
        for (std::size_t i = 0; i < given.size();) {
            const long long pos = given[i] / 4;
            std::size_t j = i;
            bool any_zero = false, any_four = false;
            for (; j < given.size() && given[j] / 4 == pos; j++) {
                any_zero = any_zero || given[j] % 4 == static_cast<long long>(Fold::Zero);
                any_four = any_four || given[j] % 4 == static_cast<long long>(Fold::Four);
            }
            if (given[i] != given[j - 1]) {
                summary.zero_conflict += any_zero;
                summary.four_conflict += any_four;
            } else if (any_zero) {
                zero.add(chrom, pos, pos + 1);
                summary.zero++;
            } else if (any_four) {
                four.add(chrom, pos, pos + 1);
                summary.four++;
            }
            i = j;
        }
    }
    zero.finish();
    four.finish();

    const std::string table = "class\tsites\ttranscripts_used\ttranscripts_skipped\tsites_dropped_conflict\t"
                              "codons_skipped_not_acgt\n" +
                              count_row("0fold", summary.zero, summary, summary.zero_conflict) +
                              count_row("4fold", summary.four, summary, summary.four_conflict);
    write_files_atomically({{opt.out_prefix + ".0fold.bed", zero.text(names)},
                            {opt.out_prefix + ".4fold.bed", four.text(names)},
                            {opt.out_prefix + ".sites.tsv", table}});

    log << "coding transcripts: " << summary.transcripts << "\n";
    log << "transcripts used: " << summary.used << "\n";
    log << "skipped, coding length not a multiple of 3: " << summary.bad_length << "\n";
    log << "skipped, internal stop codon: " << summary.internal_stop << "\n";
    log << "skipped, CDS on two sequences or strands, or overlapping: " << summary.inconsistent << "\n";
    log << "codons skipped, a base other than A, C, G, T: " << summary.codons_not_acgt << "\n";
    log << "0-fold sites: " << summary.zero << " (dropped, transcripts disagree: " << summary.zero_conflict << ")\n";
    log << "4-fold sites: " << summary.four << " (dropped, transcripts disagree: " << summary.four_conflict << ")\n";
    return summary;
}

}  // namespace dfetools
