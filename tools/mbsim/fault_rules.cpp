/*
 * Parses one --fault rule of the form ACTION[@CONDITION,...] into a FaultRule and checks it
 * against the framing in use. ParseFaultRule keeps the trimmed text of the rule and gives the part
 * before '@' to ParseAction, which looks the name up in kActions and reads its value. It then
 * gives each comma-separated part after '@' to ParseCondition. Both helpers write into the same
 * FaultRule and report the first problem through error, and parsing stops there.
 */
#include "fault_rules.h"

#include "number_text.h"

namespace mbsim {

namespace {

// Whether an action takes a value after '=': never, optionally, or always.
enum class ValueUse { None, Optional, Required };

struct ActionName {
    const char* name;
    FaultKind kind;
    ValueUse value;
    int64_t min;
    int64_t max;
};

constexpr ActionName kActions[] = {
    {"silence", FaultKind::Silence, ValueUse::None, 0, 0},
    {"delay", FaultKind::Delay, ValueUse::Required, 0, 600000},
    {"corrupt-checksum", FaultKind::CorruptChecksum, ValueUse::None, 0, 0},
    {"corrupt-crc", FaultKind::CorruptChecksum, ValueUse::None, 0, 0},
    {"corrupt-lrc", FaultKind::CorruptChecksum, ValueUse::None, 0, 0},
    {"noise", FaultKind::Noise, ValueUse::Optional, 1, 4096},
    {"wrong-slave", FaultKind::WrongSlave, ValueUse::Optional, 0, 65535},
    {"wrong-function", FaultKind::WrongFunction, ValueUse::Optional, 0, 255},
    {"wrong-tid", FaultKind::WrongTransaction, ValueUse::None, 0, 0},
    {"wrong-length", FaultKind::WrongLength, ValueUse::None, 0, 0},
    {"late", FaultKind::Late, ValueUse::None, 0, 0},
    {"cut", FaultKind::Cut, ValueUse::Required, 0, 65535},
    {"exception", FaultKind::Exception, ValueUse::Required, 1, 255},
};

// Without '=', the whole text is the name. A form without a value leaves rule.value unset: for
// noise it is filled in by ParseFaultRule, and for wrong-slave and wrong-function it stands for
// the default. It fails on a missing required value (delay, cut, exception), a value given to an
// action that takes none, a value out of range, or an unknown name.
bool ParseAction(std::string_view text, FaultRule& rule, std::string& error)
{
    size_t equals = text.find('=');
    std::string_view name = Trim(text.substr(0, equals));
    for (const ActionName& action : kActions) {
        if (name != action.name)
            continue;
        rule.kind = action.kind;
        if (equals == std::string_view::npos) {
            if (action.value == ValueUse::Required) {
                error = std::string(name) + " needs a value (" + std::string(name) + "=N)";
                return false;
            }
            return true;
        }
        if (action.value == ValueUse::None) {
            error = std::string(name) + " takes no value";
            return false;
        }
        // Example: delay=300 gives 300, delay=700000 fails the 0 to 600000 range, and noise=0
        // fails because the noise range starts at 1.
        std::optional<int64_t> value = ParseInRange(text.substr(equals + 1), action.min, action.max);
        if (!value) {
            error =
                std::string(name) + " value is not " + std::to_string(action.min) + " to " + std::to_string(action.max);
            return false;
        }
        rule.value = static_cast<uint32_t>(*value);
        return true;
    }
    error = "unknown fault '" + std::string(name) +
            "' (silence, delay, corrupt-checksum, noise, wrong-slave, wrong-function, wrong-tid, wrong-length, "
            "late, cut, exception)";
    return false;
}

// Each condition sets one field of rule. A condition given twice keeps its last value, so
// fc=3,fc=4 leaves function 4.
bool ParseCondition(std::string_view text, FaultRule& rule, std::string& error)
{
    size_t equals = text.find('=');
    std::string_view name = Trim(text.substr(0, equals));
    // With no '=', value is empty and goes through the same range checks as any other value.
    std::string_view value = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
    auto number = [&](int64_t min, int64_t max) -> std::optional<int64_t> {
        std::optional<int64_t> n = ParseInRange(value, min, max);
        if (!n)
            error = "condition " + std::string(name) + " needs a number from " + std::to_string(min) + " to " +
                    std::to_string(max);
        return n;
    };
    if (name == "fc") {
        auto n = number(0, 255);
        if (n)
            rule.function = static_cast<uint8_t>(*n);
        return n.has_value();
    }
    if (name == "slave") {
        auto n = number(0, 65535);
        if (n)
            rule.slave = static_cast<uint16_t>(*n);
        return n.has_value();
    }
    if (name == "addr") {
        // The dash search starts at index 1, so a dash as the first character is not taken as the
        // separator. addr=10-20 gives 10 to 20, addr=10 gives 10 to 10, and addr=20-10 is
        // rejected.
        size_t dash = value.find('-', 1);
        auto a = ParseInRange(value.substr(0, dash), 0, 65535);
        auto b = dash == std::string_view::npos ? a : ParseInRange(value.substr(dash + 1), 0, 65535);
        if (!a || !b || *b < *a) {
            error = "condition addr needs A or A-B with 0 <= A <= B <= 65535";
            return false;
        }
        rule.addresses = std::make_pair(static_cast<uint32_t>(*a), static_cast<uint32_t>(*b));
        return true;
    }
    if (name == "skip" || name == "every" || name == "count") {
        // skip may be 0, but every and count start at 1, so every=0 and count=0 are rejected.
        auto n = number(name == "skip" ? 0 : 1, 1000000000);
        if (!n)
            return false;
        if (name == "skip")
            rule.skip = static_cast<uint32_t>(*n);
        else if (name == "every")
            rule.every = static_cast<uint32_t>(*n);
        else
            rule.count = static_cast<uint32_t>(*n);
        return true;
    }
    error = "unknown condition '" + std::string(name) + "' (fc, slave, addr, skip, every, count)";
    return false;
}

} // namespace

std::optional<FaultRule> ParseFaultRule(std::string_view text, std::string& error)
{
    FaultRule rule;
    rule.text = std::string(Trim(text));
    // Everything before the first '@' is the action. Without '@' the whole text is the action and
    // the rule has no conditions.
    size_t at = text.find('@');
    if (!ParseAction(text.substr(0, at), rule, error))
        return std::nullopt;
    if (at != std::string_view::npos) {
        for (std::string_view condition : Split(text.substr(at + 1), ',')) {
            if (!ParseCondition(condition, rule, error))
                return std::nullopt;
        }
    }
    // noise with no value becomes 4 bytes; an explicit noise=0 has already been rejected by its
    // range.
    if (rule.kind == FaultKind::Noise && !rule.value)
        rule.value = 4;
    return rule;
}

// Compares only the kind with the framing: checksum corruption is refused on MBAP, and the
// transaction and length faults are refused on anything but MBAP. Every other kind passes with
// every framing.
std::optional<std::string> FaultFramingConflict(const FaultRule& rule, FramingKind framing)
{
    if (rule.kind == FaultKind::CorruptChecksum && framing == FramingKind::Mbap)
        return "fault " + rule.text + ": MBAP frames have no checksum (try wrong-length)";
    if ((rule.kind == FaultKind::WrongTransaction || rule.kind == FaultKind::WrongLength) &&
        framing != FramingKind::Mbap)
        return "fault " + rule.text + ": only MBAP frames have a transaction identifier and a length field";
    return std::nullopt;
}

} // namespace mbsim
