/*
 * Serves the control pipe: one byte-mode pipe name with any number of instances, each connected
 * client handled on its own detached thread, all sharing one Controller. A session reads
 * newline-terminated lines, runs each through Execute and writes back the rendered reply.
 * StartControlServer creates the first instance with FILE_FLAG_FIRST_PIPE_INSTANCE, then
 * AcceptLoop waits for a client on each instance and creates the next. A quit command makes its
 * session flush its reply and set quitEvent for the main thread.
 */
#include <cstdio>
#include <thread>

#include "tools/simulator/servers.h"

namespace sim {
namespace {

constexpr DWORD kPipeBufferBytes = 64 * 1024;
// The most bytes a session buffers while no newline has arrived.
constexpr size_t kMaxLineBytes = 64 * 1024;

// With `first` the call fails when the name already exists, so two simulators cannot share a
// control pipe.
HANDLE CreateInstance(const std::wstring& name, bool first) {
  return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                          kPipeBufferBytes, kPipeBufferBytes, 0, nullptr);
}

// WriteFile may write fewer bytes than asked, so it is called until the whole text is out.
bool WriteAll(HANDLE pipe, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!WriteFile(pipe, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr)) {
      return false;
    }
    done += written;
  }
  return true;
}

// The session owns `pipe` and closes it on every way out. `buffer` may hold several lines or part
// of one.
void ServeControl(Controller& controller, HANDLE pipe, HANDLE quitEvent) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    size_t end = buffer.find('\n');
    while (end == std::string::npos) {
      // Checked before each read: more than kMaxLineBytes without a newline gets an error reply
      // and the connection is dropped.
      if (buffer.size() > kMaxLineBytes) {
        WriteAll(pipe, "error line too long\n");
        CloseHandle(pipe);
        return;
      }
      DWORD n = 0;
      // A failed read, such as the client hanging up, ends the session without a reply.
      if (!ReadFile(pipe, chunk, sizeof chunk, &n, nullptr)) {
        CloseHandle(pipe);
        return;
      }
      buffer.append(chunk, n);
      end = buffer.find('\n');
    }
    std::string line = buffer.substr(0, end);
    // Bytes after the newline stay in the buffer, so a client may send several lines at once and
    // get the replies in order.
    buffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();

    const ControlReply reply = controller.Execute(line);
    if (!WriteAll(pipe, reply.Render())) break;
    if (controller.quitRequested()) {
      FlushFileBuffers(pipe);  // let the client read "ok" before the process goes
      SetEvent(quitEvent);
      break;
    }
  }
  CloseHandle(pipe);
}

void AcceptLoop(Controller& controller, std::wstring name, HANDLE quitEvent, HANDLE pipe) {
  for (;;) {
    // ERROR_PIPE_CONNECTED means the client connected before ConnectNamedPipe was called and still
    // counts as connected; the session thread then owns the handle.
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      std::thread(ServeControl, std::ref(controller), pipe, quitEvent).detach();
    } else {
      CloseHandle(pipe);
    }
    // The next instance is created only after the previous one is taken; if that fails, accepting
    // stops while running sessions go on.
    pipe = CreateInstance(name, false);
    if (pipe == INVALID_HANDLE_VALUE) {
      printf("TabletSim: cannot create another control pipe instance (%lu)\n", GetLastError());
      fflush(stdout);
      return;
    }
  }
}

}  // namespace

bool StartControlServer(Controller& controller, const std::wstring& pipeName, HANDLE quitEvent,
                        std::string& error) {
  HANDLE first = CreateInstance(pipeName, true);
  if (first == INVALID_HANDLE_VALUE) {
    error = "cannot create the control pipe (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // The name is copied into the thread, which owns the first instance from here on.
  std::thread(AcceptLoop, std::ref(controller), pipeName, quitEvent, first).detach();
  return true;
}

}  // namespace sim
