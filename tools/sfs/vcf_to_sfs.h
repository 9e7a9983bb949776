// dfescan-sfs vcf: a VCF, VCF.gz or BCF file to the neutral and selected
// spectrum files.
#pragma once

#include <array>
#include <iosfwd>
#include <string>

#include "bootstrap_blocks.h"
#include "site.h"

namespace dfetools {

struct VcfOptions {
    std::string vcf;
    int n = 0;
    std::string neutral_bed, selected_bed;                // class by BED files
    std::string class_tag, neutral_value, selected_value;  // or by an INFO tag
    std::string ancestral = "info:AA";                     // info:TAG or sample:NAME
    std::string samples_file;                              // empty: every sample
    bool folded = false;
    std::string out_prefix;
    BlockBootstrapOptions bootstrap;  // block_size 0: no replicate spectra
};

struct VcfSummary {
    long long read = 0;
    long long used_neutral = 0, used_selected = 0;
    // What PREFIX.sites holds: the BED positions of each class (outside the
    // other class), or in --class-tag mode the records used.
    long long sites_neutral = 0, sites_selected = 0;
    std::array<long long, kSkipReasons> skipped{};
};

// Reads the whole input, then writes PREFIX.neutral.sfs,
// PREFIX.selected.sfs and PREFIX.sites ("selected = N", "neutral = N": the
// L_SELECTED and L_NEUTRAL of --neutral-data), all or none, and the summary
// to `log`; with bootstrap.block_size set, the replicate files of
// BlockBootstrap too.
// Throws ToolError on bad input; nothing is written then.
VcfSummary vcf_to_sfs(const VcfOptions& opt, std::ostream& log);

}  // namespace dfetools
