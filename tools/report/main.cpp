// dfescan-report: the fit of a run as readable text and as a table.
#include <gsl/gsl_errno.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/errors.h"
#include "report.h"
#include "spectrum_io.h"
#include "tool_error.h"

namespace {

const char* const kUsage =
    "Usage: dfescan-report SETTINGS OUTPUT [--observed FILE] [--tsv FILE]\n"
    "  SETTINGS  the settings file of the run\n"
    "  OUTPUT    the output file the run wrote\n"
    "  --observed FILE  the observed spectrum the run fitted (for the residuals)\n"
    "  --tsv FILE       also write the report as a tab-separated table\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> positional;
    dfetools::ReportInput in;
    std::string tsv_path;
    for (std::size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--tsv" || a == "--observed") {
            if (i + 1 >= args.size()) {
                std::cerr << kUsage;
                return 1;
            }
            (a == "--tsv" ? tsv_path : in.observed_path) = args[++i];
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
    gsl_set_error_handler_off();
    std::string warnings;
    try {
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
        std::ostringstream text, table;
        {
            // The weight routine's warnings would repeat at every node.
            dfe::MessageCapture capture(&warnings);
            dfetools::write_report(in, text, tsv_path.empty() ? nullptr : &table);
        }
        if (!tsv_path.empty())
            dfetools::write_files_atomically({{tsv_path, table.str()}});
        std::cout << text.str();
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
