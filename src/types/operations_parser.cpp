/*
 * Turns the operations text into a map of ModbusOperation records keyed by operation number.
 * WordReader hands out white-space separated words one at a time. OperationsReader takes them in
 * the fixed keyword order of an entry and keeps the last word read in token_, so that Fail can
 * record it and an entry can pass the word after it back to the loop in Read. An error stops the
 * reading at once and records a message, the word reached and the entry's ordinal. Order values
 * other than 0 and 1 are forced to 1 with a warning instead.
 */
#include "types/operations_parser.h"

#include <limits>

#include "types/function_codes.h"
#include "types/type_table.h"

namespace DriverDataTypes {
namespace {

constexpr uint16_t kMaxOperation = 500;
constexpr const char* kEntryExpected = "'Function:' or '[End]' expected";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The white-space separated words of the text, in order.
class WordReader {
public:
    explicit WordReader(std::string_view text) : text_(text) {}

    // No character at all is left (white space counts as a character).
    bool AtEnd() const { return position_ >= text_.size(); }

    // Skips white space, then takes characters up to the next white space; at the end of the text
    // the word is empty and the result false.
    bool Next(std::string_view& word)
    {
        while (position_ < text_.size() && IsSpace(text_[position_]))
            ++position_;
        const size_t begin = position_;
        while (position_ < text_.size() && !IsSpace(text_[position_]))
            ++position_;
        word = text_.substr(begin, position_ - begin);
        return !word.empty();
    }

private:
    std::string_view text_;
    size_t position_ = 0;
};

// A decimal number the way the file has always been read: an optional sign and the leading
// digits, anything after them ignored, no digits giving 0; saturated to 32 bits.
int32_t NumberOf(std::string_view word)
{
    // Examples: "12abc" gives 12, "-7" gives -7 and "Read:" gives 0. Once the running value passes
    // INT32_MAX it is held at INT32_MAX + 1, so "3000000000" comes out as 2147483647 and
    // "-3000000000" as -2147483648, the int32 minimum.
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        negative = word[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < word.size() && IsDigit(word[i]); ++i) {
        value = value * 10 + (word[i] - '0');
        if (value > std::numeric_limits<int32_t>::max())
            value = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// An empty word is not a number code, and a word such as "3a" is kept as a type name.
bool IsAllDigits(std::string_view word)
{
    for (char c : word)
        if (!IsDigit(c))
            return false;
    return !word.empty();
}

class OperationsReader {
public:
    OperationsReader(std::string_view text, OperationMap& operations, OperationsParseError& error,
                     std::vector<std::string>* warnings)
        : words_(text), operations_(operations), error_(error), warnings_(warnings)
    {
    }

    // Reading stops at the first [End]; whatever follows it is not looked at.
    bool Read()
    {
        if (!words_.Next(token_) || token_ != "[Functions]")
            return Fail("[Functions] not found!");
        // With no character at all after [Functions] the table is empty; if any character follows,
        // a word must come.
        if (words_.AtEnd())
            return true;
        if (!words_.Next(token_))
            return Fail(kEntryExpected);
        // token_ holds the first word of each entry, because ReadEntry leaves the word after its
        // entry there for this loop to check as [End] or the next Function:.
        for (;;) {
            if (token_ == "[End]")
                return true;
            if (token_ != "Function:")
                return Fail(kEntryExpected);
            bool endOfText = false;
            if (!ReadEntry(endOfText))
                return false;
            if (endOfText)
                return true;
            // ordinal counts the entries begun, so a failure inside the third entry reports 3.
            ++error_.ordinal;
        }
    }

private:
    // Reads one entry after its "Function:" and leaves the word after it in token_; the end
    // of the text is allowed right after DWordOrder's value or right after UseBitMask's.
    bool ReadEntry(bool& endOfText)
    {
        ModbusOperation entry;
        int32_t number = 0;
        if (!Number(number))
            return false;
        // A word that is not a number reads as 0 and fails here: "Function: Read:" reports
        // "invalid operation code = 0" with token "Read:". Duplicates are checked only against
        // entries already read from this text, since the map is cleared beforehand.
        if (number <= 0 || number > kMaxOperation)
            return Fail("invalid operation code = " + std::to_string(number));
        if (operations_.count(static_cast<uint16_t>(number)) != 0)
            return Fail("operation code = " + std::to_string(number) + " defined twice");
        entry.operation = static_cast<uint16_t>(number);

        if (!Keyword("Read:", "'Read:' expected") || !FunctionCode(entry.readFunction))
            return false;
        if (!IsValidReadFunction(entry.readFunction))
            return Fail("invalid read function code");
        if (!Keyword("Write:", "'Write:' expected") || !FunctionCode(entry.writeFunction))
            return false;
        if (!IsValidWriteFunction(entry.writeFunction))
            return Fail("invalid write function code = " + std::to_string(entry.writeFunction));

        if (!Keyword("Type:", "'Type:' expected"))
            return false;
        if (!words_.Next(token_))
            return Fail(kEntryExpected);
        // A type made only of digits is a code of the old format, and the record stores the name
        // TypeNameFromCode gives for it; any other word is kept as written.
        entry.type =
            IsAllDigits(token_) ? TypeNameFromCode(static_cast<uint32_t>(NumberOf(token_))) : std::string(token_);

        if (!Field("Size:", "'Size:' expected", entry.size) ||
            !Field("FrameOrder:", "'FrameOrder:' expected", entry.frameOrder) ||
            !Field("ByteOrder:", "'ByteOrder:' expected", entry.byteOrder) ||
            !Field("WordOrder:", "'WordOrder:' expected", entry.wordOrder) ||
            !Field("DWordOrder:", "'DWordOrder:' expected", entry.dwordOrder))
            return false;
        // The orders are clamped only after all the fields are read, so an out-of-range order
        // never stops the reading.
        Switch("FrameOrder", entry.operation, entry.frameOrder);
        Switch("ByteOrder", entry.operation, entry.byteOrder);
        Switch("WordOrder", entry.operation, entry.wordOrder);
        Switch("DWordOrder", entry.operation, entry.dwordOrder);

        // The text may end right after DWordOrder's value; a word other than UseBitMask: stays in
        // token_ for Read to check.
        if (!words_.Next(token_)) {
            endOfText = true;
        } else if (token_ == "UseBitMask:") {
            if (!Number(entry.useBitMask))
                return false;
            if (words_.AtEnd())
                endOfText = true;
            else if (!words_.Next(token_))
                return Fail(kEntryExpected);
        }
        // The entry is stored even when it ends the text; after a later failure the map still
        // holds the entries stored before it.
        operations_[entry.operation] = std::move(entry);
        return true;
    }

    // An order is on or off: another value than 0 or 1 is taken as on, and said so.
    void Switch(const char* name, uint16_t operation, int32_t& value)
    {
        // Example: ByteOrder: 2 on operation 7 becomes 1 with the warning "ByteOrder = 2 of
        // operation 7 is not 0 or 1, 1 used"; the value is forced even when no warnings list is
        // given.
        if (value == 0 || value == 1)
            return;
        if (warnings_ != nullptr)
            warnings_->push_back(std::string(name) + " = " + std::to_string(value) + " of operation " +
                                 std::to_string(operation) + " is not 0 or 1, 1 used");
        value = 1;
    }

    bool Keyword(const char* keyword, const char* missing)
    {
        if (!words_.Next(token_))
            return Fail(kEntryExpected);
        if (token_ != keyword)
            return Fail(missing);
        return true;
    }

    // Only a missing word fails; a word that is not a number gives NumberOf's 0 or its leading
    // digits, with no error.
    bool Number(int32_t& value)
    {
        if (!words_.Next(token_))
            return Fail(kEntryExpected);
        value = NumberOf(token_);
        return true;
    }

    bool Field(const char* keyword, const char* missing, int32_t& value)
    {
        return Keyword(keyword, missing) && Number(value);
    }

    // A function code; 65 takes the next number as its sub-function.
    bool FunctionCode(int32_t& code)
    {
        // For kAbbFunction the next word is the sub-function, and the code kept is
        // kAbbFunctionBase plus it, held at INT32_MAX if the sum would overflow; ReadEntry then
        // checks that combined code.
        if (!Number(code))
            return false;
        if (code != kAbbFunction)
            return true;
        int32_t subFunction = 0;
        if (!Number(subFunction))
            return false;
        const int64_t combined = int64_t(kAbbFunctionBase) + subFunction;
        code = combined > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                              : static_cast<int32_t>(combined);
        return true;
    }

    // The token is copied because token_ views the caller's text. When a word was missing token_
    // is empty, so the error's token is empty. Callers return the false this gives.
    bool Fail(std::string message)
    {
        error_.message = std::move(message);
        error_.token = std::string(token_);
        return false;
    }

    WordReader words_;
    OperationMap& operations_;
    OperationsParseError& error_;
    std::vector<std::string>* warnings_;
    // View into the constructor's text of the word read most recently.
    std::string_view token_;
};

} // namespace

bool ParseOperationsText(std::string_view text, OperationMap& operations, OperationsParseError& error,
                         std::vector<std::string>* warnings)
{
    // Reset first so the ordinal starts at 1 and no message from a former call remains.
    error = OperationsParseError{};
    operations.clear();
    return OperationsReader(text, operations, error, warnings).Read();
}

} // namespace DriverDataTypes
