#include "numeric/errors.h"

#include <cstdio>
#include <vector>

namespace dfe {

namespace {
thread_local std::string* g_sink = nullptr;
}

std::string vformat(const char* fmt, std::va_list ap) {
    std::va_list ap2;
    va_copy(ap2, ap);
    char small[512];
    int len = std::vsnprintf(small, sizeof small, fmt, ap);
    std::string out;
    if (len < 0) {
        va_end(ap2);
        return out;
    }
    if (static_cast<std::size_t>(len) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(len));
    } else {
        std::vector<char> big(static_cast<std::size_t>(len) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, ap2);
        out.assign(big.data(), static_cast<std::size_t>(len));
    }
    va_end(ap2);
    return out;
}

std::string format(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

void fatal(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    throw FatalError(std::move(s), Stream::Out, 1);
}

void say_text(const std::string& text) {
    if (g_sink) {
        g_sink->append(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

void say(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    if (g_sink) {
        g_sink->append(vformat(fmt, ap));
    } else {
        std::vfprintf(stdout, fmt, ap);
    }
    va_end(ap);
}

void flush_messages() {
    if (!g_sink) std::fflush(stdout);
}

MessageCapture::MessageCapture(std::string* buffer) : previous_(g_sink) { g_sink = buffer; }
MessageCapture::~MessageCapture() { g_sink = previous_; }

void bug_check_failed(const char* cond, const char* file, int line) {
    throw FatalError(format("internal error: check '%s' failed at %s:%d\n", cond, file, line),
                     Stream::Err, 1);
}

}  // namespace dfe
