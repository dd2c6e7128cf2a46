/*
 * Finds debug probes by comparing the ids of the connected USB devices with a fixed table, and
 * opens a raw link to one of them. The scan gives each probe a unique_id, either its serial number
 * or, failing that, its place on the bus. A link keeps only the descriptor and looks the device up
 * again by that id when it is opened, so a descriptor stays usable after the scan's own libusb
 * context is gone.
 */
#include "acquisition/probe/usb_probes.h"

#include <fmt/format.h>
#include <libusb.h>

#include <array>

namespace kelvara::acquisition::probe {
namespace {

struct KnownId {
    std::uint16_t vendor;
    std::uint16_t product;  // 0: any product of the vendor
    ProbeKind kind;
};

// Searched from the top, and the first match decides. The last entry has product 0 and so matches
// whatever product id comes with vendor 0x1366.
constexpr std::array KNOWN_IDS{
    KnownId{0x0483, 0x3744, ProbeKind::StLink}, KnownId{0x0483, 0x3748, ProbeKind::StLink},
    KnownId{0x0483, 0x374b, ProbeKind::StLink}, KnownId{0x0483, 0x3752, ProbeKind::StLink},
    KnownId{0x0483, 0x374d, ProbeKind::StLink}, KnownId{0x0483, 0x374e, ProbeKind::StLink},
    KnownId{0x0483, 0x374f, ProbeKind::StLink}, KnownId{0x0483, 0x3753, ProbeKind::StLink},
    KnownId{0x0483, 0x3754, ProbeKind::StLink}, KnownId{0x0483, 0x3755, ProbeKind::StLink},
    KnownId{0x0483, 0x3757, ProbeKind::StLink}, KnownId{0x0d28, 0x0204, ProbeKind::CmsisDap},
    KnownId{0x2e8a, 0x000c, ProbeKind::CmsisDap}, KnownId{0x1366, 0, ProbeKind::JLink},
};

// libusb context for one operation.
class Context {
public:
    Context() {
        const int rc = libusb_init(&ctx_);
        if (rc != 0) throw ProbeError(ProbeErrorKind::Transfer, fmt::format("libusb: {}", libusb_error_name(rc)));
    }
    ~Context() { libusb_exit(ctx_); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    libusb_context* get() const { return ctx_; }

private:
    libusb_context* ctx_ = nullptr;
};

std::string string_descriptor(libusb_device_handle* handle, std::uint8_t index) {
    // In a USB device descriptor, index 0 means that the device has no such string. A failed read
    // also gives an empty string, which callers treat as absent.
    if (!handle || index == 0) return {};
    unsigned char buf[256];
    const int n = libusb_get_string_descriptor_ascii(handle, index, buf, sizeof buf);
    return n > 0 ? std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n)) : std::string();
}

// Where a probe without a readable serial number sits: bus and port path.
std::string location_id(libusb_device* dev) {
    // A device on bus 1 behind port 2 and then port 3 becomes "usb1-2.3". When libusb reports no
    // ports or an error, the loop is skipped and only "usb1" remains. The id changes when the
    // probe is moved to another socket.
    std::string id = fmt::format("usb{}", libusb_get_bus_number(dev));
    std::uint8_t ports[8];
    const int n = libusb_get_port_numbers(dev, ports, 8);
    for (int i = 0; i < n; ++i) id += fmt::format("{}{}", i == 0 ? '-' : '.', ports[i]);
    return id;
}

class UsbLink final : public ProbeLink {
public:
    explicit UsbLink(ProbeDescriptor probe) : probe_(std::move(probe)) {}
    ~UsbLink() override { close_quietly(); }

