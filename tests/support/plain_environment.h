// The environment a program is started in by the tests that play its terminal:
// a plain one (PATH, a UTF-8 locale, TERM=xterm-256color) with the test's own
// changes on top.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// "NAME=value" in `changes` replaces that variable, "-NAME" removes it.
inline std::vector<std::string> PlainEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                          "TERM=xterm-256color"};
  auto named = [](const std::string& setting, std::string_view name) {
    return setting.size() > name.size() && setting.compare(0, name.size(), name) == 0 &&
           setting[name.size()] == '=';
  };
  for (const std::string& change : changes) {
    const bool remove = change.starts_with('-');
    const std::string name = remove ? change.substr(1) : change.substr(0, change.find('='));
    std::erase_if(environment, [&](const std::string& s) { return named(s, name); });
    if (!remove) environment.push_back(change);
  }
  return environment;
}

}  // namespace testing_support
