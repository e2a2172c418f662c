/*
 * Maps each BusType to a LineConfig built on four shared line settings; detection phases 1 to 3
 * step from 19200 N through 19200 E to 9600 E.
 */
#include "bus/src/line_config.h"

namespace kvb {
namespace {

using sk::serial::LineSettings;
using sk::serial::Parity;

const LineSettings k19200N{19200, Parity::None, false};
const LineSettings k19200E{19200, Parity::Even, false};
const LineSettings k9600E{9600, Parity::Even, false};
// Only this setting has its third field true.
const LineSettings k115200E{115200, Parity::Even, true};

} // namespace

LineConfig LineConfigOf(BusType busType) {
  switch (busType) {
  case BusType::Phase1:
    return {k19200N, 5, "Start_Buserkennung 1 19200 N 8 1", true, false};
  case BusType::Phase2:
    return {k19200E, 3, "Start_Buserkennung 2 19200 E 8 1", true, false};
  case BusType::Phase3:
    return {k9600E, 2, "Start_Buserkennung 3  9600 E 8 1", true, false};
  case BusType::Slave:
  // Off shares the slave settings, so it tells status 5 and opens a window like a slave bus.
  case BusType::Off:
    return {k19200N, 5, "Set Standart 19200 N 8 1", true, false};
  case BusType::Master:
    // Plain master keeps 19200 N but tells status 6, with no trace text and no window.
    return {k19200N, 6, nullptr, false, true};
  case BusType::DesA9600:
  case BusType::DesB9600:
    return {k9600E, 2, "SET DES BUS9600 E 8 1", true, false};
  case BusType::DesA19200:
  case BusType::DesB19200:
    return {k19200E, 3, "SET DES BUS19200 E 8 1", true, false};
  case BusType::Master115200E:
    return {k115200E, 6, "SET MASTER WITH Parity", false, true};
  case BusType::Master9600E:
    return {k9600E, 2, "SET MASTER 9600 WITH Parity", false, true};
  case BusType::Master19200E:
    return {k19200E, 3, "SET MASTER 19200 WITH Parity", false, true};
  // Any other value gets 19200 N with status 0 (none), no trace text, no window and no master
  // role.
  default:
    return {k19200N, 0, nullptr, false, false};
  }
}

} // namespace kvb
