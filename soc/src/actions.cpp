/*
 * Runs named board actions from lines of text. A process-wide table maps each name to its usage,
 * help and function; registering a name again replaces the old entry. action_run splits the line
 * at white space, without quoting, and passes the words after the name to the action's function.
 * That function appends output to `out` and returns an error text, empty for success.
 * parse_duration stands apart from the table and turns text such as "1.5ms" into nanoseconds.
 */
#include "soc/actions.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace soc {
namespace {

struct action {
    std::string usage;
    std::string help;
    action_fn fn;
};

std::map<std::string, action> &table() {
    // Built on first use, so registration does not depend on the order in which static objects are
    // constructed.
    static std::map<std::string, action> t;
    return t;
}

std::vector<std::string> split_words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

}  // namespace

void action_register(const std::string &name, const std::string &usage, const std::string &help,
                     action_fn fn) {
    table()[name] = action{usage, help, std::move(fn)};
}

void action_unregister(const std::string &name) { table().erase(name); }

void actions_clear() { table().clear(); }

std::string action_run(const std::string &line, std::string &out) {
    std::vector<std::string> words = split_words(line);
    if (words.empty()) return "";
    const std::string name = words.front();
    words.erase(words.begin());
    // Answered before the lookup, so an action registered as "help" would be listed but never run.
    if (name == "help") {
        out += "help                 list the board actions\n";
        for (const auto &[n, a] : table()) {
            std::string left = a.usage.empty() ? n : a.usage;
            if (left.size() < 20) left.resize(20, ' ');
            out += left + " " + a.help + "\n";
        }
        return "";
    }
    auto it = table().find(name);
    if (it == table().end()) return "unknown action '" + name + "' (try: help)";
    return it->second.fn(words, out);
}

bool parse_duration(const std::string &text, uint64_t *ns) {
    if (text.empty()) return false;
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v) || v < 0) return false;
    std::string unit(end);
    double scale;
    // A bare number is seconds; "m" means minutes, not milliseconds.
    if (unit.empty() || unit == "s") scale = 1e9;
    else if (unit == "ms") scale = 1e6;
    else if (unit == "us") scale = 1e3;
    else if (unit == "ns") scale = 1;
    else if (unit == "m" || unit == "min") scale = 60e9;
    else if (unit == "h") scale = 3600e9;
    else return false;
    double r = v * scale;
    if (r > 1.8e19) return false;
    *ns = static_cast<uint64_t>(std::llround(r));
    return true;
}

}  // namespace soc
