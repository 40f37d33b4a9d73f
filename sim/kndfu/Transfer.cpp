#include "sim/kndfu/Transfer.h"

#include <algorithm>
#include <vector>

#include "dfu/DfuApi.h"
#include "sim/bench/MemoryFile.h"
#include "sim/kndfu/DfuResult.h"
#include "sim/kndfu/TransferPlan.h"

namespace kndfu {

namespace {

constexpr std::uint8_t kErased = 0xFF;

// Sent by default; a bench may ask for them posted ([bench] notifications=posted), as a
// library is free to do, so that the program's handling of queued notifications is tried.
class Notifier {
 public:
  Notifier(HWND window, bool posted) : window_(window), posted_(posted) {}
  void Send(UINT message, WPARAM position) const {
    if (window_ == nullptr) return;
    if (posted_) {
      PostMessageW(window_, message, position, 0);
    } else {
      SendMessageW(window_, message, position, 0);
    }
  }

 private:
  HWND window_;
  bool posted_;
};

// Holds the transfer back to the instrument's rate, so that a person sees the progress.
class Pacer {
 public:
  explicit Pacer(std::uint32_t bytes_per_second) : rate_(bytes_per_second), start_(GetTickCount64()) {}
  void Account(std::uint32_t bytes) {
    done_ += bytes;
    if (rate_ == 0) return;
    ULONGLONG due = start_ + done_ * 1000 / rate_;
    ULONGLONG now = GetTickCount64();
    if (due > now) Sleep(static_cast<DWORD>(due - now));
  }

 private:
  std::uint64_t rate_;
  ULONGLONG start_;
  std::uint64_t done_ = 0;
};

// What the range should hold after the operation.
void Expected(const TransferRequest& request, std::uint32_t offset, std::uint32_t length, std::uint8_t* out) {
  if (request.data == nullptr) {
    std::fill(out, out + length, kErased);
  } else {
    std::copy(request.data + offset, request.data + offset + length, out);
  }
}

// The instrument's count of transfer units written, the power cut a fault sets at a count, and
// the hold at a count (fault.holdAfterUnits): the transfer stops there, "holding" set, until
// the key is changed, so a test can end the program that writes at exactly that point. A paced
// instrument's count is kept at every unit, so that a test can watch an update under way; an
// unpaced one's at the end of each transfer.
class UnitCount {
 public:
  static constexpr DWORD kHoldPollMs = 10;

  UnitCount(sim::Bench& bench, const sim::Instrument& instrument)
      : bench_(bench),
        id_(instrument.id),
        section_(sim::Bench::InstrumentSection(instrument.id)),
        written_(instrument.units_written),
        saved_(written_),
        cutAfter_(instrument.cut_after_units),
        holdAfter_(bench.ReadInt(section_, L"fault.holdAfterUnits", -1)),
        paced_(instrument.bytes_per_second != 0) {}
  ~UnitCount() { Save(); }
  UnitCount(const UnitCount&) = delete;
  UnitCount& operator=(const UnitCount&) = delete;

  bool PowerFailsBeforeNextUnit() const { return cutAfter_ >= 0 && written_ >= cutAfter_; }
  void HoldIfAsked() {
    if (holdAfter_ < 0 || written_ < holdAfter_) return;
    Save();
    bench_.WriteInt(section_, L"holding", 1);
    while (bench_.ReadInt(section_, L"fault.holdAfterUnits", -1) == holdAfter_) Sleep(kHoldPollMs);
    bench_.WriteInt(section_, L"holding", 0);
    holdAfter_ = -1;
  }
  void Written() {
    ++written_;
    if (paced_) Save();
  }
  void Save() {
    if (written_ != saved_ && bench_.SetUnitsWritten(id_, written_)) saved_ = written_;
  }

