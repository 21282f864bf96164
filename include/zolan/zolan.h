/* Everything a host needs to load and drive the Modbus driver. */
#ifndef ZOLAN_ZOLAN_H
#define ZOLAN_ZOLAN_H

#include "../hv.h"
#include "driver.h"
#include "guid.h"
#include "interfaces.h"
#include "records.h"
#include "status.h"

#endif
