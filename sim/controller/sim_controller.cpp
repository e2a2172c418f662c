/*
 * Simulates the controller's side of the request–answer exchange. Answer takes one request frame,
 * records it and returns a reply, a status, an acknowledge or no answer. The parameter table, read
 * position, parametrisation mode, password level, door state and injected faults sit behind one
 * mutex. Every public method after construction takes that mutex, while the helpers that
 * AnswerLocked calls run under the lock already held. Injected faults are checked in AnswerLocked
 * and Answer before and after the normal command handling. Setters and getters let a test shape
 * the state and inspect it afterwards.
 */
#include "sim/controller/sim_controller.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace sim {

namespace {

constexpr uint8_t kBusy = 0xFD;
constexpr uint8_t kNotInPara = 0xFE;
constexpr uint8_t kNotSupported = 0xFF;
constexpr uint8_t kRefused = 0xFC;
constexpr uint16_t kListEnd = 0xFFFF;
constexpr size_t kValueMax = 11;
constexpr size_t kMaxFrameData = 248;

// Numbers 0x0C00 to 0x0CFF, with the top nibble 0 and the next nibble C: 0x0C12 matches, 0x1C12
// does not.
bool IsTimeSwitch(uint16_t number) {
  return (number & 0xF000) == 0 && (number & 0x0F00) == 0x0C00;
}

SimFrame Status(uint8_t status) {
  return SimFrame{1, status, 1, {}};
}
SimFrame Ack() {
  return SimFrame{3, 0, 1, {}};
}
SimFrame Reply(uint8_t command, std::vector<uint8_t> data) {
  return SimFrame{2, command, 1, std::move(data)};
}

// Pads with spaces or cuts to exactly size bytes: "Door command 01" (15 characters) in 32 gets 17
// spaces.
std::vector<uint8_t> TextBytes(const std::string &text, size_t size) {
  std::vector<uint8_t> bytes(size, ' ');
  std::copy_n(text.begin(), std::min(size, text.size()), bytes.begin());
  return bytes;
}

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

bool NeedsParametrisation(uint8_t command) {
  return command >= 0x10 && command <= 0x17;
}

} // namespace

// Numbers 0x000–0x1FF skip each with n % 7 == 3 (0x003, 0x00A). Their value is (n*37)%1000, so
// 0x002 holds "74". Entries are read-only where n % 50 == 49 (0x031) and hidden where n % 97 == 96
// (0x060). Added to these are 0x900–0x93F with 0x901 read-only, 0x983, 0x4001–0x4020 holding (n &
// 0xFF)*100, and 0xA001–0xA010 holding "ABC" plus the low byte.
std::vector<SimParameter> BuiltInParameters() {
  std::vector<SimParameter> table;
  // Group P: drive, timing, inputs, outputs, profiles; some read-only or hidden like a real set.
  for (uint16_t n = 0x000; n <= 0x1FF; ++n) {
    if (n % 7 == 3) {
      continue; // gaps: not every number exists
    }
    SimParameter p;
    p.number = n;
    p.value = std::to_string((n * 37) % 1000);
    p.writeable = n % 50 != 49;
    p.visible = n % 97 != 96;
    table.push_back(p);
  }
  for (uint16_t n = 0x900; n <= 0x93F; ++n) {
    table.push_back(SimParameter{n, std::to_string(n & 0xFF), n != 0x901, true});
  }
  auto serial =
      std::find_if(table.begin(), table.end(), [](const SimParameter &p) { return p.number == 0x927; });
  serial->value = "20240815";
  table.push_back(SimParameter{0x983, "1", true, true});
  // Groups T and A.
  for (uint16_t n = 0x4001; n <= 0x4020; ++n) {
    table.push_back(SimParameter{n, std::to_string((n & 0xFF) * 100), true, true});
  }
  for (uint16_t n = 0xA001; n <= 0xA010; ++n) {
    table.push_back(SimParameter{n, "ABC" + std::to_string(n & 0xFF), true, true});
  }
  std::sort(table.begin(), table.end(),
            [](const SimParameter &a, const SimParameter &b) { return a.number < b.number; });
  return table;
}

SimController::SimController() : SimController(BuiltInParameters()) {}

// Time-switch numbers are dropped and the rest ordered by number, which PositionOf's binary search
// needs. stable_sort keeps file order among equal numbers. mDefaults copies the table as it stands
// here, and command 0x17 restores it.
SimController::SimController(std::vector<SimParameter> table) {
  table.erase(std::remove_if(table.begin(), table.end(),
                             [](const SimParameter &p) { return IsTimeSwitch(p.number); }),
              table.end());
  std::stable_sort(table.begin(), table.end(),
                   [](const SimParameter &a, const SimParameter &b) { return a.number < b.number; });
  mDefaults = table;
  mTable = std::move(table);
  mPasswords = {{"2222", 2}, {"3333", 3}, {"4444", 4}};
  for (int page = 0; page < 8; ++page) {
    mErrorPages[static_cast<size_t>(page)] = "E" + TwoDigits(page + 1) + " no entry";
  }
  for (size_t i = 0; i < mErrorMemory.size(); ++i) {
    mErrorMemory[i] = static_cast<uint8_t>(i);
  }
}

