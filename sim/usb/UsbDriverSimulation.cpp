/*
 * Acts in place of the USBIO driver and the Setup API inside the program's own process, answering
 * the system calls of the program's USB layer from the bench's stored instrument state.
 * CreateFileW turns a numbered device name or an interface path into an instrument id and hands
 * out a made-up handle, and DeviceIoControl answers driver requests. WriteFile passes each request
 * to AnswerRequest and queues the reply for that instrument, and Deliver hands queued replies to
 * overlapped reads that ReadFile left pending. One recursive mutex guards the handle, list, link
 * and failure maps, and the free Setup API functions reach the live instance through one global
 * pointer.
 */
#include "sim/usb/UsbDriverSimulation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "sim/usb/InstrumentProtocol.h"
#include "usbio/UsbIoRecords.h"

namespace sim {

// Binds the namespace's name to the global interface GUID, so enumeration here compares against
// the same GUID the program passes.
const GUID& kUsbIoInterfaceGuid = ::kUsbIoInterfaceGuid;

namespace {

// OVERLAPPED.Internal as Windows keeps it: STATUS_PENDING while in progress, 0 when done, a
// failure status otherwise. The error code of a failure is kept apart (failures_): Internal
// is pointer-sized, so only 32 bits in a 32-bit program, and every code needs all of them.
constexpr ULONG_PTR kPending = 0x103;
// Every failure stores this single status in Internal; the caller's actual error code is looked up
// in failures_.
constexpr ULONG_PTR kFailed = 0xC0000001;  // STATUS_UNSUCCESSFUL

// The cbSize the Setup API accepts in its records, as Windows checks it: the records are
// packed to 1 byte on 32-bit Windows and to 8 on 64-bit Windows.
#ifdef _WIN64
constexpr DWORD kInterfaceDataSize = 32, kInterfaceDetailDataSize = 8;
#else
constexpr DWORD kInterfaceDataSize = 28, kInterfaceDetailDataSize = 6;
#endif

// A made-up module handle that is never loaded: LoadLibraryW returns it for setupapi.dll, and
// GetProcAddress and FreeLibrary recognise it by comparison.
const HMODULE kSetupApiModule = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x5E7A0000));
// "\\.\USBIO_Device" followed by N opens the Nth present instrument, counted in the order of
// PresentInstruments.
constexpr wchar_t kDeviceNamePrefix[] = L"\\\\.\\USBIO_Device";
// The vendor id written into every device descriptor.
constexpr std::uint16_t kVendorId = 0xF055;

// Set by the constructor and cleared only by the destructor of the same instance, so when several
// instances exist the most recently constructed one receives the Setup API calls.
UsbDriverSimulation* g_active = nullptr;

// Sets the last error and returns FALSE, so failures fit on one line.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Compares unit by unit after towlower; strings of different length never match.
bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

// Every character outside ASCII becomes '?', keeping the trace file plain text.
std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

// type takes the values ParseEndpoints gives: 1 isochronous, 2 bulk, 3 interrupt, 0 for any other
// kind.
struct Endpoint {
  std::uint32_t type;
  std::uint8_t address;
};

// "bulk:81,bulk:02,interrupt:83": pipe type and endpoint address (hex) of each pipe.
std::vector<Endpoint> ParseEndpoints(const std::wstring& text) {
  std::vector<Endpoint> endpoints;
  std::size_t start = 0;
  // An item without a colon is skipped, and a trailing comma ends the loop. The address is read as
  // hex and cut to 8 bits: "bulk:81" gives type 2 and address 0x81, whose bit 7 marks an IN
  // endpoint.
  while (start < text.size()) {
    std::size_t end = text.find(L',', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring item = text.substr(start, end - start);
    const std::size_t colon = item.find(L':');
    if (colon != std::wstring::npos) {
      const std::wstring kind = item.substr(0, colon);
      const std::uint32_t type = kind == L"bulk" ? 2 : kind == L"interrupt" ? 3 : kind == L"isochronous" ? 1 : 0;
      endpoints.push_back({type, static_cast<std::uint8_t>(std::wcstoul(item.c_str() + colon + 1, nullptr, 16))});
    }
    start = end + 1;
  }
  return endpoints;
}

// Builds a length byte, the type byte and then the UTF-16 units low byte first. The cap of 126
// units keeps the length within one byte: 2 + 2*126 = 254, while 127 units would need 256.
std::vector<std::uint8_t> StringDescriptor(const std::wstring& text) {
  const std::size_t units = std::min<std::size_t>(text.size(), 126);
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(2 + 2 * units), kUsbDescriptorString};
  for (std::size_t i = 0; i < units; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(text[i]));
    bytes.push_back(static_cast<std::uint8_t>(text[i] >> 8));
  }
  return bytes;
}

