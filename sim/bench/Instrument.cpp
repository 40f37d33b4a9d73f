/*
 * These functions hold the instrument's pure rules: what a host sees of its mode over time, which
 * mode power-on starts, the size of each memory, and a range check that cannot overflow. The names
 * map each enum to the text the bench INI stores and back.
 */
#include "sim/bench/Instrument.h"

namespace sim {

Mode VisibleMode(const Instrument& instrument, std::int64_t now_ms) {
  // A dead instrument shows as absent, just like an unplugged one.
  if (instrument.mode == Mode::kAbsent || instrument.mode == Mode::kDead) return Mode::kAbsent;
  const std::int64_t since = now_ms - instrument.mode_changed_at;
  // Only the way out of the loader lingers; plugged in, an instrument has been long in its mode.
  const std::int64_t linger = instrument.mode == Mode::kApplication ? instrument.loader_linger_ms : 0;
  // Take an application mode stamped at 1000 with a linger of 500 and re-enumeration of 300. At
  // 1200 the host sees kDfu, at 1600 kAbsent, and from 1800 on kApplication. A DFU mode has no
  // linger.
  if (since < linger) return Mode::kDfu;
  if (since - linger < static_cast<std::int64_t>(instrument.reenumeration_ms)) return Mode::kAbsent;
  return instrument.mode;
}

Mode PowerOnMode(bool bootAreaCut, const std::uint8_t (&lastFlashWord)[4]) {
  if (bootAreaCut) return Mode::kDead;
  // Any programmed byte in the last flash word means an application; an all-0xFF word means the
  // loader.
  for (std::uint8_t byte : lastFlashWord) {
    if (byte != 0xFF) return Mode::kApplication;
  }
  return Mode::kDfu;
}

std::uint32_t MemorySize(const Instrument& instrument, Memory memory) {
  switch (memory) {
    case Memory::kFlash: return instrument.flash_top;
    case Memory::kEeprom: return instrument.eeprom_size;
    case Memory::kNand: return instrument.nand_size;
  }
  return 0;
}

bool RangeInside(std::uint64_t address, std::uint64_t length, std::uint64_t size) {
  // Testing address against size first keeps size - address from wrapping. An empty range at
  // address == size is inside.
  return address <= size && length <= size - address;
}

const wchar_t* ModeName(Mode mode) {
  switch (mode) {
    case Mode::kApplication: return L"application";
    case Mode::kDfu: return L"dfu";
    case Mode::kAbsent: return L"absent";
    case Mode::kDead: return L"dead";
  }
  return L"absent";
}

bool ParseMode(const std::wstring& text, Mode* mode) {
  for (Mode candidate : {Mode::kApplication, Mode::kDfu, Mode::kAbsent, Mode::kDead}) {
    // Text is matched exactly and case-sensitively against the names ModeName writes.
    if (text == ModeName(candidate)) {
      *mode = candidate;
      return true;
    }
  }
  return false;
}

const wchar_t* MemoryName(Memory memory) {
  switch (memory) {
    case Memory::kFlash: return L"flash";
    case Memory::kEeprom: return L"eeprom";
    case Memory::kNand: return L"nand";
  }
  return L"flash";
}

const wchar_t* OperationName(Operation op) {
  switch (op) {
    case Operation::kFlashWrite: return L"flash";
    case Operation::kFlashErase: return L"erase";
    case Operation::kEepromWrite: return L"eeprom";
    case Operation::kNandWrite: return L"nand";
  }
  return L"flash";
}

}  // namespace sim
