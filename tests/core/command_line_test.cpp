// The shared command-line parser: the accepted forms, each refusal with its one line, help over
// every fault, and the usage and help texts generated from the declarations.
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace core {
namespace {

using Action = CommandLine::Outcome::Action;

// A program of three kinds of option: a whole number, a text and a flag; bare arguments stand
// for --count and then --name.
struct Values {
  // These defaults are values no parse in these tests produces, so a test sees whether the parser
  // stored anything: -1 lies outside 1 ... 99 and "unset" differs from every value passed.
  long long count = -1;
  std::string name = "unset";
  bool verbose = false;
};

// The options write into v through captured references, so v must outlive the returned
// CommandLine, and each case declares afresh on a new Values.
CommandLine declare(Values& v) {
  CommandLine line("prog sub");
  // The true on --name makes usage list it without brackets, yet an empty command line still runs,
  // as the first accepted case shows.
  line.about("Does one thing with a count and a name.")
      .option("--count", "N", "how many (1 ... 99)",
              wholeNumber(v.count, 1, 99, "a count (1 ... 99)"))
      .option("--name", "TEXT", "what to call it", text(v.name), true)
      .flag("--verbose", "say more", [&v] { v.verbose = true; })
      .notes("Closing remark.");
  return line;
}

CommandLine declareWithBare(Values& v) {
  CommandLine line = declare(v);
  // The order of positional() calls decides which option a bare argument fills: first --count,
  // then --name.
  line.positional("--count").positional("--name");
  return line;
}

TEST(CommandLineParser, AcceptedFormsStoreTheValues) {
  struct Case {
    std::vector<std::string> args;
    long long count;
    std::string name;
    bool verbose;
    // given lists each option name once, in the order it appeared on the command line.
    std::vector<std::string> given;
  } cases[] = {
      {{}, -1, "unset", false, {}},
      {{"--count", "7"}, 7, "unset", false, {"--count"}},
      {{"--count=7"}, 7, "unset", false, {"--count"}},
      {{"--name=a=b"}, -1, "a=b", false, {"--name"}},  // only the first = splits
      {{"--name="}, -1, "", false, {"--name"}},
      {{"--name", "--count"}, -1, "--count", false, {"--name"}},  // a value is the next argument
      {{"--name", "-5"}, -1, "-5", false, {"--name"}},
      {{"--verbose", "--count", "99", "--name", "x"},
       99,
       "x",
       true,
       {"--verbose", "--count", "--name"}},
  };
  for (const auto& c : cases) {
    // A fresh Values per case keeps one case's stored values from leaking into the next, and
    // SCOPED_TRACE labels any failure with the case's arguments.
    Values v;
    const auto outcome = declare(v).parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(outcome.action, Action::run);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(v.count, c.count);
    EXPECT_EQ(v.name, c.name);
    EXPECT_EQ(v.verbose, c.verbose);
    EXPECT_EQ(outcome.given, c.given);
    // has() must agree with given for each named option.
    for (const auto& g : c.given) EXPECT_TRUE(outcome.has(g));
  }
}

TEST(CommandLineParser, EachFaultIsRefusedWithOneLineNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--colour", "red"}, "unknown option '--colour'"},
      {{"--colour=red"}, "unknown option '--colour=red'"},
      {{"-c"}, "unknown option '-c'"},
      {{"stray"}, "unknown option 'stray'"},
      {{"--count"}, "option --count needs a value"},
      {{"--verbose", "--name"}, "option --name needs a value"},
      {{"--verbose=yes"}, "option --verbose takes no value"},
      {{"--help=yes"}, "option --help takes no value"},
      {{"--count", "3", "--count", "4"}, "option --count given twice"},
      {{"--count=3", "--count", "3"}, "option --count given twice"},
      {{"--verbose", "--verbose"}, "option --verbose given twice"},
      {{"--count", "0"}, "--count '0' is not a count (1 ... 99)"},
      {{"--count", "100"}, "--count '100' is not a count (1 ... 99)"},
      {{"--count", "+5"}, "--count '+5' is not a count (1 ... 99)"},
      {{"--count", "5x"}, "--count '5x' is not a count (1 ... 99)"},
      {{"--count="}, "--count '' is not a count (1 ... 99)"},
      {{"--count", "99999999999999999999"},
       "--count '99999999999999999999' is not a count (1 ... 99)"},
      // The first fault is the one reported.
      {{"--count", "0", "--bogus"}, "--count '0' is not a count (1 ... 99)"},
  };
  // Without positional declarations a bare word such as "stray" counts as an unknown option. A
  // value that is empty, signed, has trailing letters or exceeds long long fails with the same
  // range text as 0 and 100.
  for (const auto& c : cases) {
    Values v;
    const auto outcome = declare(v).parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(outcome.action, Action::usageError);
    EXPECT_EQ(outcome.error, c.error);
    // The error must fit on one line.
    EXPECT_EQ(outcome.error.find('\n'), std::string::npos);
  }
}

TEST(CommandLineParser, HelpAnywhereWinsOverEveryOtherFault) {
  // Help is chosen even after earlier faults on the line: an unknown option, a value out of range,
  // a missing value or a repeated flag.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"--count", "7", "--help"},
                                             {"--bogus", "-h"},
                                             {"--count", "0", "--help"},
                                             {"--help", "--count"},
                                             {"--verbose", "--verbose", "--help"}}) {
    Values v;
    const auto outcome = declare(v).parse(args);
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(outcome.action, Action::help);
    // Help carries no error text.
    EXPECT_EQ(outcome.error, "");
  }
}

