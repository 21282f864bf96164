// The catalog of the data types: the operations table and the compiled user-defined types of
// one driver, each guarded by its own lock.
#pragma once

#include "types/operations_table.h"
#include "types/user_types.h"

namespace DriverDataTypes {

class CTypeCatalog {
public:
    COperationsTable& Operations() { return operations_; }
    const COperationsTable& Operations() const { return operations_; }
    CUserTypes& UserTypes() { return userTypes_; }
    const CUserTypes& UserTypes() const { return userTypes_; }

private:
    COperationsTable operations_;
    CUserTypes userTypes_;
};

} // namespace DriverDataTypes
