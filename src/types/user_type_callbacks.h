// The driver's parse callbacks for the user-types language. CUserTParseCB builds the
// structures and, after each one, commits everything compiled so far to the container of
// the driver globals; CUserTParseCheckCB applies the same rules and commits nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/io_api.h"
#include "modbus/modbus_globals.h"
#include "types/temp_user_types.h"
#include "types/user_type_parser.h"

namespace DriverDataTypes {

class CUserTParseCB : public UserTypeParser::IParseCallBack, public TIOApi<CModbusGlobals> {
public:
    explicit CUserTParseCB(CModbusGlobals* globals) : TIOApi<CModbusGlobals>(globals) {}
    virtual ~CUserTParseCB() = default;

    int BeginStruct(std::string_view name, size_t position) override;
    int EndStruct() override;
    int OnError(size_t position, std::string_view message) override;
    int IsBuiltInType(std::string_view word) override;
    int IsAttribute(std::string_view word) override;
    int UnnamedField(std::string_view type, size_t position) override;
    int NumberAttribute2(std::string_view name, int64_t number, size_t position) override;
    int NumberAttribute(std::string_view name, int64_t number, size_t position) override;
    int NameAttribute(std::string_view leftSide, std::string_view name, size_t position) override;
    int NamedField(std::string_view type, std::string_view name, size_t position) override;
    // Replaces the container's types with the given ones; 0 or a failure status.
    virtual int32_t Commit(const CMBTempUserTypes& types);

    const std::string& ErrorMessage() const { return errorMessage_; }
    size_t ErrorPosition() const { return errorPosition_; }
    const CMBTempUserTypes& Compiled() const { return compiled_; }

private:
    int Fail(size_t position, const std::string& message);
    // Whether a field of the type may stand in a structure; reports the refusal.
    bool CheckFieldType(std::string_view type, size_t position, uint8_t& code);

    CMBTempUserTypes compiled_;
    UserType current_;
    size_t structPosition_ = 0;
    std::string errorMessage_;
    size_t errorPosition_ = 0;
};

class CUserTParseCheckCB : public CUserTParseCB {
public:
    explicit CUserTParseCheckCB(CModbusGlobals* globals) : CUserTParseCB(globals) {}

    int32_t Commit(const CMBTempUserTypes& types) override;
};

} // namespace DriverDataTypes