// Records every request, answered or not, and clips any answer to 248 data bytes. A ShortReply
// fault then cuts a long reply to its length, e.g. 40 data bytes with length 2 leave 2; it never
// lengthens one.
std::optional<SimFrame> SimController::Answer(const SimFrame &request) {
  std::lock_guard lock(mMutex);
  mRequests.push_back(request);
  auto answer = AnswerLocked(request);
  if (answer && answer->data.size() > kMaxFrameData) {
    answer->data.resize(kMaxFrameData);
  }
  int length = 0;
  if (answer && answer->kind == 2 && TakeFault(Fault::ShortReply, request.cmd, &length)) {
    answer->data.resize(std::min(answer->data.size(), static_cast<size_t>(length)));
  }
  return answer;
}

// Looks only at the first fault, in injection order, that matches kind and command (no command:
// any). While its after count is above 0 it uses up one occasion and misses. After that it hits,
// hands out its length if asked, and is removed once remaining reaches 0, so times 3 hits three
// matching requests.
bool SimController::TakeFault(Fault::Kind kind, uint8_t command, int *length) {
  for (auto it = mFaults.begin(); it != mFaults.end(); ++it) {
    if (it->kind == kind && (!it->command || *it->command == command)) {
      if (it->after > 0) {
        --it->after;
        return false;
      }
      if (length != nullptr) {
        *length = it->length;
      }
      if (--it->remaining <= 0) {
        mFaults.erase(it);
      }
      return true;
    }
  }
  return false;
}

std::optional<SimFrame> SimController::AnswerLocked(const SimFrame &request) {
  const uint8_t command = request.cmd;
  const auto &data = request.data;
  // A lost answer wins over busy, and both win over unsupported commands and the parametrisation
  // gate, so an injected busy applies even to a command marked unsupported.
  if (TakeFault(Fault::NoAnswer, command)) {
    return std::nullopt;
  }
  if (TakeFault(Fault::Busy, command)) {
    return Status(kBusy);
  }
  if (mNotSupported.count(command) != 0) {
    return Status(kNotSupported);
  }
  // Commands 0x10–0x17 get 0xFE until 0x03 switches parametrisation on; 0x04 switches it off.
  if (NeedsParametrisation(command) && !mParametrisation) {
    return Status(kNotInPara);
  }
  switch (command) {
  case 0x01:
    return Reply(0x01, {0x00});
  case 0x02:
    return Reply(0x02, std::vector<uint8_t>(mVersion.begin(), mVersion.end()));
  case 0x03:
    mParametrisation = true;
    return Ack();
  case 0x04:
    mParametrisation = false;
    return Ack();
  // A write gets only an acknowledge; its outcome is kept for 0x11 to read back.
  case 0x10:
    return WriteParameter(data);
  case 0x11:
    return Reply(0x11, {mWriteResult});
  case 0x12: {
    if (data.size() < 2) {
      return Status(kNotSupported);
    }
    // The little-endian number sets the position where it would stand, so an absent number starts
    // the reads at the next higher one.
    mReadPosition = PositionOf(static_cast<uint16_t>(data[0] | data[1] << 8));
    return Ack();
  }
  case 0x13:
    mReadPosition = 0;
    return Ack();
  case 0x14: {
    SimFrame reply = ReadNext();
    // Adds one to the low number byte only: 0x0005 becomes 0x0006, 0x01FF wraps to 0x0100.
    if (TakeFault(Fault::WrongNumber, command) && reply.data.size() >= 2) {
      reply.data[0] = static_cast<uint8_t>(reply.data[0] + 1);
    }
    return reply;
  }
  case 0x15: {
    // An unknown password leaves the level as it is and still gets an acknowledge.
    const std::string password(data.begin(), data.end());
    if (const auto it = mPasswords.find(password); it != mPasswords.end()) {
      mLevel = it->second;
    }
    return Ack();
  }
  case 0x16:
    return Reply(0x16, {static_cast<uint8_t>(mLevel)});
  case 0x17:
    // Needs level 3 or more, else 0xFC; the table returns to its built state, dropping every
    // write.
    if (mLevel < 3) {
      return Status(kRefused);
    }
    mTable = mDefaults;
    mFactoryDefault = true;
    return Ack();
  case 0x20:
    return Reply(0x20, {static_cast<uint8_t>(mDoorCycles), static_cast<uint8_t>(mDoorCycles >> 8),
                        static_cast<uint8_t>(mDoorCycles >> 16), static_cast<uint8_t>(mDoorCycles >> 24)});
  case 0x21:
    // Up to three (value, mask) pairs, one per input byte, where the mask bits take the value's
    // bits: inputs 0x0A with value 0x05 and mask 0x03 become 0x09. An odd last byte is ignored.
    for (size_t pair = 0; pair < 3 && 2 * pair + 1 < data.size(); ++pair) {
      const uint8_t value = data[2 * pair];
      const uint8_t mask = data[2 * pair + 1];
      mInputs[pair] = static_cast<uint8_t>((mInputs[pair] & ~mask) | (value & mask));
    }
    return Ack();
  case 0x22:
    return Reply(0x22, std::vector<uint8_t>(mInputs.begin(), mInputs.end()));
  case 0x23:
    return Reply(0x23, std::vector<uint8_t>(mOutputs.begin(), mOutputs.end()));
  case 0x24:
    // As much of the error memory as one long frame carries.
    return Reply(0x24, std::vector<uint8_t>(mErrorMemory.begin(), mErrorMemory.begin() + kMaxFrameData));
  case 0x25: {
    // The first data byte picks the page; a missing or out-of-range byte gives 0xFF.
    if (data.empty() || data[0] >= mErrorPages.size()) {
      return Status(kNotSupported);
    }
    const std::string &page = mErrorPages[data[0]];
    return Reply(0x25, std::vector<uint8_t>(page.begin(), page.end()));
  }
  case 0x70:
    return Reply(0x70, LcdBytes());
  case 0x71:
    return Reply(0x71, std::vector<uint8_t>(mSsd.begin(), mSsd.end()));
  case 0x72:
    if (data.empty()) {
      return Status(kNotSupported);
    }
    // A cycle counts when the high nibble is nonzero and differs from the previous command's.
    // After 0x10 a 0x20 counts and a 0x11 does not; 0x00 never counts.
    if ((data[0] >> 4) != 0 && (data[0] >> 4) != (mDoorCommand >> 4)) {
      ++mDoorCycles;
    }
    mDoorCommand = data[0];
    mLcd = "Door command " + TwoDigits(data[0] >> 4);
    return Ack();
  case 0x73:
    return Reply(0x73, FullState());
  case 0xF5:
    std::copy_n(data.begin(), std::min<size_t>(4, data.size()), mProdStart.begin());
    return Ack();
  case 0xF6:
    return Reply(0xF6, std::vector<uint8_t>(mProdResult.begin(), mProdResult.end()));
  default:
    return Status(kNotSupported);
  }
}

