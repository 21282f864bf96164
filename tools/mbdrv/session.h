// A running driver for the length of one mbdrv command: loaded, given the settings of the
// settings file, started; stopped at the end. Tags are given as N1.N2.N3.N4 or by the name
// of one of the library's own tags.
#pragma once

#include <deque>
#include <string>

#include "cli.h"
#include "driver_library.h"
#include "hv.h"

namespace mbdrv {

struct TagAddress {
    std::string text;  // as given
    std::wstring name; // a library tag's name, or empty for a numeric address
    uint16_t n[4] = {0, 0, 0, 0};
};

// Parses "N1.N2.N3.N4" (N1 may be -1) or takes the text as a tag name.
bool ParseTagAddress(const std::string& text, TagAddress& out, std::string& error);

class Session {
public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Loads the driver and the settings, then starts communication. With keepErrors the
    // driver keeps its error history, so that a failure can be told in its own words.
    bool Open(const Options& options, std::string& error, bool keepErrors = true);

    // A request record for the tag: a name is validated by the driver, which fills in the
    // address. count > 1 makes a block service. dataType, when given, receives the element
    // type the driver gives for a tag named by its name (HV_NULL for a numeric address).
    bool MakeRequest(const TagAddress& tag, bool write, uint16_t count, IORequest& out, std::string& error,
                     uint8_t* dataType = nullptr);

    // Runs a request; the driver's status. statusText, when given, receives what the driver
    // wrote into the request's status value (the error text of a library tag), or "".
    int32_t IO(IORequest& request, HVALUE value, std::string* statusText = nullptr);

    // The words for a failed request: the text of its status value when there is one, else,
    // for a device tag, the newest message of the driver's error history.
    std::string FailureDetail(const IORequest& request, const std::string& statusText);

    // Waits until the driver's first connection attempt is over (any request of a device tag
    // does; the exception status of slave 1 puts nothing on the wire).
    void WaitForFirstConnection();

    // The newest message of the driver's error history (empty when there is none).
    std::string LastDriverError();
    std::string LogFile() const { return logFile_; }

    IIODriverInstance* Object() const { return driver_; }
    DriverLibrary& Library() { return library_; }
    HVALUE Settings() const { return settings_; }

private:
    DriverLibrary library_;
    IIODriverInstance* driver_ = nullptr;
    HVALUE settings_ = 0;
    bool started_ = false;
    std::string logFile_;
    std::deque<std::wstring> names_; // the item texts that requests point to (never moved)
};

} // namespace mbdrv