// An 18-byte device descriptor: bcdUSB 0x0200, class 0, 64-byte packets, the vendor id, the model
// as product id, and bcdDevice 0x0100. Request answers string indexes 0, 2 and 3 only, so reading
// string 1 stalls.
std::vector<std::uint8_t> DeviceDescriptor(const Instrument& instrument) {
  const auto model = static_cast<std::uint16_t>(instrument.model);
  return {18, kUsbDescriptorDevice, 0x00, 0x02, 0x00, 0x00, 0x00, 64,
          static_cast<std::uint8_t>(kVendorId), static_cast<std::uint8_t>(kVendorId >> 8),
          static_cast<std::uint8_t>(model), static_cast<std::uint8_t>(model >> 8), 0x00, 0x01,
          1, 2, static_cast<std::uint8_t>(instrument.serial.empty() ? 0 : 3),
          1};  // iManufacturer, iProduct, iSerialNumber (none without a serial), one configuration
}

// The Setup API's entry points, reached by the program through GetProcAddress.
// The process-wide Setup API binding may outlive the simulation it was bound through: with
// none alive the entry points fail instead of reaching a destroyed one.
HDEVINFO WINAPI SimGetClassDevs(const GUID* guid, PCWSTR, HWND, DWORD) {
  if (g_active == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  return g_active->GetClassDevs(guid);
}
BOOL WINAPI SimDestroyDeviceInfoList(HDEVINFO list) {
  return g_active != nullptr ? g_active->DestroyDeviceInfoList(list) : Fail(ERROR_INVALID_HANDLE);
}
BOOL WINAPI SimEnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA, const GUID* guid, DWORD index,
                                    PSP_DEVICE_INTERFACE_DATA data) {
  return g_active != nullptr ? g_active->EnumDeviceInterfaces(list, guid, index, data) : Fail(ERROR_INVALID_HANDLE);
}
BOOL WINAPI SimGetDeviceInterfaceDetail(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data,
                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
                                        PSP_DEVINFO_DATA) {
  return g_active != nullptr ? g_active->GetDeviceInterfaceDetail(list, data, detail, size, required)
                             : Fail(ERROR_INVALID_HANDLE);
}

}  // namespace

// The newest instance takes over g_active without locking, so instances should be created before
// the program starts calling in.
UsbDriverSimulation::UsbDriverSimulation(Bench bench) : bench_(std::move(bench)) { g_active = this; }

UsbDriverSimulation::~UsbDriverSimulation() {
  if (g_active == this) g_active = nullptr;
}

// Builds a path in the shape of a Windows USB interface path: the vid and pid, the instance, then
// the interface class GUID. CreateFileW compares it case-insensitively.
std::wstring UsbDriverSimulation::DevicePathOf(const std::wstring& instance) {
  return L"\\\\?\\usb#vid_f055&pid_0001#" + instance + L"#{325ddf96-938c-11d3-9e34-0080c82727f4}";
}

std::wstring UsbDriverSimulation::PathOf(const std::wstring& id) const {
  // Windows names a USB device by its serial number when it has one fit for a name, and by the
  // port it is plugged into otherwise (here: its id). An instrument whose serial number changes
  // comes back under another path.
  Instrument instrument;
  if (!bench_.Load(id, &instrument) || instrument.serial.empty()) return DevicePathOf(id);
  // A serial is used only if every unit is printable ASCII other than a space, comma, '#' or a
  // slash. For example, "A1B2" gives "...#A1B2#...", while "A 1" falls back to the id.
  for (wchar_t unit : instrument.serial) {
    if (unit <= 0x20 || unit >= 0x7F || unit == L',' || unit == L'#' || unit == L'\\' || unit == L'/') {
      return DevicePathOf(id);
    }
  }
  return DevicePathOf(instrument.serial);
}

