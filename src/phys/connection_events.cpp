/*
 * Holds the text of each connection event and finds an entry by its event number. The table is
 * indexed by number minus one, and a compile-time check keeps that order so the lookup stays a
 * direct index. A number outside the table falls back to the first entry.
 */
#include "phys/connection_events.h"

#include <iterator>

#include "phys/channel_owner.h"

namespace {

using E = ConnectionEvent;
constexpr int32_t kInfo = zevent::kInformation;
constexpr int32_t kError = zevent::kError;

// The %u formats take the arguments the caller hands to Post, and the host text and the log line
// read the same list; kTerminated, for example, reads bytes sent and then bytes received in both
// strings.
constexpr ConnectionEventText kEvents[] = {
    {E::kInitializing, kInfo, "Initializing physical layer...", "INITIALIZING..."},
    {E::kInitializationFailed, kError, "Physical layer initialization failed!", "INITIALIZATION FAILED!"},
    {E::kInitialized, kInfo, "Physical layer initialized!", "INITIALIZED!"},
    {E::kConnecting, kInfo, "Connecting physical layer...", "CONNECTING..."},
    {E::kConnectFailed, kError, "Failed to connect physical layer!", "CONNECTION FAILED!"},
    {E::kConnected, kInfo, "Physical layer connected!", "CONNECTED!"},
    {E::kConnectionLost, kError, "Physical layer connection lost!", "CONNECTION LOST!"},
    {E::kReconnecting, kInfo, "Reconnecting physical layer...", "RECONNECTING..."},
    {E::kReconnectFailed, kError, "Failed to reconnect physical layer!", "RECONNECTION FAILED!"},
    {E::kReconnected, kInfo, "Physical layer reconnected!", "RECONNECTED!"},
    {E::kConnectedAutomatically, kInfo, "Physical layer connected automatically!", "CONNECTED AUTOMATICALLY!"},
    {E::kRetrying, kInfo, "Reconnecting physical layer (retry #%u)...", "RECONNECTING..."},
    {E::kRetryFailed, kError, "Failed to reconnect physical layer (retry #%u)!", "RECONNECTION FAILED!"},
    {E::kRetrySucceeded, kInfo, "Physical layer reconnected (on retry #%u)!", "RECONNECTED!"},
    {E::kTerminating, kInfo, "Terminating physical layer...", "TERMINATING..."},
    {E::kTerminated, kInfo, "Physical layer terminated! (%u bytes sent, %u bytes received)",
     "TERMINATED! (%u bytes sent, %u bytes received)"},
    {E::kDisconnecting, kInfo, "Disconnecting physical layer...", nullptr},
    {E::kAborted, kError, "Physical layer aborted (exhausted all retries)!", "ABORTED!"},
    {E::kInactive, kInfo, "Physical layer non-responsive for %u seconds, disconnecting...", nullptr},
};

// The table is in the order of the numbers, from 1 without gaps.
constexpr bool InNumberOrder()
{
    // Row i must hold event i + 1, so kEvents[0] is kInitializing (1) and kEvents[18] is kInactive
    // (19); any gap or swap fails the assertion below when compiling.
    for (size_t i = 0; i < std::size(kEvents); ++i)
        if (static_cast<size_t>(kEvents[i].event) != i + 1)
            return false;
    return true;
}
static_assert(InNumberOrder(), "the connection events are listed by number, from 1");

} // namespace

const ConnectionEventText& ConnectionEventEntry(ConnectionEvent event)
{
    const size_t index = static_cast<size_t>(event) - 1;
    // Event 0 wraps the unsigned subtraction to the largest size_t, so it fails the range check
    // like any number above 19 and gets the kInitializing entry.
    return index < std::size(kEvents) ? kEvents[index] : kEvents[0];
}
