// The names under which socket and resolver errors appear in log lines and error texts.
#pragma once

namespace platform {

// "ECONNREFUSED" for an errno value, "EAI_NONAME" for a (negative) resolver code, and
// "(unknown)" for anything else.
const char* SocketErrorName(int error);

} // namespace platform