// push_front puts a scripted reply ahead of every reply already queued. Deliver then hands it at
// once to a waiting read, unless it is marked to land only during a cancel.
void UsbDriverSimulation::ScriptReply(const std::wstring& id, std::vector<std::uint8_t> bytes, bool duringCancel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  links_[id].replies.push_front({std::move(bytes), duringCancel});
  Deliver(id);
}

// In echo mode WriteFile queues the written bytes themselves as the reply, and AnswerRequest is
// not asked.
void UsbDriverSimulation::SetEcho(const std::wstring& id, bool echo) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  links_[id].echo = echo;
}

// Present means the bench can load the instrument and its mode at the bench clock is application.
// An instrument in DFU mode or absent does not exist for this driver.
bool UsbDriverSimulation::IsPresent(const std::wstring& id) const {
  Instrument instrument;
  return bench_.Load(id, &instrument) && VisibleMode(instrument, bench_.ClockMs()) == Mode::kApplication;
}

// Follows the order of bench_.InstrumentIds, which fixes both the USBIO_DeviceN numbers and the
// enumeration indexes.
std::vector<std::wstring> UsbDriverSimulation::PresentInstruments() const {
  std::vector<std::wstring> present;
  for (const std::wstring& id : bench_.InstrumentIds()) {
    if (IsPresent(id)) present.push_back(id);
  }
  return present;
}

// Returns a pointer into the owning unique_ptr; it stays valid until CloseHandle erases the entry.
UsbDriverSimulation::DeviceHandle* UsbDriverSimulation::FindHandle(HANDLE handle) {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : found->second.get();
}

// Writes one trace line per transfer: the direction, the instrument id, the low byte of the bound
// endpoint as two hex digits, and the bytes.
void UsbDriverSimulation::Trace(const char* direction, const DeviceHandle& device, const std::uint8_t* bytes,
                                std::size_t size) {
  char endpoint[8];
  std::snprintf(endpoint, sizeof endpoint, "%02X", static_cast<unsigned>(device.endpoint & 0xFF));
  bench_.AppendTrace(std::string(direction) + " " + Narrow(device.id) + " ep" + endpoint + " " + HexBytes(bytes, size));
}

// --- files and driver requests ---------------------------------------------------------

HANDLE UsbDriverSimulation::CreateFileW(LPCWSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::wstring name = path != nullptr ? path : L"";
  std::wstring id;
  const std::size_t prefix = std::wcslen(kDeviceNamePrefix);
  if (name.compare(0, prefix, kDeviceNamePrefix) == 0) {
    const std::vector<std::wstring> present = PresentInstruments();
    // Only the exact name of a number ("...Device1", not "...Device01" or "...Device1x").
    const unsigned long number = std::wcstoul(name.c_str() + prefix, nullptr, 10);
    // "...Device1" parses as 1 and the rest of the name must read exactly "1". "...Device01" also
    // parses as 1, but "01" is not "1", so it is refused, and the number must also index the
    // present list.
    if (name.compare(prefix, std::wstring::npos, std::to_wstring(number)) == 0 && number < present.size()) {
      id = present[number];
    }
  } else {
    // Any other name is matched against each present instrument's interface path,
    // case-insensitively; if two share a path, the later id wins.
    for (const std::wstring& candidate : bench_.InstrumentIds()) {
      if (EqualsIgnoringCase(name, PathOf(candidate)) && IsPresent(candidate)) id = candidate;
    }
  }
  if (id.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A device that takes one handle at a time refuses the next while one is open.
  const DWORD secondOpenFault =
      static_cast<DWORD>(bench_.ReadInt(Bench::InstrumentSection(id), L"usbFault.secondOpen", 0));
  // The key's value is the error to report; 0, the default, allows any number of open handles per
  // instrument.
  if (secondOpenFault != 0 && std::any_of(handles_.begin(), handles_.end(),
                                          [&](const auto& open) { return open.second->id == id; })) {
    SetLastError(secondOpenFault);
    return INVALID_HANDLE_VALUE;
  }
  // Made-up handles count up by 4 from nextHandle_, which device info lists share, so a handle and
  // a list never have the same value. They are not kernel handles and must come back through this
  // class's CloseHandle.
  HANDLE handle = reinterpret_cast<HANDLE>(nextHandle_);
  nextHandle_ += 4;
  auto device = std::make_unique<DeviceHandle>();
  device->id = id;
  handles_[handle] = std::move(device);
  return handle;
}

// An unknown handle fails with ERROR_INVALID_HANDLE and changes nothing.
BOOL UsbDriverSimulation::CloseHandle(HANDLE handle) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (FindHandle(handle) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  CancelIo(handle);  // closing a handle ends what is pending on it
  handles_.erase(handle);
  return TRUE;
}

// Every request finishes synchronously: Request runs, the overlapped record is completed with its
// result, then the call returns. With usbRequestsPending set, the call returns FALSE with
// ERROR_IO_PENDING although the record is already complete, so the caller must take the result
// from GetOverlappedResult.
BOOL UsbDriverSimulation::DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                          DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DeviceHandle* device = FindHandle(handle);
  if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
  DWORD bytes = 0;
  const DWORD error = Request(*device, code, in, inSize, out, outSize, &bytes);
  if (returned != nullptr) *returned = bytes;
  if (overlapped != nullptr) Complete(overlapped, error, bytes);
  // A bench may ask for every request to report itself pending, as a busy driver does.
  if (overlapped != nullptr && bench_.ReadInt(Bench::kBenchSection, L"usbRequestsPending", 0) != 0) {
    return Fail(ERROR_IO_PENDING);
  }
  return error == 0 ? TRUE : Fail(error);
}

