/*
 * Turns one line of the command language, or an already parsed Command, into calls on the Bench
 * and renders the outcome as a ControlReply. Execute(line) parses and hands the Command to
 * Execute(Command), which dispatches on the verb. Verbs that produce reports build their bytes
 * here and pass them through Queue, which enqueues with the third argument true, while raw
 * enqueues with false. Pen and stroke look up the plugged tablet's model first, because the report
 * layout comes from it. RunScenario feeds a text's lines one at a time through the same Execute,
 * stopping at the first error or at quit.
 */
#include "tools/simulator/control.h"

#include <memory>

namespace sim {
namespace {

// A success reply; with empty text Render gives a bare "ok".
ControlReply Ok(std::string text = {}) { return {true, std::move(text), false, {}}; }
ControlReply Error(std::string text) { return {false, std::move(text), false, {}}; }
// A list reply. Render prefixes the line count, so a line holding a "\n" of its own would make the
// count disagree with what the client reads.
ControlReply Block(std::vector<std::string> lines) { return {true, {}, true, std::move(lines)}; }

// The pen report layout comes from the model: whether it uses wide coordinates and whether it
// carries tilt.
PenLayout LayoutOf(const TabletModel& model) { return {model.wideCoordinates, model.tilt}; }

// Strips only spaces and tabs at both ends; used to quote the failing command in scenario errors.
std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

}  // namespace

// An error wins over isBlock. Example: a block of "A" and "B" renders "ok 2 lines\nA\nB\n", and
// Ok("t1") renders "ok t1\n".
std::string ControlReply::Render() const {
  if (!ok) return "error " + text + "\n";
  if (isBlock) {
    std::string out = "ok " + std::to_string(lines.size()) + " lines\n";
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }
  return text.empty() ? "ok\n" : "ok " + text + "\n";
}

std::wstring ControlPipeName(const std::wstring& pipeName) { return pipeName + L"_control"; }

Controller::Controller(Bench& bench, std::wstring modelsDir, IClock& clock)
    : bench_(bench), modelsDir_(std::move(modelsDir)), clock_(clock) {}

// A parse error becomes an error reply without touching the bench.
ControlReply Controller::Execute(std::string_view line) {
  Command command;
  std::string error;
  if (!ParseCommand(line, command, error)) return Error(error);
  return Execute(command);
}

// `confirmed` starts true and is cleared only by the bench; a cleared flag adds "unconfirmed" to
// an otherwise successful reply. The trailing error covers a verb value outside the listed cases.
ControlReply Controller::Execute(const Command& c) {
  std::string error;
  bool confirmed = true;
  switch (c.verb) {
    case Verb::Plug: {
      // A fresh model is loaded for each plug, and the bench receives shared ownership of it.
      auto model = std::make_shared<TabletModel>();
      if (!LoadModel(modelsDir_, c.model, *model, error)) return Error(error);
      std::string id;
      // `id` receives the id the tablet ended up with, since c.id may be empty. Example: a plug
      // the bench could not confirm replies "ok <id> unconfirmed".
      if (!bench_.Plug(model, c.id, c.path, id, confirmed, error)) return Error(error);
      return Ok(confirmed ? id : id + " unconfirmed");
    }
    case Verb::Unplug:
      if (!bench_.Unplug(c.id, confirmed, error)) return Error(error);
      return Ok(confirmed ? "" : "unconfirmed");
    case Verb::Pen:
    case Verb::Pen7:
      return PenSample(c);
    case Verb::Stroke:
      return Stroke(c);
    case Verb::Key:
      // Key and softkey differ only in the group passed to KeyReport9.
      return Queue(c.id, {KeyReport9(kGroupExpressKeys, c.state, c.code)});
    case Verb::Softkey:
      return Queue(c.id, {KeyReport9(kGroupOnScreenKeys, c.state, c.code)});
    case Verb::Key7:
      // A release (state 0) sends code 0; a press sends the low 8 bits of code. Example: code
      // 0x104 pressed sends 0x04.
      return Queue(c.id, {KeyReport7(c.state != 0 ? static_cast<uint8_t>(c.code) : 0)});
    case Verb::Dial:
      return Queue(c.id, {DialReport9(c.state, static_cast<uint8_t>(c.code))});
    case Verb::Dial7:
      return Queue(c.id, {DialReport7(static_cast<uint8_t>(c.code))});
    case Verb::Touch:
      return Queue(c.id, {TouchReport9(c.state, static_cast<uint8_t>(c.code))});
    case Verb::Mode:
      return Queue(c.id, {ModeReport9(static_cast<uint8_t>(c.code))});
    case Verb::Raw:
      // Unlike Queue, raw bytes go to Enqueue with false as the third argument.
      if (!bench_.Enqueue(c.id, {c.bytes}, false, error)) return Error(error);
      return Ok();
    case Verb::Rate:
      bench_.SetRate(c.value);
      return Ok();
    case Verb::Wait:
      // Blocks the calling thread (a pipe session or the scenario thread) for `value` ms through
      // the injected clock.
      clock_.SleepMs(c.value);
      return Ok();
    case Verb::WaitRead:
      if (!bench_.WaitForReader(c.id, c.value, error)) return Error(error);
      return Ok();
    case Verb::WaitListener:
      if (!bench_.WaitForListener(c.value, error)) return Error(error);
      return Ok();
    case Verb::VirtualHid:
      if (!bench_.SetVirtualHid(c.on, confirmed)) return Error("could not create the virtual HID device");
      return Ok(confirmed ? "" : "unconfirmed");
    case Verb::Elevated:
      bench_.SetElevated(c.on);
      return Ok();
    case Verb::Record: {
      std::vector<std::string> lines;
      for (const RecordEntry& entry : bench_.Record()) lines.push_back(FormatRecordLine(entry));
      return Block(std::move(lines));
    }
    case Verb::RecordClear:
      bench_.ClearRecord();
      return Ok();
    case Verb::Deliveries:
      // Without on or off, deliveries lists; otherwise it switches the noting of deliveries.
      if (c.list) return Block(bench_.Deliveries());
      bench_.NoteDeliveries(c.on);
      return Ok();
    case Verb::List:
      return Block(bench_.List());
    case Verb::Quit:
      // Only sets the flag; whoever called Execute acts on it.
      quit_ = true;
      return Ok();
  }
  return Error("command not handled");
}

// All reports of one command go to the bench in a single Enqueue call.
ControlReply Controller::Queue(const std::string& id, std::vector<Bytes> reports) {
  std::string error;
  if (!bench_.Enqueue(id, std::move(reports), true, error)) return Error(error);
  return Ok();
}

ControlReply Controller::PenSample(const Command& c) {
  // A null model means no tablet with this id is plugged; checked before any report is built,
  // since the layout needs the model.
  auto model = bench_.ModelOf(c.id);
  if (!model) return Error("no tablet '" + c.id + "' is plugged");
  if (c.verb == Verb::Pen7) {
    // x and y are cast to 16 bits, so only their low 16 bits reach the report, and tilt is not
    // used.
    return Queue(c.id, {PenReport7(c.status, static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y),
                                   c.pressure)});
  }
  Bytes report;
  std::string error;
  // PenReport9 can refuse the sample; its reason comes back prefixed with "pen: ".
  if (!PenReport9(LayoutOf(*model), c.status, c.x, c.y, c.pressure, c.tilt, report, error)) {
    return Error("pen: " + error);
  }
  return Queue(c.id, {std::move(report)});
}

ControlReply Controller::Stroke(const Command& c) {
  auto model = bench_.ModelOf(c.id);
  if (!model) return Error("no tablet '" + c.id + "' is plugged");
  std::vector<Bytes> reports;
  std::string error;
  // The whole stroke, including the pen coming into range and leaving through the model's
  // penInRange and penLeaving, is expanded into reports and queued together.
  if (!StrokeReports(LayoutOf(*model), model->penInRange, model->penLeaving, c.stroke, reports,
                     error)) {
    return Error("stroke: " + error);
  }
  return Queue(c.id, std::move(reports));
}

// `number` counts every physical line, skipped blank and comment lines included, so it matches the
// line in the file.
bool RunScenario(Controller& controller, std::string_view text, std::string& error) {
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without "\n" is still run; text then becomes empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    // Drops the "\r" of CRLF files before the line is checked and parsed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsBlankOrComment(line)) continue;
    ControlReply reply = controller.Execute(line);
    if (!reply.ok) {
      error = "line " + std::to_string(number) + " (" + std::string(Trimmed(line)) + "): " + reply.text;
      return false;
    }
    // After a successful quit the remaining lines are not run and the scenario counts as passed.
    if (controller.quitRequested()) return true;
  }
  return true;
}

}  // namespace sim
