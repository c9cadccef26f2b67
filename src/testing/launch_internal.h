// What the launching code shares with the code that starts neighbours.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace horvane::harness {

// The command that starts the helper or program `name` under test, with its
// launcher, and the environment its runs get.
std::vector<std::string> Command(const std::string& name, const std::vector<std::string>& args);
std::vector<std::string> Environment(const std::string& tz);

// Starts `command` with exactly the environment `env`, in `dir` unless it is
// empty, and with only the standard streams open. In the child, `setup`
// runs first: it sets up those streams, or does the child's whole work and
// never returns.
pid_t Spawn(
    const std::vector<std::string>& command, const std::vector<std::string>& env,
    const std::string& dir, const std::function<void()>& setup = [] {});

}  // namespace horvane::harness