// The instrument is reloaded from the bench on every request, so a mode change between two calls
// shows up as ERROR_DEVICE_NOT_CONNECTED. usbEndpoints is also read afresh each time, defaulting
// to two bulk pipes and one interrupt pipe.
DWORD UsbDriverSimulation::Request(DeviceHandle& device, DWORD code, const void* in, DWORD inSize, void* out,
                                   DWORD outSize, DWORD* returned) {
  Instrument instrument;
  if (!IsPresent(device.id) || !bench_.Load(device.id, &instrument)) return ERROR_DEVICE_NOT_CONNECTED;
  const std::wstring section = Bench::InstrumentSection(device.id);
  const std::vector<Endpoint> endpoints =
      ParseEndpoints(bench_.ReadString(section, L"usbEndpoints", L"bulk:81,bulk:02,interrupt:83"));

  switch (code) {
    case IOCTL_USBIO_GET_DRIVER_INFO: {
      if (out == nullptr || outSize < sizeof(UsbIoDriverInfo)) return ERROR_INSUFFICIENT_BUFFER;
      UsbIoDriverInfo info = {instrument.driver_api_version, 0x0100, 1, 0};
      std::memcpy(out, &info, sizeof info);
      *returned = sizeof info;
      return 0;
    }
    case IOCTL_USBIO_GET_DESCRIPTOR: {
      if (in == nullptr || inSize < sizeof(UsbIoDescriptorRequest) || out == nullptr) return ERROR_INVALID_PARAMETER;
      UsbIoDescriptorRequest request;
      std::memcpy(&request, in, sizeof request);
      std::vector<std::uint8_t> descriptor;
      if (request.descriptorType == kUsbDescriptorDevice) {
        descriptor = DeviceDescriptor(instrument);
      } else if (request.descriptorType == kUsbDescriptorString && request.descriptorIndex == 0) {
        // String index 0 is the language table, with the single language 0x0409.
        descriptor = {4, kUsbDescriptorString, 0x09, 0x04};
      } else if (request.descriptorType == kUsbDescriptorString && request.descriptorIndex == 2 &&
                 bench_.ReadInt(section, L"usbProductUnreadable", 0) == 0) {
        descriptor = StringDescriptor(instrument.product);
      } else if (request.descriptorType == kUsbDescriptorString && request.descriptorIndex == 3 &&
                 !instrument.serial.empty() && bench_.ReadInt(section, L"usbSerialUnreadable", 0) == 0) {
        descriptor = StringDescriptor(instrument.serial);
      } else {
        return ERROR_GEN_FAILURE;  // the device stalls the request
      }
      // Copies at most outSize bytes, so a caller may read only the start of a descriptor, for
      // example 2 bytes to learn its length; returned tells how much was copied.
      const DWORD size = std::min<DWORD>(outSize, static_cast<DWORD>(descriptor.size()));
      std::memcpy(out, descriptor.data(), size);
      *returned = size;
      return 0;
    }
    case IOCTL_USBIO_SET_CONFIGURATION: {
      if (in == nullptr || inSize < sizeof(UsbIoConfigurationRecord)) return ERROR_INVALID_PARAMETER;
      UsbIoConfigurationRecord record;
      std::memcpy(&record, in, sizeof record);
      // Only configuration 0 is accepted. The interface count is written to the bench before the
      // scripted fault is returned, so a set that fails still leaves its record.
      if (record.configurationIndex != 0 || record.numberOfInterfaces > kUsbIoMaxInterfaces) {
        return ERROR_INVALID_PARAMETER;
      }
      bench_.WriteInt(section, L"usbConfiguredInterfaces", record.numberOfInterfaces);
      return static_cast<DWORD>(bench_.ReadInt(section, L"usbFault.setConfiguration", 0));
    }
    case IOCTL_USBIO_GET_CONFIGURATION_INFO: {
      if (out == nullptr || outSize < sizeof(UsbIoConfigurationInfo)) return ERROR_INSUFFICIENT_BUFFER;
      const DWORD fault = static_cast<DWORD>(bench_.ReadInt(section, L"usbFault.configurationInfo", 0));
      if (fault != 0) return fault;
      UsbIoConfigurationInfo info;
      std::memset(&info, 0, sizeof info);
      // Always reports two interfaces, and one pipe for each parsed endpoint up to kUsbIoMaxPipes,
      // each with 64-byte packets and transfers of up to 0x10000 bytes.
      info.numberOfInterfaces = 2;
      for (const Endpoint& endpoint : endpoints) {
        if (info.numberOfPipes == kUsbIoMaxPipes) break;
        UsbIoPipeInfo& pipe = info.pipeInfo[info.numberOfPipes++];
        pipe.pipeType = endpoint.type;
        pipe.endpointAddress = endpoint.address;
        pipe.maximumPacketSize = 64;
        pipe.maximumTransferSize = 0x10000;
      }
      std::memcpy(out, &info, sizeof info);
      *returned = sizeof info;
      return 0;
    }
    case IOCTL_USBIO_BIND_PIPE: {
      if (in == nullptr || inSize < sizeof(UsbIoBindRequest)) return ERROR_INVALID_PARAMETER;
      // The first byte of the bind request is the endpoint address, which must be one of the
      // configured endpoints.
      const std::uint8_t address = static_cast<const std::uint8_t*>(in)[0];
      const bool known = std::any_of(endpoints.begin(), endpoints.end(),
                                     [address](const Endpoint& e) { return e.address == address; });
      if (!known) return ERROR_INVALID_PARAMETER;
      const DWORD fault = static_cast<DWORD>(bench_.ReadInt(section, L"usbFault.bind", 0));
      if (fault != 0) return fault;
      // The bound address sets the handle's direction: WriteFile needs bit 7 clear and ReadFile
      // needs it set.
      device.endpoint = address;
      return 0;
    }
    case IOCTL_USBIO_QUERY_PIPE_STATISTICS: {
      if (in == nullptr || inSize < 4 || out == nullptr || outSize < kUsbIoPipeStatisticsSize) {
        return ERROR_INVALID_PARAMETER;
      }
      // Needs a bound pipe; the statistics returned are all zero.
      if (device.endpoint < 0) return ERROR_BAD_COMMAND;
      std::memset(out, 0, kUsbIoPipeStatisticsSize);
      *returned = kUsbIoPipeStatisticsSize;
      return 0;
    }
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

// --- transfers ---------------------------------------------------------------------------

BOOL UsbDriverSimulation::WriteFile(HANDLE handle, LPCVOID buffer, DWORD size, LPDWORD written,
                                    LPOVERLAPPED overlapped) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DeviceHandle* device = FindHandle(handle);
  if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // Writes go only to a bound OUT endpoint, one whose bit 7 is clear.
  if (device->endpoint < 0 || (device->endpoint & 0x80) != 0) return Fail(ERROR_BAD_COMMAND);
  if (!IsPresent(device->id)) return Fail(ERROR_DEVICE_NOT_CONNECTED);

  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const std::vector<std::uint8_t> request(bytes, bytes + size);
  Trace("OUT", *device, request.data(), request.size());

  // links_ is keyed by instrument, not by handle, so a reply to a write through one handle can be
  // read through any handle of the same instrument.
  InstrumentLink& link = links_[device->id];
  if (link.echo) {
    link.replies.push_back({request, false});
  } else {
    Instrument instrument;
    bench_.Load(device->id, &instrument);
    // AnswerRequest decides from the bench state. An unplug makes the instrument absent at once;
    // kNever drops the reply; kDuringCancel holds it until a cancel; switchToDfu travels with the
    // reply, so the mode changes only when the reply is read.
    const ProtocolOutcome outcome = AnswerRequest(bench_, instrument, request);
    if (outcome.unplug) bench_.SetMode(device->id, Mode::kAbsent);
    if (outcome.hasReply && outcome.reply.timing != ReplyTiming::kNever) {
      link.replies.push_back(
          {outcome.reply.bytes, outcome.reply.timing == ReplyTiming::kDuringCancel, outcome.switchToDfu});
    }
  }

  // The write always completes in full and synchronously, even when the request has just unplugged
  // the instrument.
  if (written != nullptr) *written = size;
  if (overlapped != nullptr) Complete(overlapped, 0, size);
  Deliver(device->id);
  return TRUE;
}

BOOL UsbDriverSimulation::ReadFile(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DeviceHandle* device = FindHandle(handle);
  if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (device->endpoint < 0 || (device->endpoint & 0x80) == 0) return Fail(ERROR_BAD_COMMAND);
  InstrumentLink& link = links_[device->id];
  // Queued replies can still be read after the instrument has gone; a read fails as disconnected
  // only when nothing is queued and the instrument is not present.
  const bool replyReady = !link.replies.empty() && !link.replies.front().duringCancel;
  if (!replyReady && link.replies.empty() && !IsPresent(device->id)) return Fail(ERROR_DEVICE_NOT_CONNECTED);
  if (overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);  // the pipes are opened for overlapped I/O

  // Marked pending before Deliver runs, so the check after it tells whether a reply was taken at
  // once. If one was, the call returns TRUE with the byte count; otherwise it returns
  // ERROR_IO_PENDING, and a later Deliver or CancelIo completes the read and sets its event.
  overlapped->Internal = kPending;
  overlapped->InternalHigh = 0;
  device->pendingReads.push_back({overlapped, static_cast<std::uint8_t*>(buffer), size});
  Deliver(device->id);
  if (overlapped->Internal == kPending) return Fail(ERROR_IO_PENDING);
  if (read != nullptr) *read = static_cast<DWORD>(overlapped->InternalHigh);
  return TRUE;
}

// Pairs pending reads with queued replies, first in first out, across every handle of the
// instrument in handle-map order. A reply marked duringCancel at the head of the queue stops
// delivery, and holds back every reply behind it, until a CancelIo takes it.
void UsbDriverSimulation::Deliver(const std::wstring& id) {
  InstrumentLink& link = links_[id];
  for (auto& [handle, device] : handles_) {
    if (device->id != id) continue;
    while (!device->pendingReads.empty() && !link.replies.empty() && !link.replies.front().duringCancel) {
      const PendingRead read = device->pendingReads.front();
      device->pendingReads.erase(device->pendingReads.begin());
      Complete(read.overlapped, 0, TakeReply(*device, read.buffer, read.size));
    }
  }
}

DWORD UsbDriverSimulation::TakeReply(DeviceHandle& device, std::uint8_t* buffer, DWORD size) {
  InstrumentLink& link = links_[device.id];
  const QueuedReply reply = link.replies.front();
  link.replies.pop_front();
  // A reply longer than the read buffer is cut short and the rest is dropped with it: 100 bytes
  // read into a 64-byte buffer give 64, and the other 36 are lost.
  const DWORD count = std::min<DWORD>(size, static_cast<DWORD>(reply.bytes.size()));
  std::memcpy(buffer, reply.bytes.data(), count);
  Trace("IN", device, reply.bytes.data(), count);
  // The mode changes only when the reply is taken, so the program receives the acknowledgement
  // before the instrument leaves application mode.
  if (reply.thenSwitchToDfu) {
    // The restart ends the application's run: its status is polled afresh after the next one.
    bench_.WriteInt(Bench::InstrumentSection(device.id), L"statusPolls", 0);
    bench_.SetMode(device.id, Mode::kDfu);
  }
  return count;
}

BOOL UsbDriverSimulation::CancelIo(HANDLE handle) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DeviceHandle* device = FindHandle(handle);
  if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
  InstrumentLink& link = links_[device->id];
  for (const PendingRead& read : device->pendingReads) {
    // A reply that arrives just as the read is given up still lands in its buffer.
    const bool lands = !link.replies.empty() && link.replies.front().duringCancel;
    // The head of the queue is checked again for each pending read, so several duringCancel
    // replies can land in several reads. Even a read that receives bytes completes with
    // ERROR_OPERATION_ABORTED; its byte count is still reported through GetOverlappedResult.
    Complete(read.overlapped, ERROR_OPERATION_ABORTED, lands ? TakeReply(*device, read.buffer, read.size) : 0);
  }
  device->pendingReads.clear();
  for (OVERLAPPED* write : device->pendingWrites) Complete(write, ERROR_OPERATION_ABORTED, 0);
  device->pendingWrites.clear();
  return TRUE;
}

