/*
 * Runs a program under valgrind's callgrind and takes the total instruction count from valgrind's
 * error output. It then runs callgrind_annotate twice on the same output file, once for each
 * function's own instructions and once inclusive, and folds each annotated line into per-function
 * maps. InstructionsPerTransaction subtracts a shorter run's counts from a longer run's and
 * divides by the extra transactions, so start-up cost cancels out. The temporary output file is
 * made before the run and unlinked after both annotations.
 */
#include "callgrind_count.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "support/run_process.h"

namespace bench {

namespace {

// "1,234 (12.34%)  path/file.c:Function(args) [object]" -> "Function"; the argument lists
// are left out to keep the names short.
bool ParseLine(const std::string& line, std::string& name, double& count)
{
    // Only lines whose first non-blank character is a digit carry a count; headers and separators
    // are rejected here.
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[at])))
        return false;
    std::string digits;
    // Collects the count without its thousands separators: "1,234" gives "1234".
    for (; at < line.size() && (std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == ','); ++at)
        if (line[at] != ',')
            digits += line[at];
    // The percentage's closing parenthesis followed by two spaces marks where the function's
    // location starts; a line without it is not a count line.
    const size_t close = line.find(")  ", at);
    if (close == std::string::npos || digits.empty())
        return false;
    std::string rest = line.substr(close + 3);
    // The totals line has the same shape as a function line, so only its text excludes it.
    if (rest.find("PROGRAM TOTALS") != std::string::npos)
        return false;
    const size_t colon = rest.find(':');
    // Drops the file path up to the first single colon; when the first colon begins "::" it
    // belongs to a qualified name, so "Ns::F" stays whole while "file.c:Ns::F" becomes "Ns::F".
    if (colon != std::string::npos && rest.compare(colon, 2, "::") != 0)
        rest = rest.substr(colon + 1);
    // The object is named only on some lines; the name alone keeps a function in one line.
    const size_t bracket = rest.rfind(" [");
    if (bracket != std::string::npos)
        rest.erase(bracket);
    // Removes the parentheses of "(anonymous namespace)" so the argument-list cut below does not
    // stop inside it; 21 is that text's length.
    for (size_t anonymous; (anonymous = rest.find("(anonymous namespace)")) != std::string::npos;)
        rest.replace(anonymous, 21, "{anonymous}");
    const size_t paren = rest.find('(');
    // A parenthesis at position 0 is not cut, so the name never becomes empty here.
    if (paren != std::string::npos && paren > 0)
        rest.erase(paren);
    name = rest;
    count = std::strtod(digits.c_str(), nullptr);
    return true;
}

} // namespace

// Returns a default count (total 0, empty maps) when the temporary file cannot be made, valgrind
// fails or no total is printed; callers test total <= 0.
InstructionCount CountInstructions(const std::vector<std::string>& program)
{
    InstructionCount count;
    // mkstemp replaces the XXXXXX in place, so out then holds the name that both valgrind and
    // callgrind_annotate use.
    char out[] = "/tmp/modbus_bench_callgrind_XXXXXX";
    const int fd = mkstemp(out);
    if (fd < 0)
        return count;
    // Only the name is needed; callgrind writes the file itself.
    close(fd);
    std::vector<std::string> args = {"--tool=callgrind", std::string("--callgrind-out-file=") + out};
    args.insert(args.end(), program.begin(), program.end());
    const testing_support::ProcessResult run = testing_support::RunProcess("valgrind", args);
    const std::string key = "Collected : ";
    const size_t at = run.err.find(key);
    if (run.exitCode == 0 && at != std::string::npos) {
        count.total = std::strtod(run.err.c_str() + at + key.size(), nullptr);
        for (const bool inclusive : {false, true}) {
            // --threshold=100 lists every function rather than only those that make up most of the
            // total, so small ones still reach the maps.
            const testing_support::ProcessResult annotated = testing_support::RunProcess(
                "callgrind_annotate",
                {"--threshold=100", "--auto=no", inclusive ? "--inclusive=yes" : "--inclusive=no", out});
            std::istringstream lines(annotated.out);
            std::string line, name;
            double n = 0;
            // A function whose code comes from several files (inlined headers) is listed once
            // per file: its own instructions add up, while each inclusive line already holds
            // the whole call, so the largest of those is the function's inclusive count.
            while (std::getline(lines, line))
                if (ParseLine(line, name, n)) {
                    if (!inclusive)
                        count.byFunction[name] += n;
                    else if (n > count.inclusive[name])
                        count.inclusive[name] = n;
                }
        }
    }
    // Reached on every path after mkstemp succeeded, so the file does not outlive the count.
    unlink(out);
    return count;
}

// Example: shorter total 1,000,000, longer total 3,400,000, transactions 1000 gives a total of
// 2400 per transaction.
PerTransactionInstructions InstructionsPerTransaction(const InstructionCount& shorter, const InstructionCount& longer,
                                                      long transactions, size_t top)
{
    PerTransactionInstructions per;
    // Any failed count or a non-positive transaction count gives a NaN total with both lists
    // empty.
    if (shorter.total <= 0 || longer.total <= 0 || transactions <= 0) {
        per.total = NAN;
        return per;
    }
    const double n = static_cast<double>(transactions);
    per.total = (longer.total - shorter.total) / n;
    for (const auto& [name, calls] : longer.byFunction) {
        const auto before = shorter.byFunction.find(name);
        // A function missing from the shorter run counts from zero; functions seen only in the
        // shorter run are left out.
        per.top.emplace_back(name, (calls - (before == shorter.byFunction.end() ? 0 : before->second)) / n);
    }
    const auto largestFirst = [](const auto& a, const auto& b) { return a.second > b.second; };
    std::sort(per.top.begin(), per.top.end(), largestFirst);
    if (per.top.size() > top)
        per.top.resize(top);
    for (const auto& [name, calls] : longer.inclusive) {
        // Keeps only unqualified names beginning with "hv"; any name containing "::" is skipped.
        if (name.rfind("hv", 0) != 0 || name.find("::") != std::string::npos)
            continue;
        const auto before = shorter.inclusive.find(name);
        const double spent = (calls - (before == shorter.inclusive.end() ? 0 : before->second)) / n;
        // Entries under one instruction per transaction are dropped from the list.
        if (spent >= 1)
            per.valueLibrary.emplace_back(name, spent);
    }
    std::sort(per.valueLibrary.begin(), per.valueLibrary.end(), largestFirst);
    return per;
}

} // namespace bench
