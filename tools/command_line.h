// The argument check that the tools share. --help or -h prints the tool's usage
// on standard output and ends with 0. An option the tool does not take, a wrong
// number of operands or an operand that is not what it should be prints one line
// saying what is wrong, then the usage, on standard error, and ends with 2, before
// the tool has done or written anything. "--" ends the options, so that an operand
// may start with "-".
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

class CommandLine {
 public:
  // `usage` is the whole text, its first line "usage: NAME ...", each line ending
  // in a newline; `options` are the flags the tool takes, none with a value.
  CommandLine(int argc, char** argv, const char* name, const char* usage,
              std::initializer_list<std::string_view> options = {})
      : name_(name), usage_(usage) {
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
      const std::string_view argument = argv[i];
      if (options_ended || !argument.starts_with('-')) {
        operands_.emplace_back(argument);
      } else if (argument == "--") {
        options_ended = true;
      } else if (argument == "--help" || argument == "-h") {
        std::fputs(usage_, stdout);
        std::exit(0);
      } else {
        bool taken = false;
        for (const std::string_view option : options) taken = taken || argument == option;
        if (!taken) Fail("unknown option " + std::string(argument));
        given_.emplace_back(argument);
      }
    }
  }

  bool Has(std::string_view option) const {
    for (const std::string& given : given_) {
      if (given == option) return true;
    }
    return false;
  }

  const std::vector<std::string>& Operands() const { return operands_; }

  // Ends the run unless there are `least` to `most` operands.
  void ExpectOperands(std::size_t least, std::size_t most) const {
    if (operands_.size() < least) Fail("too few arguments");
    if (operands_.size() > most) Fail("too many arguments");
  }

  // Operand `i`, a whole number from `least` to `most`; `what` names it in the
  // message that ends the run otherwise.
  long Number(std::size_t i, const char* what, long least, long most) const {
    const std::optional<long> value = WholeNumber(operands_.at(i), least, most);
    if (!value) {
      Fail(std::string(what) + " must be a whole number from " + std::to_string(least) + " to " +
           std::to_string(most) + ", not \"" + operands_[i] + "\"");
    }
    return *value;
  }

  // `text` as a whole number from `least` to `most`: digits only, nothing after.
  static std::optional<long> WholeNumber(const std::string& text, long least, long most) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || value < least || value > most) return std::nullopt;
    return value;
  }

  [[noreturn]] void Fail(const std::string& why) const {
    std::fprintf(stderr, "%s: %s\n%s", name_, why.c_str(), usage_);
    std::exit(2);
  }

 private:
  const char* name_;
  const char* usage_;
  std::vector<std::string> operands_;
  std::vector<std::string> given_;
};

}  // namespace tools
