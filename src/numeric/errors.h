// Fatal errors and the message sink.
//
// A routine that meets a user error or an unusable value throws FatalError
// carrying the exact text the program prints; the entry point prints it on
// the stream it names and ends with its status. Kernels therefore never call
// exit, and tests can run them in-process.
//
// Progress lines and warnings go through say(): to standard output, or to
// the buffer installed by MessageCapture on the calling thread, so that work
// done on another thread can be replayed later in the serial order.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace dfe {

enum class Stream { Out, Err };

struct FatalError : std::runtime_error {
    FatalError(std::string text_, Stream stream_, int status_ = 1)
        : std::runtime_error(text_), text(std::move(text_)), stream(stream_), status(status_) {}
    std::string text;  // printed exactly as it stands
    Stream stream;
    int status;
};

// printf-style text.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, std::va_list ap);

// A user-facing fatal condition: the text goes to standard output, status 1.
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A line (or part of one) of progress or warning text.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say_text(const std::string& text);

// Pushes what has been said to standard output out of its buffer (nothing
// while a MessageCapture is active on this thread).
void flush_messages();

// While alive, say() on this thread appends to `buffer` instead of writing
// to standard output; with `pass_on`, it appends and also hands the text on
// to where it would have gone without this capture.
class MessageCapture {
public:
    explicit MessageCapture(std::string* buffer, bool pass_on = false);
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    std::string* buffer() const { return buffer_; }
    bool passes_on() const { return pass_on_; }
    const MessageCapture* previous() const { return previous_; }

private:
    std::string* buffer_;
    bool pass_on_;
    MessageCapture* previous_;
};

// The first failed write to standard output by say(), say_text() and
// flush_messages(), or noted with note_standard_output_result: its errno
// (or EIO when the write gave none); 0 while every write succeeded.
int standard_output_error();
// Notes the result of a write or flush of standard output (negative, or
// EOF, when it failed, errno saying why).
void note_standard_output_result(int result);
void reset_standard_output_error();

// Length of the buffer of the innermost MessageCapture on this thread (0
// without one).
std::size_t said_so_far();

// Internal consistency check that stays on in release builds.
[[noreturn]] void bug_check_failed(const char* cond, const char* file, int line);
#define BUG_CHECK(cond) \
    do { \
        if (!(cond)) ::dfe::bug_check_failed(#cond, __FILE__, __LINE__); \
    } while (0)

}  // namespace dfe
