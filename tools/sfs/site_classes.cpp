/*
 * Classes the coding positions of a reference as 0-fold or 4-fold degenerate and writes them as
 * two BED files with a table of counts. The annotation is checked against the sequence lengths
 * while it is read, and transcripts with inconsistent parts or frames are set aside before any
 * bases are fetched. Each remaining transcript is spliced into a coding string with a parallel
 * list of genome positions, which is translated codon by codon. The classes from all transcripts
 * of a sequence are then sorted together, and a position is kept only where they agree. Output is
 * written after the last check that can refuse the data, so a refused run writes no site files.
 */
#include "site_classes.h"

#include <htslib/faidx.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>

#include "bed.h"
#include "fasta_index.h"
#include "genetic_code.h"
#include "gtf.h"
#include "spectrum_io.h"
#include "tool_error.h"

namespace dfetools {

// `positions` must run parallel to `coding`, one genome position for each base, and `frame` counts
// the bases before the first whole codon. With 11 bases and frame 2 the length is 9, giving codons
// that start at offsets 2, 5 and 8. A final stop codon is optional.
CodingSites classify_coding(const std::string& coding, const std::vector<long long>& positions, int frame) {
    CodingSites out;
    // The size is made signed before the subtraction, so a coding string shorter than its frame
    // gives a negative length, caught below, instead of wrapping to a huge one.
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
            // Only this codon is lost; the reading frame is unaffected and the codons after it are
            // still classified.
            out.codons_not_acgt++;
            continue;
        }
        if (amino_acid(codon) == '*') {
            if (c + 1 == codons) break;  // the terminal stop gives no sites
            out.skip = TranscriptSkip::InternalStop;
            // Codons before the stop have already added sites. They are dropped, since a
            // transcript that does not translate gives no reason to trust its earlier classes.
            out.sites.clear();
            out.codons_not_acgt = 0;
            return out;
        }
        for (int p = 0; p < 3; p++) {
            // Counts how many of the three possible base changes at this position keep the amino
            // acid. In the standard code the third base of GCT gives 3, so Four, while that of ATT
            // gives 2, so Other. Other sites are recorded too, because they must be able to
            // contradict a Zero or Four from another transcript.
            const int same = synonymous_changes(codon, p);
            const Fold fold = same == 0 ? Fold::Zero : same == 3 ? Fold::Four : Fold::Other;
            out.sites.emplace_back(positions[at + static_cast<std::size_t>(p)], fold);
        }
    }
    return out;
}

namespace {

// Case is kept. Anything that is not one of the four bases, ambiguity codes included, becomes N.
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

// The bases of [start, end) on `chrom`.
std::string fetch(const faidx_t* fai, const std::string& chrom, long long start, long long end) {
    hts_pos_t got = 0;
    // faidx takes an inclusive end, hence `end - 1`. The buffer it returns was allocated with
    // malloc and belongs to the caller, so it is released with free.
    std::unique_ptr<char, decltype(&std::free)> s(faidx_fetch_seq64(fai, chrom.c_str(), start, end - 1, &got),
                                                  &std::free);
    // A short read is as bad as none: the caller pairs each base with a position, and a missing
    // base would shift all that follow. The message gives 1-based inclusive coordinates, so [9,
    // 12) is shown as 10-12.
    if (!s || got != end - start)
        throw ToolError("cannot read " + chrom + ":" + std::to_string(start + 1) + "-" + std::to_string(end) +
                        " from the FASTA file");
    return std::string(s.get(), static_cast<std::size_t>(got));
}

void write_summary(const SitesSummary& summary, std::ostream& log) {
    log << "coding transcripts: " << summary.transcripts << "\n";
    log << "transcripts used: " << summary.used << "\n";
    log << "skipped, coding length not a multiple of 3: " << summary.bad_length << "\n";
    log << "skipped, internal stop codon: " << summary.internal_stop << "\n";
    log << "skipped, CDS on two sequences or strands, or overlapping: " << summary.inconsistent << "\n";
    log << "skipped, a CDS frame disagrees with the coding length before it: " << summary.bad_frame << "\n";
    log << "codons skipped, a base other than A, C, G, T: " << summary.codons_not_acgt << "\n";
    log << "0-fold sites: " << summary.zero << " (dropped, transcripts disagree: " << summary.zero_conflict << ")\n";
    log << "4-fold sites: " << summary.four << " (dropped, transcripts disagree: " << summary.four_conflict << ")\n";
}

// Refuses an annotation that gives no coding transcript to classify.
void refuse_empty_annotation(const GtfContents& gtf, const SitesOptions& opt) {
    const std::string name = "GTF file " + opt.gtf;
    // The tests go from the broadest cause to the narrowest, so the message names the first thing
    // that is lacking.
    if (gtf.feature_lines == 0)
        throw ToolError(name + " holds no annotation lines: it is empty or has only comment lines");
    if (gtf.cds_lines == 0) {
        std::string seen;
        for (const auto& f : gtf.features) seen += (seen.empty() ? "" : ", ") + f;
        throw ToolError(name + " has no CDS lines (features seen: " + seen +
                        "): site classes need the coding parts of each transcript, which an annotation of "
                        "transcripts or exons alone does not give");
    }
    // CDS lines exist but none was kept. The filter turns sequences away only when --chrom is set,
    // so naming that option is right here.
    if (gtf.transcripts.empty()) throw ToolError(name + " has no CDS lines on --chrom " + opt.chrom);
}

// The fields must stay in the order of the header line in site_classes. The transcript and codon
// counts describe the whole run and are the same in both rows.
std::string count_row(const char* name, long long sites, const SitesSummary& s, long long conflict) {
    return std::string(name) + "\t" + std::to_string(sites) + "\t" + std::to_string(s.used) + "\t" +
           std::to_string(s.transcripts - s.used) + "\t" + std::to_string(conflict) + "\t" +
           std::to_string(s.codons_not_acgt) + "\n";
}

}  // namespace

