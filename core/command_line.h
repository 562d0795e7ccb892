// One command-line parser for the console programs (Dravik, beamfit, the benchmarks). Each
// option is declared once, with its name, the placeholder of its value, one help text and the
// function that takes (checks and converts) the value; the usage line and the help text are
// generated from the declarations.
//
// Accepted forms: --name value and --name=value for an option with a value, --name for a flag,
// --help or -h anywhere an option may stand (help wins over every other fault of the line), and,
// where a program declares them, bare arguments standing in order for named options. Refused,
// each with one line naming the option: an unknown option, a missing value, a value given to a
// flag, an option given twice, a value its taker refuses, a bare argument too many.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace core {

class CommandLine {
 public:
  // Takes the value of option `name`; returns the refusal (one line, without the program's
  // prefix) or an empty text when the value is taken.
  using Take = std::function<std::string(const std::string& name, const std::string& value)>;

  struct Outcome {
    enum class Action { run, help, usageError };
    Action action = Action::run;
    std::string error;               // usageError: the one line naming the option at fault
    std::vector<std::string> given;  // names of the options given, in order
    bool has(const std::string& name) const;
  };

  // `command` is what the usage line names: "Dravik", "beamfit fit".
  explicit CommandLine(std::string command);

  // An option with a value, shown as "--name PLACEHOLDER". `required` options are shown without
  // brackets in the usage line; whether they are there is the program's own check.
  CommandLine& option(std::string name, std::string placeholder, std::string help, Take take,
                      bool required = false);
  // An option without a value.
  CommandLine& flag(std::string name, std::string help, std::function<void()> set);
  // A bare argument at this place (the first, second ... bare argument) stands for the option
  // `name` declared before: it is taken by that option's taker and counts as giving it. Throws
  // std::invalid_argument when `name` is no option with a value declared before.
  CommandLine& positional(const std::string& name);
  // Paragraphs of the help text: `about` between the usage line and the options, `notes` after.
  CommandLine& about(std::string text);
  CommandLine& notes(std::string text);

  // Parses the arguments (without the program name and, for a subcommand, without its name).
  Outcome parse(const std::vector<std::string>& args) const;

  // "usage: COMMAND [--name PLACEHOLDER] ..." on lines of at most kWidth columns, without the
  // final line break.
  std::string usage() const;
  // The usage, the about text, one entry per option (--help included) and the notes, each line
  // ending in a line break.
  std::string help() const;

  static constexpr std::size_t kWidth = 79;

 private:
  struct Entry {
    std::string name, placeholder, help;
    Take take;                  // options with a value
    std::function<void()> set;  // flags
    bool required = false;
  };
  const Entry* find(const std::string& name) const;

  std::string command_;
  std::vector<Entry> entries_;
  std::vector<std::string> positionals_;
  std::string about_, notes_;
};

// Takers for the common kinds of value. Each stores the value into `into` when it is taken; the
// refusal reads "NAME 'VALUE' is not WHAT".
// A whole decimal number (digits only) from `low` to `high`; `what` describes it.
CommandLine::Take wholeNumber(long long& into, long long low, long long high, std::string what);
// A text (any value, the empty one included).
CommandLine::Take text(std::string& into);

}  // namespace core
