// Carries out one request on a slave's data: every served function, with the protocol's
// checks, gives its answer PDU or an exception PDU (function code with bit 7, exception code).
#pragma once

#include "bytes.h"
#include "data_model.h"

namespace mbsim {

Bytes Execute(SlaveData& slave, ByteView pdu);

Bytes ExceptionPdu(uint8_t function, uint8_t code);

} // namespace mbsim
