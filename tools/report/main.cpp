// dfescan-report: the fit of a run as readable text and as a table.
#include <gsl/gsl_errno.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "compare.h"
#include "dfescan_version.h"
#include "numeric/errors.h"
#include "profiles.h"
#include "report.h"
#include "spectrum_io.h"
#include "tool_error.h"

namespace {

const char* const kUsage =
    "Usage: dfescan-report SETTINGS OUTPUT [--observed FILE] [--neutral FILE] [--surface FILE] [--tsv FILE]\n"
    "       dfescan-report --compare SETTINGS1 OUTPUT1 SETTINGS2 OUTPUT2 [SETTINGS OUTPUT ...]\n"
    "  SETTINGS  the settings file of the run\n"
    "  OUTPUT    the output file the run wrote\n"
    "  --observed FILE  the observed spectrum the run fitted (for the residuals)\n"
    "  --neutral FILE   the observed neutral spectrum of a --neutral-data fit (its residuals)\n"
    "  --surface FILE   the surface the run wrote (dfescan --surface): profiles and intervals\n"
    "  --tsv FILE       also write the report as a tab-separated table\n"
    "  --compare        fits of the same data with different distributions: AIC table and\n"
    "                   likelihood-ratio tests\n"
    "  --help           this text\n"
    "  --version        the version\n";

// Paths come in settings and output pairs, so their number must be even and at least 4, which is
// two fits; 5 paths or a single pair end in the usage text and status 1.
int compare_main(const std::vector<std::string>& paths) {
    if (paths.size() < 4 || paths.size() % 2 != 0) {
        std::cerr << kUsage;
        return 1;
    }
    try {
        // Collected in memory first, so a ToolError from any of the pairs leaves standard output
        // empty.
        std::ostringstream text;
        dfetools::write_comparison(dfetools::read_compared_fits(paths), text);
        std::cout << text.str();
    } catch (const dfetools::ToolError& e) {
        std::cerr << "dfescan-report: error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // This pass runs before any other parsing, so --help or --version wins wherever it stands,
    // even in the place of another option's value. When both are given, the earlier one decides.
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--version") {
            std::cout << "dfescan-report " DFESCAN_VERSION "\n";
            return 0;
        }
    }
    // Recognised as the first argument only. Further along it is either taken as the value of an
    // option or refused as an unknown one.
    if (!args.empty() && args[0] == "--compare") return compare_main({args.begin() + 1, args.end()});
    std::vector<std::string> positional;
    dfetools::ReportInput in;
    std::string tsv_path, surface_path;
    for (std::size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        // The next argument is taken as the value whatever it looks like, and ++i steps over it so
        // that it does not also count as a positional. A repeated option keeps its last value.
        if (a == "--tsv" || a == "--observed" || a == "--surface" || a == "--neutral") {
            if (i + 1 >= args.size()) {
                std::cerr << kUsage;
                return 1;
            }
            (a == "--tsv"       ? tsv_path
             : a == "--surface" ? surface_path
             : a == "--neutral" ? in.observed_neutral_path
                                : in.observed_path) = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            std::cerr << kUsage;
            return 1;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        std::cerr << kUsage;
        return 1;
    }
    in.settings_path = positional[0];
    in.output_path = positional[1];
    // GSL's default handler aborts the process on an error; with it off, GSL functions return
    // their status to the caller instead.
    gsl_set_error_handler_off();
    std::string warnings;
    try {
        // The settings have to be read first: their num_dims is needed to read the output, and
        // their samplesize to read the spectra.
        in.settings = dfetools::read_run_settings(in.settings_path);
        if (in.settings.run_type == 4 || in.settings.run_type == 5)
            throw dfetools::ToolError("the output of run types 4 and 5 (simulated data) is not a fit to report");
        in.output = dfetools::read_run_output(in.output_path, in.settings.num_dims);
        if (in.output.samplesize != in.settings.samplesize)
            throw dfetools::ToolError("the output file is for samplesize " + std::to_string(in.output.samplesize) +
                                      ", the settings file for " + std::to_string(in.settings.samplesize));
        if (!in.observed_path.empty()) {
            in.observed = dfetools::read_spectrum_file(in.observed_path, in.settings.samplesize);
            in.has_observed = true;
        }
        if (!in.observed_neutral_path.empty()) {
            in.observed_neutral = dfetools::read_spectrum_file(in.observed_neutral_path, in.settings.samplesize);
            in.has_observed_neutral = true;
        }
        std::vector<dfetools::Profile> profiles;
        if (!surface_path.empty()) {
            const dfetools::Surface surface = dfetools::read_surface(surface_path, in.settings);
            // The surface has to pass this match against the output before its profiles are
            // computed, since an unrelated surface would describe another run.
            dfetools::check_surface_matches(surface, in.output, surface_path);
            profiles = dfetools::profiles(surface, in.settings);
        }
        // Report and table are both completed in memory before either is written, so an exception
        // while composing them leaves no partial result.
        std::ostringstream text, table;
        {
            // The weight routine's warnings would repeat at every node.
            dfe::MessageCapture capture(&warnings);
            // The capture ends with the inner block, while the collected text stays in `warnings`,
            // declared outside the try, for the message at the end.
            dfetools::write_report(in, text, tsv_path.empty() ? nullptr : &table);
        }
        if (!surface_path.empty()) {
            dfetools::write_profiles_text(profiles, surface_path, text);
            // Without --tsv these rows are still composed, but the table is then dropped
            // unwritten.
            dfetools::write_profiles_tsv(profiles, table);
        }
        // Written ahead of the printed report, so if this throws, the user sees the error and no
        // report.
        if (!tsv_path.empty())
            dfetools::write_files_atomically({{tsv_path, table.str()}});
        std::cout << text.str();
        // Only the first captured line is shown. When there is no line break, find returns npos
        // and substr keeps the whole text.
        if (!warnings.empty())
            std::cerr << "dfescan-report: the weight routine warned: " << warnings.substr(0, warnings.find('\n')) << "\n";
    } catch (const dfetools::ToolError& e) {
        std::cerr << "dfescan-report: error: " << e.what() << "\n";
        return 1;
    } catch (const dfe::FatalError& e) {
        std::cerr << "dfescan-report: error: the weight routine refused the fitted parameters: " << e.text;
        return 1;
    }
    return 0;
}