// lower_bound over the sorted table gives the index of the first entry with that number or the
// next higher, or mTable.size() if there is none.
size_t SimController::PositionOf(uint16_t number) const {
  const auto it = std::lower_bound(mTable.begin(), mTable.end(), number,
                                   [](const SimParameter &p, uint16_t n) { return p.number < n; });
  return static_cast<size_t>(it - mTable.begin());
}

std::optional<std::string> SimController::CurrentValue(uint16_t number) const {
  const size_t position = PositionOf(number);
  if (position < mTable.size() && mTable[position].number == number) {
    return mTable[position].value;
  }
  return std::nullopt;
}

// Sends the entry at the read position, number low byte first plus its value, then moves on. Past
// the end it sends 0xFFFF without a value and stays there, so every further read repeats the end
// mark.
SimFrame SimController::ReadNext() {
  uint16_t number = kListEnd;
  if (mReadPosition < mTable.size()) {
    number = mTable[mReadPosition].number;
  }
  std::vector<uint8_t> data = {static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8)};
  if (number != kListEnd) {
    const std::string value = CurrentValue(number).value_or("");
    data.insert(data.end(), value.begin(), value.end());
  }
  if (mReadPosition < mTable.size()) {
    ++mReadPosition;
  }
  return Reply(0x14, std::move(data));
}

// Returns 1 for an unknown number, 3 for hidden, 2 for read-only and 0 once stored. Hidden is
// tested first, so a hidden read-only entry gives 3.
uint8_t SimController::Store(uint16_t number, const std::string &value) {
  const size_t position = PositionOf(number);
  if (position >= mTable.size() || mTable[position].number != number) {
    return 1;
  }
  SimParameter &parameter = mTable[position];
  if (!parameter.visible) {
    return 3;
  }
  if (!parameter.writeable) {
    return 2;
  }
  parameter.value = value;
  return 0;
}

