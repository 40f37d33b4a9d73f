/*
 * Fills the list box with one entry per readable application-mode device found through USBIO, then
 * one per DFU-mode device read through the DFU library. Each entry carries its kind and number
 * packed into its item data. ListedAt, GetSelection and Entries decode that data and join it with
 * the paths and product texts kept by number, so an entry's device never depends on where the
 * sorting put it. Refresh rebuilds everything, and Close empties it again. The destructor closes
 * first, then destroys a list box only when this object created it.
 */
#include "ui/DeviceList.h"

#include <cwchar>

#include "dfu/DfuLibrary.h"
#include "procedure/DfuProduct.h"
#include "text/LineFeed.h"
#include "text/WidenBytes.h"
#include "usbio/StringDescriptor.h"
#include "usbio/UsbIo.h"

namespace {

constexpr std::size_t kProductBufferSize = 1024;

// Item data: the kind in bit 30, the number below it; fits a 32-bit LPARAM and is never LB_ERR.
constexpr LPARAM kDfuEntryBit = LPARAM{1} << 30;

// Example: DFU entry 3 packs to 0x40000003, and application entry 3 to plain 3; a number must stay
// below 2^30 or it reaches the kind bit.
LPARAM EncodeEntry(DeviceEntry entry) {
  return (entry.kind == DeviceKind::kDfu ? kDfuEntryBit : 0) | static_cast<LPARAM>(entry.number);
}

// Masking with kDfuEntryBit - 1 keeps bits 0 to 29, the number without the kind.
DeviceEntry DecodeEntry(LPARAM data) {
  return {(data & kDfuEntryBit) != 0 ? DeviceKind::kDfu : DeviceKind::kApplication,
          static_cast<int>(data & (kDfuEntryBit - 1))};
}

// The product string of USBIO device number, or false when it cannot be read.
bool ReadApplicationProduct(CUsbIo& probe, std::wstring& product) {
  // The device descriptor is read first because it holds the index of the product string asked for
  // next.
  std::uint8_t descriptor[kUsbDeviceDescriptorSize] = {};
  if (probe.GetDeviceDescriptor(descriptor) != 0) return false;
  char buffer[kProductBufferSize] = {};
  DWORD length = kProductBufferSize;
  if (probe.GetStringDescriptor(buffer, &length, descriptor[kUsbDeviceDescriptorProductIndex],
                                kUsbLanguageEnglishUs) != 0) {
    return false;
  }
  // Clamped so that the conversion and widening never read past the buffer even if the driver
  // reports more.
  if (length > kProductBufferSize) length = kProductBufferSize;
  StringDescriptorToText(length, buffer);
  product = WidenTerminated(buffer, length);
  return true;
}

}  // namespace

DeviceList::~DeviceList() {
  Close();
  if (m_ownsListBox && m_listBox != nullptr) DestroyWindow(m_listBox);
}