SitesSummary site_classes(const SitesOptions& opt, std::ostream& log) {
    auto fai = open_reference(opt.fasta, log);
    std::vector<std::string> names;
    std::map<std::string, long long> lengths;
    // `names` keeps the order of the FASTA index for writing the BED files; `lengths` is for
    // looking a sequence up by name.
    for (int i = 0; i < faidx_nseq(fai.get()); i++) {
        names.emplace_back(faidx_iseq(fai.get(), i));
        lengths[names.back()] = faidx_seq_len(fai.get(), names.back().c_str());
    }
    // Tested before the annotation is read, so a misspelt name is reported as such and not as a
    // lack of CDS lines.
    if (!opt.chrom.empty() && !lengths.count(opt.chrom))
        throw ToolError("--chrom " + opt.chrom + ": no such sequence in " + opt.fasta);

    const auto keep = [&](const std::string& chrom) { return opt.chrom.empty() || chrom == opt.chrom; };
    const auto check = [&](const GtfCds& cds, long long line_no) {
        const auto it = lengths.find(cds.chrom);
        const std::string where = opt.gtf + ", line " + std::to_string(line_no) + ": ";
        if (it == lengths.end())
            throw ToolError(where + "sequence '" + cds.chrom + "' is not in " + opt.fasta);
        // The end is half-open, so a CDS ending at 1000 on a sequence of 1000 bases is still
        // inside.
        if (cds.end > it->second)
            throw ToolError(where + "the CDS ends at " + std::to_string(cds.end) + ", beyond the end of " +
                            cds.chrom + " (" + std::to_string(it->second) + " bases)");
    };
    const GtfContents gtf = read_transcripts(opt.gtf, keep, check);
    refuse_empty_annotation(gtf, opt);
    const std::vector<Transcript>& transcripts = gtf.transcripts;

    SitesSummary summary;
    summary.transcripts = static_cast<long long>(transcripts.size());
    // The frame of every CDS after the first must be the bases to the next
    // whole codon after the coding length before it; a transcript whose
    // frames record a frameshift would otherwise be read in the wrong frame
    // from there on. When most multi-CDS transcripts disagree, the file's
    // later frames mean nothing (some converters write 0 throughout): they
    // are then ignored, as the first CDS's frame alone gives the frame.
    long long multi = 0, disagree = 0;
    for (const Transcript& t : transcripts) {
        // A transcript with a single part has no later frame to compare, so counting it would
        // dilute the share.
        if (t.inconsistent || t.parts.size() < 2) continue;
        multi++;
        disagree += later_frames_disagree(t);
    }
    // A strict majority is needed: 3 of 5 gives 6 > 5 and the frames are ignored, while 2 of 4
    // gives 4 > 4, which is false, and the two are skipped. With no multi-part transcript both
    // sides are 0 and the frames stand.
    summary.frames_ignored = 2 * disagree > multi;
    if (summary.frames_ignored)
        log << "dfescan-sfs: warning: in " << disagree << " of the " << multi
            << " transcripts with more than one CDS a later CDS has a frame other than the coding length before it "
               "gives: the frames after each transcript's first CDS are taken as unset\n";
    // The pointers refer into `gtf`, which is constant and outlives them. Each transcript is
    // either listed here or counted under one reason, so none is counted twice.
    std::map<std::string, std::vector<const Transcript*>> on_sequence;
    for (const Transcript& t : transcripts) {
        if (t.inconsistent)
            summary.inconsistent++;
        else if (!summary.frames_ignored && later_frames_disagree(t))
            summary.bad_frame++;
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
                    // The parts already come in descending order on the minus strand, so reversing
                    // within each part is enough. A part [10, 13) reading CAT becomes ATG with
                    // positions 12, 11, 10.
                    for (auto b = bases.rbegin(); b != bases.rend(); ++b) coding += complement(*b);
                    for (long long p = end - 1; p >= start; p--) positions.push_back(p);
                }
            }
            // Only the first part's frame is passed on; the later ones served for the check above.
            const CodingSites sites = classify_coding(coding, positions, t->frame);
            // A skipped transcript adds nothing to `given`, so it cannot cause a conflict at
            // positions it shares with usable ones.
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
            // Position 100 with class value 1 is stored as 401, and 401 / 4 and 401 % 4 give the
            // two back. This needs every Fold value to lie between 0 and 3.
            for (const auto& [pos, fold] : sites.sites) given.push_back(4 * pos + static_cast<long long>(fold));
        }
        std::sort(given.begin(), given.end());
        // A position keeps its class only when every transcript that
        // classified it agrees: its first and last entries are equal.
        for (std::size_t i = 0; i < given.size();) {
            const long long pos = given[i] / 4;
            // `j` moves past all entries of this position. It advances at least once, as entry `i`
            // matches itself, so `j - 1` is valid and the outer loop always makes progress.
            std::size_t j = i;
            bool any_zero = false, any_four = false;
            for (; j < given.size() && given[j] / 4 == pos; j++) {
                any_zero = any_zero || given[j] % 4 == static_cast<long long>(Fold::Zero);
                any_four = any_four || given[j] % 4 == static_cast<long long>(Fold::Four);
            }
            if (given[i] != given[j - 1]) {
                // A position called Zero by one transcript and Four by another is counted in both
                // conflict totals. One that is Zero against Other counts only in the first.
                summary.zero_conflict += any_zero;
                summary.four_conflict += any_four;
            } else if (any_zero) {
                // If all entries agree on Other, neither branch is taken and the position is left
                // out without being counted.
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

    // Both conditions must hold: a minimum number of internal stops, so that a few in a small
    // annotation do not trip it, and a share of at least one in kStopsShareOf. The share is taken
    // of all coding transcripts, including those skipped for other reasons.
    const bool many_stops =
        summary.internal_stop >= kStopsCount && summary.internal_stop * kStopsShareOf >= summary.transcripts;
    // Logged before the errors below, since one of them refers to the counts above it. The end of
    // the function therefore prints the summary only when this line did not.
    if (many_stops || summary.used == 0) write_summary(summary, log);
    const std::string stops = std::to_string(summary.internal_stop) + " of the " +
                              std::to_string(summary.transcripts) + " coding transcripts have an internal stop codon";
    // Tested before the lack of usable transcripts, so a likely mismatch is named as the cause
    // when both apply. --force lifts only this refusal: with no transcript used, the next one
    // still stops the run.
    if (many_stops && !opt.force)
        throw ToolError(stops + ": the reference does not seem to match the annotation (another assembly or "
                        "sequence naming, coordinates offset against the reference, an out-of-date FASTA index, "
                        "or a sequence of another genetic code such as the mitochondrion); check them, or give "
                        "--force to write the site classes of the transcripts that do translate");
    if (summary.used == 0)
        throw ToolError("no coding transcript of " + opt.gtf + " is usable: all " +
                        std::to_string(summary.transcripts) + " were skipped, for the reasons counted above");

    const std::string table = "class\tsites\ttranscripts_used\ttranscripts_skipped\tsites_dropped_conflict\t"
                              "codons_skipped_not_acgt\n" +
                              count_row("0fold", summary.zero, summary, summary.zero_conflict) +
                              count_row("4fold", summary.four, summary, summary.four_conflict);
    // All three outputs go in a single call because they describe the same run and belong
    // together.
    write_files_atomically({{opt.out_prefix + ".0fold.bed", zero.text(names)},
                            {opt.out_prefix + ".4fold.bed", four.text(names)},
                            {opt.out_prefix + ".sites.tsv", table}});

    if (many_stops)
        log << "dfescan-sfs: warning: " << stops << " (--force: written anyway)\n";
    else
        write_summary(summary, log);
    return summary;
}

}  // namespace dfetools
