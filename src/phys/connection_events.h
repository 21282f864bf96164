// The events of the connection thread: each one's number, type, the text reported to the
// host and the line written to the log. Texts with arguments are printf formats; the log
// line takes the same arguments as the event text (a format may use fewer of them).
#pragma once

#include <cstdint>

enum class ConnectionEvent : uint32_t {
    kInitializing = 1,
    kInitializationFailed = 2,
    kInitialized = 3,
    kConnecting = 4,
    kConnectFailed = 5,
    kConnected = 6,
    kConnectionLost = 7,
    kReconnecting = 8,
    kReconnectFailed = 9,
    kReconnected = 10,
    kConnectedAutomatically = 11,
    kRetrying = 12,          // (retry number)
    kRetryFailed = 13,       // (retry number)
    kRetrySucceeded = 14,    // (retry number)
    kTerminating = 15,
    kTerminated = 16,        // (bytes sent, bytes received)
    kDisconnecting = 17,
    kAborted = 18,
    kInactive = 19,          // (inactivity period in seconds)
};

struct ConnectionEventText {
    ConnectionEvent event;
    int32_t type;      // zevent::kInformation or zevent::kError
    const char* text;  // reported to the host
    const char* log;   // written to the log, or null where the line that goes with the
                       // event says something only its caller knows
};

// The entry of the event; every ConnectionEvent has one.
const ConnectionEventText& ConnectionEventEntry(ConnectionEvent event);
