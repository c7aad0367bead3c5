// The error that platform calls fail with. `code` is always present;
// `message` may be absent, and an empty message is still a message.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vd::async {

class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(std::string code, std::optional<std::string> message = std::nullopt)
      : std::runtime_error(describe(code, message)), code_(std::move(code)), message_(std::move(message)) {}

  const std::string& code() const noexcept { return code_; }
  const std::optional<std::string>& message() const noexcept { return message_; }

 private:
  static std::string describe(const std::string& code, const std::optional<std::string>& message) {
    std::string text = "PlatformError(" + code;
    if (message) text += ", " + *message;
    return text + ")";
  }

  std::string code_;
  std::optional<std::string> message_;
};

}  // namespace vd::async
