// Fuzz target: the VCF converter's record logic (one parsed record and the
// rules of a run in, the site's spectrum contribution out). The record and
// the rules are built from the input bytes; the contribution of a used site
// must be a probability distribution over bins 0..n (folded: over 0..n/2).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "bed.h"
#include "site.h"

// The do/while (0) makes the check one statement, so it can stand under an unbraced if, as the
// folded check below does.
#define SITE_REQUIRE(cond) \
    do { \
        if (!(cond)) std::abort(); \
    } while (0)

namespace {

// Half the draws take a listed spelling, which random bytes would seldom hit; the others give up
// to four arbitrary characters.
std::string allele(FuzzedDataProvider& in) {
    static const char* const kinds[] = {"A", "C", "G", "T", "a", "N", "*", ".", "AT", "<DEL>", ""};
    if (in.ConsumeBool()) return in.PickValueInArray(kinds);
    return in.ConsumeRandomLengthString(4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dfetools;
    // Every draw uses up input, so reordering the draws changes what a saved input means. Once the
    // bytes run out, a range gives its lower bound and a bool gives false: an empty input has n =
    // -2.
    FuzzedDataProvider in(data, size);

    SiteRules rules;
    rules.n = in.ConsumeIntegralInRange<int>(-2, 300);
    rules.folded = in.ConsumeBool();
    rules.polarise = in.ConsumeBool() ? Polarise::Info : Polarise::Outgroup;
    // Declared outside the branch because the rules keep pointers to them, which assess_site
    // receives later.
    BedSet neutral, selected;
    const bool by_bed = in.ConsumeBool();
    if (by_bed) {
        for (int i = in.ConsumeIntegralInRange<int>(0, 3); i > 0; i--) {
            const long long a = in.ConsumeIntegralInRange<long long>(-5, 100);
            // The end may lie up to 2 below the start, so empty and reversed intervals occur: a =
            // 10 gives ends 8 to 60.
            neutral.add("1", a, a + in.ConsumeIntegralInRange<long long>(-2, 50));
            const long long b = in.ConsumeIntegralInRange<long long>(-5, 100);
            selected.add(in.ConsumeBool() ? "1" : "2", b, b + in.ConsumeIntegralInRange<long long>(-2, 50));
        }
        neutral.finish();
        selected.finish();
        rules.neutral_bed = &neutral;
        rules.selected_bed = &selected;
    } else {
        rules.neutral_value = in.ConsumeRandomLengthString(3);
        rules.selected_value = in.ConsumeRandomLengthString(3);
    }

    ParsedRecord rec;
    rec.chrom = in.ConsumeBool() ? "1" : in.ConsumeRandomLengthString(3);
    rec.pos0 = in.ConsumeIntegralInRange<long long>(-10, 200);
    for (int i = in.ConsumeIntegralInRange<int>(0, 4); i > 0; i--) rec.alleles.push_back(allele(in));
    rec.has_tag = in.ConsumeBool();
    rec.tag_value = in.ConsumeRandomLengthString(3);
    rec.has_ancestral_info = in.ConsumeBool();
    rec.ancestral_info = allele(in);
    for (int i = in.ConsumeIntegralInRange<int>(0, 3); i > 0; i--)
        rec.outgroup.push_back(in.ConsumeIntegralInRange<int>(-2, 3));
    const int calls = in.ConsumeIntegralInRange<int>(0, 600);
    // Without the remaining_bytes test, a short input would be padded with up to 600 calls of -2.
    for (int i = 0; i < calls && in.remaining_bytes() > 0; i++)
        rec.calls.push_back(in.ConsumeIntegralInRange<int>(-2, 3));

    const SiteOutcome out = assess_site(rec, rules);
    if (out.skip != Skip::None) {
        SITE_REQUIRE(out.bins.empty());
        return 0;
    }
    // The drawn n can be -2 to 0, and such a run must have been skipped above.
    SITE_REQUIRE(rules.n >= 1 && out.called >= rules.n);
    SITE_REQUIRE(out.site_class != SiteClass::None);
    SITE_REQUIRE(out.bins.size() == static_cast<std::size_t>(rules.n) + 1);
    double total = 0;
    for (std::size_t j = 0; j < out.bins.size(); j++) {
        const double p = out.bins[j];
        SITE_REQUIRE(std::isfinite(p) && p >= 0);
        // With n = 5, bins 0 to 2 may hold weight and bins 3 to 5 must be exactly zero.
        if (rules.folded) SITE_REQUIRE(2 * j <= static_cast<std::size_t>(rules.n) || p == 0);
        total += p;
    }
    // The tolerance absorbs rounding in a sum of up to 301 terms.
    SITE_REQUIRE(std::fabs(total - 1) < 1e-9);
    return 0;
}
