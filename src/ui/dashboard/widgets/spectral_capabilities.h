#pragma once
// Optional operations of the spectral instruments (spectrogram, FFT), found
// on an instrument widget with capability<>() like the others.
#include "shared/json_value.h"

#include <QString>

class QWidget;

namespace kelvara::ui {

// The spectrogram's own workspace record ("spectrogram"); loading emits nothing.
class SpectrogramRecordPersistence {
public:
    virtual ~SpectrogramRecordPersistence() = default;
    virtual JsonValue::Object spectrogram_settings() const = 0;
    virtual void load_spectrogram_settings(const JsonValue& data) = 0;
};

// The instrument's id and title, pushed by the window after every structural
// change and rename (the spectrogram labels what it publishes with the title).
class InstrumentIdentity {
public:
    virtual ~InstrumentIdentity() = default;
    virtual void set_instrument_identity(const QString& instrument_id, const QString& title) = 0;
};

// An instrument whose settings panel a Configure dialog borrows: the panel is
// a hidden child of the instrument; returning it hides it and makes the
// instrument its parent again.
class SettingsPanelLender {
public:
    virtual ~SettingsPanelLender() = default;
    virtual QWidget* settings_panel() = 0;
    virtual void return_settings_panel() = 0;
};

}  // namespace kelvara::ui
