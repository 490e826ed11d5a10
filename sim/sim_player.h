// The player simulator: a PortIo that behaves as an MPMan player on the far side of the cable,
// with its flash kept in memory and loaded from / saved to an image file.
//
// Image file: raw, block after block, sector after sector; each sector is 512 data bytes then
// 16 spare bytes. Image block i is physical block base + i (0 in the standard geometry,
// 0x3000 in the large). The block count follows from the file size. A missing image is created
// as a freshly formatted player.
//
// Option string, after the image path: "IMAGE[,name=value...]", for example
//   sim:player.img,blocks=8192,bad=700+701,seed=7
// (the "sim:" prefix is accepted and dropped). Unknown or malformed options are an error that
// names the option.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/port_io.h"

namespace mpman::sim {

struct SimOptions {
  std::string image;             // path of the image file; empty: in memory only, never saved
  int blocks = 4096;             // block count of a new image
  bool large = false;            // large geometry: 32 sectors a block, base block 0x3000
  std::vector<int> bad;          // bad blocks of a new image (image block numbers)
  std::uint16_t spareWord = 0;   // the map block's spare word of a new image
  int busyReads = 0;             // status reads that show busy before each awaited answer
  int formatSeconds = 0;         // ... how long a format takes (see the option docs)
  bool absent = false;           // nothing ever answers
  std::uint64_t seed = 1;        // seed of every fault below
  double readFlip = 0;           // probability of one bit flip per data byte read
  double writeFault = 0;         // probability that a block write stores one wrong byte
  long handshakeStopAfter = -1;  // after N commands no handshake comes any more; -1 never
  long powerCutAfter = -1;       // after N register accesses nothing answers or is stored
};

// Parses "IMAGE[,name=value...]" (with or without the "sim:" prefix). Returns false and sets
// error, naming the offending option, when the string is not valid.
bool ParseSimOptions(const std::string& text, SimOptions* options, std::string* error);

class SimPlayer final : public PortIo {
 public:
  // Loads options.image, or creates a freshly formatted one when it does not exist. Returns
  // null and sets error when the image cannot be read or has a size that is no whole number
  // of blocks.
  static std::unique_ptr<SimPlayer> Create(const SimOptions& options, std::string* error);

  // PortIo. Close() saves the image when it changed.
  int Open(int base) override;
  void Close() override;
  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  // Writes the image atomically (temporary file, then rename). Returns false with error.
  bool Save(std::string* error);

  // Flash access for tests, by image block number.
  int blockCount() const;
  int sectorsPerBlock() const;
  std::uint8_t* SectorData(int block, int sector);   // 512 bytes
  std::uint8_t* SectorSpare(int block, int sector);  // 16 bytes

  // Protocol violations seen so far, one readable line each.
  const std::vector<std::string>& violations() const;
  // Register accesses seen so far.
  std::uint64_t accessCount() const;

 private:
  SimPlayer() = default;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mpman::sim
