#pragma once
// What the main window's frame needs from the acquisition session: the probe
// scan, the capture this session recorded (for the title) and the ordered
// shut-down at close. The session class implements it; tests use a fake.
// Further operations join this interface as the window parts that call them
// are built.
#include <QString>

#include <optional>
#include <vector>

namespace kelvara::ui {

// One connected debug probe as the probe scan reports it.
struct ProbeInfo {
    QString unique_id;
    QString description;
    QString vendor_name;
    QString product_name;
    bool accessible = true;

    // "swd:" + the unique id: the probe picker's source id.
    QString source_id() const { return QStringLiteral("swd:") + unique_id; }
    // The description, else the product name, else "SWD probe", then the
    // unique id in parentheses and " — busy" when another program holds it.
    QString label() const;
};

class SessionPort {
public:
    virtual ~SessionPort() = default;
    // The connected SWD probes; never throws (empty on failure). Called on a
    // worker thread, only while no acquisition runs.
    virtual std::vector<ProbeInfo> list_probes() = 0;
    // The path of this session's current or last capture file.
    virtual std::optional<QString> last_capture_path() const = 0;
    // Detaches every probe and stops the back-end threads; later calls do nothing.
    virtual void shutdown() = 0;
};

}  // namespace kelvara::ui
