// The parser of the user-types language:
//
//   struct NAME {            NAME: an identifier
//       type;                an unnamed field of a built-in type
//       type name;           a named field
//       attribute = value;   DefaultAddress = number, timestamp = format
//   }
//
// It reports every construct and the first error to a callback and stops there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace UserTypeParser {

// Each operation returns nonzero to go on and 0 to stop; an operation that returns 0 has
// already reported its error through OnError. Positions are character offsets just after
// the token being handled.
class IParseCallBack {
public:
    virtual int BeginStruct(std::string_view name, size_t position) = 0;
    virtual int EndStruct() = 0;
    virtual int OnError(size_t position, std::string_view message) = 0;
    virtual int IsBuiltInType(std::string_view word) = 0;
    virtual int IsAttribute(std::string_view word) = 0;
    virtual int UnnamedField(std::string_view type, size_t position) = 0;
    virtual int NumberAttribute2(std::string_view name, int64_t number, size_t position) = 0;
    virtual int NumberAttribute(std::string_view name, int64_t number, size_t position) = 0;
    virtual int NameAttribute(std::string_view leftSide, std::string_view name, size_t position) = 0;
    virtual int NamedField(std::string_view type, std::string_view name, size_t position) = 0;

protected:
    ~IParseCallBack() = default;
};

// 1 when the whole text was accepted, 0 otherwise.
int Parse(std::string_view text, IParseCallBack& callback);

} // namespace UserTypeParser
