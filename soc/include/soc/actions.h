// Board actions: what a person does to the camera (insert a card, cut the power, press a key).
// zq4sim takes them from its monitor prompt and from "@sim " lines of typed input; device models
// register the actions they understand. An action that cannot be done says why and changes
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace soc {

// Runs the action with its words (the action's own name excluded). Returns "" on success or a
// message saying why it could not be done; `out` receives any text the action shows.
using action_fn = std::function<std::string(const std::vector<std::string> &args, std::string &out)>;

void action_register(const std::string &name, const std::string &usage, const std::string &help,
                     action_fn fn);
void action_unregister(const std::string &name);
// Splits the line into words and runs the action it names ("help" lists them all).
// Returns "" on success, else the reason (unknown action, bad arguments, refused).
std::string action_run(const std::string &line, std::string &out);
// Drops every registered action (the built-in "help" stays).
void actions_clear();

// "500ms", "2s", "1.5s", "3m", "1h", "20us", "100ns"; a bare number is seconds.
bool parse_duration(const std::string &text, uint64_t *ns);

}  // namespace soc