    void open() override {
        // Drops any earlier handle and context first, so open() can be called again on the same
        // link.
        close_quietly();
        ctx_ = std::make_unique<Context>();
        libusb_device** list = nullptr;
        const auto count = libusb_get_device_list(ctx_->get(), &list);
        for (ssize_t i = 0; i < count && !handle_; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
            // Filters by ids before opening, so unrelated devices on the bus are left alone.
            if (d.idVendor != probe_.usb_vendor_id || d.idProduct != probe_.usb_product_id) continue;
            libusb_device_handle* h = nullptr;
            const int rc = libusb_open(list[i], &h);
            if (rc != 0) {
                libusb_free_device_list(list, 1);
                throw ProbeError(ProbeErrorKind::Busy, fmt::format("cannot open the USB device: {}", libusb_error_name(rc)));
            }
            const auto serial = string_descriptor(h, d.iSerialNumber);
            // Accepts either form of id, because the scan stores the location when it could not
            // read a serial number. This also tells apart several probes of the same model.
            if (serial == probe_.unique_id || location_id(list[i]) == probe_.unique_id) {
                handle_ = h;
            } else {
                libusb_close(h);
            }
        }
        // Freeing the list also drops its device references; the opened handle holds a reference
        // of its own and stays valid.
        if (count > 0) libusb_free_device_list(list, 1);
        if (!handle_) throw ProbeError(ProbeErrorKind::NotFound, "the probe is no longer on the bus");
        const int rc = libusb_claim_interface(handle_, 0);
        if (rc != 0) {
            close_quietly();
            throw ProbeError(ProbeErrorKind::Busy, fmt::format("cannot claim the USB interface: {}", libusb_error_name(rc)));
        }
        claimed_ = true;
    }

    void close() override { close_quietly(); }

private:
    // The order matters: the interface is released through the open handle, the handle is closed,
    // and only then does the context it belongs to go away. With nothing open this does nothing,
    // so close() followed by the destructor is harmless.
    void close_quietly() {
        if (handle_) {
            if (claimed_) libusb_release_interface(handle_, 0);
            libusb_close(handle_);
        }
        handle_ = nullptr;
        claimed_ = false;
        ctx_.reset();
    }

    ProbeDescriptor probe_;
    std::unique_ptr<Context> ctx_;
    libusb_device_handle* handle_ = nullptr;
    // Set only after a successful claim, so a failed one is not followed by a release.
    bool claimed_ = false;
};

}  // namespace

std::optional<ProbeKind> usb_probe_kind(std::uint16_t vendor_id, std::uint16_t product_id) {
    for (const auto& k : KNOWN_IDS) {
        if (k.vendor == vendor_id && (k.product == 0 || k.product == product_id)) return k.kind;
    }
    return std::nullopt;
}

std::vector<ProbeDescriptor> scan_usb_probes() {
    Context ctx;
    libusb_device** list = nullptr;
    const auto count = libusb_get_device_list(ctx.get(), &list);
    if (count < 0) {
        throw ProbeError(ProbeErrorKind::Transfer,
                         fmt::format("libusb: {}", libusb_error_name(static_cast<int>(count))));
    }
    std::vector<ProbeDescriptor> out;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
        const auto kind = usb_probe_kind(d.idVendor, d.idProduct);
        if (!kind) continue;
        ProbeDescriptor p;
        p.kind = *kind;
        p.usb_vendor_id = d.idVendor;
        p.usb_product_id = d.idProduct;
        libusb_device_handle* h = nullptr;
        // A device that cannot be opened, for instance for lack of permission, is still listed,
        // with its location as id and the name of its kind as description.
        if (libusb_open(list[i], &h) == 0) {
            p.unique_id = string_descriptor(h, d.iSerialNumber);
            p.vendor_name = string_descriptor(h, d.iManufacturer);
            p.product_name = string_descriptor(h, d.iProduct);
            libusb_close(h);
        }
        if (p.unique_id.empty()) p.unique_id = location_id(list[i]);
        p.description = p.product_name.empty() ? std::string(probe_kind_name(p.kind)) : p.product_name;
        out.push_back(std::move(p));
    }
    libusb_free_device_list(list, 1);
    return out;
}

// Gives null only for a descriptor without a USB vendor id. The bus is not looked at here; a probe
// that has gone shows up as NotFound from open().
std::unique_ptr<ProbeLink> usb_probe_link(const ProbeDescriptor& probe) {
    if (probe.usb_vendor_id == 0) return nullptr;
    return std::make_unique<UsbLink>(probe);
}

}  // namespace kelvara::acquisition::probe
