/*
 * Parses command-line arguments against declared options. The builder calls record options that
 * take a value through a Take callback, flags through a set callback, and, in call order, which
 * options bare arguments stand for. parse walks the arguments once and runs each callback as soon
 * as its option is met, keeps only the first fault, and lets -h or --help override any fault.
 * usage and help render the declarations wrapped at kWidth columns, and wholeNumber and text build
 * Take callbacks that write into a referenced variable, which must outlive the parse.
 */
#include "core/command_line.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace core {

namespace {

// Appends `words` to `out` on lines of at most `width` columns; the first line continues the
// `column` columns already written, later lines are indented by `indent` blanks. Line breaks in
// `words` start a new line.
void wrap(std::string& out, const std::string& words, std::size_t column, std::size_t indent,
          std::size_t width) {
  // getline splits on line breaks, so each paragraph after the first starts a fresh line at
  // `indent`; inside a paragraph, >> splits on blanks, so runs of blanks collapse to one.
  std::istringstream paragraphs(words);
  std::string paragraph;
  bool firstParagraph = true;
  while (std::getline(paragraphs, paragraph)) {
    if (!firstParagraph) {
      out += '\n' + std::string(indent, ' ');
      column = indent;
    }
    firstParagraph = false;
    std::istringstream in(paragraph);
    std::string word;
    bool lineEmpty = true;
    while (in >> word) {
      // A word breaks to a new line only if the line already holds a word: with width 80 and
      // column 78, a 3-letter word needs 78+1+3 = 82 and breaks. A word wider than the width still
      // stands alone on its line, and the first word gets no leading blank, so the caller pads to
      // `column`.
      if (!lineEmpty && column + 1 + word.size() > width) {
        out += '\n' + std::string(indent, ' ');
        column = indent;
        lineEmpty = true;
      }
      if (!lineEmpty) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
      lineEmpty = false;
    }
  }
}

// A lone '-' counts as a bare argument.
bool looksLikeOption(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

}  // namespace

bool CommandLine::Outcome::has(const std::string& name) const {
  return std::find(given.begin(), given.end(), name) != given.end();
}

CommandLine::CommandLine(std::string command) : command_(std::move(command)) {}

CommandLine& CommandLine::option(std::string name, std::string placeholder, std::string help,
                                 Take take, bool required) {
  // Entries keep the order of the calls, which is the order usage and help list them in; find
  // returns the first entry of a name.
  entries_.push_back({std::move(name), std::move(placeholder), std::move(help), std::move(take),
                      nullptr, required});
  return *this;
}

CommandLine& CommandLine::flag(std::string name, std::string help, std::function<void()> set) {
  entries_.push_back({std::move(name), "", std::move(help), nullptr, std::move(set), false});
  return *this;
}

CommandLine& CommandLine::positional(const std::string& name) {
  // The option must already be declared, and the order of these calls sets which bare argument
  // maps to which option.
  const Entry* e = find(name);
  if (e == nullptr || !e->take)
    throw std::invalid_argument("a bare argument must stand for an option with a value: " + name);
  positionals_.push_back(name);
  return *this;
}

CommandLine& CommandLine::about(std::string text) {
  about_ = std::move(text);
  return *this;
}

CommandLine& CommandLine::notes(std::string text) {
  notes_ = std::move(text);
  return *this;
}

const CommandLine::Entry* CommandLine::find(const std::string& name) const {
  for (const Entry& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

CommandLine::Outcome CommandLine::parse(const std::vector<std::string>& args) const {
  Outcome outcome;
  bool help = false;
  std::size_t bare = 0;  // bare arguments seen
  // The first fault is the one reported; the scan goes on only to find a --help after it.
  auto refuse = [&outcome](std::string message) {
    if (outcome.error.empty()) outcome.error = std::move(message);
  };
  auto give = [&](const Entry& e, const std::string& value) {
    // A name counts as given even when its value is refused, and a bare argument clashes with the
    // same option given by name: `500 --histories 600` is refused as given twice.
    if (outcome.has(e.name)) return refuse("option " + e.name + " given twice");
    outcome.given.push_back(e.name);
    if (e.take) {
      // Callbacks run during the scan, so options that come before a fault have already written
      // their variables.
      if (std::string refusal = e.take(e.name, value); !refusal.empty()) refuse(refusal);
    } else {
      e.set();
    }
  };
  for (std::size_t a = 0; a < args.size(); ++a) {
    const std::string& argument = args[a];
    if (!looksLikeOption(argument)) {
      if (bare < positionals_.size()) {
        give(*find(positionals_[bare++]), argument);
      } else if (positionals_.empty()) {
        refuse("unknown option '" + argument + "'");
      } else {
        refuse("unexpected argument '" + argument + "'");
      }
      continue;
    }
    std::string name = argument;
    std::string value;
    bool inlineValue = false;
    // Only a --name=value word is split, at its first '='; a -x=1 word is looked up whole, and
    // --out= passes an empty value.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    // Help is checked before the lookup, so a declared --help entry is never reached.
    if (name == "--help" || name == "-h") {
      if (inlineValue)
        refuse("option " + name + " takes no value");
      else
        help = true;
      continue;
    }
    const Entry* e = find(name);
    if (e == nullptr) {
      refuse("unknown option '" + argument + "'");
      continue;
    }
    if (!e->take) {
      if (inlineValue)
        refuse("option " + name + " takes no value");
      else
        give(*e, "");
      continue;
    }
    if (!inlineValue) {
      if (a + 1 >= args.size()) {
        refuse("option " + name + " needs a value");
        continue;
      }
      // The next word is taken as the value even if it begins with '-', so --seed -3 hands -3 to
      // the callback.
      value = args[++a];
    }
    give(*e, value);
  }
  // Help wins over every fault and clears the error.
  if (help) {
    outcome.action = Outcome::Action::help;
    outcome.error.clear();
  } else if (!outcome.error.empty()) {
    outcome.action = Outcome::Action::usageError;
  }
  return outcome;
}

std::string CommandLine::usage() const {
  std::string out = "usage: " + command_;
  // Continuation lines start one column past 'usage: COMMAND', under its first item.
  const std::size_t indent = out.size() + 1;
  std::size_t column = out.size();
  auto put = [&](const std::string& item) {
    if (column + 1 + item.size() > kWidth) {
      out += '\n' + std::string(indent, ' ');
      column = indent;
    } else {
      out += ' ';
      ++column;
    }
    out += item;
    column += item.size();
  };
  for (const Entry& e : entries_) {
    const std::string shown = e.placeholder.empty() ? e.name : e.name + ' ' + e.placeholder;
    put(e.required ? shown : '[' + shown + ']');
  }
  for (const std::string& name : positionals_) put('[' + find(name)->placeholder + ']');
  return out;
}

std::string CommandLine::help() const {
  std::string out = usage() + '\n';
  if (!about_.empty()) {
    wrap(out, about_, 0, 0, kWidth);
    out += '\n';
  }
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Entry& e : entries_)
    rows.emplace_back(e.placeholder.empty() ? e.name : e.name + ' ' + e.placeholder, e.help);
  rows.emplace_back("-h, --help", "show this help and exit");
  // The texts start in one column after the widest name and value of at most 24 characters; a
  // wider one stands on a line of its own.
  std::size_t widest = 0;
  for (const auto& [left, text] : rows)
    if (left.size() <= 24) widest = std::max(widest, left.size());
  // With --histories N (13 characters) as the widest row, texts start after 17 columns. A name
  // longer than 24 characters is wider than any column and stands on its own line, with its text
  // starting on the next line.
  const std::size_t column = 2 + widest + 2;
  for (const auto& [left, text] : rows) {
    std::string line = "  " + left;
    if (line.size() + 2 > column) {
      out += line + '\n';
      line.clear();
    }
    line.resize(column, ' ');
    out += line;
    wrap(out, text, column, column, kWidth);
    out += '\n';
  }
  if (!positionals_.empty()) {
    std::string names;
    for (const std::string& n : positionals_) names += (names.empty() ? "" : ", ") + n;
    wrap(out, "Bare arguments stand, in this order, for " + names + '.', 0, 0, kWidth);
    out += '\n';
  }
  if (!notes_.empty()) {
    wrap(out, notes_, 0, 0, kWidth);
    out += '\n';
  }
  return out;
}

CommandLine::Take wholeNumber(long long& into, long long low, long long high, std::string what) {
  return [&into, low, high, what = std::move(what)](const std::string& name,
                                                    const std::string& value) -> std::string {
    long long v = 0;
    const char* end = value.data() + value.size();
    // The digit check rejects signs, which from_chars would accept as '-', and empty values.
    // from_chars reports a number beyond long long as out of range, so that is refused too.
    const bool digits = !value.empty() && std::all_of(value.begin(), value.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
    const auto [stop, ec] = std::from_chars(value.data(), end, v);
    // Bounds are inclusive: with low 1, '0' is refused and '1' is taken.
    if (!digits || ec != std::errc() || stop != end || v < low || v > high)
      return name + " '" + value + "' is not " + what;
    into = v;
    return {};
  };
}

CommandLine::Take text(std::string& into) {
  // Every value is taken, including an empty one.
  return [&into](const std::string&, const std::string& value) -> std::string {
    into = value;
    return {};
  };
}

}  // namespace core
