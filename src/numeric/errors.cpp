/*
 * Formats messages and either throws them as FatalError or passes them along a per-thread chain of
 * captures, innermost first, towards standard output. Text that gets past every capture is written
 * there, and the first write failure is kept in one atomic shared by all threads until it is
 * reset.
 */
#include "numeric/errors.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace dfe {

namespace {
thread_local MessageCapture* g_capture = nullptr;  // innermost on this thread
// The first failure of a write to standard output (its errno), for the
// entry point to report; written by the functions here that write it.
std::atomic<int> g_stdout_error{0};
}  // namespace

int standard_output_error() { return g_stdout_error.load(); }

void note_standard_output_result(int result) {
    if (result >= 0) return;
    int expected = 0;
    // The exchange succeeds only while the stored value is 0, so later failures never replace the
    // first. errno is read here, so call this directly after the failed write.
    g_stdout_error.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
}

void reset_standard_output_error() { g_stdout_error = 0; }

std::string vformat(const char* fmt, std::va_list ap) {
    std::va_list ap2;
    // The first vsnprintf uses up ap; a second pass needs its own copy.
    va_copy(ap2, ap);
    char small[512];
    int len = std::vsnprintf(small, sizeof small, fmt, ap);
    std::string out;
    if (len < 0) {
        va_end(ap2);
        return out;
    }
    // len excludes the terminating zero: 511 characters still fit in small, 512 take the second
    // pass with 513 bytes.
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

namespace {
// Whether text said now reaches standard output.
bool reaches_stdout() {
    for (const MessageCapture* c = g_capture; c; c = c->previous())
        if (!c->passes_on()) return false;
    return true;
}
}  // namespace

void say_text(const std::string& text) {
    for (const MessageCapture* c = g_capture; c; c = c->previous()) {
        // Each capture reached gets the text, including the one that stops it from going further
        // out.
        c->buffer()->append(text);
        if (!c->passes_on()) return;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) < text.size()) note_standard_output_result(-1);
}

void say(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    if (g_capture) {
        say_text(vformat(fmt, ap));
    } else {
        note_standard_output_result(std::vfprintf(stdout, fmt, ap));
    }
    va_end(ap);
}

void flush_messages() {
    if (reaches_stdout()) note_standard_output_result(std::fflush(stdout));
}

std::size_t said_so_far() { return g_capture ? g_capture->buffer()->size() : 0; }

MessageCapture::MessageCapture(std::string* buffer, bool pass_on)
    : buffer_(buffer), pass_on_(pass_on), previous_(g_capture) {
    g_capture = this;
}
// Captures must end in reverse order of creation, on the thread that made them; otherwise
// g_capture could be left pointing at a destroyed one.
MessageCapture::~MessageCapture() { g_capture = previous_; }

void bug_check_failed(const char* cond, const char* file, int line) {
    throw FatalError(format("internal error: check '%s' failed at %s:%d\n", cond, file, line),
                     Stream::Err, 1);
}

}  // namespace dfe