TEST(CommandLineParser, BareArgumentsStandForTheirOptionsInOrder) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    long long count;
    std::string name;
    const char* error;
  } cases[] = {
      {{"5"}, Action::run, 5, "unset", ""},
      {{"5", "five"}, Action::run, 5, "five", ""},
      {{"--verbose", "5", "--name", "x"}, Action::run, 5, "x", ""},
      {{"5", "five", "more"}, Action::usageError, 5, "five", "unexpected argument 'more'"},
      {{"--count", "5", "6"}, Action::usageError, 5, "unset", "option --count given twice"},
      {{"0"}, Action::usageError, -1, "unset", "--count '0' is not a count (1 ... 99)"},
  };
  // Values stored before a fault stay stored. "5 five more" keeps 5 and five and fails on the
  // third bare word; "--count 5 6" fills --count twice; "0" is refused before storing, so count
  // stays -1.
  for (const auto& c : cases) {
    Values v;
    const auto outcome = declareWithBare(v).parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(outcome.action, c.action);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(v.count, c.count);
    EXPECT_EQ(v.name, c.name);
  }
}

TEST(CommandLineParser, UsageAndHelpAreGeneratedFromTheDeclarations) {
  Values v;
  const CommandLine line = declare(v);
  // Optional entries are bracketed, --name (declared with true) is not, and options appear in
  // declaration order.
  EXPECT_EQ(line.usage(), "usage: prog sub [--count N] --name TEXT [--verbose]");
  const std::string help = line.help();
  // rfind(..., 0) == 0 checks a prefix: help opens with the usage line, then the about text.
  EXPECT_EQ(help.rfind(line.usage() + "\nDoes one thing with a count and a name.\n", 0), 0u);
  // Descriptions start at column 15, two blanks after the longest entry "  --name TEXT" of 13
  // characters. --help is listed though declare never adds it.
  for (const char* entry :
       {"  --count N    how many (1 ... 99)\n", "  --name TEXT  what to call it\n",
        "  --verbose    say more\n", "  -h, --help   show this help and exit\n"})
    EXPECT_NE(help.find(entry), std::string::npos) << entry << " in\n" << help;
  // 16 is the length of "Closing remark.\n", so the notes must end the help.
  EXPECT_EQ(help.substr(help.size() - 16), "Closing remark.\n");
  EXPECT_EQ(v.count, -1);  // generating the texts takes no value

  const std::string bare = declareWithBare(v).help();
  // With bare arguments, usage appends their value names after the options, and help names the
  // options they stand for.
  EXPECT_NE(bare.find("[--verbose] [N] [TEXT]\n"), std::string::npos) << bare;
  EXPECT_NE(
      bare.find("\nBare arguments stand, in this order, for --count, --name.\nClosing remark.\n"),
      std::string::npos)
      << bare;
}

TEST(CommandLineParser, ABareArgumentMustStandForADeclaredOptionWithAValue) {
  Values v;
  CommandLine line = declare(v);
  // positional() throws at declaration time, both for an undeclared option and for a flag, which
  // takes no value.
  EXPECT_THROW(line.positional("--colour"), std::invalid_argument);
  EXPECT_THROW(line.positional("--verbose"), std::invalid_argument);
}

TEST(CommandLineParser, LongTextsAreWrappedUnderTheirColumn) {
  CommandLine line("prog");
  std::string x;
  const std::string words =
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
      "sixteen seventeen eighteen nineteen twenty";
  // Six options with long value names and 20-word descriptions overflow kWidth in both texts.
  for (const char* name : {"--alpha", "--beta", "--gamma", "--delta", "--epsilon", "--zeta"})
    line.option(name, "SOMEWHAT-LONG-VALUE", words, text(x));
  line.about(words + " " + words);
  const std::string usage = line.usage();
  const std::string help = line.help();
  std::istringstream usageLines(usage), helpLines(help);
  int lines = 0;
  for (std::string l; std::getline(usageLines, l); ++lines) {
    EXPECT_LE(l.size(), CommandLine::kWidth) << l;
    if (lines > 0) {
      // Continuation lines of usage are indented by 12 blanks, the width of "usage: prog ", and
      // start with an option.
      EXPECT_EQ(l.rfind(std::string(12, ' ') + "[--", 0), 0u) << l;
    }
  }
  EXPECT_GT(lines, 1);
  for (std::string l; std::getline(helpLines, l);) EXPECT_LE(l.size(), CommandLine::kWidth) << l;
  // Every word of every help text is there, in order.
  std::string flat;
  // Reads help word by word into single-blank text, so the check ignores where wrapping broke
  // lines; x serves only as scratch because parse is never called.
  for (std::istringstream in(help); in >> x;) flat += x + ' ';
  EXPECT_NE(flat.find("--zeta SOMEWHAT-LONG-VALUE " + words), std::string::npos) << help;
}

}  // namespace
}  // namespace core
