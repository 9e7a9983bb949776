#!@DFESCAN_PLOT_PYTHON@
"""dfescan-plot TSV PNG: one figure from a dfescan-report table.

Left: observed and expected spectrum over the bins in the likelihood, with
the Anscombe residuals below.
Right: the share of new mutations in each bin of the scaled coefficient,
with bootstrap intervals when the table holds them, and beside them alpha,
the share of adaptive substitutions, when the run used --alpha; a fit of two
spectra (--neutral-data) shows the neutral spectrum beside the selected one,
and a run with --misid has its fitted share of misoriented sites noted on the
spectrum. The image is WIDTH x HEIGHT pixels.

A run refined between grid points (dfescan --refine) shows its refined
estimate beside the grid's: the shares at the refined fit (at the resamples'
refined fits in a bootstrap, with their intervals) as a second bar in each
bin, the refined share of misoriented sites in the note, and the refined
value of each profiled parameter as a line on its profile panel. A table
without refined rows gives the figure it gave before.

When the table carries profiles (dfescan-report --surface), a row of panels
per PROFILES_PER_ROW profiles follows below, each PROFILE_HEIGHT pixels tall:
the profile log-likelihood of one parameter against its grid values, less
its maximum, with the line 1.92 below the maximum and the approximate 95%
interval shaded.
"""
import math
import sys

WIDTH, HEIGHT, DPI = 1200, 500, 100
PROFILES_PER_ROW, PROFILE_HEIGHT = 4, 340
PROFILE_CUT = 1.92  # half the 95% point of chi-square with 1 degree of freedom
PROFILE_FLOOR = -12.0  # profile values further below the maximum sit on the panel's floor
NUMERIC = ("value", "low", "high", "observed", "expected", "residual",
           "grid_value", "profile_LL", "below_max", "in_interval")
USAGE = ("Usage: dfescan-plot TSV PNG\n  TSV  the table written by dfescan-report --tsv\n  PNG  the figure to write\n"
         "  --help     this text\n  --version  the version\n")
VERSION = "@PROJECT_VERSION@"  # filled in by the build


def fail(message):
    sys.stderr.write("dfescan-plot: error: %s\n" % message)
    sys.exit(1)


def number(text):
    return float(text) if text != "" else math.nan


