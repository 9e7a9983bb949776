// Test support: the program, killed by SIGKILL right after its K-th
// checkpoint record is durable (K = 0: never).
// Usage: checkpoint_stopper K [program arguments...]
// With STOPPER_PAUSE=FILE in the environment it pauses there instead of
// being killed: it creates FILE.paused and goes on once FILE exists. With
// STOPPER_PAUSE_AT_HEADER=FILE it pauses in the same way once its header is
// known, before it opens the checkpoint.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/checkpoint.h"
#include "run/driver.h"
#include "run/workers/local_workers.h"

namespace {
long g_stop_after = 0;

void pause_on(const char* file) {
    const std::string paused = std::string(file) + ".paused";
    if (std::FILE* f = std::fopen(paused.c_str(), "w")) std::fclose(f);
    const timespec ts{0, 10000000};
    while (access(file, F_OK) != 0) nanosleep(&ts, nullptr);
}

void stop_here(long appended) {
    if (appended != g_stop_after) return;
    if (const char* file = std::getenv("STOPPER_PAUSE")) {
        pause_on(file);
        return;
    }
    raise(SIGKILL);
}

void hold_at_header() {
    if (const char* file = std::getenv("STOPPER_PAUSE_AT_HEADER")) pause_on(file);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_stop_after = std::atol(argv[1]);
    dfe::set_checkpoint_record_hook(stop_here);
    dfe::set_checkpoint_header_hook(hold_at_header);
    dfe::install_signal_handlers();
    std::vector<std::string> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    // As dfescan: with several threads the points go to worker processes,
    // which the kill must not leave behind.
    return dfe::run_program_with_workers(args);
}
