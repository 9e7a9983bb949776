// dfescan-sfs sites: 0-fold and 4-fold degenerate sites from a reference
// FASTA and a GTF annotation, as BED files for dfescan-sfs vcf.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace dfetools {

// The class one transcript gives a coding position.
enum class Fold : unsigned char { Zero, Four, Other };

enum class TranscriptSkip { None, BadLength, InternalStop };

struct CodingSites {
    TranscriptSkip skip = TranscriptSkip::None;
    std::vector<std::pair<long long, Fold>> sites;  // (0-based position, class)
    long long codons_not_acgt = 0;
};

// Classifies the coding sequence of one transcript, read 5' to 3' (the
// reverse complement on the minus strand): `coding[i]` lies at the 0-based
// reference position `positions[i]`. The first `frame` bases are skipped;
// the rest must be whole codons without an internal stop. A terminal stop
// and codons holding a base other than A, C, G, T give no sites.
CodingSites classify_coding(const std::string& coding, const std::vector<long long>& positions, int frame);

struct SitesOptions {
    std::string fasta, gtf, out_prefix;
    std::string chrom;  // empty: every sequence
    // Go on when so many transcripts have internal stops that the reference
    // seems not to match the annotation.
    bool force = false;
};

// Transcripts skipped for internal stops make the run stop (without
// `force`) when they are at least kStopsCount and at least 1/kStopsShareOf
// (5%) of the coding transcripts: real annotations stay far below either.
constexpr long long kStopsCount = 20;
constexpr long long kStopsShareOf = 20;

struct SitesSummary {
    long long transcripts = 0, used = 0;
    long long bad_length = 0, internal_stop = 0, inconsistent = 0, bad_frame = 0;
    bool frames_ignored = false;  // most multi-CDS transcripts disagreed: later frames taken as unset
    long long zero = 0, four = 0;                    // sites written
    long long zero_conflict = 0, four_conflict = 0;  // sites dropped
    long long codons_not_acgt = 0;
};

// Writes PREFIX.0fold.bed, PREFIX.4fold.bed and PREFIX.sites.tsv (all or
// none) and the summary to `log`. Throws ToolError on bad input, when no
// coding transcript is usable, and when internal stops show a reference
// that does not match the annotation (unless `force`).
SitesSummary site_classes(const SitesOptions& opt, std::ostream& log);

}  // namespace dfetools