def read_table(path):
    """The rows of the report table, and the rows of its profile section,
    which comes after a header row of its own."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = [line.rstrip("\n") for line in f if not line.startswith("#")]
    except OSError as e:
        fail("cannot read %s: %s" % (path, e.strerror))
    if not lines or not lines[0].startswith("section\titem"):
        fail("%s is not a dfescan-report table" % path)
    rows, profile_rows = [], []
    for n, line in enumerate(lines, start=1):
        if not line:
            continue
        fields = line.split("\t")
        if line.startswith("section\t"):
            columns = fields
            continue
        if len(fields) != len(columns):
            fail("%s, line %d: expected %d fields, found %d" % (path, n, len(columns), len(fields)))
        row = dict(zip(columns, fields))
        for key in NUMERIC:
            if key in row:
                row[key] = number(row[key])
        (profile_rows if row["section"] == "profile" else rows).append(row)
    return rows, profile_rows


def profiles_of(profile_rows):
    """Parameter name -> its rows in grid order, parameters in table order."""
    out = {}
    for r in profile_rows:
        out.setdefault(r["parameter"], []).append(r)
    return out


def refined_values(rows):
    """Item -> row of the refined estimates (section "refined")."""
    return {r["item"]: r for r in rows if r["section"] == "refined"}


def draw_profile(ax, name, points, refined=None):
    x = [p["grid_value"] for p in points]
    y = [-p["below_max"] for p in points]
    low, high = points[0]["low"], points[0]["high"]
    finite = [v for v in y if not math.isnan(v) and not math.isinf(v)]
    floor = max(min(finite + [-PROFILE_CUT]), PROFILE_FLOOR) - 0.6
    shown = [max(v, floor) if not math.isnan(v) else math.nan for v in y]
    ax.axvspan(low, high, color="#c6dbef", zorder=0)
    if low == high:
        ax.axvline(low, color="#6baed6", linewidth=3, zorder=0)
    ax.axhline(-PROFILE_CUT, color="#c44e52", linestyle="--", linewidth=1)
    ax.axhline(0, color="grey", linewidth=0.6)
    ax.plot(x, shown, color="#4c72b0", marker="o", markersize=4, zorder=2)
    clipped = [(a, floor) for a, v in zip(x, y) if not math.isnan(v) and v < floor]
    if clipped:
        ax.plot([a for a, _ in clipped], [b for _, b in clipped], linestyle="none", marker="v",
                color="#4c72b0", markersize=7, zorder=3)
    ax.set_ylim(floor - 0.3, 0.8)
    inside = [p["in_interval"] == 1 for p in points]
    note = ""
    if all(inside):
        note = "\nflat: not identified"
    elif inside[0] or inside[-1]:
        note = "\nreaches the range end"
    if refined is not None and not math.isnan(refined["value"]):
        # The refined estimate lies between the grid values of the profile.
        ax.axvline(refined["value"], color="#55a868", linestyle="-.", linewidth=1.2, zorder=1)
        note += "\nrefined %.4g" % refined["value"]
    ax.set_title("%s  [%.4g, %.4g]%s" % (name, low, high, note), fontsize=9)
    if len(x) <= 8:
        ax.set_xticks(x)
        ax.set_xticklabels(["%.4g" % v for v in x])
    ax.tick_params(labelsize=8)


def add_alpha(ax, rows, position):
    """Draws alpha of an --alpha run, with its interval when the table has one,
    as a bar of its own right of the shares; returns its tick label, or None
    when the table holds no alpha. alpha may fall below 0 (more divergence
    predicted than observed), so the axis is widened to show it."""
    alpha = [r for r in rows if r["section"] == "alpha" and r["item"] == "alpha"]
    if not alpha:
        return None
    r = alpha[0]
    ax.bar([position], [r["value"]], 0.6, color="#c44e52")
    low, high = r["low"], r["high"]
    if not math.isnan(low):
        ax.errorbar([position], [r["value"]], yerr=[[max(0.0, r["value"] - low)], [max(0.0, high - r["value"])]],
                    fmt="none", ecolor="black", capsize=4)
    values = [v for v in (r["value"], low, high) if not math.isnan(v)]
    ax.set_ylim(min(0.0, min(values) - 0.05), max(1.0, max(values) + 0.05))
    ax.axvline(position - 0.75, color="grey", linewidth=0.8, linestyle=":")
    return "α (adaptive\nsubstitutions)"


def misid_note(rows):
    """The note of a run with --misid: the fitted share of misoriented sites,
    with its interval when the table has one, or None without the share."""
    share = [r for r in rows if r["section"] == "param" and r["item"].startswith("misid")]
    if not share:
        return None
    r = share[0]
    text = "misoriented share %s = %.4g" % ("(fixed)" if "fixed" in r["item"] else "ε", r["value"])
    if not math.isnan(r["low"]):
        text += " [%.4g, %.4g]" % (r["low"], r["high"])
    refined = refined_values(rows).get("misid")
    if refined is not None:
        text += "\nrefined ε = %.4g" % refined["value"]
        if not math.isnan(refined["low"]):
            text += " [%.4g, %.4g]" % (refined["low"], refined["high"])
    return text + "\nexpected bins mixed with it"


def draw_two_spectra(ax_sfs, ax_res, selected, neutral):
    """The selected and the neutral spectrum, observed and expected, in four
    bars per bin; residuals of both below."""
    width = 0.2
    series = [
        (selected, "observed", -1.5, "selected, observed", "#4c72b0"),
        (selected, "expected", -0.5, "selected, expected", "#dd8452"),
        (neutral, "observed", 0.5, "neutral, observed", "#64b5cd"),
        (neutral, "expected", 1.5, "neutral, expected", "#ccb974"),
    ]
    for spectrum, key, offset, label, color in series:
        ax_sfs.bar([int(r["item"]) + offset * width for r in spectrum], [r[key] for r in spectrum], width,
                   label=label, color=color)
    ax_sfs.set_title("Site frequency spectra: selected and neutral")
    for spectrum, offset, color in ((selected, -0.5, "#55a868"), (neutral, 0.5, "#c44e52")):
        ax_res.bar([int(r["item"]) + offset * 2 * width for r in spectrum],
                   [0 if math.isnan(r["residual"]) else r["residual"] for r in spectrum], 2 * width, color=color)


def main(argv):
    if any(a in ("--help", "-h") for a in argv):
        sys.stdout.write(USAGE)
        return 0
    if "--version" in argv:
        sys.stdout.write("dfescan-plot %s\n" % VERSION)
        return 0
    if len(argv) != 2 or any(a.startswith("--") for a in argv):
        sys.stderr.write(USAGE)
        return 1
    tsv, png = argv
    rows, profile_rows = read_table(tsv)
    profiles = profiles_of(profile_rows)
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        fail("matplotlib is not installed for %s" % sys.executable)

    # Bins the likelihood leaves out (the divergence bin, usually) are not drawn.
    sfs = [r for r in rows if r["section"] == "sfs" and r["value"] == 1]
    dfe = [r for r in rows if r["section"] == "dfe"]

    profile_rows_n = (len(profiles) + PROFILES_PER_ROW - 1) // PROFILES_PER_ROW
    height = HEIGHT + PROFILE_HEIGHT * profile_rows_n
    fig = plt.figure(figsize=(WIDTH / DPI, height / DPI), dpi=DPI)
    # The spectrum and distribution panels keep their place in the top
    # HEIGHT pixels whether or not profile panels follow.
    top_end = 1 - 0.08 * HEIGHT / height
    bottom_end = 1 - 0.8 * HEIGHT / height
    grid = fig.add_gridspec(2, 2, height_ratios=[3, 1.3], width_ratios=[1.4, 1], hspace=0.08, wspace=0.3,
                            left=0.07, right=0.98, top=top_end, bottom=bottom_end)
    ax_sfs = fig.add_subplot(grid[0, 0])
    ax_res = fig.add_subplot(grid[1, 0], sharex=ax_sfs)
    ax_dfe = fig.add_subplot(grid[:, 1])

    bins = [int(r["item"]) for r in sfs]
    # A fit of two spectra (--neutral-data) draws the neutral spectrum beside
    # the selected one, each observed and expected.
    neutral = [r for r in rows if r["section"] == "neutral_sfs" and r["value"] == 1]
    if neutral:
        draw_two_spectra(ax_sfs, ax_res, sfs, neutral)
    else:
        width = 0.4
        ax_sfs.bar([b - width / 2 for b in bins], [r["observed"] for r in sfs], width, label="observed", color="#4c72b0")
        ax_sfs.bar([b + width / 2 for b in bins], [r["expected"] for r in sfs], width, label="expected", color="#dd8452")
        ax_sfs.set_title("Site frequency spectrum")
        ax_res.bar(bins, [0 if math.isnan(r["residual"]) else r["residual"] for r in sfs], 0.6, color="#55a868")
    ax_sfs.set_ylabel("sites")
    ax_sfs.legend(frameon=False)
    note = misid_note(rows)
    if note:
        ax_sfs.text(0.98, 0.62, note, transform=ax_sfs.transAxes, ha="right", va="top", fontsize=8)
    ax_sfs.tick_params(labelbottom=False)
    ax_res.axhline(0, color="black", linewidth=0.8)
    ax_res.set_ylabel("Anscombe\nresidual")
    ax_res.set_xlabel("derived allele count (bins in the likelihood)")
    if bins:
        ax_res.set_xticks(bins)

    labels = [r["item"].replace("|gamma|", "|γ|").replace(", gamma <= 0", "").replace("gamma", "γ") for r in dfe]
    positions = list(range(len(dfe)))
    # The shares at the refined fit, bin by bin beside the grid's.
    refined_by_item = {r["item"]: r for r in rows if r["section"] == "dfe_refined"}
    series = [(dfe, positions, 0.6, "#8172b2", None)]
    if refined_by_item:
        shifted = [(x - 0.18, x + 0.18) for x in positions]
        series = [(dfe, [a for a, _ in shifted], 0.36, "#8172b2", "grid"),
                  ([refined_by_item.get(r["item"]) for r in dfe], [b for _, b in shifted], 0.36, "#55a868",
                   "refined")]
    for shares, places, width, color, label in series:
        drawn = [(x, r) for x, r in zip(places, shares) if r is not None]
        values = [r["value"] for _, r in drawn]
        ax_dfe.bar([x for x, _ in drawn], values, width, color=color, label=label)
        if any(not math.isnan(r["low"]) for _, r in drawn):
            lower = [max(0.0, v - r["low"]) if not math.isnan(r["low"]) else 0 for v, (_, r) in zip(values, drawn)]
            upper = [max(0.0, r["high"] - v) if not math.isnan(r["high"]) else 0 for v, (_, r) in zip(values, drawn)]
            ax_dfe.errorbar([x for x, _ in drawn], values, yerr=[lower, upper], fmt="none", ecolor="black",
                            capsize=4)
    if refined_by_item:
        ax_dfe.legend(frameon=False, fontsize=8)
    ax_dfe.set_ylim(0, 1)
    alpha_label = add_alpha(ax_dfe, rows, len(dfe) + 0.5)
    if alpha_label:
        positions.append(len(dfe) + 0.5)
        labels.append(alpha_label)
    ax_dfe.set_xticks(positions)
    ax_dfe.set_xticklabels(labels, rotation=30, ha="right", fontsize=8)
    ax_dfe.set_ylabel("share of new mutations" + (" / α" if alpha_label else ""))
    ax_dfe.set_title("Distribution of scaled coefficients γ")

    if profiles:
        pgrid = fig.add_gridspec(profile_rows_n, PROFILES_PER_ROW, left=0.07, right=0.98, wspace=0.3,
                                 hspace=0.55, top=(height - HEIGHT - 70) / height, bottom=40 / height)
        refined = refined_values(rows)
        for i, (name, points) in enumerate(profiles.items()):
            ax = fig.add_subplot(pgrid[i // PROFILES_PER_ROW, i % PROFILES_PER_ROW])
            draw_profile(ax, name, points, refined.get(name))
            if i % PROFILES_PER_ROW == 0:
                ax.set_ylabel("LL - max LL", fontsize=9)
        fig.text(0.07, (height - HEIGHT - 10) / height,
                 "Profile likelihood: highest LL at each grid value, less the maximum; dashed line 1.92 "
                 "below it, shaded the approximate 95% interval", fontsize=9, va="top")

    try:
        fig.savefig(png, dpi=DPI, format="png")
    except OSError as e:
        fail("cannot write %s: %s" % (png, e.strerror))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