 private:
  sim::Bench& bench_;
  std::wstring id_, section_;
  std::int64_t written_, saved_, cutAfter_, holdAfter_;
  bool paced_;
};

struct Pass {
  const TransferRequest& request;
  const TransferPlan& plan;
  const Notifier& notifier;
  Pacer& pacer;
  UnitCount& units;
};

int WritePass(sim::Bench& bench, const sim::Instrument& instrument, const sim::WriteFault& fault,
              sim::MemoryFile& file, const Pass& pass) {
  const TransferRequest& request = pass.request;
  // A verify fault damages one byte in the middle, so the read-back finds it part-way.
  const std::uint32_t damaged = fault.verify_failure ? request.length / 2 : request.length;
  std::vector<std::uint8_t> block(pass.plan.unit_bytes);
  // Writes go up in address order, so the last word of a range is written last; an erase goes
  // down, so the last word is the first it erases, as a flash erases a sector before it is
  // written again.
  const bool downwards = request.data == nullptr;
  for (std::uint32_t unit = 0; unit < pass.plan.units; ++unit) {
    const std::uint32_t done = unit * pass.plan.unit_bytes;  // bytes of this transfer written so far
    const std::uint32_t region = downwards ? pass.plan.units - 1 - unit : unit;
    const std::uint32_t offset = region * pass.plan.unit_bytes;
    const std::uint32_t part = UnitLength(pass.plan, request.length, region);
    pass.units.HoldIfAsked();
    if ((fault.unplug_after >= 0 && done >= fault.unplug_after) || pass.units.PowerFailsBeforeNextUnit()) {
      // What was written stays; a boot area written in part holds no loader that starts.
      const bool inBootArea =
          request.memory == sim::Memory::kFlash && request.address < instrument.app_start_address && done > 0;
      pass.units.Save();
      bench.PowerCut(instrument.id, inBootArea);
      return kDisconnected;
    }
    Expected(request, offset, part, block.data());
    if (damaged >= offset && damaged < offset + part) block[damaged - offset] ^= 0xA5;
    if (!file.Write(request.address + offset, block.data(), part)) return kTransferFailed;
    pass.units.Written();
    pass.pacer.Account(part);
    pass.notifier.Send(UM_DFU_PROGRESS, unit);
  }
  return kOk;
}

int VerifyPass(const sim::MemoryFile& file, const Pass& pass) {
  const TransferRequest& request = pass.request;
  std::vector<std::uint8_t> expected(pass.plan.unit_bytes);
  std::vector<std::uint8_t> actual(pass.plan.unit_bytes);
  for (std::uint32_t unit = 0; unit < pass.plan.units; ++unit) {
    const std::uint32_t offset = unit * pass.plan.unit_bytes;
    const std::uint32_t part = UnitLength(pass.plan, request.length, unit);
    Expected(request, offset, part, expected.data());
    if (!file.Read(request.address + offset, actual.data(), part)) return kTransferFailed;
    pass.pacer.Account(part);
    if (!std::equal(expected.begin(), expected.begin() + part, actual.begin())) return kVerifyFailed;
    pass.notifier.Send(UM_DFU_PROGRESS, unit);
  }
  return kOk;
}

}  // namespace

int RunTransfer(sim::Bench& bench, const sim::Instrument& instrument, const TransferRequest& request) {
  const bool erase = request.operation == sim::Operation::kFlashErase;
  if (request.data == nullptr && !erase && request.length != 0) return kInvalidArgument;
  if (!sim::RangeInside(request.address, request.length, sim::MemorySize(instrument, request.memory))) {
    return kOutOfRange;
  }
  if (request.length == 0) return kOk;

  const TransferPlan plan = PlanTransfer(request.length, instrument.transfer_size);
  const sim::WriteFault fault =
      bench.TakeFault(instrument.id, request.operation) ? instrument.fault(request.operation) : sim::WriteFault{};
  const Notifier notifier(request.notify,
                          bench.ReadString(sim::Bench::kBenchSection, L"notifications", L"sent") == L"posted");
  Pacer pacer(instrument.bytes_per_second);
  UnitCount units(bench, instrument);
  const Pass pass{request, plan, notifier, pacer, units};

  notifier.Send(UM_DFU_WRITE_BEGIN, plan.units);
  int rc = fault.error_code;
  sim::MemoryFile file;
  if (rc == kOk && !file.Open(bench.MemoryPath(instrument.id, request.memory),
                              sim::MemorySize(instrument, request.memory))) {
    rc = kTransferFailed;
  }
  if (rc == kOk) rc = WritePass(bench, instrument, fault, file, pass);
  if (rc == kOk && request.verify) {
    notifier.Send(UM_DFU_VERIFY_BEGIN, plan.units);
    rc = VerifyPass(file, pass);
  }
  notifier.Send(rc == kOk ? UM_DFU_DONE : UM_DFU_FAILED, 0);
  return rc;
}

int ReadBack(const sim::Bench& bench, const sim::Instrument& instrument, sim::Memory memory, std::uint32_t address,
             std::uint8_t* out, std::uint32_t length) {
  if (out == nullptr && length != 0) return kInvalidArgument;
  if (!sim::RangeInside(address, length, sim::MemorySize(instrument, memory))) return kOutOfRange;
  sim::MemoryFile file;
  if (!file.Open(bench.MemoryPath(instrument.id, memory), sim::MemorySize(instrument, memory))) return kTransferFailed;
  Pacer pacer(instrument.bytes_per_second);
  if (!file.Read(address, out, length)) return kTransferFailed;
  pacer.Account(length);
  return kOk;
}

}  // namespace kndfu
