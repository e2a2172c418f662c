#pragma once
// The scrambled form of whole files (".par" files and the controller's event logs): every byte goes
// through up to five reversible transforms that one key byte selects. The settings file stores the key
// byte only as a 32-bit key selector, mapped through EncKeyTable.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

uint8_t EncodeByte(uint8_t key, uint8_t plain);
uint8_t DecodeByte(uint8_t key, uint8_t scrambled);
// Whole texts in memory, the same transform as the files get.
std::string EncodeBytes(uint8_t key, std::string bytes);
std::string DecodeBytes(uint8_t key, std::string bytes);

// Each writes the transformed source into the target: 0, or the negative system error number of the
// failing step. A read error or a short write shows "An error has been occurred while encoding file."
// (or "... decoding file."); after any failure the target keeps its old contents.
[[nodiscard]] int EncodeFile(uint8_t key, const std::string &target, const std::string &source);
[[nodiscard]] int DecodeFile(uint8_t key, const std::string &target, const std::string &source);

struct EncKeyEntry {
  uint32_t key;      // key byte, 0 to 255
  uint32_t selector; // what the settings file stores for it
};

namespace scrambling_detail {
// A bijection on 32 bits, so distinct key bytes can never share a selector.
constexpr uint32_t MixSelector(uint32_t x) {
  x = (x + 0x5EC70001u) * 0x9E3779B1u;
  x ^= x >> 15;
  x *= 0x85EBCA77u;
  x ^= x >> 13;
  return x;
}
constexpr std::array<EncKeyEntry, 256> MakeKeyTable() {
  std::array<EncKeyEntry, 256> table{};
  for (uint32_t i = 0; i < 256; ++i)
    table[i] = EncKeyEntry{i, MixSelector(i)};
  return table;
}
constexpr bool SelectorsUniqueAndNonZero(const std::array<EncKeyEntry, 256> &table) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].selector == 0 || table[i].key != i)
      return false;
    for (size_t j = i + 1; j < table.size(); ++j) {
      if (table[i].selector == table[j].selector)
        return false;
    }
  }
  return true;
}
} // namespace scrambling_detail

// Every key byte once, each with a selector of its own. The selectors are stored in users' settings
// files: never change them.
inline constexpr std::array<EncKeyEntry, 256> EncKeyTable = scrambling_detail::MakeKeyTable();
static_assert(scrambling_detail::SelectorsUniqueAndNonZero(EncKeyTable),
              "every key byte needs a selector of its own, and 0 stands for no key");

// The key selector that start-up applies when Config.xml cannot be read.
inline constexpr uint32_t kBuiltInKeySelector = EncKeyTable[0xBD].selector;

// Sets the run's key byte (RunSettings::ubEncKeyG) to the key byte that the table lists for the selector, 0
// when it lists none.
void SetEncryptionKey(uint32_t selector);
// The selector that the table lists for the key byte, 0 when it lists none.
uint32_t GetKeyRandomVal(uint8_t key);
