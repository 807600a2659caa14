/*
 * Converts between RecordEntry values and record text lines, one entry per line; ParseRecordLine
 * accepts whatever FormatRecordLine writes.
 */
#include "tools/simulator/record.h"

#include <cctype>
#include <vector>

namespace sim {

const char* RecordKindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::Command: return "command";
    case RecordKind::Write: return "write";
    case RecordKind::VirtualHid: return "vhid";
  }
  // Reached only for a value outside the enumeration, which is then written as 'write'.
  return "write";
}

// {1500, 'pen', Command, {09 41}} gives '1500 pen command 2 09 41'. An entry with no bytes gives a
// line ending in ' 0'.
std::string FormatRecordLine(const RecordEntry& entry) {
  std::string line = std::to_string(entry.ms) + " " + entry.id + " " + RecordKindName(entry.kind) +
                     " " + std::to_string(entry.bytes.size());
  if (!entry.bytes.empty()) line.append(" ").append(FormatHexBytes(entry.bytes));
  return line;
}

bool ParseRecordLine(std::string_view line, RecordEntry& entry) {
  const std::vector<std::string_view> words = SplitWords(line);
  if (words.size() < 4) return false;

  RecordEntry parsed;
  uint64_t length = 0;
  if (!ParseNumber(words[0], parsed.ms) || !ParseNumber(words[3], length)) return false;
  parsed.id = std::string(words[1]);
  if (words[2] == "command") parsed.kind = RecordKind::Command;
  else if (words[2] == "write") parsed.kind = RecordKind::Write;
  else if (words[2] == "vhid") parsed.kind = RecordKind::VirtualHid;
  else return false;

  // The hex words are joined again, so bytes may be split or run together, but the count in word 3
  // must match: '2 0941' parses and '3 09 41' fails.
  std::string hex;
  for (size_t w = 4; w < words.size(); ++w) {
    hex += words[w];
    hex += ' ';
  }
  if (!ParseHexBytes(hex, parsed.bytes) || parsed.bytes.size() != length) return false;
  entry = std::move(parsed);
  return true;
}

}  // namespace sim