// Under two data bytes, or a value over 11 characters, gives 5. A forced result wins over every
// check and stores nothing.
SimFrame SimController::WriteParameter(const std::vector<uint8_t> &data) {
  if (data.size() < 2) {
    mWriteResult = 5;
    return Ack();
  }
  const auto number = static_cast<uint16_t>(data[0] | data[1] << 8);
  const std::string value(data.begin() + 2, data.end());
  if (const auto forced = mForcedResults.find(number); forced != mForcedResults.end()) {
    mWriteResult = forced->second;
  } else if (value.size() > kValueMax) {
    mWriteResult = 5;
  } else {
    mWriteResult = Store(number, value);
  }
  return Ack();
}

std::vector<uint8_t> SimController::LcdBytes() const {
  std::vector<uint8_t> bytes{mLcdCursor};
  const auto text = TextBytes(mLcd, 32);
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// Inputs, the first two output bytes, the SSD bytes, the 33 LCD bytes (cursor and 32 characters)
// and the first 16 error bytes, in that order.
std::vector<uint8_t> SimController::FullState() const {
  std::vector<uint8_t> state;
  state.insert(state.end(), mInputs.begin(), mInputs.end());
  state.insert(state.end(), mOutputs.begin(), mOutputs.begin() + 2);
  state.insert(state.end(), mSsd.begin(), mSsd.end());
  const auto lcd = LcdBytes();
  state.insert(state.end(), lcd.begin(), lcd.end());
  state.insert(state.end(), mErrorMemory.begin(), mErrorMemory.begin() + 16);
  return state; // 60 bytes
}

// Faults are appended, and TakeFault looks only at the first match, so a later fault of the same
// kind and command waits until earlier ones are used up.
void SimController::InjectBusy(int times, std::optional<uint8_t> command, int after) {
  std::lock_guard lock(mMutex);
  mFaults.push_back(Fault{Fault::Busy, times, command, 0, after});
}
void SimController::InjectNoAnswer(int times, std::optional<uint8_t> command, int after) {
  std::lock_guard lock(mMutex);
  mFaults.push_back(Fault{Fault::NoAnswer, times, command, 0, after});
}
void SimController::InjectWrongNumber(int times) {
  std::lock_guard lock(mMutex);
  mFaults.push_back(Fault{Fault::WrongNumber, times, uint8_t{0x14}});
}
void SimController::InjectShortReply(int times, int length, std::optional<uint8_t> command) {
  std::lock_guard lock(mMutex);
  mFaults.push_back(Fault{Fault::ShortReply, times, command, length});
}
void SimController::SetNotSupported(uint8_t command, bool notSupported) {
  std::lock_guard lock(mMutex);
  if (notSupported) {
    mNotSupported.insert(command);
  } else {
    mNotSupported.erase(command);
  }
}
void SimController::ForceWriteResult(uint16_t number, uint8_t result) {
  std::lock_guard lock(mMutex);
  mForcedResults[number] = result;
}
void SimController::SetVersion(const std::string &text) {
  std::lock_guard lock(mMutex);
  mVersion = text;
}
void SimController::SetPasswords(std::map<std::string, int> passwordLevels) {
  std::lock_guard lock(mMutex);
  mPasswords = std::move(passwordLevels);
}
void SimController::SetPasswordLevel(int level) {
  std::lock_guard lock(mMutex);
  mLevel = level;
}
void SimController::SetParametrisation(bool on) {
  std::lock_guard lock(mMutex);
  mParametrisation = on;
}
void SimController::SetErrorPage(int page, const std::string &text) {
  std::lock_guard lock(mMutex);
  mErrorPages.at(static_cast<size_t>(page)) = text;
}
void SimController::SetLcdText(const std::string &text) {
  std::lock_guard lock(mMutex);
  mLcd = text;
}
void SimController::SetProdTestResult(std::array<uint8_t, 4> result) {
  std::lock_guard lock(mMutex);
  mProdResult = result;
}
bool SimController::InParametrisation() const {
  std::lock_guard lock(mMutex);
  return mParametrisation;
}
int SimController::PasswordLevel() const {
  std::lock_guard lock(mMutex);
  return mLevel;
}
std::optional<std::string> SimController::ValueOf(uint16_t number) const {
  std::lock_guard lock(mMutex);
  return CurrentValue(number);
}
uint32_t SimController::DoorCycles() const {
  std::lock_guard lock(mMutex);
  return mDoorCycles;
}
std::array<uint8_t, 5> SimController::Inputs() const {
  std::lock_guard lock(mMutex);
  return mInputs;
}
uint8_t SimController::LastDoorCommand() const {
  std::lock_guard lock(mMutex);
  return mDoorCommand;
}
// Returned by value, so the caller can read it while Answer keeps recording.
std::vector<SimFrame> SimController::Requests() const {
  std::lock_guard lock(mMutex);
  return mRequests;
}
bool SimController::FactoryDefaultDone() const {
  std::lock_guard lock(mMutex);
  return mFactoryDefault;
}

} // namespace sim
