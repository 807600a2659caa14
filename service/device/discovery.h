#pragma once
// Finding and opening the tablets already plugged in when the service starts.

#include <functional>
#include <memory>

#include "service/device/usb_connection.h"

class CServiceContext;

// Walks the present HID devices in member-index order and opens every tablet
// interface among them. Each opened connection is handed to onOpened, which
// creates and lists its tablet; connections that fail to open are destroyed.
// An interface of one of our vendors whose path cannot be read ends the walk.
void DiscoverTablets(CServiceContext& context,
                     const std::function<void(std::unique_ptr<CUsbConnection>)>& onOpened);
