/*
 * Checks the launch dialog's entries before a run. parseHistoryTotal reads the typed history total
 * exactly, digit by digit, without passing through a double. handedOverHistoryTotal works out the
 * count the simulation will actually receive after the four-significant-digit round trip.
 * checkResultName checks the result name. Each failure has an empty file name and carries one of
 * the messages texts as both its reason and its message.
 */
#include "core/launch_checks.h"

#include <cctype>
#include <cmath>

#include "core/format.h"
#include "core/messages.h"

namespace core {
namespace {

Failure entryFailure(const char* message) { return Failure{"", message, message}; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

Result<std::int64_t> parseHistoryTotal(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  const std::string s = text.substr(begin, end - begin);
  const auto notANumber = [] { return entryFailure(messages::kHistoryTotalNotANumber); };

  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

  // Integer part: digits, or groups of three after a first group of one to three digits.
  std::string digits;
  std::size_t group = 0;  // digits in the current group
  bool grouped = false;
  while (i < s.size()) {
    if (isDigit(s[i])) {
      digits += s[i++];
      ++group;
    } else if ((s[i] == ',' || s[i] == ' ') && i + 1 < s.size() && isDigit(s[i + 1])) {
      // A comma or blank counts as a group separator only when a digit follows it. The group it
      // ends must have one to three digits if it is the first group, and exactly three otherwise:
      // "30,000,000" passes, while "3000,000" and "30,00,000" fail.
      if (group == 0 || (grouped ? group != 3 : group > 3)) return notANumber();
      grouped = true;
      group = 0;
      ++i;
    } else {
      break;
    }
  }
  // The last group must be full too, so "30,00" fails.
  if (grouped && group != 3) return notANumber();
  std::size_t fractionDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) {
      digits += s[i++];
      ++fractionDigits;
    }
  }
  if (digits.empty()) return notANumber();
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    if (i >= s.size() || !isDigit(s[i])) return notANumber();
    while (i < s.size() && isDigit(s[i])) {
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');  // beyond: far out of range
      ++i;
    }
    if (negativeExponent) exponent = -exponent;
  }
  // Any trailing text, as in "3e7x" or "1.2.3", rejects the whole entry.
  if (i != s.size()) return notANumber();

  // value = digits × 10^(exponent − fractionDigits), worked out on the digits.
  long shift = exponent - static_cast<long>(fractionDigits);
  const std::size_t first = digits.find_first_not_of('0');
  // All-zero digits are the value 0, which lies below the range whatever the exponent.
  if (first == std::string::npos) return entryFailure(messages::kHistoryTotalOutOfRange);
  digits.erase(0, first);
  if (shift < 0) {
    // The digits below the units must all be zeros.
    const std::size_t drop = static_cast<std::size_t>(-shift);
    // Once leading zeros are gone the first digit is nonzero, so dropping that many digits or more
    // means a nonzero fraction below 1. "0.5" gives digits "5" with shift −1 and fails; "2.50e1"
    // gives "250" with shift −1 and keeps "25".
    if (drop >= digits.size() ||
        digits.find_first_not_of('0', digits.size() - drop) != std::string::npos)
      return entryFailure(messages::kHistoryTotalNotWhole);
    digits.erase(digits.size() - drop);
    shift = 0;
  }
  // The sign is tested only after the whole-number test, so "-0.5" is reported as not whole and
  // "-3" as out of range.
  if (negative) return entryFailure(messages::kHistoryTotalOutOfRange);
  // More than ten digits cannot lie in range and could overflow the loop below; ten digits stay
  // under 10^10, far inside int64_t. An exponent capped at 100000 or more also ends here.
  if (digits.size() + static_cast<std::size_t>(shift) > 10)
    return entryFailure(messages::kHistoryTotalOutOfRange);
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  for (long k = 0; k < shift; ++k) value *= 10;
  if (value < 1 || value > kMaxHistoryTotal) return entryFailure(messages::kHistoryTotalOutOfRange);
  return value;
}

std::int64_t handedOverHistoryTotal(std::int64_t count) {
  // The count goes through the file's text form and back: 2147483647 is written "2.147E+09" and
  // read back as 2147000000.
  return std::llround(leadingNumber(formatByPattern(static_cast<double>(count), "0.000E+00")));
}

Status checkResultName(const std::string& name) {
  if (name.empty()) return entryFailure(messages::kEnterResultName);
  // Empty is tested first, then bytes, then length, so a name that is both too long and holds "/"
  // is reported as not a file name. Bytes from 0x80 up pass, so UTF-8 names are allowed.
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7F) return entryFailure(messages::kResultNameNotAFileName);
  if (name.size() > kMaxResultNameBytes) return entryFailure(messages::kResultNameTooLong);
  return {};
}

}  // namespace core
