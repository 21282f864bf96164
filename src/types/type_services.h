// What the data types use of the driver around them: its catalog of operations and
// user-defined types, and the reporter of their failures. The driver's globals provide both;
// an object of the types keeps them while it lives, so the globals must outlive it. Without
// services (null) there is no catalog and nothing is reported.
#pragma once

#include "types/type_catalog.h"
#include "types/type_error_reporter.h"

namespace DriverDataTypes {

class ITypeServices {
public:
    virtual CTypeCatalog& TypeCatalog() = 0;
    virtual ITypeErrorReporter& TypeErrors() = 0;

protected:
    ~ITypeServices() = default;
};

// The catalog of the services, or null without them.
inline CTypeCatalog* CatalogOf(ITypeServices* services)
{
    return services != nullptr ? &services->TypeCatalog() : nullptr;
}

// The reporter of the services; without them, one that drops every report.
ITypeErrorReporter& ReporterOf(ITypeServices* services);

} // namespace DriverDataTypes
