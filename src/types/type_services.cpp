/*
 * Supplies the reporter to use when no driver services are given.
 */
#include "types/type_services.h"

namespace DriverDataTypes {
namespace {

class CSilentReporter final : public ITypeErrorReporter {
public:
    void ShowError(const std::string&) override {}

private:
    void ReportV(bool, TypeErrorClass, const char*, va_list) override {}
    void LogV(const char*, va_list) override {}
};

} // namespace

ITypeErrorReporter& ReporterOf(ITypeServices* services)
{
    // One silent reporter serves every call without services; it drops all reports, log lines and
    // error boxes.
    static CSilentReporter silent;
    return services != nullptr ? services->TypeErrors() : silent;
}

} // namespace DriverDataTypes
