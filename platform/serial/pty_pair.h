#pragma once
// A pseudo-terminal pair: the slave end stands in for a serial device (its path is opened like one),
// the master end plays the other stations of the bus. Used by tests and by the bus simulator.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sk::serial {

class PtyPair {
public:
  PtyPair() = default;
  ~PtyPair();
  PtyPair(const PtyPair &) = delete;
  PtyPair &operator=(const PtyPair &) = delete;

  // Creates the pair; the slave is set raw and kept open here, so that bytes written to the master
  // wait for the slave's reader and the master sees no hang-up between two openings of the slave.
  // Returns 0 or errno.
  int Open();
  bool IsOpen() const { return mMaster >= 0; }
  const std::string &SlavePath() const { return mSlavePath; }
  int MasterFd() const { return mMaster; }
  int SlaveFd() const { return mSlave; }

  // Writes bytes to the master (they arrive at the slave). Returns 0 or errno.
  int Write(const std::vector<uint8_t> &bytes);
  // The same, one byte at a time at the pace of the given baud rate (bitsPerByte bits per byte).
  int WritePaced(const std::vector<uint8_t> &bytes, int baud, int bitsPerByte = 10);
  // Reads what the slave side wrote, waiting at most timeout for the first byte and then collecting
  // until no byte came for quiet (or max bytes). Empty on time-out.
  std::vector<uint8_t> Read(std::chrono::milliseconds timeout,
                            std::chrono::milliseconds quiet = std::chrono::milliseconds(5),
                            size_t max = 4096);
  // Reads exactly count bytes unless timeout passes first.
  std::vector<uint8_t> ReadExactly(size_t count, std::chrono::milliseconds timeout);
  // Waits until bytes written to the master can be read on the slave (they pass the driver's queue
  // asynchronously). True when they are there.
  bool WaitSlaveReadable(std::chrono::milliseconds timeout);
  // The slave's current baud rate (0 when unknown); a pseudo-terminal keeps it, not parity.
  int SlaveBaud() const;

  // Suspends (or resumes) output on the slave side: writes to the device then fail while reads go on,
  // as with a line whose transmitter is stuck. Returns 0 or errno.
  int StopSlaveOutput(bool stop);

  // Closes the master: the slave side then sees a hang-up.
  void CloseMaster();
  void Close();

private:
  int mMaster = -1;
  int mSlave = -1;
  std::string mSlavePath;
};

} // namespace sk::serial
