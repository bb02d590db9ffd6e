#pragma once
// Manual edits of the network: group membership, short addresses and names. Each goes to the
// device (in editor mode to the working backup, through the same primitives) and to the
// network tables; the caller refreshes the views.
#include "dali/Dali.h"
#include "model/Network.h"

#include <QList>

namespace dalicfg::model {

// Sends the group command and reads the membership back. False when the command did not go
// out or the read-back failed (reported on the status line, `why` set; the mask is kept).
bool GroupCommand(NetworkModel& net, dali::Dali& dali, int addr, int command,
                  QString* why = nullptr);

// Gives the device at `oldAddr` the short address `newAddr` and moves it in the tables (name,
// groups, saved name and sensor flag with it). Refuses an address that something answers on.
bool ChangeShortAddress(NetworkModel& net, dali::Dali& dali, int oldAddr, int newAddr);

// Takes the short address away from the device at `addr` and removes it from the tables once
// the address is heard silent. False (tables untouched, `why` set) when the command did not go
// out or the device still answers.
bool DeleteShortAddress(NetworkModel& net, dali::Dali& dali, int addr, QString* why = nullptr);

// The name a reset gives a device of this type.
QString ResetDeviceName(int devType);

// Addresses 0..63 that no present device holds, ascending.
QList<int> FreeAddresses(const NetworkModel& net);

}  // namespace dalicfg::model
