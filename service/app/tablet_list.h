#pragma once
// The service's list of connected tablets: hot-plug arrival, the start-up
// listing of tablets found by discovery, removal, and the lock that every
// reader and writer of the list takes.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "service/core/service_context.h"
#include "service/core/session.h"

class CTablet;
class CUsbConnection;

namespace svc {

size_t TabletCount(CServiceContext& context);

// Tablet arrival from a device notification (path in any case): opens the
// interface, creates and starts the tablet, lists it and announces it to the
// settings window with its device handle. False when the interface could not
// be opened (nothing is listed then).
bool TabletArrival(CServiceContext& context, const wchar_t* devicePath);

// The start-up form of arrival, for a connection that discovery has opened:
// creates and starts the tablet and lists it, without the announcement.
void AddOpenedTablet(CServiceContext& context, std::unique_ptr<CUsbConnection> connection);

// Tablet removal from a device notification: saves the tablet's settings,
// stops its read thread and then its tablet thread (which first handles
// every report already read), announces the removal, unlists and destroys it
// and cancels a pending launch of the settings application.
// False, with nothing changed, when no listed tablet has that path.
// Removals run on one thread (the event-monitor thread): between finding the
// tablet and unlinking it no other thread frees it.
bool TabletRemoval(CServiceContext& context, const wchar_t* devicePath);

std::wstring UpperCasePath(const wchar_t* path);

}  // namespace svc
