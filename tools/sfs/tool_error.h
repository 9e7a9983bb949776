// The one error type of the companion tools: a message for the user. The
// entry points print it after the tool's name and end with status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace dfetools {

struct ToolError : std::runtime_error {
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace dfetools
