// image_dump: what a simulated player holds, read from its image file byte by byte as the
// player keeps it, without the plug-in's own directory code.
//
//   image_dump IMAGE                 the map's counts, then one line per directory entry
//   image_dump IMAGE --extract N OUT the contents of entry N (from 1), written to OUT
//
// Output: "blocks T free F used U bad B", then "entry N TYPE size S name "NAME" blocks K"
// (TYPE mp3 or ext, K the data blocks its header block lists). Standard geometry only: 16
// sectors of 512 data and 16 spare bytes a block. Exit status 1 when the image cannot be
// read or an entry is malformed.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kSectors = 16;
constexpr int kDataBytes = 512;
constexpr int kSpareBytes = 16;
constexpr int kSectorBytes = kDataBytes + kSpareBytes;
constexpr int kBlockBytes = kSectors * kSectorBytes;
constexpr int kBlockDataBytes = kSectors * kDataBytes;
constexpr int kMaxEntries = 64;

struct Image {
  std::vector<std::uint8_t> bytes;
  int blocks() const { return static_cast<int>(bytes.size() / kBlockBytes); }
  const std::uint8_t* Data(int block, int sector) const {
    return bytes.data() + static_cast<std::size_t>(block) * kBlockBytes +
           static_cast<std::size_t>(sector) * kSectorBytes;
  }
  const std::uint8_t* Spare(int block, int sector) const {
    return Data(block, sector) + kDataBytes;
  }
  std::uint8_t DataByte(int block, int offset) const {
    return Data(block, offset / kDataBytes)[offset % kDataBytes];
  }
};

struct Entry {
  bool mp3 = false;
  std::uint32_t size = 0;
  std::string name;
  std::vector<int> dataBlocks;
};

// Entry i: markers at map positions 2 + 2i and 3 + 2i, the size and name in the info
// block's spare areas from sector 1 on, the data blocks listed in the header block.
bool ReadEntry(const Image& image, int i, Entry* entry) {
  const int header = 2 + 2 * i;
  const int info = 3 + 2 * i;
  entry->mp3 = image.DataByte(0, header) == 'M';
  std::vector<std::uint8_t> record;
  for (int s = 1; s < kSectors; ++s) {
    record.insert(record.end(), image.Spare(info, s), image.Spare(info, s) + kSpareBytes);
  }
  entry->size = (std::uint32_t{record[0]} << 24) | (std::uint32_t{record[1]} << 16) |
                (std::uint32_t{record[2]} << 8) | record[3];
  for (std::size_t k = 4; k < record.size() && record[k] != 0; ++k) {
    entry->name += static_cast<char>(record[k]);
  }
  auto word = [&](int w) {
    return (image.DataByte(header, 2 * w) << 8) | image.DataByte(header, 2 * w + 1);
  };
  if (word(0) != header || word(1) != info) return false;
  for (int w = 2; w < kBlockDataBytes / 2 && word(w) != 0; ++w) {
    if (word(w) >= image.blocks()) return false;
    entry->dataBlocks.push_back(word(w));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 5) {
    std::fputs("usage: image_dump IMAGE [--extract N OUT]\n", stderr);
    return 2;
  }
  Image image;
  std::ifstream in(argv[1], std::ios::binary);
  image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (image.bytes.empty() || image.bytes.size() % kBlockBytes != 0) {
    std::fprintf(stderr, "image_dump: cannot read %s as an image\n", argv[1]);
    return 1;
  }
  int total = 0;
  int free = 0;
  int bad = 0;
  while (total < kBlockDataBytes && image.DataByte(0, total) != 0xCC) {
    free += image.DataByte(0, total) == 0xFF;
    bad += image.DataByte(0, total) == 0x00;
    ++total;
  }
  std::vector<Entry> entries;
  for (int i = 0; i < kMaxEntries; ++i) {
    const std::uint8_t marker = image.DataByte(0, 2 + 2 * i);
    const std::uint8_t second = image.DataByte(0, 3 + 2 * i);
    if (!((marker == 'M' && second == 'm') || (marker == 'E' && second == 'e'))) break;
    Entry entry;
    if (!ReadEntry(image, i, &entry)) {
      std::fprintf(stderr, "image_dump: entry %d is malformed\n", i + 1);
      return 1;
    }
    entries.push_back(entry);
  }

  if (argc == 5) {
    const std::size_t n = std::stoul(argv[3]);
    if (std::string(argv[2]) != "--extract" || n < 1 || n > entries.size()) return 2;
    const Entry& entry = entries[n - 1];
    std::ofstream out(argv[4], std::ios::binary);
    std::uint32_t left = entry.size;
    for (int block : entry.dataBlocks) {
      for (int s = 0; s < kSectors && left > 0; ++s) {
        const std::uint32_t take = left < kDataBytes ? left : kDataBytes;
        out.write(reinterpret_cast<const char*>(image.Data(block, s)), take);
        left -= take;
      }
    }
    return out && left == 0 ? 0 : 1;
  }

  std::printf("blocks %d free %d used %d bad %d\n", total, free, total - free - bad, bad);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::printf("entry %zu %s size %u name \"%s\" blocks %zu\n", i + 1,
                entries[i].mp3 ? "mp3" : "ext", entries[i].size, entries[i].name.c_str(),
                entries[i].dataBlocks.size());
  }
  return 0;
}