bool DeviceList::CreateHiddenListBox() {
  m_listBox = CreateWindowExW(0, L"LISTBOX", L"", WS_POPUP | LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS, 0, 0, 200, 200,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  m_ownsListBox = m_listBox != nullptr;
  return m_ownsListBox;
}

void DeviceList::AddEntry(DeviceEntry entry, const std::wstring& product, int number) {
  // The 32 extra characters leave room for "Device ", the number, ": " and the line feed.
  std::wstring text(32 + product.size(), L'\0');
  const int length = std::swprintf(&text[0], text.size(), L"Device %d: %ls\n", number, product.c_str());
  // swprintf returns a negative count when the text does not fit; the entry text is then left
  // empty rather than sized from garbage.
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  const LRESULT index = SendMessageW(m_listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // A negative index (LB_ERR or LB_ERRSPACE) means no entry was added, so there is nothing to
  // attach item data to.
  if (index >= 0) SendMessageW(m_listBox, LB_SETITEMDATA, static_cast<WPARAM>(index), EncodeEntry(entry));
}

void DeviceList::AddApplicationDevices() {
  CUsbIo probe;
  // No list or no first interface: no application entries, and m_usbioCount stays 0.
  if (m_deviceList == nullptr || probe.FindDeviceInterface(0, m_deviceList, &kUsbIoInterfaceGuid) != 0) return;
  for (int number = 0;; ++number) {
    // A device that cannot be opened or read gets no entry, but uses up its number.
    if (probe.Open(number, m_deviceList, &kUsbIoInterfaceGuid, true) == 0) {
      std::wstring product;
      if (ReadApplicationProduct(probe, product)) {
        ++m_usbioCount;
        // The vectors stay indexed by USBIO device number. Example: devices 0 and 2 readable gives
        // size 3, index 1 empty, and a count of 2.
        m_applicationPaths.resize(static_cast<std::size_t>(number) + 1);
        m_applicationProducts.resize(static_cast<std::size_t>(number) + 1);
        const wchar_t* path = probe.GetDevicePath();
        m_applicationPaths[static_cast<std::size_t>(number)] = path != nullptr ? path : L"";
        m_applicationProducts[static_cast<std::size_t>(number)] = product;
        AddEntry({DeviceKind::kApplication, number}, product, number);
      }
      probe.Close();
    }
    // Enumeration ends at the first number with no interface.
    if (probe.FindDeviceInterface(number + 1, m_deviceList, &kUsbIoInterfaceGuid) != 0) return;
  }
}

void DeviceList::AddDfuDevices() {
  // Up to the first index that does not open (or none, with no library).
  m_dfuProducts = ReadDfuProducts();
  m_dfuCount = static_cast<int>(m_dfuProducts.size());
  for (int index = 0; index < m_dfuCount; ++index) {
    // DFU entries are numbered after the application ones: with two of those, DFU index 0 shows as
    // "Device 2".
    AddEntry({DeviceKind::kDfu, index}, m_dfuProducts[static_cast<std::size_t>(index)], m_usbioCount + index);
  }
}

void DeviceList::Refresh() {
  // Only these three load results leave m_dfuReady false and the list as it was, so the next
  // Refresh tries again; any other result counts as loaded.
  if (!m_dfuReady) {
    const int loaded = LoadDfuLibrary();
    if (loaded == kDfuDriverNotFound || loaded == kDfuWrongDriverVersion || loaded == kDfuLibraryOfOtherArchitecture) {
      return;
    }
    m_dfuReady = true;
  }

  // Read before the reset, which drops the selection.
  const LRESULT selection = SendMessageW(m_listBox, LB_GETCURSEL, 0, 0);
  SendMessageW(m_listBox, LB_RESETCONTENT, 0, 0);

  // The old USBIO list is closed before a new one is opened, so every application number refers to
  // the new enumeration.
  CUsbIo::CloseDeviceList(m_deviceList);
  m_deviceList = CUsbIo::OpenDeviceList(&kUsbIoInterfaceGuid);
  m_usbioCount = 0;
  m_applicationPaths.clear();
  m_applicationProducts.clear();
  AddApplicationDevices();

  m_dfuCount = 0;
  m_dfuProducts.clear();
  AddDfuDevices();

  // The selection follows the position, not the device.
  const LRESULT entries = m_usbioCount + m_dfuCount;
  // Example: a selection of 4 with 3 entries now falls back to 0, as does no selection (LB_ERR).
  SendMessageW(m_listBox, LB_SETCURSEL, selection >= 0 && selection < entries ? selection : 0, 0);
}

void DeviceList::Close() {
  if (m_listBox != nullptr) SendMessageW(m_listBox, LB_RESETCONTENT, 0, 0);
  // Only a list there is to close: closing loads the system's device set-up library.
  if (m_deviceList != nullptr) CUsbIo::CloseDeviceList(m_deviceList);
  m_deviceList = nullptr;
  m_usbioCount = 0;
  m_dfuCount = 0;
  m_dfuProducts.clear();
  m_applicationPaths.clear();
  m_applicationProducts.clear();
}

bool ListBoxEntryText(HWND listBox, int position, std::wstring& text) {
  if (position < 0) return false;
  const LRESULT length = SendMessageW(listBox, LB_GETTEXTLEN, static_cast<WPARAM>(position), 0);
  if (length < 0) return false;
  // LB_GETTEXTLEN counts no terminator, so one extra character is allotted for LB_GETTEXT to write
  // it, then trimmed off.
  text.assign(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(listBox, LB_GETTEXT, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(static_cast<std::size_t>(length));
  return true;
}

bool DeviceList::ListedAt(int position, ListedDevice& listed) const {
  std::wstring text;
  if (!ListBoxEntryText(m_listBox, position, text)) return false;
  // Path and product start empty and are filled below only when the decoded number lies inside the
  // stored vectors.
  listed = ListedDevice{position, WithoutFinalLineFeed(text), DecodeEntry(SendMessageW(m_listBox, LB_GETITEMDATA,
                                                                                        static_cast<WPARAM>(position), 0)),
                        L"", L"", 0};
  const auto number = static_cast<std::size_t>(listed.entry.number);
  if (listed.entry.kind == DeviceKind::kApplication && number < m_applicationPaths.size()) {
    listed.devicePath = m_applicationPaths[number];
    listed.product = m_applicationProducts[number];
    listed.listedNumber = listed.entry.number;
  } else if (listed.entry.kind == DeviceKind::kDfu && number < m_dfuProducts.size()) {
    listed.product = m_dfuProducts[number];
    // Offset by the application count, matching the number AddDfuDevices printed.
    listed.listedNumber = m_usbioCount + listed.entry.number;
  }
  return true;
}

bool DeviceList::GetSelection(DeviceSelection& selection) const {
  ListedDevice listed;
  if (!ListedAt(static_cast<int>(SendMessageW(m_listBox, LB_GETCURSEL, 0, 0)), listed)) return false;
  selection.entry = listed.entry;
  // The line feed is put back so the selection's text matches the entry as the list box holds it.
  selection.text = listed.text + L"\n";
  selection.product = listed.product;
  selection.deviceList = m_deviceList;
  selection.dfuProducts = m_dfuProducts;
  return true;
}

void DeviceList::Select(int position) { SendMessageW(m_listBox, LB_SETCURSEL, static_cast<WPARAM>(position), 0); }

std::vector<ListedDevice> DeviceList::Entries() const {
  std::vector<ListedDevice> entries;
  const int count = static_cast<int>(SendMessageW(m_listBox, LB_GETCOUNT, 0, 0));
  for (int position = 0; position < count; ++position) {
    ListedDevice listed;
    // A position whose text cannot be read is skipped.
    if (ListedAt(position, listed)) entries.push_back(listed);
  }
  return entries;
}
