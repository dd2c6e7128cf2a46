#pragma once
// Debug probes on USB, found with libusb by vendor and product id, and their
// raw links (claiming the debug interface without touching the target).

#include "acquisition/probe/probe_backend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kelvara::acquisition::probe {

// The probe kind of a USB vendor and product id; absent for other devices.
std::optional<ProbeKind> usb_probe_kind(std::uint16_t vendor_id, std::uint16_t product_id);

// Connected USB probes; throws ProbeError when libusb cannot enumerate.
std::vector<ProbeDescriptor> scan_usb_probes();

// The raw link of a USB probe (null when it is no longer on the bus).
std::unique_ptr<ProbeLink> usb_probe_link(const ProbeDescriptor& probe);

}  // namespace kelvara::acquisition::probe
