#pragma once
// Where a connection's read thread hands each report it read. The read
// thread sits below the tablet and knows nothing more of it than this.

#include <cstdint>

namespace svc {

class IReportSink {
 public:
  // Takes a copy of the report's first bytes. -1 when bytes are missing or
  // the receiver is stopping.
  virtual int PushReport(const uint8_t* bytes, uint8_t length) = 0;

 protected:
  ~IReportSink() = default;
};

}  // namespace svc
