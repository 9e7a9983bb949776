#include "files/input.h"

#include <sys/stat.h>

namespace dfe {

std::FILE* open_for_reading(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

std::string read_all(std::FILE* f) {
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

}  // namespace dfe
