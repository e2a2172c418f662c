#pragma once
// A connection on a real port: the port thread with its answer slots and capture ring.
#include <memory>

#include "bus/src/port_connection.h"

namespace kvb {

std::unique_ptr<PortConnection> MakeThreadConnection(const ConnectRequest &request);

} // namespace kvb