// Internal carries only pending, success or failure; the exact error is kept in failures_ under
// the record's address. Each completion replaces or erases that entry, so a reused record never
// reports an old error.
void UsbDriverSimulation::Complete(OVERLAPPED* overlapped, DWORD error, DWORD bytes) {
  overlapped->Internal = error == 0 ? 0 : kFailed;
  overlapped->InternalHigh = bytes;
  if (error == 0) {
    failures_.erase(overlapped);
  } else {
    failures_[overlapped] = error;
  }
  if (overlapped->hEvent != nullptr) SetEvent(overlapped->hEvent);
}

// Waits before taking the mutex: holding it while waiting would block the WriteFile or Deliver
// that sets the event. Without an event, a pending record reports ERROR_IO_INCOMPLETE even when
// wait is TRUE.
BOOL UsbDriverSimulation::GetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
  if (overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (wait && overlapped->Internal == kPending && overlapped->hEvent != nullptr) {
    WaitForSingleObject(overlapped->hEvent, INFINITE);
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (overlapped->Internal == kPending) return Fail(ERROR_IO_INCOMPLETE);
  if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (overlapped->Internal != 0) {
    const auto failure = failures_.find(overlapped);
    return Fail(failure != failures_.end() ? failure->second : ERROR_GEN_FAILURE);
  }
  return TRUE;
}

// --- the Setup API ------------------------------------------------------------------------

HMODULE UsbDriverSimulation::LoadLibraryW(LPCWSTR name) {
  // Only setupapi.dll is intercepted; every other name goes to the real loader. The bench's
  // setupApi key set to "missing" makes the library seem not installed.
  if (name == nullptr || !EqualsIgnoringCase(name, L"setupapi.dll")) return ::LoadLibraryW(name);
  if (bench_.ReadString(Bench::kBenchSection, L"setupApi", L"present") == L"missing") {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return kSetupApiModule;
}

FARPROC UsbDriverSimulation::GetProcAddress(HMODULE module, LPCSTR name) {
  if (module != kSetupApiModule) return ::GetProcAddress(module, name);
  const std::string entry = name != nullptr ? name : "";
  // "incomplete" leaves out SetupDiGetDeviceInterfaceDetailW, so only that lookup fails with
  // ERROR_PROC_NOT_FOUND.
  const bool incomplete = bench_.ReadString(Bench::kBenchSection, L"setupApi", L"present") == L"incomplete";
  void* function = nullptr;
  if (entry == "SetupDiGetClassDevsW") function = reinterpret_cast<void*>(&SimGetClassDevs);
  if (entry == "SetupDiDestroyDeviceInfoList") function = reinterpret_cast<void*>(&SimDestroyDeviceInfoList);
  if (entry == "SetupDiEnumDeviceInterfaces") function = reinterpret_cast<void*>(&SimEnumDeviceInterfaces);
  if (entry == "SetupDiGetDeviceInterfaceDetailW" && !incomplete) {
    function = reinterpret_cast<void*>(&SimGetDeviceInterfaceDetail);
  }
  if (function == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(function);
}

BOOL UsbDriverSimulation::FreeLibrary(HMODULE module) {
  // The made-up module was never loaded, so freeing it succeeds and does nothing.
  return module == kSetupApiModule ? TRUE : ::FreeLibrary(module);
}

HDEVINFO UsbDriverSimulation::GetClassDevs(const GUID* guid) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A list is a snapshot of the instruments present at this moment; later plugs and unplugs do not
  // change it. Any other GUID gives an empty list, so enumeration ends at once with
  // ERROR_NO_MORE_ITEMS.
  HDEVINFO list = reinterpret_cast<HDEVINFO>(nextHandle_);
  nextHandle_ += 4;
  const bool usbio = guid != nullptr && std::memcmp(guid, &kUsbIoInterfaceGuid, sizeof(GUID)) == 0;
  lists_[list] = usbio ? PresentInstruments() : std::vector<std::wstring>();
  return list;
}

BOOL UsbDriverSimulation::DestroyDeviceInfoList(HDEVINFO list) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return lists_.erase(list) != 0 ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL UsbDriverSimulation::EnumDeviceInterfaces(HDEVINFO list, const GUID* guid, DWORD index,
                                               SP_DEVICE_INTERFACE_DATA* data) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto found = lists_.find(list);
  if (found == lists_.end()) return Fail(ERROR_INVALID_HANDLE);
  if (data == nullptr || data->cbSize != kInterfaceDataSize || guid == nullptr) {
    return Fail(ERROR_INVALID_USER_BUFFER);
  }
  if (index >= found->second.size()) return Fail(ERROR_NO_MORE_ITEMS);
  data->InterfaceClassGuid = *guid;
  data->Flags = SPINT_ACTIVE;
  // Reserved holds index + 1, so 0 marks a record this enumeration never filled;
  // GetDeviceInterfaceDetail turns it back into the list entry.
  data->Reserved = index + 1;
  return TRUE;
}

BOOL UsbDriverSimulation::GetDeviceInterfaceDetail(HDEVINFO list, SP_DEVICE_INTERFACE_DATA* data,
                                                   SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size,
                                                   DWORD* required) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto found = lists_.find(list);
  if (found == lists_.end()) return Fail(ERROR_INVALID_HANDLE);
  if (data != nullptr && data->cbSize != kInterfaceDataSize) return Fail(ERROR_INVALID_USER_BUFFER);
  if (data == nullptr || data->Reserved == 0 || data->Reserved > found->second.size()) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::wstring path = PathOf(found->second[data->Reserved - 1]);
  // Needed size: the offset of DevicePath plus the path and its terminator in wide characters. For
  // a 60-character path that is 4 + 61 * 2 = 126 bytes.
  const DWORD needed =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(wchar_t));
  if (required != nullptr) *required = needed;
  // Supports the usual two-call pattern: a first call with a null buffer and size 0 learns the
  // needed size through ERROR_INSUFFICIENT_BUFFER. The detail's cbSize must be the fixed header
  // size, not the size of the whole buffer.
  if (detail == nullptr) return Fail(size == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
  if (detail->cbSize != kInterfaceDetailDataSize) return Fail(ERROR_INVALID_USER_BUFFER);
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  return TRUE;
}

// Produces upper-case hex pairs separated by single spaces: bytes 0x0A and 0xFF give "0A FF"; no
// bytes give an empty string.
std::string HexBytes(const std::uint8_t* bytes, std::size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (i != 0) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

// The simulation is a function-local static, built on the first call that finds a bench folder and
// kept until the process ends, so the installed port never points at a destroyed object. Without a
// bench folder nothing is installed and false is returned.
bool InstallBenchUsbDriver() {
  const std::wstring folder = Bench::FolderFromEnvironment();
  if (folder.empty()) return false;
  static UsbDriverSimulation simulation{Bench(folder)};
  InstallUsbSystemPort(&simulation);
  return true;
}

}  // namespace sim
